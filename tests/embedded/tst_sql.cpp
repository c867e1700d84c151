// The Oracle SQL translator on the statements the workbench sends and on
// free SQL, run end to end through a session on a small SCOTT schema.

#include "ServerQueries.h"
#include "TestEnv.h"
#include "server/Server.h"

#include <QtTest/QtTest>

#include <limits>

using namespace emb;

namespace {

// Returns the result set as one string: columns joined by '|', rows by ';', and a null as nothing.
// For example, "BLAKE|" is a row whose second column is null, and "SMITH|800;ALLEN|1600" is two
// rows.
QString run(Session &s, const QString &sql)
{
    return rowsText(s, sql);
}

} // namespace

// Registers Value with Qt's meta-type system. QTest::addColumn<Value> and QFETCH(Value, ...) in
// the numbersKeepTheirDigits tests need this to compile.
Q_DECLARE_METATYPE(emb::Value)

class TestSql : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once, before any test function runs. It builds the instance, both sessions
    // and the committed SCOTT data that every test reads.
    void initTestCase();
    void cleanupTestCase();
    // QtTest calls this before each test function runs. It restores the date format that the
    // string-to-date rows depend on.
    void init();
    void queries_data();
    void queries();
    void nullsSortAsOracleSortsThem_data();
    void nullsSortAsOracleSortsThem();
    void errors_data();
    void errors();
    void nlsFormats();
    void identifiers();
    void dmlCounts();
    void numbersKeepTheirDigits_data();
    void numbersKeepTheirDigits();

private:
    // Created first and reset last in cleanupTestCase, so it outlives the instance and both
    // sessions.
    std::unique_ptr<TestEnv> m_env;
    std::shared_ptr<Instance> m_inst;
    // Session used by most rows; it owns the emp and dept tables.
    std::unique_ptr<Session> m_scott;
    // SYSDBA session; the rows whose asSys column is true run here.
    std::unique_ptr<Session> m_sys;
};

void TestSql::initTestCase()
{
    m_env = std::make_unique<TestEnv>();
    InstanceOptions o;
    o.sid = QStringLiteral("SQL");
    // The "dictionary directory" row reads this value back through v$parameter.
    o.utlFileDir = QStringLiteral("/u01/dict;/u02/dict");
    m_inst = Instance::create(o);
    // A fixed clock so sysdate has a known value.
    m_inst->setClock([] { return QDateTime(QDate(2026, 2, 1), QTime(10, 30, 15)); });
    // Logs on as "/" with SysDba and no password; this is the session that creates the scott user.
    m_sys = m_inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    m_sys->execute(QStringLiteral("create user scott identified by tiger"));
    m_sys->execute(QStringLiteral("grant connect, resource to scott"));
    m_scott = m_inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    Session &s = *m_scott;
    // The constraint is named so that the duplicate-key row can expect "SCOTT.PK_EMP" in its
    // message.
    s.execute(QStringLiteral("create table dept (deptno number(2) constraint pk_dept primary key, dname varchar2(14), loc varchar2(13))"));
    // empno number(4) and ename varchar2(10) set the limits behind the ORA-01438 and ORA-12899
    // rows in errors_data.
    s.execute(QStringLiteral("create table emp (empno number(4) constraint pk_emp primary key, ename varchar2(10), job varchar2(9),"
                             " mgr number(4), hiredate date, sal number(7,2), comm number(7,2), deptno number(2))"));
    // One anonymous block inserts all four departments in a single execute call.
    s.execute(QStringLiteral("begin\n"
                             "insert into dept values (10, 'ACCOUNTING', 'NEW YORK');\n"
                             "insert into dept values (20, 'RESEARCH', 'DALLAS');\n"
                             "insert into dept values (30, 'SALES', 'CHICAGO');\n"
                             "insert into dept values (40, 'OPERATIONS', 'BOSTON');\n"
                             "end;"));
    const char *const emps[] = {
        "7369, 'SMITH', 'CLERK', 7902, '17.12.1980', 800, NULL, 20",
        "7499, 'ALLEN', 'SALESMAN', 7698, '20.02.1981', 1600, 300, 30",
        "7521, 'WARD', 'SALESMAN', 7698, '22.02.1981', 1250, 500, 30",
        "7566, 'JONES', 'MANAGER', 7839, '02.04.1981', 2975, NULL, 20",
        "7698, 'BLAKE', 'MANAGER', 7839, '01.05.1981', 2850, NULL, 30",
        "7782, 'CLARK', 'MANAGER', 7839, '09.06.1981', 2450, NULL, 10",
        "7839, 'KING', 'PRESIDENT', NULL, '17.11.1981', 5000, NULL, 10",
        "7934, 'MILLER', 'CLERK', 7782, '23.01.1982', 1300.5, NULL, 10",
    };
    s.execute(QStringLiteral("alter session set nls_date_format = 'DD.MM.YYYY'"));
    for (const char *e : emps)
        s.execute(QStringLiteral("insert into emp values (%1)").arg(QLatin1String(e)));
    // Committed so that the rollback in dmlCounts and any failed statement in errors return to
    // exactly these rows.
    s.commit();
}

// Releases the sessions first, then the instance, then the environment, which is the reverse of
// the order they were created in.
void TestSql::cleanupTestCase()
{
    m_scott.reset();
    m_sys.reset();
    m_inst.reset();
    m_env.reset();
}

void TestSql::init()
{
    // initTestCase leaves the format at DD.MM.YYYY, and nlsFormats changes it again. Rows such as
    // "string compared with a date column" need DD-MON-RR, so each test function starts from it.
    m_scott->execute(QStringLiteral("alter session set nls_date_format = 'DD-MON-RR'"));
}

void TestSql::queries_data()
{
    // Chooses the session: true runs as SYSDBA, false runs as scott.
    QTest::addColumn<bool>("asSys");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");

    // The statements the workbench sends.
    QTest::newRow("server version") << true << "select to_number(substr(version, 1, instr(version,'.')-1)) from v$instance" << "19";
    QTest::newRow("dictionary directory") << true << "select value from v$parameter where name = 'utl_file_dir'" << "/u01/dict;/u02/dict";
    QTest::newRow("database columns") << true << "select log_mode, supplemental_log_data_min from v$database" << "ARCHIVELOG|NO";
    // Selects managers in department 30 hired between 1 Feb 1981 10:00 and 1 Jun 1981 11:30. BLAKE
    // (01.05.1981) qualifies; JONES is also a manager in that window but works in department 20.
    QTest::newRow("filter lines") << false
        << "select ename from emp where 1=1\nand job = 'MANAGER'\nand deptno = 30\n"
           "and hiredate between TO_DATE('01.02.1981 10:00:00', 'DD.MM.YYYY HH24:MI:SS') and TO_DATE('01.06.1981 11:30:00', 'DD.MM.YYYY HH24:MI:SS')"
        << "BLAKE";
    QTest::newRow("time filter >=") << false
        << "select ename from emp where hiredate >= TO_DATE('01.01.1982 00:00:00', 'DD.MM.YYYY HH24:MI:SS') order by hiredate" << "MILLER";
    // The bare strings are converted with the session's DD-MON-RR format. Only ALLEN (20 Feb 81)
    // and WARD (22 Feb 81) fall strictly between 1 Jan and 1 Mar 1981.
    QTest::newRow("string compared with a date column") << false
        << "select ename from emp where hiredate < '01-MAR-81' and '01-JAN-81' < hiredate order by 1" << "ALLEN;WARD";
    // The range 1 Apr to 1 Jun 1981 takes JONES (2 Apr) and BLAKE (1 May) but not CLARK (9 Jun).
    QTest::newRow("between strings on a date column") << false
        << "select ename from emp where hiredate between '01-APR-81' and '01-JUN-81' order by 1" << "BLAKE;JONES";
    QTest::newRow("distinct order by 1") << false << "select distinct job from emp order by 1" << "CLERK;MANAGER;PRESIDENT;SALESMAN";

    // Free SQL.
    QTest::newRow("rownum <=") << false << "select ename, sal from emp where rownum <= 3" << "SMITH|800;ALLEN|1600;WARD|1250";
    QTest::newRow("rownum < with and") << false << "select ename from emp where deptno = 30 and rownum < 2" << "ALLEN";
    // ROWNUM takes SMITH, ALLEN and WARD before the sort runs. Sorting by name first would give
    // ALLEN, BLAKE, CLARK instead.
    QTest::newRow("rownum before order by") << false << "select ename from emp where rownum <= 3 order by ename"
                                            << "ALLEN;SMITH;WARD";
    // The first four rows are SMITH(20), ALLEN(30), WARD(30) and JONES(20), so each department
    // counts two.
    QTest::newRow("rownum before group by") << false
        << "select deptno, count(*) from emp where rownum <= 4 group by deptno order by deptno" << "20|2;30|2";
    QTest::newRow("rownum = 1") << false << "select ename from emp where rownum = 1" << "SMITH";
    // Department 30 is 1600 + 1250 + 2850 = 5700 and department 20 is 800 + 2975 = 3775. All three
    // departments have more than one employee, so HAVING removes none.
    QTest::newRow("group by having") << false
        << "select deptno, count(*), sum(sal) from emp group by deptno having count(*) > 1 order by deptno desc"
        << "30|3|5700;20|2|3775;10|3|8750.5";
    QTest::newRow("join old style") << false
        << "select e.ename, d.dname from emp e, dept d where e.deptno = d.deptno and e.empno = 7369" << "SMITH|RESEARCH";
    // BOSTON has no employees, so the outer join gives it a row with a null empno. COUNT(e.empno)
    // ignores that null and reports 0.
    QTest::newRow("ansi join") << false
        << "select d.loc, count(e.empno) from dept d left outer join emp e on e.deptno = d.deptno group by d.loc order by 1"
        << "BOSTON|0;CHICAGO|3;DALLAS|2;NEW YORK|3";
    QTest::newRow("subquery") << false << "select ename from emp where sal = (select max(sal) from emp)" << "KING";
    QTest::newRow("in subquery") << false
        << "select ename from emp where deptno in (select deptno from dept where loc = 'DALLAS') order by ename" << "JONES;SMITH";
    QTest::newRow("with") << false
        << "with rich as (select ename, deptno from emp where sal > 2500), d as (select deptno, dname from dept) "
           "select r.ename, d.dname from rich r, d where r.deptno = d.deptno order by 1"
        << "BLAKE|SALES;JONES|RESEARCH;KING|ACCOUNTING";
    QTest::newRow("minus") << false << "select deptno from dept minus select deptno from emp" << "40";
    QTest::newRow("union all") << false << "select 1 from dual union all select 2 from dual" << "1;2";
    QTest::newRow("dual and sysdate") << false << "select to_char(sysdate, 'YYYY-MM-DD HH24:MI:SS') from dual" << "2026-02-01 10:30:15";
    // Adding 1 moves the date a day, and subtracting 1/24 moves it an hour. trunc(sysdate) minus
    // 30 Jan gives 2 whole days.
    QTest::newRow("date arithmetic") << false
        << "select to_char(sysdate + 1, 'DD.MM.YYYY'), to_char(sysdate - 1/24, 'HH24:MI'), trunc(sysdate) - to_date('30.01.2026', 'DD.MM.YYYY') from dual"
        << "02.02.2026|09:30|2";
    // KING's 17.11.1981 + 60 days is 16.01.1982, which passes. CLARK's 09.06.1981 + 60 days falls
    // in August 1981, which does not.
    QTest::newRow("date column arithmetic") << false
        << "select ename from emp where hiredate + 60 > to_date('01.01.1982', 'DD.MM.YYYY') order by 1" << "KING;MILLER";
    QTest::newRow("nvl") << false << "select ename, nvl(comm, 0) from emp where empno in (7369, 7499) order by empno" << "SMITH|0;ALLEN|300";
    // DECODE treats null as matching null, so SMITH's null comm gives 'none'.
    QTest::newRow("decode") << false
        << "select decode(deptno, 10, 'A', 20, 'B', 'other'), decode(comm, null, 'none', 'some') from emp where empno = 7369" << "B|none";
    // A start of -3 counts back from the end (DE), and a start of 0 acts as 1 (AB). A start past
    // the end gives null, and so does a length of 0, which NVL then turns into 'null'.
    QTest::newRow("substr") << false
        << "select substr('ABCDEF', 2, 3), substr('ABCDEF', -3, 2), substr('ABCDEF', 0, 2), substr('ABC', 5), nvl(substr('ABC', 1, 0), 'null') from dual"
        << "BCD|DE|AB||null";
    // A negative start searches backward from the end, so the last '.' is found at 4. A string
    // that is not found gives 0.
    QTest::newRow("instr") << false
        << "select instr('a.b.c', '.'), instr('a.b.c', '.', 1, 2), instr('a.b.c', '.', -1), instr('abc', 'x') from dual" << "2|4|4|0";
    QTest::newRow("concatenation with null") << false << "select 'a' || null || 'b' || 1 || '' from dual" << "ab1";
    // * binds tighter than ||, so 2 * 3 becomes 6 before the concatenation.
    QTest::newRow("concat precedence") << false << "select 'x' || 2 * 3 || 'y' from dual" << "x6y";
    // Results keep no leading zero (-.25), and * and / run left to right: -6 / 3 * 2 is -4.
    QTest::newRow("division") << false << "select 7 / 2, 1 / -4, -6 / 3 * 2, 2 * 3 / 4 from dual" << "3.5|-.25|-4|1.5";
    QTest::newRow("to_number") << false << "select to_number('12.5') * 2, to_number(' 7 ') + 1 from dual" << "25|8";
    // Default number text drops the leading zero (.5). The FM mask adds a group separator and two
    // fixed decimals.
    QTest::newRow("to_char number") << false << "select to_char(1300.5), to_char(0.5), to_char(1234.5, 'FM9,999.00') from dual"
        << "1300.5|.5|1,234.50";
    QTest::newRow("empty string is null") << false << "select count(*) from dual where '' is null" << "1";
    QTest::newRow("upper lower length") << false << "select upper('ab'), lower('CD'), length('hello'), initcap('hELLO world') from dual"
        << "AB|cd|5|Hello World";
    QTest::newRow("case and between") << false
        << "select ename, case when sal between 1000 and 2000 then 'mid' else 'other' end from emp where empno in (7499, 7839) order by empno"
        << "ALLEN|mid;KING|other";
    // Excluding departments 10 and 20 leaves ALLEN, WARD and BLAKE in department 30. None of them
    // is a CLERK, so the count is 3.
    QTest::newRow("not equal forms") << false << "select count(*) from emp where deptno != 10 and deptno <> 20 and job ^= 'CLERK'" << "3";
    QTest::newRow("like and is null") << false << "select ename from emp where ename like 'M%' and comm is null" << "MILLER";
    // ROUND takes halves away from zero, so round(-2.5) is -3, while TRUNC just cuts 15.79 to
    // 15.7.
    QTest::newRow("mod trunc round") << false << "select mod(10, 3), trunc(15.79, 1), round(15.75, 1), round(-2.5) from dual" << "1|15.7|15.8|-3";
    // 31 Jan plus one month is clamped to the last day of February 2026 (28). LAST_DAY of February
    // 2024, a leap year, is 29.
    QTest::newRow("add_months last_day") << false
        << "select to_char(add_months(to_date('31.01.2026', 'DD.MM.YYYY'), 1), 'DD.MM'), to_char(last_day(to_date('10.02.2024', 'DD.MM.YYYY')), 'DD') from dual"
        << "28.02|29";
    QTest::newRow("alias quoted") << false << "select ename \"Name\" from emp where empno = 7839" << "KING";
    QTest::newRow("user") << false << "select user from dual" << "SCOTT";
    // SYSDBA reaches scott's table through its owner prefix and sees all eight committed rows.
    QTest::newRow("qualified owner") << true << "select count(*) from scott.emp" << "8";
    // Uses the DD-MON-RR format that init sets, so the two-digit year '24' becomes 2024.
    QTest::newRow("to_date default format") << false << "select to_char(to_date('05-MAR-24'), 'YYYY-MM-DD') from dual" << "2024-03-05";
    // Under RR, and with the fixed clock in 2026, '81' belongs to the previous century, which
    // gives 1981.
    QTest::newRow("rr century") << false << "select to_char(to_date('05-MAR-81'), 'YYYY') from dual" << "1981";
    // A CASE is an operand like any other, with no parentheses around it.
    QTest::newRow("case after ||") << false << "select 'a' || case when 1=1 then 'b' end from dual" << "ab";
    QTest::newRow("case before ||") << false << "select case when 1=0 then 'x' else 'y' end || 'z' from dual" << "yz";
    QTest::newRow("case inside ||") << false << "select 'a' || case when 1=1 then 'b' || case when 2=2 then 'c' end end || 'd' from dual"
                                   << "abcd";
    // Works out as 1 + (2 * 3) - 0 = 7, so the * applies to the first CASE's result.
    QTest::newRow("case in a sum") << false << "select 1 + case when 1=1 then 2 end * 3 - case when 1=0 then 1 else 0 end from dual" << "7";
    // Only department 10 makes the CASE give 'y'. For other departments the null makes the
    // comparison false, and sal > 4000 then leaves only KING.
    QTest::newRow("case after || in a where") << false
        << "select ename from emp where 'x' || case when deptno = 10 then 'y' end = 'xy' and sal > 4000" << "KING";
}

// A DbError becomes a test failure that shows its text, instead of escaping the test function.
void TestSql::queries()
{
    QFETCH(bool, asSys);
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    try {
        QCOMPARE(run(asSys ? *m_sys : *m_scott, sql), expected);
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.text()));
    }
}

void TestSql::nullsSortAsOracleSortsThem_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    // Department 30: ALLEN 300, WARD 500, BLAKE without commission.
    const QString from = QStringLiteral(" from emp where deptno = 30 order by ");
    // Ascending order puts the null commission last, after ALLEN 300 and WARD 500.
    QTest::newRow("column, ascending by default") << "select ename" + from + "comm, ename" << "ALLEN;WARD;BLAKE";
    QTest::newRow("column, asc") << "select ename" + from + "comm asc, ename" << "ALLEN;WARD;BLAKE";
    // DESC puts the null first.
    QTest::newRow("column, desc") << "select ename" + from + "comm desc, ename" << "BLAKE;WARD;ALLEN";
    QTest::newRow("nulls first") << "select ename" + from + "comm nulls first, ename" << "BLAKE;ALLEN;WARD";
    QTest::newRow("asc nulls first") << "select ename" + from + "comm asc nulls first" << "BLAKE;ALLEN;WARD";
    QTest::newRow("desc nulls last") << "select ename" + from + "comm desc nulls last" << "WARD;ALLEN;BLAKE";
    QTest::newRow("nulls last") << "select ename" + from + "comm nulls last" << "ALLEN;WARD;BLAKE";
    // ORDER BY 2 sorts by the second select item. BLAKE's null shows as an empty second column.
    QTest::newRow("position") << "select ename, comm" + from + "2, 1" << "ALLEN|300;WARD|500;BLAKE|";
    QTest::newRow("position, desc") << "select ename, comm" + from + "2 desc, 1" << "BLAKE|;WARD|500;ALLEN|300";
    QTest::newRow("alias") << "select ename, comm c" + from + "c, ename" << "ALLEN|300;WARD|500;BLAKE|";
    QTest::newRow("quoted alias, desc") << "select ename, comm \"Comm\"" + from + "\"Comm\" desc" << "BLAKE|;WARD|500;ALLEN|300";
    QTest::newRow("qualified column") << "select e.ename from emp e where e.deptno = 30 order by e.comm" << "ALLEN;WARD;BLAKE";
    // An expression over a null column is null itself, so BLAKE still sorts last.
    QTest::newRow("expression") << "select ename" + from + "comm * 2 + 1" << "ALLEN;WARD;BLAKE";
    // NVL2 gives comm or null here, and DESC puts the null first.
    QTest::newRow("expression, desc") << "select ename" + from + "nvl2(comm, comm, null) desc" << "BLAKE;WARD;ALLEN";
    // Department 10's managers are null (KING), 7839 (CLARK) and 7782 (MILLER). Descending order
    // puts the null first and then the numbers from high to low.
    QTest::newRow("desc puts the missing manager first")
        << "select ename from emp where deptno = 10 order by mgr desc" << "KING;CLARK;MILLER";
    // MAX(comm) is 500 for department 30 and null for 10 and 20. The nulls come after 500, and
    // ORDER BY 1 then orders them by department number.
    QTest::newRow("group by, aggregate")
        << "select deptno, max(comm) from emp group by deptno order by 2, 1" << "30|500;10|;20|";
    // ORDER BY applies to the whole UNION ALL result. The two null rows are ordered by name:
    // ACCOUNTING before BLAKE.
    QTest::newRow("compound query")
        << "select ename, comm from emp where deptno = 30 union all select dname, null from dept where deptno = 10 order by 2, 1"
        << "ALLEN|300;WARD|500;ACCOUNTING|;BLAKE|";
    // The inner DESC puts BLAKE's null first, and the outer ROWNUM keeps only that row.
    QTest::newRow("top-n over a sorted sub-query")
        << "select ename from (select ename, comm" + from + "comm desc) where rownum <= 1" << "BLAKE";
    QTest::newRow("with clause")
        << "with c as (select ename, comm from emp where deptno = 30) select ename from c order by comm desc" << "BLAKE;WARD;ALLEN";
}

void TestSql::nullsSortAsOracleSortsThem()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    try {
        QCOMPARE(run(*m_scott, sql), expected);
    } catch (const DbError &e) {
        QFAIL(qPrintable(e.text()));
    }
}

void TestSql::errors_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unknown table") << "select * from nosuch" << "ORA-00942: table or view does not exist";
    QTest::newRow("unknown column") << "select nosuch from emp" << "ORA-00904: \"NOSUCH\": invalid identifier";
    QTest::newRow("unknown qualified column") << "select e.nosuch from emp e" << "ORA-00904: \"E\".\"NOSUCH\": invalid identifier";
    QTest::newRow("unknown function") << "select nosuchfn(1) from dual" << "ORA-00904: \"NOSUCHFN\": invalid identifier";
    QTest::newRow("trailing words") << "select * from emp e extra words" << "ORA-00933: SQL command not properly ended";
    QTest::newRow("not a statement") << "frobnicate the database" << "ORA-00900: invalid SQL statement";
    // A SELECT without FROM is refused; the dual table has to be named.
    QTest::newRow("no from") << "select 1" << "ORA-00923: FROM keyword not found where expected";
    QTest::newRow("unterminated string") << "select 'abc from dual" << "ORA-01756: quoted string not properly terminated";
    QTest::newRow("missing parenthesis") << "select upper('a' from dual" << "ORA-00907: missing right parenthesis";
    QTest::newRow("invalid number") << "select to_number('abc') from dual" << "ORA-01722: invalid number";
    QTest::newRow("invalid number in column") << "insert into emp (empno, sal) values (1, 'lots')" << "ORA-01722: invalid number";
    // 7369 is SMITH's key, so PK_EMP rejects the insert.
    QTest::newRow("duplicate key") << "insert into emp (empno) values (7369)" << "ORA-00001: unique constraint (SCOTT.PK_EMP) violated";
    QTest::newRow("null key") << "insert into emp (empno) values (null)" << "ORA-01400: cannot insert NULL into (\"SCOTT\".\"EMP\".\"EMPNO\")";
    QTest::newRow("value too large") << "insert into emp (empno, ename) values (1, 'ABCDEFGHIJKL')"
        << "ORA-12899: value too large for column \"SCOTT\".\"EMP\".\"ENAME\" (actual: 12, maximum: 10)";
    // 12345 has five digits, one more than number(4) allows.
    QTest::newRow("precision") << "insert into emp (empno) values (12345)"
        << "ORA-01438: value larger than specified precision allowed for this column";
    QTest::newRow("too many values") << "insert into dept values (50, 'X', 'Y', 'Z')" << "ORA-00913: too many values";
    QTest::newRow("not enough values") << "insert into dept values (50)" << "ORA-00947: not enough values";
    QTest::newRow("bad date") << "select to_date('31.02.2026', 'DD.MM.YYYY') from dual"
        << "ORA-01847: day of month must be between 1 and last day of month";
    QTest::newRow("bad month") << "select to_date('01.13.2026', 'DD.MM.YYYY') from dual" << "ORA-01843: not a valid month";
    QTest::newRow("bad mask") << "select to_char(sysdate, 'QQQ') from dual" << "ORA-01821: date format not recognized";
    QTest::newRow("date literal mismatch") << "select to_date('2026/xx/01', 'YYYY/MM/DD') from dual"
        << "ORA-01858: a non-numeric character was found where a numeric was expected";
    // ALLEN's comm is 300, so comm - comm is exactly 0.
    QTest::newRow("division by zero") << "select sal / (comm - comm) from emp where empno = 7499" << "ORA-01476: divisor is equal to zero";
    // deptno is a column of both emp and dept, and the query does not qualify it.
    QTest::newRow("ambiguous") << "select deptno from emp, dept" << "ORA-00918: column ambiguously defined";
    QTest::newRow("bad character") << "select ename from emp where sal > ?" << "ORA-00911: invalid character";
    QTest::newRow("create existing") << "create table emp (a number)" << "ORA-00955: name is already used by an existing object";
    QTest::newRow("bad datatype") << "create table x1 (a blobby)" << "ORA-00902: invalid datatype";
    QTest::newRow("drop missing") << "drop table nosuch" << "ORA-00942: table or view does not exist";
    QTest::newRow("bad alter session") << "alter session set sql_trace_bogus = true" << "ORA-02248: invalid option for ALTER SESSION";
}

// Each row must fail with its expected first error line. The count and salary total must also be
// the same before and after, so a failed statement leaves no rows behind.
void TestSql::errors()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    const QString before = run(*m_scott, QStringLiteral("select count(*), sum(sal) from emp"));
    try {
        run(*m_scott, sql);
        QFAIL("no error");
    } catch (const DbError &e) {
        // QList::value gives an empty string when the error has no lines, so the comparison fails
        // instead of reading out of range.
        QCOMPARE(e.lines().value(0), expected);
    }
    QCOMPARE(run(*m_scott, QStringLiteral("select count(*), sum(sal) from emp")), before);
}

void TestSql::nlsFormats()
{
    Session &s = *m_scott;
    // This check holds only because init reset the format before this test function.
    QCOMPARE(s.nlsDateFormat(), QStringLiteral("DD-MON-RR"));
    QCOMPARE(run(s, QStringLiteral("select hiredate from emp where empno = 7369")), QStringLiteral("17-DEC-80"));
    // Sets two NLS parameters in one ALTER SESSION statement.
    s.execute(QStringLiteral("alter session set nls_date_format = 'DD-MON-YYYY HH24:MI:SS' nls_timestamp_format = 'YYYY-MM-DD HH24:MI:SS.FF3'"));
    QCOMPARE(run(s, QStringLiteral("select hiredate, sysdate from emp where empno = 7369")),
             QStringLiteral("17-DEC-1980 00:00:00|01-FEB-2026 10:30:15"));
    // FF3 prints three fractional digits, and the fixed clock has none, which gives .000.
    QCOMPARE(run(s, QStringLiteral("select systimestamp from dual")), QStringLiteral("2026-02-01 10:30:15.000"));
    // Dates become text in the session's format wherever they meet text.
    QCOMPARE(run(s, QStringLiteral("select 'hired ' || hiredate from emp where empno = 7839")), QStringLiteral("hired 17-NOV-1981 00:00:00"));
    // The fm prefix drops the padding that Day and Month would otherwise add.
    QCOMPARE(run(s, QStringLiteral("select to_char(hiredate, 'fmDay, Month DD') from emp where empno = 7839")),
             QStringLiteral("Tuesday, November 17"));
}

void TestSql::identifiers()
{
    Session &s = *m_scott;
    // Quoted names keep their case, while the unquoted plain$col# folds to PLAIN$COL#.
    s.execute(QStringLiteral("create table \"MixedCase\" (\"Col\" number, plain$col# varchar2(5))"));
    s.execute(QStringLiteral("insert into \"MixedCase\" values (1, 'x')"));
    QCOMPARE(run(s, QStringLiteral("select \"Col\", PLAIN$COL# from \"MixedCase\"")), QStringLiteral("1|x"));
    try {
        // The unquoted name folds to MIXEDCASE, which is not the quoted "MixedCase", so the lookup
        // fails with 942.
        run(s, QStringLiteral("select * from mixedcase"));
        QFAIL("an unquoted name must fold to upper case");
    } catch (const DbError &e) {
        QCOMPARE(e.code(), 942);
    }
    auto st = s.prepare(QStringLiteral("select \"Col\" c1, plain$col# from \"MixedCase\""));
    st->execute();
    // The unquoted alias c1 is folded to upper case in the result metadata as well.
    QCOMPARE(st->column(0).name, QStringLiteral("C1"));
    QCOMPARE(st->column(1).name, QStringLiteral("PLAIN$COL#"));
    s.execute(QStringLiteral("drop table \"MixedCase\""));
}

// Checks the affected-row counts, then rolls back, relying on the committed data from
// initTestCase.
void TestSql::dmlCounts()
{
    Session &s = *m_scott;
    auto upd = s.prepare(QStringLiteral("update emp set sal = sal + 1 where deptno = 10"));
    upd->execute();
    // Department 10 has three employees: CLARK, KING and MILLER.
    QCOMPARE(upd->rowCount(), 3);
    auto del = s.prepare(QStringLiteral("delete from emp where deptno = 99"));
    del->execute();
    QCOMPARE(del->rowCount(), 0);
    s.rollback();
    // The rollback undid the +1, so KING is back at 5000.
    QCOMPARE(run(s, QStringLiteral("select sal from emp where empno = 7839")), QStringLiteral("5000"));
}

void TestSql::numbersKeepTheirDigits_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<Value>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("card number") << "number" << Value::integer(4111111111111111) << "4111111111111111";
    // The largest qint64 must come back with every one of its 19 digits.
    QTest::newRow("largest 64-bit") << "number(38)" << Value::integer(std::numeric_limits<qint64>::max()) << "9223372036854775807";
    QTest::newRow("smallest 64-bit") << "number" << Value::integer(std::numeric_limits<qint64>::min()) << "-9223372036854775808";
    // A value below the smallest size a NUMBER can hold is expected to read back as 0.
    QTest::newRow("below the range") << "number" << Value::real(1e-131) << "0";
}

// A NUMBER holds a whole number of up to 19 digits exactly (two card numbers
// one apart are two keys); values out of Oracle's range are its errors.
void TestSql::numbersKeepTheirDigits()
{
    QFETCH(QString, column);
    QFETCH(Value, value);
    QFETCH(QString, expected);
    Session &s = *m_scott;
    // Each data row creates its own table, and the next row creates the same name again.
    s.execute(QStringLiteral("create table nums (k number primary key, v %1)").arg(column));
    // Drops nums when the function returns, even after a failed QCOMPARE, so the next row's CREATE
    // does not hit ORA-00955.
    auto drop = qScopeGuard([&s] { s.execute(QStringLiteral("drop table nums")); });
    auto st = s.prepare(QStringLiteral("insert into nums values (:k, :v)"));
    // The placeholders :k and :v are bound by their upper-case names.
    st->bind(QStringLiteral("K"), Value::integer(4111111111111111));
    st->bind(QStringLiteral("V"), value);
    st->execute();
    // The key is one above the bound key, so storing either one inexactly would make them equal
    // and break the primary key.
    s.execute(QStringLiteral("insert into nums values (4111111111111112, null)"));
    s.commit();
    QCOMPARE(run(s, QStringLiteral("select k from nums order by k")), QStringLiteral("4111111111111111;4111111111111112"));
    QCOMPARE(run(s, QStringLiteral("select v from nums where k = 4111111111111111")), expected);
    QCOMPARE(run(s, QStringLiteral("select count(*) from nums where k = 4111111111111112")), QStringLiteral("1"));
    // Two inserts and one select of 1e126 must each raise ORA-01426. Because the inserts fail, key
    // 1 is never stored.
    for (const char *sql : {"insert into nums values (1, 1e126)", "insert into nums values (1, -1e126)", "select 1e126 from dual"}) {
        try {
            run(s, QLatin1String(sql));
            QFAIL(sql);
        } catch (const DbError &e) {
            QCOMPARE(e.lines().value(0), QStringLiteral("ORA-01426: numeric overflow"));
        }
    }
    // Tiny literals and exact cancellation both give 0, not an error.
    QCOMPARE(run(s, QStringLiteral("select 1e-131, 9.99e125 - 9.99e125 from dual")), QStringLiteral("0|0"));
    auto infinite = s.prepare(QStringLiteral("insert into nums values (2, :v)"));
    // An infinite double bound as a value must be refused with the same overflow error.
    infinite->bind(QStringLiteral("V"), Value::real(std::numeric_limits<double>::infinity()));
    try {
        infinite->execute();
        QFAIL("an infinite bind was stored");
    } catch (const DbError &e) {
        QCOMPARE(e.lines().value(0), QStringLiteral("ORA-01426: numeric overflow"));
    }
}

// Creates a main() with a QCoreApplication and runs every private slot. The .moc include is needed
// because TestSql is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSql)
#include "tst_sql.moc"
