// Date literals and the statements that list the log files.

#include "logminer/LogminerSql.h"

#include <QtTest/QtTest>

class TestLogminerSql : public QObject
{
    Q_OBJECT

private slots:
    void twoDigits_data();
    void twoDigits();
    void formatOraDate_data();
    void formatOraDate();
    void availableLogsSql_data();
    void availableLogsSql();
    void isQueryText_data();
    void isQueryText();
};

// Values are zero-padded to at least two digits, and longer ones pass unchanged up to the largest
// quint16.
void TestLogminerSql::twoDigits_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "00";
    QTest::newRow("nine") << 9 << "09";
    QTest::newRow("ten") << 10 << "10";
    QTest::newRow("fifty-nine") << 59 << "59";
    QTest::newRow("three digits") << 123 << "123";
    QTest::newRow("largest") << 65535 << "65535";
}

void TestLogminerSql::twoDigits()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    // The value is cast to quint16, the type TwoDigits takes.
    QCOMPARE(TwoDigits(quint16(value)), text);
}

// Literals are day.month.year to match the mask given to TO_DATE.
void TestLogminerSql::formatOraDate_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("literal");
    QTest::newRow("midnight on new year")
        << QDateTime(QDate(2025, 1, 1), QTime(0, 0))
        << "TO_DATE('01.01.2025 00:00:00', 'DD.MM.YYYY HH24:MI:SS')";
    // 9.999 seconds gives :09, not :10, so milliseconds are cut, not rounded.
    QTest::newRow("milliseconds dropped, not rounded")
        << QDateTime(QDate(2024, 9, 9), QTime(9, 9, 9, 999))
        << "TO_DATE('09.09.2024 09:09:09', 'DD.MM.YYYY HH24:MI:SS')";
    QTest::newRow("single digits padded")
        << QDateTime(QDate(2009, 3, 7), QTime(9, 5, 0))
        << "TO_DATE('07.03.2009 09:05:00', 'DD.MM.YYYY HH24:MI:SS')";
    QTest::newRow("last second of the year")
        << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 500))
        << "TO_DATE('31.12.2026 23:59:59', 'DD.MM.YYYY HH24:MI:SS')";
    // The year is printed as is, "999", even though the mask says YYYY.
    QTest::newRow("year without leading zeros")
        << QDateTime(QDate(999, 5, 17), QTime(12, 30, 45))
        << "TO_DATE('17.05.999 12:30:45', 'DD.MM.YYYY HH24:MI:SS')";
}

void TestLogminerSql::formatOraDate()
{
    QFETCH(QDateTime, moment);
    QFETCH(QString, literal);
    QCOMPARE(FormatOraDate(moment), literal);
}

// Without a filter the text is the same for either bound, and only the comparison sign follows the
// bound.
void TestLogminerSql::availableLogsSql_data()
{
    QTest::addColumn<bool>("redo");
    QTest::addColumn<bool>("filtered");
    QTest::addColumn<bool>("atOrAfter");
    QTest::addColumn<QString>("sql");

    // The moment used below has 400 ms, which the literal drops.
    const QString date = QStringLiteral("TO_DATE('07.03.2009 19:27:09', 'DD.MM.YYYY HH24:MI:SS')");
    // The redo query already has a where clause and ends in a blank, so a filter is joined with
    // "and" and the ordering comes last.
    const QString redo = QStringLiteral(
        "select f.member, l.first_time, l.first_change# from v$logfile f, v$log l "
        "where l.group# = f.group# ");
    // The archived query has no where clause of its own, so a filter adds one. It is never
    // ordered.
    const QString arch = QStringLiteral("select name, first_time, first_change# from v$archived_log");

    QTest::newRow("redo, all, more") << true << false << true << redo + "order by first_time";
    QTest::newRow("redo, all, less") << true << false << false << redo + "order by first_time";
    QTest::newRow("redo, from")
        << true << true << true << redo + "and l.first_time >= " + date + " order by first_time";
    QTest::newRow("redo, to")
        << true << true << false << redo + "and l.first_time <= " + date + " order by first_time";
    QTest::newRow("archived, all, more") << false << false << true << arch;
    QTest::newRow("archived, all, less") << false << false << false << arch;
    QTest::newRow("archived, from") << false << true << true << arch + " where first_time >= " + date;
    QTest::newRow("archived, to") << false << true << false << arch + " where first_time <= " + date;
}

void TestLogminerSql::availableLogsSql()
{
    QFETCH(bool, redo);
    QFETCH(bool, filtered);
    QFETCH(bool, atOrAfter);
    QFETCH(QString, sql);
    const QDateTime moment(QDate(2009, 3, 7), QTime(19, 27, 9, 400));
    QCOMPARE(AvailableLogsSql(redo, filtered,
                              atOrAfter ? TimestampBound::AtOrAfter : TimestampBound::AtOrBefore,
                              moment),
             sql);
}

// Leading blanks and comments are skipped. The first word must be select or with, or the text must
// open with a parenthesis.
void TestLogminerSql::isQueryText_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("query");
    QTest::newRow("select") << "select * from v$logmnr_contents" << true;
    QTest::newRow("upper case, leading blanks") << "  \n\tSELECT 1 FROM dual" << true;
    QTest::newRow("with") << "with d as (select 1 x from dual) select x from d" << true;
    QTest::newRow("parenthesised") << "((select 1 from dual) union (select 2 from dual))" << true;
    QTest::newRow("line comment first") << "-- last hour\nselect * from v$logmnr_contents" << true;
    QTest::newRow("block comment first") << "/* delete? no */ Select 1 from dual" << true;
    // The word only has to end at a character that cannot continue a name, so "*" ends it, but
    // letters or "$" do not.
    QTest::newRow("no blank after the word") << "select*from dual" << true;
    QTest::newRow("delete") << "delete from scott.bonus" << false;
    QTest::newRow("update") << "update scott.emp set sal = 0" << false;
    QTest::newRow("block") << "begin delete from scott.bonus; end;" << false;
    // A comment naming select is skipped like any other, so the delete after it decides.
    QTest::newRow("delete after a comment naming select") << "-- select\ndelete from scott.bonus" << false;
    // A comment that never closes leaves no statement, which counts as not a query.
    QTest::newRow("comment never closed") << "/* select" << false;
    QTest::newRow("word that starts with select") << "selection" << false;
    QTest::newRow("name with a dollar") << "select$x" << false;
    QTest::newRow("empty") << "" << false;
}

void TestLogminerSql::isQueryText()
{
    QFETCH(QString, sql);
    QFETCH(bool, query);
    QCOMPARE(IsQueryText(sql), query);
}

QTEST_GUILESS_MAIN(TestLogminerSql)
#include "tst_logminersql.moc"
