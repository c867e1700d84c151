// Pure pieces of the access layer: quoting, error texts, date text and the
// client library files an Oracle home name leads to.

#include "oracle/OciLibrary.h"
#include "oracle/OraError.h"
#include "oracle/OraFormat.h"
#include "oracle/OraSql.h"

#include <QtTest/QtTest>

// Checks functions of the access layer that need no database: quoting, parsing of error text, date
// formatting and the list of client library files to try.
class TestOraText : public QObject
{
    Q_OBJECT

private slots:
    void quotedSqlString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        // Each single quote is doubled and the whole text is wrapped in quotes; for example, two
        // quotes become the doubled pair plus the two outer ones, six in all, and the text that
        // tries to end the literal stays inside one literal.
        QTest::newRow("plain") << "qk_dict.txt" << "'qk_dict.txt'";
        QTest::newRow("empty") << "" << "''";
        QTest::newRow("quote inside") << "O'Brien" << "'O''Brien'";
        QTest::newRow("attempt to end the literal") << "x'); drop table t; --" << "'x''); drop table t; --'";
        QTest::newRow("only quotes") << "''" << "''''''";
    }
    void quotedSqlString()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(QuotedSqlString(text), quoted);
    }

    void errorText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("lines");
        QTest::newRow("one line") << "ORA-00942: table or view does not exist\n" << 942 << 1;
        // The code comes from the first line only: 1291 here, not the ORA-06512 lines below it,
        // and the trailing newline adds no empty fourth line.
        QTest::newRow("stack") << "ORA-01291: missing logfile\nORA-06512: at \"SYS.DBMS_LOGMNR\", line 58\nORA-06512: at line 1\n"
                               << 1291 << 3;
        // A message with no ORA- prefix gets code 0 and counts as one line.
        QTest::newRow("layer's own") << "The query is not bound to a session" << 0 << 1;
    }
    void errorText()
    {
        QFETCH(QString, message);
        QFETCH(int, code);
        QFETCH(int, lines);
        const EOraError e(message);
        QCOMPARE(e.ErrorCode(), code);
        QCOMPARE(e.Lines().size(), lines);
        QVERIFY(!e.Message().endsWith(QLatin1Char('\n')));
        // what() must give the same text as Message(), encoded as UTF-8.
        QCOMPARE(QString::fromUtf8(e.what()), e.Message());
    }

    // Every date-time shown has a four-digit year and seconds, in the
    // locale's order, and never the machine's time zone.
    void dateText_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates)
                               << QStringLiteral("3/5/2024 2:07:09 PM");
        QTest::newRow("en_GB") << QLocale(QLocale::English, QLocale::UnitedKingdom)
                               << QStringLiteral("05/03/2024 14:07:09");
        QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany)
                               << QStringLiteral("05.03.2024 14:07:09");
        QTest::newRow("C") << QLocale::c() << QStringLiteral("5 Mar 2024 14:07:09");
        // The pattern worked out for one locale is never used for the next.
        QTest::newRow("de_DE after C") << QLocale(QLocale::German, QLocale::Germany)
                                       << QStringLiteral("05.03.2024 14:07:09");
    }
    void dateText()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, expected);
        // The value is in UTC; the expected texts show the hour unchanged, so the machine's time
        // zone must not shift it.
        const QDateTime dt(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
        // Newer locale data puts a narrow blank before "PM".
        const auto blanks = [](QString text) { return text.replace(QChar(0x202f), QLatin1Char(' ')); };
        QCOMPARE(blanks(FormatDateTime(dt, locale)), expected);
        // A picker given the same format shows the same text.
        QCOMPARE(blanks(locale.toString(dt, DateTimeFormat(locale))), expected);
        // An invalid date-time formats as an empty string, the text shown for a NULL date.
        QCOMPARE(FormatDateTime(QDateTime(), locale), QString());
    }

    void homeCandidates_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("oracleHome");
        QTest::addColumn<QString>("override");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("alsoTried");
        QTest::newRow("empty home with ORACLE_HOME") << "" << "/opt/oracle/db" << ""
            << "/opt/oracle/db/lib/libclntsh.so" << "libclntsh.so.19.1";
        QTest::newRow("empty home, search path only") << "" << "" << "" << "libclntsh.so" << "libclntsh.so.11.1";
        // A home named Embedded, in any letter case, leads first to libtarnwick-oci.so in the
        // folder passed as the application's own folder, whatever ORACLE_HOME says; an override
        // comes before it, but the embedded file is still tried.
        QTest::newRow("embedded") << "Embedded" << "/opt/oracle/db" << "" << "/app/bin/libtarnwick-oci.so" << "";
        QTest::newRow("embedded, other letter case") << "EMBEDDED" << "" << "" << "/app/bin/libtarnwick-oci.so" << "";
        QTest::newRow("embedded with override") << "Embedded" << "" << "/x/liboci.so" << "/x/liboci.so"
            << "/app/bin/libtarnwick-oci.so";
        QTest::newRow("home folder") << "/opt/ic" << "/opt/oracle/db" << "" << "/opt/ic/lib/libclntsh.so"
            << "/opt/ic/libclntsh.so";
    }
    void homeCandidates()
    {
        QFETCH(QString, home);
        QFETCH(QString, oracleHome);
        QFETCH(QString, override);
        QFETCH(QString, first);
        QFETCH(QString, alsoTried);
        OciSearchPlaces places;
        places.oracleHome = oracleHome;
        const QStringList files = OciLibrary::Candidates(home, QStringLiteral("/app/bin"), places, override);
        QVERIFY(!files.isEmpty());
        QCOMPARE(files.first(), first);
        if (!alsoTried.isEmpty())
            QVERIFY2(files.contains(alsoTried), qPrintable(files.join(QLatin1Char(' '))));
        // A named home never falls back to another client found elsewhere.
        if (!home.isEmpty())
            for (const QString &f : files)
                QVERIFY2(f.startsWith(QLatin1Char('/')), qPrintable(f));
    }
};

QTEST_GUILESS_MAIN(TestOraText)
#include "tst_oratext.moc"
