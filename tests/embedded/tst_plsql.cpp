// Anonymous PL/SQL blocks as an undo run sends them and a little more:
// variables, IF, SQL%ROWCOUNT, RAISE_APPLICATION_ERROR, and a failing block
// rolled back alone while the transaction's earlier work stays.

#include "TestEnv.h"
#include "server/Server.h"

#include <QtTest>

using namespace emb;

namespace {

// Makes a fresh instance: scott.t with ids 1 to 3 all 'a', and an empty scott.r that blocks write
// into. The rows are committed, so a failing block can't take them away.
std::shared_ptr<Instance> createInstance(const QString &sid)
{
    InstanceOptions o;
    o.sid = sid;
    auto inst = Instance::create(o);
    auto s = inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    s->execute(QStringLiteral("create user scott identified by tiger"));
    s->execute(QStringLiteral("grant connect, resource to scott"));
    s->execute(QStringLiteral("create table scott.t (id number primary key, v varchar2(4000))"));
    s->execute(QStringLiteral("create table scott.r (n number, s varchar2(4000))"));
    for (int i = 1; i <= 3; ++i)
        s->execute(QStringLiteral("insert into scott.t values (%1, 'a')").arg(i));
    s->commit();
    return inst;
}

// Any query's result as "cell|cell" lines in fetch order. Callers add ORDER BY where order
// matters.
QStringList rows(Session &s, const QString &sql)
{
    auto st = s.prepare(sql);
    st->execute();
    QStringList out;
    while (st->fetch()) {
        QStringList cells;
        for (int i = 0; i < st->columnCount(); ++i)
            cells << st->text(i);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// Gives the server's whole error text, or an empty string when the statement succeeds. The tests
// compare it in full, ORA-06512 lines included.
QString errorOf(Session &s, const QString &sql)
{
    try {
        s.execute(sql);
    } catch (const DbError &e) {
        return e.text();
    }
    return QString();
}

} // namespace

// Most cases make their own instance. brokenBlocksFailCleanly shares one across its rows, held in
// the members below.
class TestPlsql : public QObject
{
    Q_OBJECT

private slots:
    void blocks_data();
    void blocks();
    void errors_data();
    void errors();
    void brokenBlocksFailCleanly_data();
    void brokenBlocksFailCleanly();
    void failedBlockLeavesEarlierBlocks();
    void longBlockOfUndoStatements();
    void cleanupTestCase();

private:
    // One instance for the cases that leave nothing behind.
    std::unique_ptr<TestEnv> m_env;
    // Created by the first brokenBlocksFailCleanly row and kept for the later rows.
    std::shared_ptr<Instance> m_shared;
};

// The instance is released before the environment it was made in.
void TestPlsql::cleanupTestCase()
{
    m_shared.reset();
    m_env.reset();
}

// Each block runs as scott on a fresh instance. written lists scott.r afterwards, ordered by n.
void TestPlsql::blocks_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QStringList>("written"); // rows of scott.r afterwards, "n|s"

    // n = 2 * 3 + 4 = 10, so s = 'a' || '-' || 10 = 'a-10'.
    QTest::newRow("variables and assignment")
        << "declare\n  n number := 2;\n  s varchar2(10) := 'a';\n  c constant integer := 4;\nbegin\n  n := n * 3 + c;\n"
           "  s := s || '-' || n;\n  insert into scott.r values (n, s);\nend;"
        << QStringList{"10|a-10"};
    // In the SQL, v is the column: row 1 becomes 'a+'. scott.t has no column n, so n falls through
    // to the variable 7, giving 7|a+.
    QTest::newRow("a column hides a variable of its name")
        << "declare v varchar2(10) := 'var'; n number := 7; begin\n"
           " update scott.t set v = v || '+' where id = 1;\n"
           " insert into scott.r (n, s) select n, v from scott.t where id = 1;\nend;"
        << QStringList{"7|a+"};
    // n = 5 skips the first branch and takes the ELSIF, since 5 >= 5 and 5 != 7. The second IF
    // takes its ELSE.
    QTest::newRow("if, elsif, else")
        << "declare n number := 5; begin\n if n < 3 then insert into scott.r values (1, 'small');\n"
           " elsif n >= 5 and n != 7 then insert into scott.r values (2, 'middle');\n"
           " else insert into scott.r values (3, 'big'); end if;\n"
           " if n > 9 then null; else insert into scott.r values (4, 'else'); end if;\nend;"
        << QStringList{"2|middle", "4|else"};
    // v is NULL, so v = 1 and v <> 1 are both unknown and the first branch is not taken.
    QTest::newRow("NULL is neither equal nor unequal")
        << "declare v number; w varchar2(5); begin\n if v = 1 or v <> 1 then insert into scott.r values (1, 'known');\n"
           " elsif v is null and w is null and not (1 = 2) then insert into scott.r values (2, 'null'); end if;\nend;"
        << QStringList{"2|null"};
    QTest::newRow("strings compared and variables compared")
        << "declare a varchar2(5) := 'abc'; b varchar2(5) := 'abd'; begin\n"
           " if a < b and a <= 'abc' and b >= a and a = 'abc' then insert into scott.r values (1, a || b); end if;\nend;"
        << QStringList{"1|abcabd"};
    // The update touches ids 2 and 3, so SQL%ROWCOUNT is 2. The delete matches nothing, giving 0
    // and NOTFOUND. Sorting by n puts 0 first.
    QTest::newRow("SQL%ROWCOUNT of the last DML")
        << "begin\n update scott.t set v = 'b' where id >= 2;\n insert into scott.r values (sql%rowcount, 'updated');\n"
           " delete from scott.t where id = 99;\n if sql%rowcount = 0 and sql%notfound then insert into scott.r values (0, 'none'); end if;\nend;"
        << QStringList{"0|none", "2|updated"};
    QTest::newRow("nested block, NULL and an empty ELSE")
        << "begin null; begin insert into scott.r values (1, 'inner'); end; if 1 = 2 then null; else null; end if; end;"
        << QStringList{"1|inner"};
    // The doubled quotes come back as one. Each kind of line break is stored as written.
    QTest::newRow("line breaks and quotes in a value")
        << "begin\ninsert into scott.r values (1, 'a\r\nb\rc\nd ''q''');\nend;" << QStringList{"1|a\r\nb\rc\nd 'q'"};
    // Rolling back to x undoes only the second insert; the first stays.
    QTest::newRow("savepoint inside the block")
        << "begin insert into scott.r values (1, 'kept'); savepoint x; insert into scott.r values (2, 'gone');"
           " rollback to savepoint x; end;"
        << QStringList{"1|kept"};
}

void TestPlsql::blocks()
{
    QFETCH(QString, block);
    QFETCH(QStringList, written);
    TestEnv env;
    auto inst = createInstance(QStringLiteral("PLB"));
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    try {
        s->execute(block);
    } catch (const DbError &e) {
        QFAIL(e.what());
    }
    // Unqualified r works because the session is scott's.
    QCOMPARE(rows(*s, QStringLiteral("select n, s from r order by n")), written);
}

void TestPlsql::errors_data()
{
    QTest::addColumn<QString>("block");
    QTest::addColumn<QString>("error");

    QTest::newRow("raise_application_error after a check")
        << "begin\nupdate \"SCOTT\".\"T\" set \"V\" = 'x' where \"V\" = 'none' and \"ID\" = '1';\n"
           "if sql%rowcount <> 1 then raise_application_error(-20901, '1 ' || sql%rowcount); end if;\nend;"
        << "ORA-20901: 1 0\nORA-06512: at line 3";
    QTest::newRow("lowest number") << "begin raise_application_error(-20999, 'it''s'); end;"
                                   << "ORA-20999: it's\nORA-06512: at line 1";
    // A number outside the range user errors may take gives ORA-21000 instead of the number asked
    // for.
    QTest::newRow("number out of range") << "begin raise_application_error(-1, 'x'); end;"
                                         << "ORA-21000: error number argument to raise_application_error of -1 is out of range\n"
                                            "ORA-06512: at line 1";
    QTest::newRow("not a number") << "declare n number; begin\n n := 'abc';\nend;"
                                  << "ORA-06502: PL/SQL: numeric or value error: character to number conversion error\n"
                                     "ORA-06512: at line 2";
    QTest::newRow("string too long") << "declare s varchar2(2); begin s := 'abc'; end;"
                                     << "ORA-06502: PL/SQL: numeric or value error: character string buffer too small\n"
                                        "ORA-06512: at line 1";
    QTest::newRow("undeclared variable") << "begin x := 1; end;"
                                         << "ORA-06550: line 1, column 7:\nPLS-00201: identifier 'X' must be declared\n"
                                            "ORA-06550: line 1, column 7:\nPL/SQL: Statement ignored";
    QTest::newRow("undeclared name in a condition")
        << "begin if nope = 1 then null; end if; end;"
        << "ORA-06550: line 1, column 10:\nPLS-00201: identifier 'NOPE' must be declared\n"
           "ORA-06550: line 1, column 10:\nPL/SQL: Statement ignored";
    QTest::newRow("unknown type") << "declare d widget; begin null; end;"
                                  << "ORA-06550: line 1, column 11:\nPLS-00201: identifier 'WIDGET' must be declared\n"
                                     "ORA-06550: line 1, column 11:\nPL/SQL: Item ignored";
    // Column 30 is the final ';'. After END the parser wanted IF.
    QTest::newRow("IF without END IF") << "begin if 1 = 1 then null; end;"
                                       << "ORA-06550: line 1, column 30:\nPLS-00103: Encountered the symbol \";\" "
                                          "when expecting one of the following:";
    QTest::newRow("exception handlers are not spoken")
        << "begin null; exception when others then null; end;"
        << "ORA-06550: line 1, column 13:\nPLS-00103: Encountered the symbol \"EXCEPTION\" when expecting one of the following:";
    // LOOP at column 7 is first taken as a name. The second LOOP, at column 22 after END, is then
    // a syntax error.
    QTest::newRow("loops are not spoken") << "begin loop null; end loop; end;"
                                          << "ORA-06550: line 1, column 7:\nPLS-00201: identifier 'LOOP' must be declared\n"
                                             "ORA-06550: line 1, column 7:\nPL/SQL: Statement ignored\n"
                                             "ORA-06550: line 1, column 22:\nPLS-00103: Encountered the symbol \"LOOP\" "
                                             "when expecting one of the following:";
}

void TestPlsql::errors()
{
    QFETCH(QString, block);
    QFETCH(QString, error);
    TestEnv env;
    auto inst = createInstance(QStringLiteral("PLE"));
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    // A fresh instance per row, so each error is checked against untouched data.
    QCOMPARE(errorOf(*s, block), error);
    // Nothing of a failed block stays.
    QCOMPARE(rows(*s, QStringLiteral("select count(*) from r")), QStringList{QStringLiteral("0")});
    // t still holds 'a' three times, as createInstance left it.
    QCOMPARE(rows(*s, QStringLiteral("select v from t order by id")), (QStringList{"a", "a", "a"}));
}

// Each string is also the name of its row.
void TestPlsql::brokenBlocksFailCleanly_data()
{
    QTest::addColumn<QString>("block");
    const char *const blocks[] = {
        "begin", "declare", "begin end;", "declare begin end;", "begin if then end if; end;",
        "begin if 1 = 1 then elsif end if; end;", "begin if 1 = 1 then null; else else null; end if; end;",
        "declare n number(; begin null; end;", "declare x number := ; begin null; end;", "begin x := ; end;",
        "declare v varchar2; begin null; end;", "declare v varchar2(0); begin null; end;",
        "declare n number not null; begin null; end;", "declare c constant number := 1; begin c := 2; end;",
        "declare n number; n number; begin null; end;", "begin raise_application_error; end;",
        "begin raise_application_error(-20001); end;", "begin raise_application_error(,); end;",
        "begin raise_application_error(null, null); end;", "begin sql%rowcount := 1; end;",
        "begin if sql%isopen then null; end if; end;", "begin null end;", "begin null; end; end;",
        "begin (((; end;", "begin ); end;", "begin savepoint; end;", "begin rollback to; end;",
        "begin end if; end;", "begin else null; end;", "begin 'text'; end;", "begin 1 := 2; end;",
        "begin select 1 from dual; end;", "declare n number := 1/0; begin null; end;",
    };
    for (const char *b : blocks)
        QTest::newRow(b) << QString::fromLatin1(b);
}

// Whatever the block, the answer is an Oracle error of the language, never an internal one.
void TestPlsql::brokenBlocksFailCleanly()
{
    QFETCH(QString, block);
    // Rows leave no data behind, so the first row makes the instance and the rest reuse it.
    // cleanupTestCase frees it.
    if (!m_shared) {
        m_env = std::make_unique<TestEnv>();
        m_shared = createInstance(QStringLiteral("PLX"));
    }
    // A new session for each row, so no state is carried from the row before.
    auto s = m_shared->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    const QString error = errorOf(*s, block);
    QVERIFY2(error.startsWith(QLatin1String("ORA-")), qPrintable(block));
    // Starting with ORA- is not enough. ORA-00600 is the server's internal error.
    QVERIFY2(!error.contains(QLatin1String("ORA-00600")), qPrintable(error));
}

void TestPlsql::failedBlockLeavesEarlierBlocks()
{
    TestEnv env;
    auto inst = createInstance(QStringLiteral("PLF"));
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    s->execute(QStringLiteral("begin\nupdate t set v = 'one' where id = 1;\nend;"));
    const QString err = errorOf(*s, QStringLiteral("begin\nupdate t set v = 'two' where id = 2;\ndelete from t where id = 3;\n"
                                                   "if sql%rowcount <> 0 then raise_application_error(-20901, '3 ' || sql%rowcount); end if;\nend;"));
    QCOMPARE(err, QStringLiteral("ORA-20901: 3 1\nORA-06512: at line 4"));
    // Only the failed block is undone. The transaction, with the first block's update, stays open.
    QVERIFY(s->inTransaction());
    // Id 1 keeps 'one'; ids 2 and 3 are back to 'a'.
    QCOMPARE(rows(*s, QStringLiteral("select v from t order by id")), (QStringList{"one", "a", "a"}));
    // Rolling back the transaction removes the first block's change too.
    s->rollback();
    QCOMPARE(rows(*s, QStringLiteral("select v from t order by id")), (QStringList{"a", "a", "a"}));
}

// An undo script's shape at length: a hundred statements, each followed by its
// check, values of a kilobyte with quotes and line breaks, over 100 KB of text.
void TestPlsql::longBlockOfUndoStatements()
{
    TestEnv env;
    auto inst = createInstance(QStringLiteral("PLL"));
    auto s = inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
    // Ids 4 to 100 are added, so each of the hundred updates below finds its row.
    for (int i = 4; i <= 100; ++i)
        s->execute(QStringLiteral("insert into t values (%1, 'a')").arg(i));
    s->commit();
    QHash<int, QString> rowids;
    // Each line is "id|rowid", split at the first '|'.
    for (const QString &row : rows(*s, QStringLiteral("select id, rowid from t")))
        rowids.insert(row.section(QLatin1Char('|'), 0, 0).toInt(), row.section(QLatin1Char('|'), 1));
    QString block = QStringLiteral("begin\n");
    QStringList expected;
    for (int i = 1; i <= 100; ++i) {
        // "it's line N\r\n" 60 times plus "end\rof\nN": about a kilobyte, with quotes and all
        // three kinds of line break.
        const QString value = QStringLiteral("it's line %1\r\n").arg(i).repeated(60) + QStringLiteral("end\rof\n%1").arg(i);
        QString literal = value;
        literal.replace(QLatin1Char('\''), QLatin1String("''"));
        // Shaped like an undo statement: the row is found by its old value 'a' and its ROWID, then
        // a check raises unless exactly one row changed.
        block += QStringLiteral("update \"SCOTT\".\"T\" set \"V\" = '%1' where \"V\" = 'a' and ROWID = '%2';\n"
                                "if sql%rowcount <> 1 then raise_application_error(-20901, '%3 ' || sql%rowcount); end if;\n")
                     .arg(literal, rowids.value(i))
                     .arg(i);
        expected << value;
    }
    block += QStringLiteral("end;");
    // A hundred statements of about a kilobyte each take the block past 100 KB.
    QVERIFY(block.toUtf8().size() > 100 * 1024);
    try {
        s->execute(block);
    } catch (const DbError &e) {
        QFAIL(e.what());
    }
    s->commit();
    // Every row holds its new value, in id order, so no update was lost or cut.
    QCOMPARE(rows(*s, QStringLiteral("select v from t order by id")), expected);
}

QTEST_GUILESS_MAIN(TestPlsql)
#include "tst_plsql.moc"
