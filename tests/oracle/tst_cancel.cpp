// Cancelling server calls through the access layer on an embedded instance:
// a call in flight ends with ORA-01013 and takes its work back, the session
// goes on working, a cancelled step refuses its later calls, a cancel that
// comes late changes nothing, and the interface handles events meanwhile.
// An event handled during a call may close the query, disconnect or free the
// session: the call is cancelled and nothing it uses is freed under it.

#include "EmbeddedInstances.h"
#include "TestEnv.h"

#include "oracle/OciCalls.h"
#include "oracle/OraError.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"

#include <QTimer>
#include <QtTest/QtTest>

#include <functional>
#include <thread>

using namespace EmbeddedInstances;

namespace {

const QString kSid = QStringLiteral("CANCELS");
// A thousand rows; three of them joined make a billion combinations, far
// more than a test waits for.
const QString kLongQuery =
    QStringLiteral("select count(*) from big a, big b, big c where a.n + b.n + c.n > 0");
const QString kLongBlock = QStringLiteral("begin dbms_session.sleep(120); end;");
// Its first 300 rows come at once; every later row costs a full join of
// three tables, so the fourth batch of 100 takes minutes.
const QString kSlowAfter300 = QStringLiteral(
    "select a.n from big a where a.n <= 300 "
    "or (select count(*) from big b, big c, big d where b.n + c.n + d.n > a.n) < 0");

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
    void eventDuringACallFreesNothingItUses_data();
    void eventDuringACallFreesNothingItUses();
    void slowFetchAfterQuickOnesIsCancelled();
    void cancelBeforeTheCallBeginsIsKept();
    void exceptionOfACallReachesTheCaller_data();
    void exceptionOfACallReachesTheCaller();

private:
    std::unique_ptr<OraSession> NewSession() const;

    TestEnv m_env;
    std::unique_ptr<OraSession> m_session;
};

std::unique_ptr<OraSession> TestCancel::NewSession() const
{
    auto session = std::make_unique<OraSession>();
    session->Username = QStringLiteral("/");
    session->Server = kSid;
    session->HomeName = QStringLiteral("Embedded");
    session->ConnectMode = cmSysDBA;
    session->setConnected(true);
    return session;
}

void TestCancel::initTestCase()
{
    QString error;
    QVERIFY2(Create(m_env, kSid, {}, &error), qPrintable(error));
    m_session = NewSession();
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

void TestCancel::eventDuringACallFreesNothingItUses_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("sql");
    for (const QString &action : {QStringLiteral("close the query"), QStringLiteral("new SQL text"),
                                  QStringLiteral("disconnect"), QStringLiteral("free the session"),
                                  QStringLiteral("free the query")}) {
        QTest::addRow("%s while executing", qPrintable(action)) << action << kLongQuery;
        QTest::addRow("%s while fetching", qPrintable(action)) << action << kSlowAfter300;
    }
}

void TestCancel::eventDuringACallFreesNothingItUses()
{
    QFETCH(QString, action);
    QFETCH(QString, sql);
    std::unique_ptr<OraSession> session = NewSession();
    auto query = std::make_unique<OraQuery>(session.get());
    query->SQL().setText(sql);
    const bool fetching = sql == kSlowAfter300;
    if (fetching) {
        query->Open();
        QVERIFY(query->HasRows(300));
    }

    bool acted = false;
    QTimer::singleShot(200, [&] {
        acted = true;
        if (action == QLatin1String("close the query"))
            query->Close();
        else if (action == QLatin1String("new SQL text"))
            query->SQL().setText(QStringLiteral("select 1 from dual"));
        else if (action == QLatin1String("disconnect"))
            session->Disconnect();
        else if (action == QLatin1String("free the session"))
            session.reset();
        else
            query.reset();
    });
    EOraError outcome(QStringLiteral("the call ended without an error"));
    try {
        if (fetching)
            query->HasRows(1000);
        else
            query->Open();
    } catch (const EOraError &e) {
        outcome = e;
    }
    QVERIFY(acted);
    // The call was broken: the work the event made pointless stops at once.
    QVERIFY2(outcome.ErrorCode() == 1013, qPrintable(outcome.Message()));

    if (query) {
        QVERIFY(!query->Active());
        QCOMPARE(query->FetchedCount(), 0);
    }
    if (action == QLatin1String("free the session")) {
        QCOMPARE(query->Session(), nullptr);
        return;
    }
    QVERIFY(!session->Busy());
    if (action == QLatin1String("disconnect")) {
        QVERIFY(!session->Connected());
        QVERIFY2(session->Warnings().join(QLatin1Char('\n')).contains(QStringLiteral("disconnected while a call")),
                 qPrintable(session->Warnings().join(QLatin1Char('\n'))));
        session->setConnected(true);
    }
    // The session goes on working; a query closed under its call opens again.
    QCOMPARE(Single(*session, QStringLiteral("select count(*) from big where n <= 10")), QStringLiteral("10"));
    if (query) {
        query->SQL().setText(QStringLiteral("select user from dual"));
        query->Open();
        QCOMPARE(query->Fields(0).AsString(), QStringLiteral("SYS"));
    }
}

void TestCancel::slowFetchAfterQuickOnesIsCancelled()
{
    OraQuery q(m_session.get());
    q.SQL().setText(kSlowAfter300);
    q.Open();
    // Three quick batches, each back well within the quiet wait.
    QVERIFY(q.HasRows(300));
    QCOMPARE(q.FetchedCount(), 300);
    QTimer::singleShot(300, m_session.get(), [this] { m_session->Cancel(); });
    EOraError outcome(QStringLiteral("the fetch ended without an error"));
    try {
        q.FetchMore();
    } catch (const EOraError &e) {
        outcome = e;
    }
    QCOMPARE(outcome.ErrorCode(), 1013);
    QVERIFY(!m_session->Busy());
    QCOMPARE(Single(*m_session, QStringLiteral("select user from dual")), QStringLiteral("SYS"));
}

void TestCancel::cancelBeforeTheCallBeginsIsKept()
{
    // The cancel comes while the call is asked for and not begun: in the
    // events handled before it is handed over.
    OciCalls calls;
    bool ran = false;
    const std::function<sword()> call = [&] {
        ran = true;
        return sword(OCI_SUCCESS);
    };
    QTimer::singleShot(0, [&] { calls.Cancel(); });
    bool broken = false;
    int code = 0;
    try {
        calls.Run(call, [] {}, &broken);
    } catch (const EOraError &e) {
        code = e.ErrorCode();
    }
    QCOMPARE(code, 1013);
    QVERIFY(!ran);
    QVERIFY(!calls.InCall());
    // The next call is not touched by it.
    QCOMPARE(calls.Run(call, [] {}, &broken), sword(OCI_SUCCESS));
    QVERIFY(ran);
}

void TestCancel::exceptionOfACallReachesTheCaller_data()
{
    QTest::addColumn<bool>("fromAnotherThread");
    QTest::newRow("main thread, call thread throws") << false;
    QTest::newRow("other thread, calling thread throws") << true;
}

void TestCancel::exceptionOfACallReachesTheCaller()
{
    QFETCH(bool, fromAnotherThread);
    OciCalls calls;
    const std::function<sword()> failing = []() -> sword {
        throw EOraError(QStringLiteral("ORA-03113: end-of-file on communication channel"), 3113);
    };
    const std::function<sword()> fine = [] { return sword(OCI_SUCCESS); };
    int code = 0;
    sword next = OCI_ERROR;
    bool cancelled = false;
    const auto runBoth = [&] {
        bool broken = false;
        try {
            calls.Run(failing, [&] { cancelled = true; }, &broken);
        } catch (const EOraError &e) {
            code = e.ErrorCode();
        }
        // A cancel now has no call to break: the failed one is over.
        calls.Cancel();
        next = calls.Run(fine, [&] { cancelled = true; }, &broken);
    };
    if (fromAnotherThread) {
        std::thread other(runBoth);
        other.join();
    } else {
        runBoth();
    }
    QCOMPARE(code, 3113);
    QVERIFY(!calls.InCall());
    QVERIFY(!cancelled);
    QCOMPARE(next, sword(OCI_SUCCESS));
}

QTEST_MAIN(TestCancel)
#include "tst_cancel.moc"
