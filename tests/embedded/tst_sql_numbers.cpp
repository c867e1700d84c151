// NUMBER to 38 significant digits: stored, bound, read, compared, sorted and
// computed exactly, with Oracle's range and its errors for what is no number.

#include "ServerQueries.h"
#include "TestEnv.h"
#include "server/Server.h"

#include <QtTest/QtTest>

#include <limits>

using namespace emb;

namespace {

// Later tests compare this result with row values joined by semicolons, one value per row in query
// order.
QString run(Session &s, const QString &sql)
{
    return rowsText(s, sql);
}

// Runs body and returns the first line of the DbError it throws, an empty string if that error has
// no lines, or "no error" if body returns normally; exceptions of any other type pass through.
QString firstError(const std::function<void()> &body)
{
    try {
        body();
    } catch (const DbError &e) {
        return e.lines().value(0);
    }
    return QStringLiteral("no error");
}

} // namespace

// Registers Value with Qt's meta-type system, which QTest::addColumn<Value> and QFETCH(Value, ...)
// in the refusal test need.
Q_DECLARE_METATYPE(emb::Value)

class TestSqlNumbers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void storedExactly_data();
    void storedExactly();
    void arithmeticIsExact_data();
    void arithmeticIsExact();
    void wideValuesCompareAndSortAsNumbers();
    void nonNumbersAreRefused_data();
    void nonNumbersAreRefused();

private:
    std::unique_ptr<TestEnv> m_env;
    std::shared_ptr<Instance> m_inst;
    std::unique_ptr<Session> m_scott;
};

// Runs once before all tests: logs on as SysDba, creates and grants scott, and keeps scott's
// session, which every test then uses.
void TestSqlNumbers::initTestCase()
{
    m_env = std::make_unique<TestEnv>();
    InstanceOptions o;
    o.sid = QStringLiteral("NUMS");
    m_inst = Instance::create(o);
    auto sys = m_inst->logon(QStringLiteral("/"), QString(), Privilege::SysDba);
    sys->execute(QStringLiteral("create user scott identified by tiger"));
    sys->execute(QStringLiteral("grant connect, resource to scott"));
    m_scott = m_inst->logon(QStringLiteral("scott"), QStringLiteral("tiger"));
}

void TestSqlNumbers::cleanupTestCase()
{
    // Resets in reverse of creation, so the session goes before the instance it logged on to and
    // the instance before the environment.
    m_scott.reset();
    m_inst.reset();
    m_env.reset();
}

void TestSqlNumbers::cleanup()
{
    // Rolls back what the test left uncommitted, then drops nums. A DbError from the drop, as when
    // the test failed before creating the table, is swallowed so the next test can create nums
    // afresh.
    m_scott->rollback();
    try {
        m_scott->execute(QStringLiteral("drop table nums"));
    } catch (const DbError &) {
    }
}

void TestSqlNumbers::storedExactly_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("20 digits") << "number(38)" << "12345678901234567890" << "12345678901234567890";
    QTest::newRow("38 digits") << "number(38)" << "12345678901234567890123456789012345678"
                               << "12345678901234567890123456789012345678";
    QTest::newRow("negative 38 digits") << "number" << "-98765432109876543210987654321098765432"
                                        << "-98765432109876543210987654321098765432";
    // Read back without the leading zero, as also in the "small value" row.
    QTest::newRow("38-digit fraction") << "number" << "0.12345678901234567890123456789012345678"
                                       << ".12345678901234567890123456789012345678";
    QTest::newRow("mixed 38 digits") << "number" << "-1234567890123456789.0123456789012345678"
                                     << "-1234567890123456789.0123456789012345678";
    QTest::newRow("16 digits of fraction") << "number" << "1234567.890123456" << "1234567.890123456";
    // 40 digits keep 38 significant: ...5678 followed by 9 rounds up to ...5679, and the last two
    // places become 00.
    QTest::newRow("rounded to 38 digits") << "number" << "1234567890123456789012345678901234567891"
                                          << "1234567890123456789012345678901234567900";
    // number(38,2) keeps two decimals: .235 rounds half up to .24.
    QTest::newRow("rounded to the scale") << "number(38,2)" << "123456789012345678901.235"
                                          << "123456789012345678901.24";
    // 38 nines scaled by 10^125 means 9.99...9 times 10^37 times 10^88, hence 38 nines followed by
    // 88 zeros.
    QTest::newRow("largest below the range") << "number" << "9.9999999999999999999999999999999999999e125"
                                             << "99999999999999999999999999999999999999" + QString(88, QLatin1Char('0'));
    QTest::newRow("small value") << "number" << "0.1" << ".1";
}

// The same value as a literal, as a NUMBER bind and as a text bind: each is
// stored with all its digits, read back as written, and found by equality.
void TestSqlNumbers::storedExactly()
{
    QFETCH(QString, column);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    Session &s = *m_scott;
    s.execute(QStringLiteral("create table nums (k number primary key, v %1)").arg(column));
    // Row 1 comes from a literal, row 2 from a bind typed as NUMBER, and row 3 from a plain text
    // bind.
    s.execute(QStringLiteral("insert into nums values (1, %1)").arg(value));
    auto st = s.prepare(QStringLiteral("insert into nums values (:k, :v)"));
    st->bind(QStringLiteral("K"), Value::integer(2));
    st->bind(QStringLiteral("V"), Value::text(value, OraType::Number));
    st->execute();
    st->bind(QStringLiteral("K"), Value::integer(3));
    st->bind(QStringLiteral("V"), Value::text(value));
    st->execute();
    // All three rows, whatever their path in, must read back as the same text.
    QCOMPARE(run(s, QStringLiteral("select v from nums order by k")), QStringList(3, expected).join(QLatin1Char(';')));
    QCOMPARE(run(s, QStringLiteral("select to_char(v) from nums where k = 1")), expected);
    QCOMPARE(run(s, QStringLiteral("select count(*) from nums where v = %1").arg(expected)), QStringLiteral("3"));
    // The value is compared as a quoted string on both sides of the equality, so implicit
    // conversion must also keep every digit.
    QCOMPARE(run(s, QStringLiteral("select count(*) from nums where v = '%1' and '%1' = v").arg(expected)), QStringLiteral("3"));
    // Reads through a prepared statement's Value as well as through rowsText.
    auto read = s.prepare(QStringLiteral("select v from nums where k = 2"));
    read->execute();
    QVERIFY(read->fetch());
    QCOMPARE(read->value(0).toText(), expected);
}

void TestSqlNumbers::arithmeticIsExact_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");
    QTest::newRow("tenths") << "0.1 + 0.2" << ".3";
    QTest::newRow("tenths subtracted") << "0.3 - 0.1 - 0.2" << "0";
    // 2^63 - 1 plus 1 passes the largest signed 64-bit integer.
    QTest::newRow("past 64 bits") << "9223372036854775807 + 1" << "9223372036854775808";
    QTest::newRow("20 digits plus one") << "12345678901234567890 + 1" << "12345678901234567891";
    QTest::newRow("near 20-digit values") << "12345678901234567890 - 12345678901234567889" << "1";
    QTest::newRow("fraction plus one") << ".1234567890123456789012345678901234567 + 1"
                                       << "1.1234567890123456789012345678901234567";
    // 2^32 times 2^32 is 2^64.
    QTest::newRow("product past 64 bits") << "4294967296 * 4294967296" << "18446744073709551616";
    // The exact square, 10^40 - 2·10^20 + 1, has 40 digits; rounding to 38 significant digits
    // turns the trailing 01 into 00.
    QTest::newRow("product cut to 38 digits") << "99999999999999999999 * 99999999999999999999"
                                              << "9999999999999999999800000000000000000000";
    QTest::newRow("tenths multiplied") << "1.1 * 1.1" << "1.21";
    QTest::newRow("wide division") << "123456789012345678901234567890 / 10" << "12345678901234567890123456789";
    QTest::newRow("integers divide exactly") << "7 / 2" << "3.5";
    QTest::newRow("precedence kept") << "1 + 2 * 3 - 8 / 4" << "5";
    QTest::newRow("signs kept") << "-2 * -3" << "6";
    // nums holds one row, so the scalar subquery gives 12345678901234567890 * 2 + 1 =
    // 24691357802469135781.
    QTest::newRow("column arithmetic") << "(select v * 2 + 1 from nums)" << "24691357802469135781";
    QTest::newRow("to_number exact") << "to_number('12345678901234567890.5')" << "12345678901234567890.5";
}

void TestSqlNumbers::arithmeticIsExact()
{
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    Session &s = *m_scott;
    s.execute(QStringLiteral("create table nums (v number)"));
    s.execute(QStringLiteral("insert into nums values (12345678901234567890)"));
    QCOMPARE(run(s, QStringLiteral("select %1 from dual").arg(expression)), expected);
}

// Values beyond a double's digits sit among ordinary ones in one column:
// ranges, BETWEEN and ORDER BY see them as the numbers they are.
void TestSqlNumbers::wideValuesCompareAndSortAsNumbers()
{
    Session &s = *m_scott;
    s.execute(QStringLiteral("create table nums (k number primary key, v number)"));
    // Keys are list positions 0 to 7. Several values differ from a neighbour only past a double's
    // 15 to 17 digits, for example 12345678901234567890 and 12345678901234567891.
    const QStringList values{"12345678901234567890", "-12345678901234567890.5", ".12345678901234567890123", "5", "-5",
                             "100000000000000000000", "12345678901234567891", "-.00000000000000000000123456789012345678"};
    for (int i = 0; i < values.size(); ++i)
        s.execute(QStringLiteral("insert into nums values (%1, %2)").arg(i).arg(values[i]));
    QCOMPARE(run(s, QStringLiteral("select v from nums order by v")),
             QStringLiteral("-12345678901234567890.5;-5;-.00000000000000000000123456789012345678;.12345678901234567890123;5;"
                            "12345678901234567890;12345678901234567891;100000000000000000000"));
    // Descending order of v gives 1e20 (k 5), ...891 (k 6), ...890 (k 0), 5, the fraction, the
    // tiny negative, -5, and the most negative (k 1).
    QCOMPARE(run(s, QStringLiteral("select k from nums order by v desc")), QStringLiteral("5;6;0;3;2;7;4;1"));
    QCOMPARE(run(s, QStringLiteral("select count(*) from nums where v > 5")), QStringLiteral("3"));
    QCOMPARE(run(s, QStringLiteral("select count(*) from nums where v < 0")), QStringLiteral("3"));
    QCOMPARE(run(s, QStringLiteral("select v from nums where v between 0 and 1")), QStringLiteral(".12345678901234567890123"));
    // The .5 bound leaves out k 0, ...890, which sits just below it.
    QCOMPARE(run(s, QStringLiteral("select k from nums where v >= 12345678901234567890.5 order by k")), QStringLiteral("5;6"));
    QCOMPARE(run(s, QStringLiteral("select k from nums where v = 12345678901234567891")), QStringLiteral("6"));
    // b.k = 3 fixes b.v at 5, so this lists every row below 5: keys 1, 2, 4 and 7.
    QCOMPARE(run(s, QStringLiteral("select a.k from nums a, nums b where a.v < b.v and b.k = 3 order by a.k")),
             QStringLiteral("1;2;4;7"));
}

void TestSqlNumbers::nonNumbersAreRefused_data()
{
    QTest::addColumn<Value>("value");
    QTest::addColumn<QString>("expected");
    const QString invalid = QStringLiteral("ORA-01722: invalid number");
    const QString overflow = QStringLiteral("ORA-01426: numeric overflow");
    // NaN is refused as invalid, while infinities count as overflow.
    QTest::newRow("NaN") << Value::real(std::numeric_limits<double>::quiet_NaN()) << invalid;
    QTest::newRow("infinity") << Value::real(std::numeric_limits<double>::infinity()) << overflow;
    QTest::newRow("minus infinity") << Value::real(-std::numeric_limits<double>::infinity()) << overflow;
    // 1e126 is just past the largest value stored in the "largest below the range" row.
    QTest::newRow("text past the range") << Value::text(QStringLiteral("1e126"), OraType::Number) << overflow;
    // 21 integer digits exceed the number(20) column made by the test.
    QTest::newRow("wide value past the precision") << Value::text(QStringLiteral("123456789012345678901"), OraType::Number)
                                                   << "ORA-01438: value larger than specified precision allowed for this column";
}

// What is no NUMBER is Oracle's error, never a NULL stored in its place.
void TestSqlNumbers::nonNumbersAreRefused()
{
    QFETCH(Value, value);
    QFETCH(QString, expected);
    Session &s = *m_scott;
    s.execute(QStringLiteral("create table nums (k number, v number(20))"));
    auto st = s.prepare(QStringLiteral("insert into nums values (1, :v)"));
    st->bind(QStringLiteral("V"), value);
    QCOMPARE(firstError([&] { st->execute(); }), expected);
    // No row was stored, so a refused value leaves nothing in the table, neither a NULL nor
    // anything else.
    QCOMPARE(run(s, QStringLiteral("select count(*) from nums")), QStringLiteral("0"));
}

// Runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSqlNumbers)
#include "tst_sql_numbers.moc"
