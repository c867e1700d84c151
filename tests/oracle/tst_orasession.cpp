// Connecting through OCI to embedded instances: the connect variants, the
// failures a user meets, and what a session does to its queries.

#include "EmbeddedInstances.h"
#include "EmbeddedUsers.h"
#include "TestEnv.h"

#include "oracle/OraError.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace EmbeddedInstances;

namespace {

// Builds a session without connecting it, so each test decides when setConnected(true) runs and
// can catch the EOraError it throws there. The home defaults to "Embedded", which connectVariants
// shows leads to the embedded libtarnwick-oci.so; a folder path instead makes the session look for
// libclntsh.so under that folder.
std::unique_ptr<OraSession> MakeSession(const QString &user, const QString &password, const QString &server,
                                        TConnectMode mode = cmNormal, const QString &home = QStringLiteral("Embedded"))
{
    auto s = std::make_unique<OraSession>();
    s->Username = user;
    s->Password = password;
    s->Server = server;
    s->HomeName = home;
    s->ConnectMode = mode;
    return s;
}

// Returns the first field of the first row as text, or the marker "<no row>" when the result is
// empty, so a failed comparison tells an empty result apart from an empty value.
QString SingleValue(OraSession &session, const QString &sql)
{
    OraQuery q(&session);
    q.SQL().setText(sql);
    q.Open();
    return q.Eof() ? QStringLiteral("<no row>") : q.Fields(0).AsString();
}

} // namespace

class TestOraSession : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase creates the ORCL instance once and adds the test users to it; every test builds
    // its own sessions against that instance, and m_env keeps the instance for the test object's
    // lifetime.
    void initTestCase()
    {
        QString error;
        QVERIFY2(Create(m_env, QStringLiteral("ORCL"), {}, &error), qPrintable(error));
        AddTestUsers(QStringLiteral("ORCL"));
    }

    // The lower-case row and the "/" row with an empty password show that the name the server
    // reports can differ from the Username setting: it is upper-cased, and OS authentication, used
    // here only with SYSDBA, reports SYS.
    void connectVariants_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expectedUser");
        QTest::newRow("normal") << kScottUser << kScottPassword << int(cmNormal) << "SCOTT";
        QTest::newRow("lower-case user") << "scott" << kScottPassword << int(cmNormal) << "SCOTT";
        QTest::newRow("SYSDBA") << kSysUser << kSysPassword << int(cmSysDBA) << "SYS";
        QTest::newRow("OS authentication") << "/" << "" << int(cmSysDBA) << "SYS";
    }
    void connectVariants()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(int, mode);
        QFETCH(QString, expectedUser);
        // The mode is carried through the data table as an int and cast back to TConnectMode here.
        auto s = MakeSession(user, password, QStringLiteral("ORCL"), TConnectMode(mode));
        // The spy is attached before connecting so that exactly one ConnectedChanged is counted
        // for the change from closed to open.
        QSignalSpy connectedSpy(s.get(), &OraSession::ConnectedChanged);
        s->setConnected(true);
        QVERIFY(s->Connected());
        QCOMPARE(connectedSpy.count(), 1);
        QCOMPARE(SingleValue(*s, QStringLiteral("select user from dual")), expectedUser);
        QVERIFY(s->ServerVersion().contains(QStringLiteral("Release")));
        QVERIFY(s->ServerMajorVersion() > 0);
        QVERIFY(s->LibraryPath().endsWith(QStringLiteral("libtarnwick-oci.so")));
        // The settings read back exactly as written.
        QCOMPARE(s->Username, user);
        QCOMPARE(int(s->ConnectMode), mode);
        // The sequence checks three rules in turn: Disconnect closes the session, a second
        // Disconnect on a closed session neither throws nor changes anything, and a disconnected
        // session can connect again.
        s->Disconnect();
        QVERIFY(!s->Connected());
        s->Disconnect(); // harmless when closed
        s->setConnected(true);
        QVERIFY(s->Connected());
    }

    // Each row's code is the server error expected for the case its name gives; the test checks
    // both the numeric code and the message prefix.
    void connectFailures_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("code");
        QTest::newRow("wrong password") << kScottUser << "wrong" << "ORCL" << int(cmNormal) << 1017;
        QTest::newRow("unknown alias") << kScottUser << kScottPassword << "NOSUCHDB" << int(cmNormal) << 12154;
        QTest::newRow("SYS without SYSDBA") << kSysUser << kSysPassword << "ORCL" << int(cmNormal) << 28009;
    }
    void connectFailures()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, server);
        QFETCH(int, mode);
        QFETCH(int, code);
        auto s = MakeSession(user, password, server, TConnectMode(mode));
        try {
            s->setConnected(true);
            QFAIL("connect succeeded");
        } catch (const EOraError &e) {
            QCOMPARE(e.ErrorCode(), code);
            // The code is padded to five digits, so 1017 must appear as "ORA-01017" at the start
            // of the message.
            QVERIFY2(e.Message().startsWith(QStringLiteral("ORA-%1").arg(code, 5, 10, QLatin1Char('0'))),
                     qPrintable(e.Message()));
        }
        // A failed connect leaves the session closed rather than half open.
        QVERIFY(!s->Connected());
    }

    // Every place tried is named (the home's lib/ folder and the home
    // itself), with advice on what to install.
    void missingClientLibrary()
    {
        // An empty temporary folder is the home, so neither its lib/ folder nor the folder itself
        // holds the library and the message must name both paths that were tried.
        QTemporaryDir home;
        auto s = MakeSession(kScottUser, kScottPassword, QStringLiteral("ORCL"), cmNormal, home.path());
        try {
            s->setConnected(true);
            QFAIL("connect succeeded");
        } catch (const EOraError &e) {
            QVERIFY(e.Message().contains(home.path() + QStringLiteral("/lib/libclntsh.so")));
            QVERIFY(e.Message().contains(home.path() + QStringLiteral("/libclntsh.so (no such file)")));
            QVERIFY(e.Message().contains(QStringLiteral("Instant Client")));
            QVERIFY(e.Message().contains(QStringLiteral("\"Embedded\"")));
        }
        QVERIFY(!s->Connected());
    }

    // A file of the right name that is not a usable client library: not an
    // ELF object at all, and a real library without the OCI entry points.
    void unusableClientLibrary_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        // Only the file name followed by an opening parenthesis is expected, since the loader's
        // reason inside the parentheses is not compared.
        QTest::newRow("not a library") << "text" << "libclntsh.so (";
        QTest::newRow("not an Oracle client") << "foreign" << "not an Oracle client library";
    }
    // The text case writes a plain file under the client's name; the foreign case links a real
    // shared library that lacks the OCI entry points, and the test is skipped where that library
    // is not at the given path.
    void unusableClientLibrary()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        QTemporaryDir home;
        const QString file = home.filePath(QStringLiteral("libclntsh.so"));
        if (kind == QLatin1String("text")) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("this is no shared object\n");
        } else {
            const QString foreign = QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1");
            if (!QFile::exists(foreign))
                QSKIP("no foreign shared library at a known place");
            QVERIFY(QFile::link(foreign, file));
        }
        auto s = MakeSession(kScottUser, kScottPassword, QStringLiteral("ORCL"), cmNormal, home.path());
        try {
            s->setConnected(true);
            QFAIL("connect succeeded");
        } catch (const EOraError &e) {
            QVERIFY2(e.Message().contains(expected), qPrintable(e.Message()));
        }
    }

    // Dates keep century and time wherever the server turns them into text.
    void sessionDateFormat()
    {
        // to_char without a format uses the session's date format, so the expected four-digit year
        // and time of day show the format the session sets when it connects.
        auto s = MakeSession(kScottUser, kScottPassword, QStringLiteral("ORCL"));
        s->setConnected(true);
        QCOMPARE(SingleValue(*s, QStringLiteral(
                     "select to_char(to_date('05.03.2024 14:07:09', 'DD.MM.YYYY HH24:MI:SS')) from dual")),
                 QStringLiteral("05-MAR-2024 14:07:09"));
    }

    // The quick start's database answers through OCI like any other.
    void demoVersion()
    {
        QString error;
        // CreateDemo sets up the DEMO instance, which is then reached with OS authentication as
        // SYSDBA.
        QVERIFY2(CreateDemo(m_env, &error), qPrintable(error));
        auto s = MakeSession(QStringLiteral("/"), QString(), QStringLiteral("DEMO"), cmSysDBA);
        s->setConnected(true);
        OraQuery q(s.get());
        q.SQL().setText(QStringLiteral("select * from v$version"));
        q.Open();
        QVERIFY(!q.Eof());
        const QString banner = q.FieldByName(QStringLiteral("BANNER")).AsString();
        QVERIFY2(banner.startsWith(QStringLiteral("Oracle Database")), qPrintable(banner));
        // banner.left(15) is "Oracle Database", already checked above, so ServerVersion only has
        // to begin with that same prefix.
        QVERIFY(s->ServerVersion().startsWith(banner.left(15)));
    }

    void disconnectClosesQueries()
    {
        auto s = MakeSession(kScottUser, kScottPassword, QStringLiteral("ORCL"));
        s->setConnected(true);
        OraQuery q(s.get());
        q.SQL().setText(QStringLiteral("select 1 from dual"));
        q.Open();
        QVERIFY(q.Active());
        // Disconnecting closes every open query but leaves it bound to the session, so Open fails
        // only until the session connects again, after which the same query opens unchanged.
        s->Disconnect();
        QVERIFY(!q.Active());
        QCOMPARE(q.Session(), s.get());
        QVERIFY_THROWS_EXCEPTION(EOraError, q.Open());
        s->setConnected(true);
        q.Open();
        QVERIFY(q.Active());
    }

    void freedSessionUnbindsQueries()
    {
        auto s = MakeSession(kScottUser, kScottPassword, QStringLiteral("ORCL"));
        s->setConnected(true);
        OraQuery open(s.get());
        open.SQL().setText(QStringLiteral("select 1 from dual"));
        open.Open();
        OraQuery closed(s.get());
        // The second query is never opened and its statement refers to a table that does not
        // exist, so the check for "not bound" in the message proves that Execute fails for the
        // missing session rather than at the server.
        closed.SQL().setText(QStringLiteral("insert into no_table values (1)"));
        // Freeing the session must close and unbind both queries, setting Session() to null,
        // whether or not they were open.
        s.reset();
        for (OraQuery *q : {&open, &closed}) {
            QVERIFY(!q->Active());
            QCOMPARE(q->Session(), nullptr);
            try {
                q->Execute();
                QFAIL("a query without a session ran");
            } catch (const EOraError &e) {
                QVERIFY(e.Message().contains(QStringLiteral("not bound")));
            }
            QVERIFY_THROWS_EXCEPTION(EOraError, q->Open());
        }
    }

private:
    // m_env holds the instances created by initTestCase and CreateDemo and lives as long as the
    // test object.
    TestEnv m_env;
};

QTEST_GUILESS_MAIN(TestOraSession)
#include "tst_orasession.moc"
