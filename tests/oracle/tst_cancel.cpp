// Cancelling server calls through the access layer on an embedded instance:
// a call in flight ends with ORA-01013 and takes its work back, the session
// goes on working, a cancelled step refuses its later calls, a cancel that
// comes late changes nothing, and the interface handles events meanwhile.

#include "EmbeddedInstances.h"
#include "TestEnv.h"

#include "oracle/OraError.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"

#include <QTimer>
#include <QtTest/QtTest>

#include <functional>

using namespace EmbeddedInstances;

namespace {

const QString kSid = QStringLiteral("CANCELS");
// A thousand rows; three of them joined make a billion combinations, far
// more than a test waits for.
const QString kLongQuery =
    QStringLiteral("select count(*) from big a, big b, big c where a.n + b.n + c.n > 0");
const QString kLongBlock = QStringLiteral("begin dbms_session.sleep(120); end;");

void Run(OraSession &session, const QString &sql)
{
    OraQuery q(&session);
    q.SQL().setText(sql);
    q.Execute();
}

QString Single(OraSession &session, const QString &sql)
{
    OraQuery q(&session);
    q.SQL().setText(sql);
    q.Open();
    return q.Eof() ? QStringLiteral("<no row>") : q.Fields(0).AsString();
}

// Runs sql; returns the error it ended with (code 0 and empty text when it
// succeeded).
EOraError Outcome(OraSession &session, const QString &sql)
{
    try {
        Run(session, sql);
    } catch (const EOraError &e) {
        return e;
    }
    return EOraError(QString());
}

} // namespace

class TestCancel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cancelBreaksTheCallInFlight_data();
    void cancelBreaksTheCallInFlight();
    void cancelledBlockIsRolledBack();
    void cancelledStepRefusesItsLaterCalls();
    void lateCancelChangesNothing();
    void secondCallWhileOneRunsIsRefused();
    void eventsAreHandledDuringACall();

private:
    TestEnv m_env;
    std::unique_ptr<OraSession> m_session;
};

void TestCancel::initTestCase()
{
    QString error;
    QVERIFY2(Create(m_env, kSid, {}, &error), qPrintable(error));
    m_session = std::make_unique<OraSession>();
    m_session->Username = QStringLiteral("/");
    m_session->Server = kSid;
    m_session->HomeName = QStringLiteral("Embedded");
    m_session->ConnectMode = cmSysDBA;
    m_session->setConnected(true);
    Run(*m_session, QStringLiteral("create table big (n number)"));
    Run(*m_session, QStringLiteral("insert into big values (1)"));
    for (int bit = 1; bit < 1024; bit *= 2)
        Run(*m_session, QStringLiteral("insert into big select n + %1 from big").arg(bit));
    QCOMPARE(Single(*m_session, QStringLiteral("select count(*) from big")), QStringLiteral("1024"));
}

void TestCancel::init()
{
    QVERIFY(m_session->Connected());
    QVERIFY(!m_session->Busy());
}

void TestCancel::cancelBreaksTheCallInFlight_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("statement in SQL") << kLongQuery;
    QTest::newRow("PL/SQL block") << kLongBlock;
}

void TestCancel::cancelBreaksTheCallInFlight()
{
    QFETCH(QString, sql);
    QTimer::singleShot(200, m_session.get(), [this] { m_session->Cancel(); });
    const EOraError e = Outcome(*m_session, sql);
    QCOMPARE(e.ErrorCode(), 1013);
    QCOMPARE(e.Lines().value(0), QStringLiteral("ORA-01013: user requested cancel of current operation"));
    QVERIFY(!m_session->Busy());
    // The session is reset, not broken: its next statements run.
    QCOMPARE(Single(*m_session, QStringLiteral("select user from dual")), QStringLiteral("SYS"));
    QCOMPARE(Single(*m_session, QStringLiteral("select count(*) from big where n <= 10")), QStringLiteral("10"));
}

void TestCancel::cancelledBlockIsRolledBack()
{
    QTimer::singleShot(200, m_session.get(), [this] { m_session->Cancel(); });
    const EOraError e = Outcome(*m_session, QStringLiteral("begin insert into big values (-1); "
                                                           "update big set n = -n where n = 5; "
                                                           "dbms_session.sleep(120); end;"));
    QCOMPARE(e.ErrorCode(), 1013);
    QCOMPARE(Single(*m_session, QStringLiteral("select count(*) from big where n < 0")), QStringLiteral("0"));
    QCOMPARE(Single(*m_session, QStringLiteral("select count(*) from big")), QStringLiteral("1024"));
    // A change after the cancel is kept as usual.
    Run(*m_session, QStringLiteral("update big set n = n where n = 5"));
    QCOMPARE(Single(*m_session, QStringLiteral("select count(*) from big where n = 5")), QStringLiteral("1"));
}

void TestCancel::cancelledStepRefusesItsLaterCalls()
{
    {
        OraCancellableStep step(m_session.get());
        Run(*m_session, QStringLiteral("update big set n = n where n = 1"));
        QVERIFY(!m_session->Cancelled());
        // Between two calls of the step: no call to break, but the step is over.
        m_session->Cancel();
        QVERIFY(m_session->Cancelled());
        const EOraError e = Outcome(*m_session, QStringLiteral("update big set n = n where n = 2"));
        QCOMPARE(e.ErrorCode(), 1013);
        QCOMPARE(Outcome(*m_session, QStringLiteral("select 1 from dual")).ErrorCode(), 1013);
    }
    QVERIFY(!m_session->Cancelled());
    QCOMPARE(Single(*m_session, QStringLiteral("select count(*) from big")), QStringLiteral("1024"));
    // The next step starts afresh.
    OraCancellableStep next(m_session.get());
    QVERIFY(!m_session->Cancelled());
    QCOMPARE(Single(*m_session, QStringLiteral("select user from dual")), QStringLiteral("SYS"));
}

void TestCancel::lateCancelChangesNothing()
{
    QCOMPARE(Single(*m_session, QStringLiteral("select count(*) from big")), QStringLiteral("1024"));
    // The call is over and no step is open: nothing to cancel.
    m_session->Cancel();
    QVERIFY(!m_session->Cancelled());
    QCOMPARE(Outcome(*m_session, QStringLiteral("update big set n = n where n = 3")).ErrorCode(), 0);
    QCOMPARE(Outcome(*m_session, QStringLiteral("begin dbms_session.sleep(0.05); end;")).ErrorCode(), 0);
    OraCancellableStep step(m_session.get());
    QCOMPARE(Single(*m_session, QStringLiteral("select count(*) from big where n = 3")), QStringLiteral("1"));
}

void TestCancel::secondCallWhileOneRunsIsRefused()
{
    EOraError second(QStringLiteral("not tried"));
    QTimer::singleShot(150, m_session.get(), [&] {
        second = Outcome(*m_session, QStringLiteral("select user from dual"));
        m_session->Cancel();
    });
    QCOMPARE(Outcome(*m_session, kLongBlock).ErrorCode(), 1013);
    QCOMPARE(second.ErrorCode(), 3127);
    QCOMPARE(Single(*m_session, QStringLiteral("select user from dual")), QStringLiteral("SYS"));
}

void TestCancel::eventsAreHandledDuringACall()
{
    int ticks = 0;
    QTimer timer;
    timer.setInterval(10);
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start();
    QCOMPARE(Outcome(*m_session, QStringLiteral("begin dbms_session.sleep(0.5); end;")).ErrorCode(), 0);
    timer.stop();
    QVERIFY2(ticks > 0, "the timer never fired while the call ran");
}

QTEST_MAIN(TestCancel)
#include "tst_cancel.moc"
