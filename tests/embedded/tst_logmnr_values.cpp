// Values that make SQL_REDO and SQL_UNDO awkward: line breaks of every kind
// (kept as they are inside the quotes, as LogMiner writes them), quotes,
// characters beyond ASCII, and statements over 4,000 bytes that go on in
// continuation rows (CSF = 1) with the RS_ID and SSN of their record. Undo
// built from the joined pieces gives the old value back byte for byte.

#include "ServerQueries.h"
#include "TestEnv.h"
#include "redo/RedoModule.h"
#include "server/Server.h"

#include <QtTest>

using namespace emb;

namespace {

struct MinedStatement
{
    QString operation, redo, undo;
    int pieces = 0;
};

// Logs on as SYSDBA through "/" with no password; no NLS date format is set, because the tables
// here hold only NUMBER and VARCHAR2 values.
std::unique_ptr<Session> sys(Instance &inst)
{
    return inst.logon(QStringLiteral("/"), QString(), Privilege::SysDba);
}

// Quotes a value as SQL writes it, doubling each quote: it's becomes 'it''s'. The tests look for
// this form in SQL_REDO and SQL_UNDO, so the value must appear there whole and quoted, not cut or
// escaped some other way.
QString literal(const QString &value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// SCOTT's row changes since `from` in view order, pieces joined; false when the
// pieces of one statement disagree on RS_ID or SSN.
bool minedStatements(Session &s, quint64 from, QList<MinedStatement> *out)
{
    StartLogMinerSince(s, from);
    // No ORDER BY: pieces of one statement must come in view order, one after another, for the
    // joining below to work.
    auto st = s.prepare(QStringLiteral("select operation, sql_redo, sql_undo, rs_id, ssn, csf from v$logmnr_contents "
                                       "where seg_owner = 'SCOTT' and operation in ('INSERT', 'UPDATE', 'DELETE')"));
    st->execute();
    bool agree = true;
    MinedStatement current;
    QString rsId, ssn;
    while (st->fetch()) {
        // A piece count of zero marks the first row of a new statement. Its RS_ID and SSN become
        // the ones that every continuation row must repeat.
        if (current.pieces == 0) {
            rsId = st->text(3);
            ssn = st->text(4);
            current.operation = st->text(0);
        }
        // Once one piece disagrees, agree stays false. Fetching goes on anyway, so every statement
        // is still joined and the caller can still report the texts.
        agree = agree && st->text(3) == rsId && st->text(4) == ssn;
        current.redo += st->text(1);
        current.undo += st->text(2);
        ++current.pieces;
        // CSF other than "1" closes the statement. For example, a 5,000-byte SQL_REDO mined as two
        // rows has CSF 1 and then 0, so one MinedStatement with pieces = 2 goes out.
        if (st->text(5) != QLatin1String("1")) {
            *out << current;
            current = MinedStatement();
        }
    }
    // LogMiner ends here before the result is judged, so a failed check doesn't leave the session
    // mining.
    s.execute(QStringLiteral("begin sys.dbms_logmnr.end_logmnr; end;"));
    // Pieces still open means the last row had CSF = 1 and nothing continued it. This counts as
    // failure just as a disagreeing piece does.
    return agree && current.pieces == 0;
}

// The rows of scott.n as "id:value" in id order: the before and after that the undo is judged by.
QStringList values(Session &s)
{
    auto st = s.prepare(QStringLiteral("select id, v from scott.n order by id"));
    st->execute();
    QStringList out;
    while (st->fetch())
        out << st->text(0) + QLatin1Char(':') + st->text(1);
    return out;
}

} // namespace

class TestLogmnrValues : public QObject
{
    Q_OBJECT

private slots:
    void undoRestoresTheBytes_data();
    void undoRestoresTheBytes();
    void numbersKeepAllDigits_data();
    void numbersKeepAllDigits();
};

// overLimit says whether the mined SQL_REDO passes 4,000 bytes. For "long", the 3,990 bytes of
// value plus the statement text around it go over.
void TestLogmnrValues::undoRestoresTheBytes_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("overLimit");

    QTest::newRow("LF") << "first\nsecond" << false;
    QTest::newRow("CR") << "first\rsecond" << false;
    QTest::newRow("CR LF") << "first\r\nsecond\r\n" << false;
    QTest::newRow("quotes") << "it's ''quoted'' \"twice\"" << false;
    QTest::newRow("beyond ASCII") << QString::fromUtf8("caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80") << false;
    QTest::newRow("long") << QString(QLatin1Char('x')).repeated(3990) << true;
    // The string is "l'ine\r\n" (7 characters) 498 times plus "\rend\n", 3,491 characters. The 498
    // doubled quotes in the literal push the statement well past 4,000 bytes.
    QTest::newRow("long, with line breaks and quotes")
        << QStringLiteral("l'ine\r\n").repeated(498) + QStringLiteral("\rend\n") << true;
    // Two bytes a character: the pieces are cut between characters, never inside one.
    QTest::newRow("long, beyond ASCII") << QString::fromUtf8("\xc3\xa9").repeated(1995) << true;
}

void TestLogmnrValues::undoRestoresTheBytes()
{
    QFETCH(QString, value);
    QFETCH(bool, overLimit);
    TestEnv env;
    InstanceOptions o;
    o.sid = QStringLiteral("VAL");
    auto inst = Instance::create(o);
    auto s = sys(*inst);
    s->execute(QStringLiteral("alter database add supplemental log data (primary key) columns"));
    s->execute(QStringLiteral("create user scott identified by tiger"));
    // A VARCHAR2(4000) column holds each value here, even though the statements that carry it do
    // not fit in one row.
    s->execute(QStringLiteral("create table scott.n (id number primary key, v varchar2(4000))"));
    s->execute(QStringLiteral("insert into scott.n values (1, 'start')"));
    s->commit();
    redo::switchLogfile(*s);
    const QStringList before = values(*s);
    const quint64 from = redo::currentScn(*s);

    // Binding the value keeps it out of the SQL text, so what is stored is exactly value, with no
    // quoting of its own.
    auto update = s->prepare(QStringLiteral("update scott.n set v = :v where id = 1"));
    update->bind(QStringLiteral("v"), Value::text(value));
    update->execute();
    auto insert = s->prepare(QStringLiteral("insert into scott.n values (2, :v)"));
    insert->bind(QStringLiteral("v"), Value::text(value));
    insert->execute();
    s->commit();
    QCOMPARE(values(*s), (QStringList{QStringLiteral("1:") + value, QStringLiteral("2:") + value}));

    QList<MinedStatement> mined;
    QVERIFY(minedStatements(*s, from, &mined));
    // Only two row changes follow `from`: the update of id 1, then the insert of id 2.
    QCOMPARE(mined.size(), 2);
    for (const MinedStatement &m : std::as_const(mined)) {
        QVERIFY2(m.redo.contains(literal(value)), qPrintable(m.redo.left(200)));
        QCOMPARE(m.redo.toUtf8().size() > 4000, overLimit);
        // A statement takes more than one row whenever either of its texts passes 4,000 bytes.
        // This is why the undo's size counts as well as the redo's.
        QCOMPARE(m.pieces > 1, overLimit || m.undo.toUtf8().size() > 4000);
    }
    // The update's SQL_UNDO must hold the new value too, not only the old 'start'.
    QVERIFY(mined[0].undo.contains(literal(value)));

    QStringList undo;
    // Undo runs in reverse: the insert's undo first, then the update's.
    for (auto m = mined.crbegin(); m != mined.crend(); ++m)
        undo << m->undo;
    s->execute(QStringLiteral("begin\n") + undo.join(QLatin1Char('\n')) + QStringLiteral("\nend;"));
    s->commit();
    // Row 2 is gone and row 1 holds 'start' again, compared as text with the snapshot taken
    // before.
    QCOMPARE(values(*s), before);
}

// text is how the number reads back. "-0.123…" comes back as "-.123…", with the leading zero
// dropped.
void TestLogmnrValues::numbersKeepAllDigits_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("38 digits") << "12345678901234567890123456789012345678" << "12345678901234567890123456789012345678";
    QTest::newRow("38-digit fraction") << "-0.12345678901234567890123456789012345678" << "-.12345678901234567890123456789012345678";
    // 9223372036854775808 is one past the largest signed 64-bit integer, so it can't pass through
    // one as an integer.
    QTest::newRow("past 64 bits") << "9223372036854775808" << "9223372036854775808";
    QTest::newRow("16 digits") << "1234567.890123456" << "1234567.890123456";
}

// A NUMBER's every digit reaches SQL_REDO and SQL_UNDO, and the undo gives
// the old value back exactly.
void TestLogmnrValues::numbersKeepAllDigits()
{
    QFETCH(QString, value);
    QFETCH(QString, text);
    TestEnv env;
    InstanceOptions o;
    o.sid = QStringLiteral("NUM");
    auto inst = Instance::create(o);
    auto s = sys(*inst);
    s->execute(QStringLiteral("alter database add supplemental log data (primary key) columns"));
    s->execute(QStringLiteral("create user scott identified by tiger"));
    s->execute(QStringLiteral("create table scott.n (id number primary key, v number)"));
    // The value goes into the SQL as written, not bound, so it is parsed as a NUMBER literal.
    s->execute(QStringLiteral("insert into scott.n values (1, %1)").arg(value));
    s->commit();
    redo::switchLogfile(*s);
    const QStringList before = values(*s);
    QCOMPARE(before, QStringList{QStringLiteral("1:") + text});
    const quint64 from = redo::currentScn(*s);
    // v + 1 changes the value. The update's SQL_UNDO (mined[0]) must therefore carry the old
    // digits, and the insert's SQL_REDO (mined[1]) carries them as well.
    s->execute(QStringLiteral("update scott.n set v = v + 1 where id = 1"));
    s->execute(QStringLiteral("insert into scott.n values (2, %1)").arg(value));
    s->commit();

    QList<MinedStatement> mined;
    QVERIFY(minedStatements(*s, from, &mined));
    QCOMPARE(mined.size(), 2);
    QVERIFY2(mined[0].undo.contains(text), qPrintable(mined[0].undo));
    QVERIFY2(mined[1].redo.contains(text), qPrintable(mined[1].redo));
    QStringList undo;
    for (auto m = mined.crbegin(); m != mined.crend(); ++m)
        undo << m->undo;
    s->execute(QStringLiteral("begin\n") + undo.join(QLatin1Char('\n')) + QStringLiteral("\nend;"));
    s->commit();
    QCOMPARE(values(*s), before);
}

QTEST_GUILESS_MAIN(TestLogmnrValues)
#include "tst_logmnr_values.moc"
