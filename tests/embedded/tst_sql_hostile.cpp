// The server under hostile SQL: every input either runs as Oracle runs it or
// fails with Oracle's error, never with an internal error or an abort.

#include "ServerQueries.h"
#include "TestEnv.h"
#include "server/Server.h"

#include <QtTest/QtTest>

using namespace emb;

namespace {

// Returns the rows as one string: columns joined by '|', rows by ';'.
QString run(Session &s, const QString &sql)
{
    return rowsText(s, sql);
}

// Gives the first line of the error, or the text "no error" if the statement succeeded. A
// statement that should fail but runs then shows as a readable mismatch.
QString firstError(Session &s, const QString &sql)
{
    try {
        run(s, sql);
    } catch (const DbError &e) {
        return e.lines().value(0);
    }
    return QStringLiteral("no error");
}

const QString kOverflow = QStringLiteral("ORA-01489: result of string concatenation is too long");
const QString kNotEnded = QStringLiteral("ORA-00933: SQL command not properly ended");
const QString kTooLong = QStringLiteral("ORA-00972: identifier is too long");

} // namespace

// Each test runs input that should be refused or limited and compares the resulting Oracle error
// or row text.
class TestSqlHostile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void errorsAsOracleGivesThem_data();
    void errorsAsOracleGivesThem();
    void stringsStopAtOraclesLimit();
    void rownumLimitsRowsBeforeAggregation_data();
    void rownumLimitsRowsBeforeAggregation();
    void trailingTextIsRefused();
    void grantToSeveralUsers();
    void identifierLengthsFollowTheRelease();
    void openCommentNeverRuns_data();
    void openCommentNeverRuns();
    void deepNestingIsAnErrorNotACrash_data();
    void deepNestingIsAnErrorNotACrash();
    void dottedNamesNeverCollide();

private:
    std::unique_ptr<TestEnv> m_env;
    std::shared_ptr<Instance> m_inst;
    // SYSDBA session; it creates users and makes the grants checked in grantToSeveralUsers.
    std::unique_ptr<Session> m_sys;
    std::unique_ptr<Session> m_scott;
};

void TestSqlHostile::initTestCase()
{
    m_env = std::make_unique<TestEnv>();
    InstanceOptions o;
    o.sid = QStringLiteral("HOSTILE");
    m_inst = Instance::create(o);
    m_sys = m_inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    m_sys->execute(QStringLiteral("create user scott identified by tiger"));
    // adams and blake get passwords made of their first letter and 1; grantToSeveralUsers rebuilds
    // them the same way.
    m_sys->execute(QStringLiteral("create user adams identified by a1"));
    m_sys->execute(QStringLiteral("create user blake identified by b1"));
    m_sys->execute(QStringLiteral("grant connect, resource to scott"));
    m_scott = m_inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    m_scott->execute(QStringLiteral("create table emp (empno number(4) primary key, ename varchar2(10), deptno number(2))"));
    // i % 3 * 10 + 10 spreads employees 1..14 over departments 20, 30 and 10 in turn. Employees 1,
    // 4, 7, 10 and 13 land in 20.
    for (int i = 1; i <= 14; ++i)
        m_scott->execute(QStringLiteral("insert into emp values (%1, 'E%1', %2)").arg(i).arg(i % 3 * 10 + 10));
    m_scott->commit();
}

void TestSqlHostile::cleanupTestCase()
{
    m_scott.reset();
    m_sys.reset();
    m_inst.reset();
    m_env.reset();
}

void TestSqlHostile::errorsAsOracleGivesThem_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    // A NUL character, placed inside a literal and inside a quoted name, must still count as an
    // invalid character.
    const QChar nul(0);
    QTest::newRow("NUL in a literal") << QStringLiteral("select 'a%1b' from dual").arg(nul)
                                      << "ORA-00911: invalid character";
    QTest::newRow("NUL in a quoted name") << QStringLiteral("select 1 \"A%1B\" from dual").arg(nul)
                                          << "ORA-00911: invalid character";
    QTest::newRow("ON without a join") << "select * from emp e on e.deptno" << kNotEnded;
    // A list of two values compared with a single number has no valid operator form.
    QTest::newRow("row value against a number") << "select 1 from dual where (1, 2) = 1"
                                                 << "ORA-00920: invalid relational operator";
}

void TestSqlHostile::errorsAsOracleGivesThem()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QCOMPARE(firstError(*m_scott, sql), expected);
}

void TestSqlHostile::stringsStopAtOraclesLimit()
{
    Session &s = *m_scott;
    // Each REPLACE multiplies the length by 4,000: unchecked, the second one asks for gigabytes.
    QCOMPARE(firstError(s, QStringLiteral("select length(replace(replace(rpad('x',4000,'x'),'x',rpad('x',4000,'x')),"
                                          "'x',rpad('x',4000,'x'))) from dual")),
             kOverflow);
    // 4000 characters plus one exceeds the limit, so the concatenation fails.
    QCOMPARE(firstError(s, QStringLiteral("select rpad('x',4000,'x') || 'y' from dual")), kOverflow);
    // RPAD to 5000 is cut to 4000 rather than failing. Replacing each of 2000 x's with xy gives
    // exactly 4000, which still fits.
    QCOMPARE(run(s, QStringLiteral("select length(rpad('x', 5000, 'x')), length(replace(rpad('x',2000,'x'),'x','xy')) from dual")),
             QStringLiteral("4000|4000"));
    // Positions far beyond any string: no row text, no undefined conversion.
    QCOMPARE(run(s, QStringLiteral("select nvl(substr('abc', 9223372036854775807, 9223372036854775807), 'none'),"
                                   " substr('abc', 2, 1e30), instr('abc', 'c', -1e30) from dual")),
             QStringLiteral("none|bc|0"));
}

void TestSqlHostile::rownumLimitsRowsBeforeAggregation_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    QTest::newRow("count") << "select count(*) from emp where rownum <= 3" << "3";
    // Department 20's first two rows are empno 1 and 4, so the sum is 5.
    QTest::newRow("sum with a condition") << "select sum(empno) from emp where deptno = 20 and rownum < 3" << "5";
    // Rows 1 and 2 satisfy rownum <= 2.5 and row 3 does not, so 2 rows pass. The strict < 2.5
    // below passes the same two.
    QTest::newRow("fraction") << "select count(*) from (select empno from emp where rownum <= 2.5)" << "2";
    QTest::newRow("fraction, less than") << "select count(*) from (select empno from emp where rownum < 2.5)" << "2";
    // A bound beyond the 64-bit range still compares correctly and lets all 14 rows through.
    QTest::newRow("beyond 64 bits") << "select count(*) from (select empno from emp where rownum <= 99999999999999999999)"
                                    << "14";
    QTest::newRow("zero") << "select count(*) from emp where rownum <= 0" << "0";
}

void TestSqlHostile::rownumLimitsRowsBeforeAggregation()
{
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QCOMPARE(run(*m_scott, sql), expected);
}

void TestSqlHostile::trailingTextIsRefused()
{
    Session &s = *m_scott;
    s.execute(QStringLiteral("create table t1 (a number)"));
    s.execute(QStringLiteral("create table t2 (a number)"));
    s.execute(QStringLiteral("insert into t1 values (1)"));
    s.commit();
    // Each refused DROP must remove nothing; the two counts below prove both tables still exist.
    QCOMPARE(firstError(s, QStringLiteral("drop table t1, t2")), kNotEnded);
    QCOMPARE(firstError(s, QStringLiteral("drop table t1 t2")), kNotEnded);
    QCOMPARE(firstError(s, QStringLiteral("truncate table t1 please now")), kNotEnded);
    QCOMPARE(run(s, QStringLiteral("select count(*) from t1")), QStringLiteral("1"));
    QCOMPARE(run(s, QStringLiteral("select count(*) from t2")), QStringLiteral("0"));
    // The options Oracle knows still pass.
    s.execute(QStringLiteral("truncate table t1 drop storage"));
    QCOMPARE(run(s, QStringLiteral("select count(*) from t1")), QStringLiteral("0"));
    // CASCADE CONSTRAINTS and PURGE are accepted as trailing options.
    s.execute(QStringLiteral("drop table t1 cascade constraints purge"));
    s.execute(QStringLiteral("drop table t2"));
    QCOMPARE(firstError(s, QStringLiteral("select count(*) from t1")), QStringLiteral("ORA-00942: table or view does not exist"));
}

void TestSqlHostile::grantToSeveralUsers()
{
    Session &sys = *m_sys;
    sys.execute(QStringLiteral("grant select_catalog_role to adams, blake"));
    for (const char *user : {"adams", "blake"}) {
        // The password is the first letter followed by 1, matching a1 and b1 from initTestCase.
        auto s = m_inst->logon(QLatin1String(user), QLatin1String(user).left(1) + QStringLiteral("1"));
        QVERIFY2(s->hasRole(QStringLiteral("SELECT_CATALOG_ROLE")), user);
    }
    // Without a comma the second name is trailing text.
    QCOMPARE(firstError(sys, QStringLiteral("grant dba to adams blake")), kNotEnded);
    // The grant names one real user and one unknown one. It fails as a whole: the check below
    // shows adams did not get DBA.
    QCOMPARE(firstError(sys, QStringLiteral("grant dba to adams, nobody")),
             QStringLiteral("ORA-01917: user or role 'NOBODY' does not exist"));
    auto adams = m_inst->logon(QStringLiteral("adams"), QStringLiteral("a1"));
    QVERIFY(!adams->hasRole(QStringLiteral("DBA")));
    // REVOKE also takes a list of users.
    sys.execute(QStringLiteral("revoke select_catalog_role from adams, blake"));
    auto blake = m_inst->logon(QStringLiteral("blake"), QStringLiteral("b1"));
    QVERIFY(!blake->hasRole(QStringLiteral("SELECT_CATALOG_ROLE")));
}

void TestSqlHostile::identifierLengthsFollowTheRelease()
{
    Session &s = *m_scott;
    // 128 is the largest length accepted on this instance's default release, and 129 is one past
    // it.
    const QString n128 = QString(128, QLatin1Char('T')), n129 = QString(129, QLatin1Char('T'));
    s.execute(QStringLiteral("create table %1 (%2 number)").arg(n128, QString(128, QLatin1Char('C'))));
    QCOMPARE(run(s, QStringLiteral("select count(*) from %1").arg(n128)), QStringLiteral("0"));
    QCOMPARE(firstError(s, QStringLiteral("create table %1 (a number)").arg(n129)), kTooLong);
    QCOMPARE(firstError(s, QStringLiteral("create table t3 (%1 number)").arg(QString(129, QLatin1Char('C')))), kTooLong);
    // User names have the same 128 limit as tables and columns.
    QCOMPARE(firstError(*m_sys, QStringLiteral("create user %1 identified by x").arg(n129)), kTooLong);
    // Bytes count, not characters: 65 two-byte letters are 130 bytes.
    QCOMPARE(firstError(s, QStringLiteral("select 1 \"%1\" from dual").arg(QString(65, QChar(0xe9)))), kTooLong);
    s.execute(QStringLiteral("drop table %1").arg(n128));

    InstanceOptions o;
    // A second instance on an older release, where names may be at most 30 long: 31 fails and 30
    // passes.
    o.sid = QStringLiteral("OLDREL");
    o.version = QStringLiteral("12.1.0.2.0");
    auto old = Instance::create(o);
    auto sys = old->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    QCOMPARE(firstError(*sys, QStringLiteral("create user %1 identified by x").arg(QString(31, QLatin1Char('U')))), kTooLong);
    sys->execute(QStringLiteral("create user %1 identified by x").arg(QString(30, QLatin1Char('U'))));
}

void TestSqlHostile::openCommentNeverRuns_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("delete losing its WHERE") << "delete from t3 /* where id = 1";
    QTest::newRow("update losing its WHERE") << "update t3 set id = 0 /* where id = 2";
    QTest::newRow("only an opener") << "delete from t3 /*";
}

// What an unclosed comment swallows would change the statement, so it is
// refused before anything runs.
void TestSqlHostile::openCommentNeverRuns()
{
    QFETCH(QString, sql);
    Session &s = *m_scott;
    // Each data row builds its own t3, and the guard drops it even if a comparison fails.
    s.execute(QStringLiteral("create table t3 (id number)"));
    auto drop = qScopeGuard([&s] { s.execute(QStringLiteral("drop table t3")); });
    for (int i = 1; i <= 3; ++i)
        s.execute(QStringLiteral("insert into t3 values (%1)").arg(i));
    s.commit();
    QCOMPARE(firstError(s, sql), QStringLiteral("ORA-01742: comment not properly terminated"));
    // The sum 1 + 2 + 3 = 6 shows that no row was deleted or changed.
    QCOMPARE(run(s, QStringLiteral("select count(*), sum(id) from t3")), QStringLiteral("3|6"));
    // A comment that is closed is still allowed and ignored, and id > 1 leaves 2 rows.
    QCOMPARE(run(s, QStringLiteral("select count(*) from t3 /* a closed one */ where id > 1")), QStringLiteral("2"));
}

void TestSqlHostile::deepNestingIsAnErrorNotACrash_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");
    const int deep = 6000;
    const QString unimplemented = QStringLiteral("ORA-03001: unimplemented feature");
    // Six thousand nested parentheses must fail with ORA-03001 rather than exhausting the stack.
    QTest::newRow("6,000 parentheses") << QStringLiteral("select %1 1 %2 from dual").arg(QString(deep, QLatin1Char('(')), QString(deep, QLatin1Char(')')))
                                       << unimplemented;
    QTest::newRow("6,000 NVL calls") << QStringLiteral("select %1 1 %2 from dual").arg(QStringLiteral("nvl(").repeated(deep), QStringLiteral(", 2)").repeated(deep))
                                     << unimplemented;
    // The same depth inside a PL/SQL block, which is parsed through its own statement path.
    QTest::newRow("6,000 in a block") << QStringLiteral("begin insert into emp (empno) values (%1 1 %2); end;")
                                             .arg(QString(deep, QLatin1Char('(')), QString(deep, QLatin1Char(')')))
                                      << unimplemented;
    // Parentheses that only wrap others are Oracle's to take, as deep as it nests.
    for (const int depth : {200, 255}) {
        const QString open(depth, QLatin1Char('(')), close(depth, QLatin1Char(')'));
        QTest::newRow(qPrintable(QStringLiteral("%1 parentheses").arg(depth)))
            << QStringLiteral("select %1 1 %2 from dual").arg(open, close) << "1";
        QTest::newRow(qPrintable(QStringLiteral("%1 parentheses around a sum").arg(depth)))
            << QStringLiteral("select %1 2 + 1 %2 * 3 from dual").arg(open, close) << "9";
        QTest::newRow(qPrintable(QStringLiteral("%1 parentheses in a where").arg(depth)))
            << QStringLiteral("select count(*) from emp where %1 empno = 7 %2").arg(open, close) << "1";
    }
    // Together with the 255 rows above, this row puts the nesting limit between 255 and 256.
    QTest::newRow("256 parentheses") << QStringLiteral("select %1 1 %2 from dual").arg(QString(256, QLatin1Char('(')), QString(256, QLatin1Char(')')))
                                     << unimplemented;
    QStringList plus(5000, QStringLiteral("1"));
    // A flat chain of 5000 additions is not nesting and must run: 5000 ones sum to 5000.
    QTest::newRow("5,000 + terms") << QStringLiteral("select %1 from dual").arg(plus.join(QStringLiteral(" + "))) << "5000";
    QString mixed = QStringLiteral("0");
    for (int i = 1; i <= 1000; ++i)
        mixed += (i % 2 ? QStringLiteral(" + %1") : QStringLiteral(" - %1")).arg(i);
    QStringList ones(1000, QStringLiteral("1"));
    QTest::newRow("1,000 * terms") << QStringLiteral("select 2 * %1 from dual").arg(ones.join(QStringLiteral(" * "))) << "2";
    QTest::newRow("1,000 + and - terms") << QStringLiteral("select %1 from dual").arg(mixed) << "-500";
    QStringList ors, ands;
    for (int i = 0; i < 1100; ++i) {
        ors << QStringLiteral("empno = %1").arg(i);
        ands << QStringLiteral("empno <> %1").arg(i + 100);
    }
    // empno = 0..1099 covers all 14 employees.
    QTest::newRow("1,100 OR terms") << QStringLiteral("select count(*) from emp where %1").arg(ors.join(QStringLiteral(" or "))) << "14";
    // empno <> 100..1199 excludes none of the 14.
    QTest::newRow("1,100 AND terms") << QStringLiteral("select count(*) from emp where %1").arg(ands.join(QStringLiteral(" and "))) << "14";
    // AND binds tighter than OR, so the condition is (deptno = 10 and empno = 0) or empno = 1 or
    // ... or empno = 99. That matches all 14.
    QTest::newRow("AND inside 100 OR terms") << QStringLiteral("select count(*) from emp where deptno = 10 and %1")
                                                    .arg(ors.mid(0, 100).join(QStringLiteral(" or ")))
                                             << "14";
    // This parses as (deptno = 10 and empno = 0) or empno = 1 or empno = 3, so only employees 1
    // and 3 match.
    QTest::newRow("AND inside a few OR terms") << QStringLiteral("select count(*) from emp where deptno = 10 and empno = 0"
                                                                 " or empno = 1 or empno = 3") << "2";
    QStringList concat(3000, QStringLiteral("'a'"));
    // 3000 one-character pieces stay under the 4000 limit.
    QTest::newRow("3,000 || terms") << QStringLiteral("select length(%1) from dual").arg(concat.join(QStringLiteral(" || "))) << "3000";
}

// Nesting deeper than the server takes is an Oracle error: the parsers never
// run the thread out of stack. Long runs of one operator still run.
void TestSqlHostile::deepNestingIsAnErrorNotACrash()
{
    // A result and an error both end up as a string, so one expected column can hold either.
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    QString got;
    try {
        got = run(*m_scott, sql);
    } catch (const DbError &e) {
        got = e.lines().value(0);
    }
    QCOMPARE(got, expected);
}

// "SCOTT"."X.SECRET" and "SCOTT.X"."SECRET" are two tables, each with its
// own rows and its own errors.
void TestSqlHostile::dottedNamesNeverCollide()
{
    Session &sys = *m_sys;
    // A user name that contains a dot, so "SCOTT.X".SECRET spells the same text as scott's
    // "X.SECRET".
    sys.execute(QStringLiteral("create user \"SCOTT.X\" identified by x1"));
    sys.execute(QStringLiteral("grant connect, resource to \"SCOTT.X\""));
    m_scott->execute(QStringLiteral("create table \"X.SECRET\" (id number primary key, v varchar2(10))"));
    m_scott->execute(QStringLiteral("insert into \"X.SECRET\" values (1, 'scott')"));
    m_scott->commit();
    auto other = m_inst->logon(QStringLiteral("SCOTT.X"), QStringLiteral("x1"));
    other->execute(QStringLiteral("create table secret (id number primary key, v varchar2(10))"));
    other->execute(QStringLiteral("insert into secret values (1, 'other')"));
    other->commit();
    QCOMPARE(run(*other, QStringLiteral("select v from secret")), QStringLiteral("other"));
    QCOMPARE(run(*m_scott, QStringLiteral("select v from \"X.SECRET\"")), QStringLiteral("scott"));
    // SYSDBA resolves the quoted owner and gets SCOTT.X's row, not scott's.
    QCOMPARE(run(sys, QStringLiteral("select v from \"SCOTT.X\".secret")), QStringLiteral("other"));
    // The constraint has a generated SYS_C name. Its suffix is taken from a second run of the same
    // failing insert, so the check covers the message shape and the SCOTT.X owner, not the number.
    QCOMPARE(firstError(*other, QStringLiteral("insert into secret values (1, 'again')")),
             QStringLiteral("ORA-00001: unique constraint (SCOTT.X.SYS_C%1) violated")
                 .arg(firstError(*other, QStringLiteral("insert into secret values (1, 'again')")).section(QStringLiteral("SYS_C"), 1).section(QLatin1Char(')'), 0, 0)));
    other->execute(QStringLiteral("drop table secret"));
    // Dropping SCOTT.X's table leaves scott's similarly spelled table and its row in place.
    QCOMPARE(run(*m_scott, QStringLiteral("select count(*) from \"X.SECRET\"")), QStringLiteral("1"));
    m_scott->execute(QStringLiteral("drop table \"X.SECRET\""));
}

// Creates a main() with a QCoreApplication and runs every private slot. The .moc include is needed
// because the class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestSqlHostile)
#include "tst_sql_hostile.moc"
