// Published LogMiner output replayed on the server: each case makes the
// changes of an example (Oracle's Utilities guide, 12c and 19c, and the
// shapes of the DBMS_LOGMNR pages), mines them with the example's options
// and compares SQL_REDO and SQL_UNDO with the printed text. The examples'
// tables are rebuilt here with the columns the examples show; their ROWIDs
// are the server's own, so "<ROWID>" in an expected text stands for the
// row's ROW_ID.

#include "TestEnv.h"
#include "redo/RedoModule.h"
#include "server/Server.h"

#include <QtTest>

#include <algorithm>

using namespace emb;

namespace {

// Replays LogMiner examples against the embedded server and checks the mined SQL text. A Fixture
// creates an instance, runs the requested supplemental logging statements, then this array in
// order: users before their tables, and each table before its seed row. It commits and records the
// SCN reached. A test then runs its changes and calls mine(). mine() adds the logs past that SCN,
// starts LogMiner, joins continuation rows and returns the HR and OE DML rows with each row's
// ROWID masked. examples() is driven by examples_data() and compares whole lists of redo and undo
// texts; the other slots check long-statement splitting, the V$DATABASE logging columns and CHAR
// padding.
const char *const kSchema[] = {
    "create user hr identified by hr",
    "create user oe identified by oe",
    "create table hr.employees (employee_id number(6) primary key, first_name varchar2(20), "
    "last_name varchar2(25), email varchar2(25), phone_number varchar2(20), hire_date date, "
    "job_id varchar2(10), salary number(8,2), commission_pct number(2,2), manager_id number(6), "
    "department_id number(4))",
    "create table oe.orders (order_id number(12) primary key, order_mode varchar2(8), customer_id number(6), "
    "order_status number(2), order_total number(8,2), sales_rep_id number(6), promotion_id number(6))",
    "create table oe.product_information (product_id number(6) primary key, product_name varchar2(50), "
    "list_price number(8,2), min_price number(8,2))",
    // Like DBA_OBJECTS copied into a table: no key at all.
    "create table hr.t (owner varchar2(128), object_name varchar2(128), subobject_name varchar2(128))",
    "create table hr.codes (code char(5), name varchar2(10))",
    "insert into hr.codes values ('ab', 'x')",
    "insert into hr.employees values (205, 'Shelley', 'Higgins', 'SHIGGINS', '515.123.8080', "
    "to_date('07-jun-1994 10:05:01', 'dd-mon-yyyy hh24:mi:ss'), 'AC_MGR', 12000, NULL, 101, 110)",
    "insert into oe.orders values (2413, 'direct', 101, 5, 48552, 161, NULL)",
    "insert into oe.product_information values (1729, 'Chemicals - RCP', 80, 60)",
    "insert into hr.t values (NULL, 'DUAL', NULL)",
};

// Shared by the plain and the pretty example-1 rows, so both compare against the same values; its
// TO_DATE format is the one the Fixture sets for the session.
const char *const kEmployee306 =
    "insert into hr.employees values (306, 'Nandini', 'Shastry', 'NSHASTRY', '1234567890', "
    "to_date('10-jan-2012 13:34:43', 'dd-mon-yyyy hh24:mi:ss'), 'HR_REP', 120000, .05, 105, 10)";

// Filled by Fixture::mine() with one entry per logical statement after continuation rows are
// joined, except csf, which keeps one entry per fetched row; redo, undo and rollback therefore
// stay index-aligned.
struct Mined
{
    QStringList redo, undo; // DML rows of HR and OE, in view order; "<NULL>" for NULL
    QStringList rollback;   // their ROLLBACK column
    QStringList csf;        // CSF of every row fetched, continuation rows included
    qsizetype longestPiece = 0; // bytes of the longest SQL_REDO or SQL_UNDO of one row
};

// Owns one instance and a SYSDBA session for a single test: construct it, run changes through
// sys(), commit, then call mine(), which reads only changes after the SCN recorded at
// construction.
class Fixture
{
public:
    // The supplemental statements run before the schema, so the seed rows are written with that
    // logging already on; everything is committed and the log switched before m_from is read, so
    // mining from m_from + 1 leaves out the setup and sees the test's own changes.
    explicit Fixture(const QStringList &supplemental)
    {
        InstanceOptions o;
        o.sid = QStringLiteral("EX");
        m_inst = Instance::create(o);
        m_sys = m_inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
        // The expected TO_DATE texts in examples_data repeat exactly this format, e.g.
        // TO_DATE('10-jan-2012 13:34:43', 'dd-mon-yyyy hh24:mi:ss').
        m_sys->setNlsDateFormat(QStringLiteral("dd-mon-yyyy hh24:mi:ss"));
        for (const QString &sql : supplemental)
            m_sys->execute(sql);
        for (const char *sql : kSchema)
            m_sys->execute(QString::fromLatin1(sql));
        m_sys->commit();
        redo::switchLogfile(*m_sys);
        // Starting point for every later mine() call; log files whose nextScn does not pass it
        // hold only setup changes and are skipped.
        m_from = redo::currentScn(*m_sys);
    }

    Session &sys() { return *m_sys; }

    // options is appended to DICT_FROM_ONLINE_CATALOG with " + ", e.g.
    // "sys.dbms_logmnr.PRINT_PRETTY_SQL"; an empty string leaves the dictionary option alone. Call
    // it after the test's commit.
    Mined mine(const QString &options)
    {
        // The loop below adds only logs that are not online, so without this switch the changes
        // the test just committed would stay in the online log and not be mined.
        redo::switchLogfile(*m_sys);
        // n picks the add_logfile option: 1 for the first qualifying file, which starts a new
        // list, and 3 for each later one, which adds to it.
        int n = 0;
        for (const auto &log : redo::listLogFiles(*m_sys))
            if (!log.online && log.existsOnDisk && log.nextScn > m_from)
                m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.add_logfile('%1', %2); end;")
                                   .arg(log.path, n++ == 0 ? QStringLiteral("1") : QStringLiteral("3")));
        // With m_from = 5000 the session starts at SCN 5001; options "A + B" turns into
        // "DICT_FROM_ONLINE_CATALOG + A + B".
        m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.start_logmnr(startScn => %1, Options => "
                                      "sys.dbms_logmnr.DICT_FROM_ONLINE_CATALOG%2); end;")
                           .arg(m_from + 1)
                           .arg(options.isEmpty() ? QString() : QStringLiteral(" + ") + options));
        // Only DML on HR and OE is kept; the loop reads columns by index: 0 sql_redo, 1 sql_undo,
        // 2 row_id, 3 rollback, 4 csf.
        auto st = m_sys->prepare(QStringLiteral(
            "select sql_redo, sql_undo, row_id, rollback, csf from v$logmnr_contents "
            "where seg_owner in ('HR', 'OE') and operation in ('INSERT', 'UPDATE', 'DELETE')"));
        st->execute();
        Mined m;
        // redo and undo gather pieces across continuation rows; undoNull stays true until some
        // SQL_UNDO piece is non-NULL, so an undo that is NULL throughout is recorded as "<NULL>"
        // rather than as an empty string.
        QString redo, undo;
        bool undoNull = true;
        while (st->fetch()) {
            m.csf << st->text(4);
            // Measured per fetched row before joining, in UTF-8 bytes, so an é counts 2;
            // longStatementsContinue checks this against the 4,000-byte row size.
            m.longestPiece = std::max({m.longestPiece, st->text(0).toUtf8().size(), st->text(1).toUtf8().size()});
            // Continuation rows (CSF = 1) carry a text on into the next row.
            redo += st->value(0).isNull() ? QString() : st->text(0);
            // A NULL piece adds nothing to undo and leaves undoNull as it was; the rolled-back row
            // of examples_data relies on this to get "<NULL>" for the rollback's own rows.
            if (!st->value(1).isNull()) {
                undo += st->text(1);
                undoNull = false;
            }
            // CSF "1" means the next row continues this statement, so nothing is recorded yet;
            // ROW_ID and ROLLBACK are taken from the last row, the one with CSF "0".
            if (st->text(4) == QLatin1String("1"))
                continue;
            // Every occurrence of the row's ROW_ID in the joined text becomes "<ROWID>", which is
            // the placeholder the expected strings use, since the server picks the real ROWIDs.
            const QString rowid = st->text(2);
            m.redo << QString(redo).replace(rowid, QStringLiteral("<ROWID>"));
            m.undo << (undoNull ? QStringLiteral("<NULL>") : QString(undo).replace(rowid, QStringLiteral("<ROWID>")));
            m.rollback << st->text(3);
            // Reset for the next statement, so pieces never carry over from one logical row into
            // the next.
            redo.clear();
            undo.clear();
            undoNull = true;
        }
        // Ends the LogMiner session so that a later mine() on the same Fixture can add logs and
        // start again.
        m_sys->execute(QStringLiteral("begin sys.dbms_logmnr.end_logmnr; end;"));
        return m;
    }

private:
    // Declared before m_sys, so destruction runs in reverse: the session goes before the instance.
    std::shared_ptr<Instance> m_inst;
    std::unique_ptr<Session> m_sys;
    // Set once by the constructor; mine() never advances it, so a second call also returns the
    // changes an earlier call returned.
    quint64 m_from = 0;
};

// Minimal supplemental logging alone: examples_data shows that updates then name the row only by
// the changed column's old value and the ROWID.
const QString kMinimal = QStringLiteral("alter database add supplemental log data");
// Adds the primary key to update where clauses; supplementalLoggingInDatabaseView shows that it
// also turns minimal logging on as IMPLICIT.
const QString kKeys = QStringLiteral("alter database add supplemental log data (primary key) columns");

} // namespace

// QtTest runs each private slot as a test; examples_data supplies the rows for examples, and each
// row builds a fresh Fixture.
class TestLogmnrExamples : public QObject
{
    Q_OBJECT

private slots:
    void examples_data();
    void examples();
    void longStatementsContinue();
    void supplementalLoggingInDatabaseView();
    void charValuesReadPadded();
};

// Columns: logging holds the Fixture's supplemental statements; changes run in order, and the
// literal "rollback" rolls back instead; options extends start_logmnr; redo and undo are the
// expected texts in view order, with "<ROWID>" and "<NULL>" placeholders.
void TestLogmnrExamples::examples_data()
{
    QTest::addColumn<QStringList>("logging");
    QTest::addColumn<QStringList>("changes");
    QTest::addColumn<QString>("options");
    QTest::addColumn<QStringList>("redo");
    QTest::addColumn<QStringList>("undo");

    // Minimal plus primary-key logging, under which most rows mine.
    const QStringList keys{kMinimal, kKeys};

    // 12c/19c Utilities, "Example of Querying V$LOGMNR_CONTENTS": RON's delete from OE.ORDERS.
    QTest::newRow("19c querying V$LOGMNR_CONTENTS: delete with a NULL column")
        << keys << QStringList{QStringLiteral("delete from oe.orders where order_id = 2413")} << QString()
        << QStringList{QStringLiteral(
               "delete from \"OE\".\"ORDERS\" where \"ORDER_ID\" = '2413' and \"ORDER_MODE\" = 'direct' and "
               "\"CUSTOMER_ID\" = '101' and \"ORDER_STATUS\" = '5' and \"ORDER_TOTAL\" = '48552' and "
               "\"SALES_REP_ID\" = '161' and \"PROMOTION_ID\" IS NULL and ROWID = '<ROWID>';")}
        << QStringList{QStringLiteral(
               "insert into \"OE\".\"ORDERS\"(\"ORDER_ID\",\"ORDER_MODE\",\"CUSTOMER_ID\",\"ORDER_STATUS\","
               "\"ORDER_TOTAL\",\"SALES_REP_ID\",\"PROMOTION_ID\") values ('2413','direct','101','5','48552','161',NULL);")};

    // 12c/19c Utilities, Example 1: the insert of employee 306 and the delete of 205.
    QTest::newRow("19c example 1: insert, date in the session's format")
        << keys << QStringList{QString::fromLatin1(kEmployee306)} << QString()
        << QStringList{QStringLiteral(
               "insert into \"HR\".\"EMPLOYEES\"(\"EMPLOYEE_ID\",\"FIRST_NAME\",\"LAST_NAME\",\"EMAIL\",\"PHONE_NUMBER\","
               "\"HIRE_DATE\",\"JOB_ID\",\"SALARY\",\"COMMISSION_PCT\",\"MANAGER_ID\",\"DEPARTMENT_ID\") values "
               "('306','Nandini','Shastry','NSHASTRY','1234567890',TO_DATE('10-jan-2012 13:34:43', "
               "'dd-mon-yyyy hh24:mi:ss'),'HR_REP','120000','.05','105','10');")}
        << QStringList{QStringLiteral(
               "delete from \"HR\".\"EMPLOYEES\" where \"EMPLOYEE_ID\" = '306' and \"FIRST_NAME\" = 'Nandini' and "
               "\"LAST_NAME\" = 'Shastry' and \"EMAIL\" = 'NSHASTRY' and \"PHONE_NUMBER\" = '1234567890' and "
               "\"HIRE_DATE\" = TO_DATE('10-jan-2012 13:34:43', 'dd-mon-yyyy hh24:mi:ss') and \"JOB_ID\" = 'HR_REP' "
               "and \"SALARY\" = '120000' and \"COMMISSION_PCT\" = '.05' and \"MANAGER_ID\" = '105' and "
               "\"DEPARTMENT_ID\" = '10' and ROWID = '<ROWID>';")};
    // The seed row for employee 205 has COMMISSION_PCT NULL, so the delete's where clause uses IS
    // NULL for it and the undo insert writes an unquoted NULL.
    QTest::newRow("19c example 1: delete")
        << keys << QStringList{QStringLiteral("delete from hr.employees where employee_id = 205")} << QString()
        << QStringList{QStringLiteral(
               "delete from \"HR\".\"EMPLOYEES\" where \"EMPLOYEE_ID\" = '205' and \"FIRST_NAME\" = 'Shelley' and "
               "\"LAST_NAME\" = 'Higgins' and \"EMAIL\" = 'SHIGGINS' and \"PHONE_NUMBER\" = '515.123.8080' and "
               "\"HIRE_DATE\" = TO_DATE('07-jun-1994 10:05:01', 'dd-mon-yyyy hh24:mi:ss') and \"JOB_ID\" = 'AC_MGR' "
               "and \"SALARY\" = '12000' and \"COMMISSION_PCT\" IS NULL and \"MANAGER_ID\" = '101' and "
               "\"DEPARTMENT_ID\" = '110' and ROWID = '<ROWID>';")}
        << QStringList{QStringLiteral(
               "insert into \"HR\".\"EMPLOYEES\"(\"EMPLOYEE_ID\",\"FIRST_NAME\",\"LAST_NAME\",\"EMAIL\",\"PHONE_NUMBER\","
               "\"HIRE_DATE\",\"JOB_ID\",\"SALARY\",\"COMMISSION_PCT\",\"MANAGER_ID\",\"DEPARTMENT_ID\") values "
               "('205','Shelley','Higgins','SHIGGINS','515.123.8080',TO_DATE('07-jun-1994 10:05:01', "
               "'dd-mon-yyyy hh24:mi:ss'),'AC_MGR','12000',NULL,'101','110');")};

    // Example 1's updates: the key (logged by primary-key supplemental logging) and
    // the changed column's old value find the row.
    QTest::newRow("19c example 1: update with primary-key logging")
        << keys << QStringList{QStringLiteral("update oe.product_information set list_price = 100 where product_id = 1729")}
        << QString()
        << QStringList{QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\" set \"LIST_PRICE\" = '100' where "
                                      "\"PRODUCT_ID\" = '1729' and \"LIST_PRICE\" = '80' and ROWID = '<ROWID>';")}
        << QStringList{QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\" set \"LIST_PRICE\" = '80' where "
                                      "\"PRODUCT_ID\" = '1729' and \"LIST_PRICE\" = '100' and ROWID = '<ROWID>';")};
    // Without key logging PRODUCT_ID is absent: only LIST_PRICE's old value '80' and the ROWID
    // identify the row.
    QTest::newRow("update with minimal logging only")
        << QStringList{kMinimal}
        << QStringList{QStringLiteral("update oe.product_information set list_price = 100 where product_id = 1729")}
        << QString()
        << QStringList{QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\" set \"LIST_PRICE\" = '100' where "
                                      "\"LIST_PRICE\" = '80' and ROWID = '<ROWID>';")}
        << QStringList{QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\" set \"LIST_PRICE\" = '80' where "
                                      "\"LIST_PRICE\" = '100' and ROWID = '<ROWID>';")};
    // ALL-column logging puts all four columns of PRODUCT_INFORMATION into the where clause, with
    // LIST_PRICE holding the before value in redo and the after value in undo.
    QTest::newRow("update with all-column logging")
        << QStringList{kMinimal, QStringLiteral("alter database add supplemental log data (all) columns")}
        << QStringList{QStringLiteral("update oe.product_information set list_price = 100 where product_id = 1729")}
        << QString()
        << QStringList{QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\" set \"LIST_PRICE\" = '100' where "
                                      "\"PRODUCT_ID\" = '1729' and \"PRODUCT_NAME\" = 'Chemicals - RCP' and "
                                      "\"LIST_PRICE\" = '80' and \"MIN_PRICE\" = '60' and ROWID = '<ROWID>';")}
        << QStringList{QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\" set \"LIST_PRICE\" = '80' where "
                                      "\"PRODUCT_ID\" = '1729' and \"PRODUCT_NAME\" = 'Chemicals - RCP' and "
                                      "\"LIST_PRICE\" = '100' and \"MIN_PRICE\" = '60' and ROWID = '<ROWID>';")};

    // An assigned column keeps its place even when its value stays (a support note's
    // "set OWNER = NULL, SUBOBJECT_NAME = NULL" on a copy of DBA_OBJECTS).
    QTest::newRow("no-op update on a table without a key")
        << QStringList{kMinimal}
        << QStringList{QStringLiteral("update hr.t set owner = NULL, subobject_name = NULL where object_name = 'DUAL'")}
        << QString()
        << QStringList{QStringLiteral("update \"HR\".\"T\" set \"OWNER\" = NULL, \"SUBOBJECT_NAME\" = NULL where "
                                      "\"OWNER\" IS NULL and \"SUBOBJECT_NAME\" IS NULL and ROWID = '<ROWID>';")}
        << QStringList{QStringLiteral("update \"HR\".\"T\" set \"OWNER\" = NULL, \"SUBOBJECT_NAME\" = NULL where "
                                      "\"OWNER\" IS NULL and \"SUBOBJECT_NAME\" IS NULL and ROWID = '<ROWID>';")};
    // PRODUCT_NAME is assigned its own value yet stays in the set list and the where clause with
    // the same text, while LIST_PRICE swaps 80 and 90 between redo and undo.
    QTest::newRow("mixed update keeps the unchanged column")
        << keys
        << QStringList{QStringLiteral("update oe.product_information set product_name = product_name, "
                                      "list_price = 90 where product_id = 1729")}
        << QString()
        << QStringList{QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\" set \"PRODUCT_NAME\" = 'Chemicals - RCP', "
                                      "\"LIST_PRICE\" = '90' where \"PRODUCT_ID\" = '1729' and \"PRODUCT_NAME\" = "
                                      "'Chemicals - RCP' and \"LIST_PRICE\" = '80' and ROWID = '<ROWID>';")}
        << QStringList{QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\" set \"PRODUCT_NAME\" = 'Chemicals - RCP', "
                                      "\"LIST_PRICE\" = '80' where \"PRODUCT_ID\" = '1729' and \"PRODUCT_NAME\" = "
                                      "'Chemicals - RCP' and \"LIST_PRICE\" = '90' and ROWID = '<ROWID>';")};
    // The key is assigned to itself, so redo and undo are the same text, and PRODUCT_ID appears
    // once in the where clause rather than once as key and once as old value.
    QTest::newRow("update of the key column to itself")
        << keys << QStringList{QStringLiteral("update oe.product_information set product_id = 1729 where product_id = 1729")}
        << QString()
        << QStringList{QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\" set \"PRODUCT_ID\" = '1729' where "
                                      "\"PRODUCT_ID\" = '1729' and ROWID = '<ROWID>';")}
        << QStringList{QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\" set \"PRODUCT_ID\" = '1729' where "
                                      "\"PRODUCT_ID\" = '1729' and ROWID = '<ROWID>';")};

    // 12c/19c Utilities, Example 3: PRINT_PRETTY_SQL (INSERT's undo is the pretty DELETE).
    QTest::newRow("19c example 3: pretty insert and delete")
        << keys << QStringList{QString::fromLatin1(kEmployee306)} << QStringLiteral("sys.dbms_logmnr.PRINT_PRETTY_SQL")
        << QStringList{QStringLiteral(
               "insert into \"HR\".\"EMPLOYEES\"\n values\n    \"EMPLOYEE_ID\" = 306,\n    \"FIRST_NAME\" = 'Nandini',\n"
               "    \"LAST_NAME\" = 'Shastry',\n    \"EMAIL\" = 'NSHASTRY',\n    \"PHONE_NUMBER\" = '1234567890',\n"
               "    \"HIRE_DATE\" = TO_DATE('10-jan-2012 13:34:43', 'dd-mon-yyyy hh24:mi:ss'),\n"
               "    \"JOB_ID\" = 'HR_REP',\n    \"SALARY\" = 120000,\n    \"COMMISSION_PCT\" = .05,\n"
               "    \"MANAGER_ID\" = 105,\n    \"DEPARTMENT_ID\" = 10;")}
        << QStringList{QStringLiteral(
               "delete from \"HR\".\"EMPLOYEES\"\n where\n    \"EMPLOYEE_ID\" = 306 and\n    \"FIRST_NAME\" = 'Nandini' and\n"
               "    \"LAST_NAME\" = 'Shastry' and\n    \"EMAIL\" = 'NSHASTRY' and\n    \"PHONE_NUMBER\" = '1234567890' and\n"
               "    \"HIRE_DATE\" = TO_DATE('10-jan-2012 13:34:43', 'dd-mon-yyyy hh24:mi:ss') and\n"
               "    \"JOB_ID\" = 'HR_REP' and\n    \"SALARY\" = 120000 and\n    \"COMMISSION_PCT\" = .05 and\n"
               "    \"MANAGER_ID\" = 105 and\n    \"DEPARTMENT_ID\" = 10 and\n    ROWID = '<ROWID>';")};
    // Two changes in one transaction come back in order; the pretty insert writes a NULL column as
    // IS NULL, and its undo is the pretty delete ending with the ROWID.
    QTest::newRow("19c example 3: pretty update, NULL in a pretty insert")
        << keys
        << QStringList{QStringLiteral("update oe.product_information set list_price = 100 where product_id = 1729"),
                       QStringLiteral("insert into hr.t values ('HR', 'T', NULL)")}
        << QStringLiteral("sys.dbms_logmnr.PRINT_PRETTY_SQL")
        << QStringList{QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\"\n  set\n    \"LIST_PRICE\" = '100'\n  where\n"
                                      "    \"PRODUCT_ID\" = '1729' and\n    \"LIST_PRICE\" = '80' and\n    ROWID = '<ROWID>';"),
                       QStringLiteral("insert into \"HR\".\"T\"\n values\n    \"OWNER\" = 'HR',\n    \"OBJECT_NAME\" = 'T',\n"
                                      "    \"SUBOBJECT_NAME\" IS NULL;")}
        << QStringList{QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\"\n  set\n    \"LIST_PRICE\" = '80'\n  where\n"
                                      "    \"PRODUCT_ID\" = '1729' and\n    \"LIST_PRICE\" = '100' and\n    ROWID = '<ROWID>';"),
                       QStringLiteral("delete from \"HR\".\"T\"\n where\n    \"OWNER\" = 'HR' and\n    \"OBJECT_NAME\" = 'T' and\n"
                                      "    \"SUBOBJECT_NAME\" IS NULL and\n    ROWID = '<ROWID>';")};

    // CHAR(n) holds its value blank-padded, and a literal compared with it is padded too.
    QTest::newRow("CHAR values blank-padded")
        << QStringList{kMinimal}
        << QStringList{QStringLiteral("insert into hr.codes values ('cd', 'y')"),
                       QStringLiteral("update hr.codes set name = 'z' where code = 'ab'")}
        << QString()
        << QStringList{QStringLiteral("insert into \"HR\".\"CODES\"(\"CODE\",\"NAME\") values ('cd   ','y');"),
                       QStringLiteral("update \"HR\".\"CODES\" set \"NAME\" = 'z' where \"NAME\" = 'x' and ROWID = '<ROWID>';")}
        << QStringList{QStringLiteral("delete from \"HR\".\"CODES\" where \"CODE\" = 'cd   ' and \"NAME\" = 'y' and ROWID = '<ROWID>';"),
                       QStringLiteral("update \"HR\".\"CODES\" set \"NAME\" = 'x' where \"NAME\" = 'z' and ROWID = '<ROWID>';")};

    // DBMS_LOGMNR pages: NO_ROWID_IN_STMT and NO_SQL_DELIMITER for statements run elsewhere.
    QTest::newRow("no ROWID, no delimiter")
        << keys << QStringList{QStringLiteral("update oe.product_information set list_price = 100 where product_id = 1729")}
        << QStringLiteral("sys.dbms_logmnr.NO_ROWID_IN_STMT + sys.dbms_logmnr.NO_SQL_DELIMITER")
        << QStringList{QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\" set \"LIST_PRICE\" = '100' where "
                                      "\"PRODUCT_ID\" = '1729' and \"LIST_PRICE\" = '80'")}
        << QStringList{QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\" set \"LIST_PRICE\" = '80' where "
                                      "\"PRODUCT_ID\" = '1729' and \"LIST_PRICE\" = '100'")};

    // Rows a rollback generated (ROLLBACK = 1): the change by ROWID, no SQL_UNDO.
    QTest::newRow("rolled back: the rollback's rows")
        << keys
        << QStringList{QStringLiteral("insert into hr.t values ('X', 'Y', NULL)"),
                       QStringLiteral("update oe.product_information set list_price = 100 where product_id = 1729"),
                       QStringLiteral("delete from oe.orders where order_id = 2413"), QStringLiteral("rollback")}
        << QString()
        << QStringList{
               QStringLiteral("insert into \"HR\".\"T\"(\"OWNER\",\"OBJECT_NAME\",\"SUBOBJECT_NAME\") values ('X','Y',NULL);"),
               QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\" set \"LIST_PRICE\" = '100' where "
                              "\"PRODUCT_ID\" = '1729' and \"LIST_PRICE\" = '80' and ROWID = '<ROWID>';"),
               QStringLiteral("delete from \"OE\".\"ORDERS\" where \"ORDER_ID\" = '2413' and \"ORDER_MODE\" = 'direct' and "
                              "\"CUSTOMER_ID\" = '101' and \"ORDER_STATUS\" = '5' and \"ORDER_TOTAL\" = '48552' and "
                              "\"SALES_REP_ID\" = '161' and \"PROMOTION_ID\" IS NULL and ROWID = '<ROWID>';"),
               QStringLiteral("insert into \"OE\".\"ORDERS\"(\"ORDER_ID\",\"ORDER_MODE\",\"CUSTOMER_ID\",\"ORDER_STATUS\","
                              "\"ORDER_TOTAL\",\"SALES_REP_ID\",\"PROMOTION_ID\") values ('2413','direct','101','5','48552','161',NULL);"),
               QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\" set \"LIST_PRICE\" = '80' where ROWID = '<ROWID>';"),
               QStringLiteral("delete from \"HR\".\"T\" where ROWID = '<ROWID>';")}
        << QStringList{
               QStringLiteral("delete from \"HR\".\"T\" where \"OWNER\" = 'X' and \"OBJECT_NAME\" = 'Y' and "
                              "\"SUBOBJECT_NAME\" IS NULL and ROWID = '<ROWID>';"),
               QStringLiteral("update \"OE\".\"PRODUCT_INFORMATION\" set \"LIST_PRICE\" = '80' where "
                              "\"PRODUCT_ID\" = '1729' and \"LIST_PRICE\" = '100' and ROWID = '<ROWID>';"),
               QStringLiteral("insert into \"OE\".\"ORDERS\"(\"ORDER_ID\",\"ORDER_MODE\",\"CUSTOMER_ID\",\"ORDER_STATUS\","
                              "\"ORDER_TOTAL\",\"SALES_REP_ID\",\"PROMOTION_ID\") values ('2413','direct','101','5','48552','161',NULL);"),
               QStringLiteral("<NULL>"), QStringLiteral("<NULL>"), QStringLiteral("<NULL>")};
}

// Runs one row: a fresh TestEnv and Fixture, the changes in one transaction, a commit, then a mine
// whose redo and undo lists must match whole, so an extra or missing row fails just as wrong text
// does.
void TestLogmnrExamples::examples()
{
    QFETCH(QStringList, logging);
    QFETCH(QStringList, changes);
    QFETCH(QString, options);
    QFETCH(QStringList, redo);
    QFETCH(QStringList, undo);
    TestEnv env;
    Fixture f(logging);
    for (const QString &sql : changes) {
        // A rollback undoes the changes before it, and the commit below then has nothing left to
        // commit; examples_data expects the three forward changes, then the rollback's rows in
        // reverse order, each found by ROWID and with a NULL SQL_UNDO.
        if (sql == QLatin1String("rollback"))
            f.sys().rollback();
        else
            f.sys().execute(sql);
    }
    f.sys().commit();
    const Mined m = f.mine(options);
    QCOMPARE(m.redo, redo);
    QCOMPARE(m.undo, undo);
}

// Forces a SQL_REDO and a SQL_UNDO longer than one row can hold and checks that mine() rejoins
// them.
void TestLogmnrExamples::longStatementsContinue()
{
    TestEnv env;
    Fixture f({kMinimal, kKeys});
    f.sys().execute(QStringLiteral("create table hr.notes (id number primary key, a varchar2(4000), b varchar2(4000))"));
    // 3,800 bytes (some characters of two) and 3,000: the insert passes 4,000 bytes.
    const QString a = QString(2000, QLatin1Char('x')) + QString(900, QChar(0x00e9));
    const QString b = QString(3000, QLatin1Char('y'));
    f.sys().execute(QStringLiteral("insert into hr.notes values (1, '%1', '%2')").arg(a, b));
    f.sys().commit();

    // The update's undo restores b, so it carries the 3,000-byte value while its redo holds only
    // 'z'.
    f.sys().execute(QStringLiteral("update hr.notes set b = 'z' where id = 1"));
    f.sys().commit();

    // Rejoined, the texts are whole; the rows themselves hold at most 4,000 bytes
    // each, with CSF = 1 on every row that a next one continues.
    const Mined m = f.mine(QString());
    // Two logical statements, the insert and the update, even though three rows were fetched.
    QCOMPARE(m.redo.size(), 2);
    QCOMPARE(m.redo[0], QStringLiteral("insert into \"HR\".\"NOTES\"(\"ID\",\"A\",\"B\") values ('1','%1','%2');").arg(a, b));
    QCOMPARE(m.undo[0], QStringLiteral("delete from \"HR\".\"NOTES\" where \"ID\" = '1' and \"A\" = '%1' and \"B\" = '%2' "
                                       "and ROWID = '<ROWID>';").arg(a, b));
    QCOMPARE(m.undo[1], QStringLiteral("update \"HR\".\"NOTES\" set \"B\" = '%1' where \"ID\" = '1' and \"B\" = 'z' and "
                                       "ROWID = '<ROWID>';").arg(b));
    // The insert's redo and undo both span the first two rows (CSF 1, then 0), and the update fits
    // in the third.
    QCOMPARE(m.csf, (QStringList{"1", "0", "0"}));
    // Both bounds matter: no piece exceeds 4,000 bytes, and some piece is over 3,000, so tiny
    // pieces cannot pass the check.
    QVERIFY(m.longestPiece <= 4000);
    QVERIFY(m.longestPiece > 3000);
}

// Uses its own instance rather than a Fixture, so V$DATABASE starts with no supplemental logging
// at all.
void TestLogmnrExamples::supplementalLoggingInDatabaseView()
{
    TestEnv env;
    InstanceOptions o;
    o.sid = QStringLiteral("SL");
    auto inst = Instance::create(o);
    auto s = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    // Reads the single V$DATABASE row anew on each call, so every QCOMPARE sees the state after
    // the statements before it.
    auto state = [&] {
        auto st = s->prepare(QStringLiteral("select supplemental_log_data_min, supplemental_log_data_pk, "
                                            "supplemental_log_data_all from v$database"));
        st->execute();
        st->fetch();
        return QStringList{st->text(0), st->text(1), st->text(2)};
    };
    QCOMPARE(state(), (QStringList{"NO", "NO", "NO"}));
    s->execute(kKeys);
    // Primary-key logging alone shows minimal logging as IMPLICIT, not YES; adding minimal logging
    // explicitly makes it YES.
    QCOMPARE(state(), (QStringList{"IMPLICIT", "YES", "NO"}));
    s->execute(kMinimal);
    s->execute(QStringLiteral("alter database add supplemental log data (all, primary key) columns"));
    QCOMPARE(state(), (QStringList{"YES", "YES", "YES"}));
    // Minimal logging cannot go while a key option needs it.
    try {
        // Expected to throw while ALL and PRIMARY KEY logging are on; dropping the key options
        // first, below, is what lets the minimal drop succeed.
        s->execute(QStringLiteral("alter database drop supplemental log data"));
        QFAIL("dropping minimal logging under key logging succeeded");
    } catch (const DbError &e) {
        QVERIFY2(e.text().startsWith(QLatin1String("ORA-32589")), qPrintable(e.text()));
    }
    s->execute(QStringLiteral("alter database drop supplemental log data (all, primary key) columns"));
    s->execute(QStringLiteral("alter database drop supplemental log data"));
    QCOMPARE(state(), (QStringList{"NO", "NO", "NO"}));
    // The state is the database's: it survives a restart.
    s->execute(kKeys);
    // The session is released before the instance; the same SID is then opened again, so the check
    // that follows reads state kept by the database and not by the old objects.
    s.reset();
    inst.reset();
    inst = Instance::open(QStringLiteral("SL"));
    s = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    QCOMPARE(state(), (QStringList{"IMPLICIT", "YES", "NO"}));

    try {
        // "everything" is no supplemental logging option, so the statement must fail with the
        // error code shown.
        s->execute(QStringLiteral("alter database add supplemental log data (everything) columns"));
        QFAIL("an unknown option was accepted");
    } catch (const DbError &e) {
        QVERIFY2(e.text().startsWith(QLatin1String("ORA-02231")), qPrintable(e.text()));
    }
    s->execute(QStringLiteral("create user ron identified by ron"));
    s->execute(QStringLiteral("grant connect to ron"));
    // RON holds only CONNECT, so changing the database's logging must be refused.
    auto ron = inst->logon(QStringLiteral("RON"), QStringLiteral("ron"));
    try {
        ron->execute(kMinimal);
        QFAIL("a user without DBA rights changed the database's logging");
    } catch (const DbError &e) {
        QVERIFY2(e.text().startsWith(QLatin1String("ORA-01031")), qPrintable(e.text()));
    }
}

// Checks CHAR(5) behaviour with plain queries and no mining: the seed row holds 'ab', and this
// test adds 'abcde'.
void TestLogmnrExamples::charValuesReadPadded()
{
    TestEnv env;
    Fixture f({});
    Session &s = f.sys();
    s.execute(QStringLiteral("insert into hr.codes values ('abcde', 'full')"));
    auto read = [&](const QString &sql) {
        auto st = s.prepare(sql);
        st->execute();
        QStringList out;
        while (st->fetch())
            out << st->text(0);
        return out;
    };
    // 'ab' is stored as 'ab   ' and ordering compares padded values; a blank sorts before 'c', so
    // "ab   |" comes before "abcde|".
    QCOMPARE(read(QStringLiteral("select code || '|' from hr.codes order by code")),
             (QStringList{"ab   |", "abcde|"}));
    QCOMPARE(read(QStringLiteral("select name from hr.codes where code = 'ab'")), QStringList{"x"});
    // The literal is padded whichever side of = it stands on.
    QCOMPARE(read(QStringLiteral("select name from hr.codes where 'ab' = code")), QStringList{"x"});
    QCOMPARE(read(QStringLiteral("select name from hr.codes where code = 'abcde'")), QStringList{"full"});
    // Too long is still too long.
    try {
        // Padding only fills up to the declared length: six characters into CHAR(5) are rejected,
        // not truncated.
        s.execute(QStringLiteral("insert into hr.codes values ('abcdef', 'long')"));
        QFAIL("a six-character value went into CHAR(5)");
    } catch (const DbError &e) {
        QVERIFY2(e.text().startsWith(QLatin1String("ORA-12899")), qPrintable(e.text()));
    }
}

// Builds a main() that runs every private slot of TestLogmnrExamples without a GUI application.
QTEST_GUILESS_MAIN(TestLogmnrExamples)
#include "tst_logmnr_examples.moc"
