// Pure pieces of the access layer: quoting, error texts, date text and the
// client library files an Oracle home name leads to.

#include "oracle/OciLibrary.h"
#include "oracle/OraError.h"
#include "oracle/OraFormat.h"
#include "oracle/OraSql.h"

#include <QtTest/QtTest>

class TestOraText : public QObject
{
    Q_OBJECT

private slots:
    void quotedSqlString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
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
        QTest::newRow("stack") << "ORA-01291: missing logfile\nORA-06512: at \"SYS.DBMS_LOGMNR\", line 58\nORA-06512: at line 1\n"
                               << 1291 << 3;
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
        QCOMPARE(QString::fromUtf8(e.what()), e.Message());
    }

    void dateText()
    {
        const QLocale german(QLocale::German, QLocale::Germany);
        const QDateTime dt(QDate(2024, 3, 5), QTime(14, 7, 9), Qt::UTC);
        const QString text = OraDateText(dt, german);
        QCOMPARE(text, german.toString(dt.date(), QLocale::ShortFormat) + QStringLiteral(" 14:07:09"));
        // The machine's zone is no part of a DATE's text.
        QVERIFY(!text.contains(QStringLiteral("UTC")));
        QCOMPARE(OraDateText(QDateTime()), QString());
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
