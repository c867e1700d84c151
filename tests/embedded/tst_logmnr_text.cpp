// The text LogMiner writes into SQL_REDO / SQL_UNDO: values as TO_CHAR prints
// them, datetime masks, and the statement shapes, checked against Oracle's own
// published examples where there are any.

#include "logminer/SqlText.h"
#include "logminer/ValueText.h"

#include <QtTest>

using namespace tarnwick::logminer;

namespace {

// Tests the helpers that turn mined column bytes into SQL text. They cover number bytes to decimal
// text, date masks, typed literals, whole INSERT, UPDATE and DELETE statements for redo and undo,
// and splitting long text into pieces. bytes() converts each hex test vector into the raw bytes
// the helpers read, so every data table stores inputs as hex next to the text it expects. Each
// slot appends the output to an empty std::string and compares it as a whole.
std::string bytes(const QByteArray &hex)
{
    return QByteArray::fromHex(hex).toStdString();
}

} // namespace

class TestLogmnrText : public QObject
{
    Q_OBJECT

private slots:
    void numberText_data();
    void numberText();
    void malformedNumberFallsBackToHex();
    void dateMask_data();
    void dateMask();
    void literal_data();
    void literal();
    void statements_data();
    void statements();
    void splitNeverCutsACharacter_data();
    void splitNeverCutsACharacter();
};

void TestLogmnrText::numberText_data()
{
    QTest::addColumn<QByteArray>("internal");
    QTest::addColumn<QString>("text");
    // c229 = 4000, c3020b = 11000 and c102 = 1 are Oracle's own examples.
    QTest::newRow("4000") << QByteArray("c229") << "4000";
    QTest::newRow("11000") << QByteArray("c3020b") << "11000";
    QTest::newRow("1") << QByteArray("c102") << "1";
    QTest::newRow("zero") << QByteArray("80") << "0";
    QTest::newRow("100") << QByteArray("c202") << "100";
    QTest::newRow("fraction without leading zero") << QByteArray("c006") << ".05";
    QTest::newRow("half") << QByteArray("c033") << ".5";
    QTest::newRow("small") << QByteArray("be0b") << ".00001";
    QTest::newRow("mixed") << QByteArray("c30361465b") << "29669.9";
    QTest::newRow("negative one") << QByteArray("3e6466") << "-1";
    QTest::newRow("negative fraction") << QByteArray("3e593366") << "-12.5";
}

void TestLogmnrText::numberText()
{
    QFETCH(QByteArray, internal);
    QFETCH(QString, text);
    std::string out;
    // appendNumberText reports success through its return value; each valid vector here must
    // convert and append only the decimal text.
    QVERIFY(appendNumberText(out, bytes(internal)));
    QCOMPARE(QString::fromStdString(out), text);
}

void TestLogmnrText::malformedNumberFallsBackToHex()
{
    const LiteralStyle style;
    std::string out;
    const std::string bad = bytes("c1ff");
    // Number bytes that fail to convert still yield a literal: HEXTORAW of the original bytes in
    // lowercase hex, not an error.
    appendLiteral(out, style, ColType::Number, {bad, false});
    QCOMPARE(QString::fromStdString(out), QStringLiteral("HEXTORAW('c1ff')"));
}

void TestLogmnrText::dateMask_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("nanos");
    QTest::addColumn<QString>("text");
    // 2012-01-10 13:34:43, a Tuesday.
    QTest::newRow("lower case mask") << "dd-mon-yyyy hh24:mi:ss" << 0 << "10-jan-2012 13:34:43";
    QTest::newRow("iso") << "YYYY-MM-DD HH24:MI:SS" << 0 << "2012-01-10 13:34:43";
    QTest::newRow("oracle default") << "DD-MON-RR" << 0 << "10-JAN-12";
    QTest::newRow("session default") << "DD-MON-YYYY HH24:MI:SS" << 0 << "10-JAN-2012 13:34:43";
    // XFF prints six fraction digits by truncating: 123456789 ns becomes .123456, not .123457.
    QTest::newRow("timestamp default") << "DD-MON-RR HH.MI.SSXFF AM" << 123456789 << "10-JAN-12 01.34.43.123456 PM";
    // FF3 keeps three digits of the fraction: 5000000 ns is 5 ms, printed .005.
    QTest::newRow("ff3") << "HH24:MI:SS.FF3" << 5000000 << "13:34:43.005";
    // Month is padded to nine characters, so "January" gets two trailing spaces; the FM prefix in
    // the next row drops them.
    QTest::newRow("padded month") << "Month" << 0 << "January  ";
    QTest::newRow("fill mode") << "FMMonth DD" << 0 << "January 10";
    // Day pads "Tuesday" to nine characters as Month does, and DY or dy set the case of the
    // abbreviation.
    QTest::newRow("day names") << "Day DY dy" << 0 << "Tuesday   TUE tue";
    QTest::newRow("quoted literal") << "YYYY\"y\"MM" << 0 << "2012y01";
    // At hour 13, HH12 and HH both print 01, and the A.M. element prints P.M. in the same dotted
    // form.
    QTest::newRow("twelve hour") << "HH12 HH A.M." << 0 << "01 01 P.M.";
}

void TestLogmnrText::dateMask()
{
    QFETCH(QString, mask);
    QFETCH(int, nanos);
    QFETCH(QString, text);
    // Fields run year, month, day, hour, minute, second, nanoseconds; only the nanoseconds vary
    // per row.
    DateTimeParts parts{2012, 1, 10, 13, 34, 43, nanos};
    std::string out;
    DateMask(mask.toStdString()).append(out, parts);
    QCOMPARE(QString::fromStdString(out), text);
}

void TestLogmnrText::literal_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("internalHex");
    QTest::addColumn<bool>("isNull");
    QTest::addColumn<QString>("text");
    QTest::newRow("null") << int(ColType::Varchar) << QByteArray() << true << "NULL";
    // Numbers are written as quoted text, not as bare numerals.
    QTest::newRow("number quoted") << int(ColType::Number) << QByteArray("c102") << false << "'1'";
    QTest::newRow("text with quote") << int(ColType::Varchar) << QByteArray("426f622773") << false << "'Bob''s'";
    // A non-null empty value gives '' while the null flag alone gives NULL, so the two stay
    // distinct.
    QTest::newRow("empty text") << int(ColType::Varchar) << QByteArray() << false << "''";
    QTest::newRow("date")
        << int(ColType::Date) << QByteArray("78700b0a0e232c") << false
        << "TO_DATE('10-NOV-2012 13:34:43', 'DD-MON-YYYY HH24:MI:SS')";
    // The date row carries its mask as a second TO_DATE argument; the timestamp row expects
    // TO_TIMESTAMP with the formatted text only.
    QTest::newRow("timestamp without mask")
        << int(ColType::Timestamp) << QByteArray("7878020101010100000000") << false
        << "TO_TIMESTAMP('01-FEB-20 12.00.00.000000 AM')";
    QTest::newRow("raw") << int(ColType::Raw) << QByteArray("00ff") << false << "HEXTORAW('00ff')";
    QTest::newRow("no dictionary") << int(ColType::Other) << QByteArray("45465f4748") << false
                                   << "HEXTORAW('45465f4748')";
}

void TestLogmnrText::literal()
{
    QFETCH(int, type);
    QFETCH(QByteArray, internalHex);
    QFETCH(bool, isNull);
    QFETCH(QString, text);
    LiteralStyle style;
    // Both masks are set, so each date and timestamp row uses them rather than a default.
    style.dateMask = DateMask("DD-MON-YYYY HH24:MI:SS");
    style.timestampMask = DateMask("DD-MON-RR HH.MI.SSXFF AM");
    const std::string raw = bytes(internalHex);
    std::string out;
    appendLiteral(out, style, ColType(type), {raw, isNull});
    QCOMPARE(QString::fromStdString(out), text);
}

void TestLogmnrText::statements_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("delimiter");
    QTest::addColumn<bool>("rowid");
    QTest::addColumn<QString>("text");
    const QString rowid = QStringLiteral("AAAR3xAAEAAAACXAAA");
    QTest::newRow("insert redo") << "insert" << true << true
                                 << "insert into \"SCOTT\".\"EMP\"(\"EMPNO\",\"ENAME\",\"COMM\") values ('1','O''Neil',NULL);";
    QTest::newRow("insert undo") << "insert-undo" << true << true
                                 << "delete from \"SCOTT\".\"EMP\" where \"EMPNO\" = '1' and \"ENAME\" = 'O''Neil' and \"COMM\" IS NULL and ROWID = '"
                                        + rowid + "';";
    QTest::newRow("delete redo") << "delete" << true << true
                                 << "delete from \"SCOTT\".\"EMP\" where \"EMPNO\" = '1' and \"ENAME\" = 'O''Neil' and \"COMM\" IS NULL and ROWID = '"
                                        + rowid + "';";
    QTest::newRow("delete undo") << "delete-undo" << true << true
                                 << "insert into \"SCOTT\".\"EMP\"(\"EMPNO\",\"ENAME\",\"COMM\") values ('1','O''Neil',NULL);";
    QTest::newRow("update redo") << "update" << true << true
                                 << "update \"SCOTT\".\"EMP\" set \"ENAME\" = 'KING', \"COMM\" = '100' where \"EMPNO\" = '1' and \"ENAME\" = 'O''Neil' and \"COMM\" IS NULL and ROWID = '"
                                        + rowid + "';";
    QTest::newRow("update undo") << "update-undo" << true << true
                                 << "update \"SCOTT\".\"EMP\" set \"ENAME\" = 'O''Neil', \"COMM\" = NULL where \"EMPNO\" = '1' and \"ENAME\" = 'KING' and \"COMM\" = '100' and ROWID = '"
                                        + rowid + "';";
    QTest::newRow("no delimiter, no rowid") << "insert-undo" << false << false
                                            << "delete from \"SCOTT\".\"EMP\" where \"EMPNO\" = '1' and \"ENAME\" = 'O''Neil' and \"COMM\" IS NULL";
    QTest::newRow("no dictionary")
        << "unknown" << true << true
        << "insert into \"UNKNOWN\".\"OBJ# 45522\"(\"COL 1\",\"COL 2\",\"COL 3\",\"COL 4\") values "
           "(HEXTORAW('45465f4748'),HEXTORAW('546563686e6963616c20577269746572'),HEXTORAW('c229'),HEXTORAW('c3020b'));";
}

void TestLogmnrText::statements()
{
    QFETCH(QString, kind);
    QFETCH(bool, delimiter);
    QFETCH(bool, rowid);
    QFETCH(QString, text);
    LiteralStyle literals;
    // StatementStyle holds a pointer to literals, which must outlive it.
    StatementStyle style{&literals, delimiter, rowid};
    const std::string one = bytes("c102"), hundred = bytes("c202"), oneil = "O'Neil", king = "KING";
    const std::string_view rid = "AAAR3xAAEAAAACXAAA";
    std::string out;
    if (kind == QLatin1String("unknown")) {
        const std::string a = bytes("45465f4748"), b = bytes("546563686e6963616c20577269746572"), c = bytes("c229"),
                          d = bytes("c3020b");
        const ColumnChange cols[] = {{"COL 1", ColType::Other, false, {}, true, {a, false}},
                                     {"COL 2", ColType::Other, false, {}, true, {b, false}},
                                     {"COL 3", ColType::Other, false, {}, true, {c, false}},
                                     {"COL 4", ColType::Other, false, {}, true, {d, false}}};
        appendInsert(out, style, {"UNKNOWN", "OBJ# 45522"}, cols, true);
    } else if (kind.startsWith(QLatin1String("update"))) {
        // EMPNO is the key: only its old image is logged.
        const ColumnChange cols[] = {{"EMPNO", ColType::Number, true, {one, false}, false, {}},
                                     {"ENAME", ColType::Varchar, true, {oneil, false}, true, {king, false}},
                                     {"COMM", ColType::Number, true, {{}, true}, true, {hundred, false}}};
        appendUpdate(out, style, {"SCOTT", "EMP"}, cols, kind == QLatin1String("update"), rid);
    } else {
        const bool insert = kind.startsWith(QLatin1String("insert"));
        const bool undo = kind.endsWith(QLatin1String("-undo"));
        ColumnChange cols[] = {{"EMPNO", ColType::Number}, {"ENAME", ColType::Varchar}, {"COMM", ColType::Number}};
        const ValueRef values[] = {{one, false}, {oneil, false}, {{}, true}};
        // Insert kinds fill the new image and delete kinds the old one. Each append call below
        // passes true exactly when the columns hold new images.
        for (int i = 0; i < 3; ++i) {
            (insert ? cols[i].hasNew : cols[i].hasOld) = true;
            (insert ? cols[i].newValue : cols[i].oldValue) = values[i];
        }
        // Undo inverts the statement: undoing an insert deletes the row by its values and ROWID,
        // and undoing a delete reinserts the old values.
        if (insert && !undo)
            appendInsert(out, style, {"SCOTT", "EMP"}, cols, true);
        else if (insert)
            appendDelete(out, style, {"SCOTT", "EMP"}, cols, true, rid);
        else if (!undo)
            appendDelete(out, style, {"SCOTT", "EMP"}, cols, false, rid);
        else
            appendInsert(out, style, {"SCOTT", "EMP"}, cols, false);
    }
    QCOMPARE(QString::fromStdString(out), text);
}

void TestLogmnrText::splitNeverCutsACharacter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QList<int>>("pieceBytes");
    QTest::newRow("empty") << QString() << 4 << QList<int>{};
    QTest::newRow("fits") << QStringLiteral("abcd") << 4 << QList<int>{4};
    QTest::newRow("ascii") << QStringLiteral("abcdefghij") << 4 << QList<int>{4, 4, 2};
    // "a" then e-acute (2 bytes) then the euro sign (3 bytes): a cut at 2 or 4 bytes would split one.
    QTest::newRow("two-byte character at the cut") << QStringLiteral("a\u00e9bc") << 2 << QList<int>{1, 2, 2};
    // With limit 4, "ab" plus the euro sign is 5 bytes, so the cut falls before the euro sign:
    // "ab" (2), then the euro sign and "d" (4).
    QTest::newRow("three-byte character at the cut") << QStringLiteral("ab\u20acd") << 4 << QList<int>{2, 4};
}

void TestLogmnrText::splitNeverCutsACharacter()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QList<int>, pieceBytes);
    const std::string utf8 = text.toStdString();
    // Each piece is a view into utf8, so utf8 must stay alive while pieces are read.
    const auto pieces = splitSqlText(utf8, std::size_t(limit));
    QList<int> sizes;
    std::string joined;
    for (std::string_view p : pieces) {
        sizes << int(p.size());
        joined += p;
        // A piece cut inside a character would not survive a UTF-8 round trip, because invalid
        // bytes decode to replacement characters and re-encode differently.
        QVERIFY(QString::fromUtf8(p.data(), qsizetype(p.size())).toUtf8() == QByteArray(p.data(), qsizetype(p.size())));
    }
    QCOMPARE(sizes, pieceBytes);
    // The pieces must rejoin to the input unchanged, with no byte lost or repeated.
    QCOMPARE(joined, utf8);
}

QTEST_APPLESS_MAIN(TestLogmnrText)
#include "tst_logmnr_text.moc"
