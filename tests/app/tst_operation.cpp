// The operation of a user step on an embedded instance: while a call runs,
// user input reaches only the wait window, a close of any other window waits
// for the step's end, the wait window cannot be closed away, and nested
// operations share one window and one cancel.

#include "EmbeddedInstances.h"
#include "TestEnv.h"

#include "app/Operation.h"
#include "app/WaitF.h"
#include "oracle/OraError.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"
#include "oracle/OraSession.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest/QtTest>

using namespace EmbeddedInstances;

namespace {

// Name of the embedded instance that initTestCase creates and every test uses.
const QString kSid = QStringLiteral("OPERATE");
// Sleeps for two minutes, so each test cancels it and expects the cancel's code 1013.
const QString kLongBlock = QStringLiteral("begin dbms_session.sleep(120); end;");
// The first 300 rows come at once; each later one costs a join of three
// tables of 1024 rows.
const QString kSlowAfter300 = QStringLiteral(
    "select a.n from big a where a.n <= 300 "
    "or (select count(*) from big b, big c, big d where b.n + c.n + d.n > a.n) < 0");
// Cancels the call of a test that went wrong, so that no case waits for the
// whole block.
constexpr int kSafetyCancelMs = 3000;

// Runs sql; returns the error code it ended with, 0 when it succeeded.
int Outcome(OraSession &session, const QString &sql)
{
    // Only EOraError is turned into a code; any other exception goes on to the caller.
    try {
        OraQuery q(&session);
        q.SQL().setText(sql);
        // The tests' timers fire while Execute is running, so they rely on events being processed
        // during the call.
        q.Execute();
    } catch (const EOraError &e) {
        return e.ErrorCode();
    }
    return 0;
}

// A window of the application beside the step: a button and an editor.
class Bystander : public QWidget
{
public:
    Bystander()
    {
        setObjectName(QStringLiteral("bystander"));
        button = new QPushButton(QStringLiteral("Press"), this);
        button->setObjectName(QStringLiteral("buPress"));
        editor = new QLineEdit(this);
        editor->setObjectName(QStringLiteral("edText"));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(button);
        layout->addWidget(editor);
        // presses counts the clicks that reach the button; during a step it must stay 0.
        connect(button, &QPushButton::clicked, this, [this] { ++presses; });
    }
    QPushButton *button;
    QLineEdit *editor;
    int presses = 0;
};

} // namespace

class TestOperation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void userInputReachesOnlyTheWaitWindow();
    void closeDuringAStepWaitsForItsEnd_data();
    void closeDuringAStepWaitsForItsEnd();
    void waitWindowClosedByThePlatformStaysAndCancels();
    void nestedOperationsShareTheWindowAndTheCancel();
    void slowGridFetchGetsTheWindowAndCancels();

private:
    TestEnv m_env;
    std::unique_ptr<OraSession> m_session;
};

void TestOperation::initTestCase()
{
    QString error;
    QVERIFY2(Create(m_env, kSid, {}, &error), qPrintable(error));
    m_session = std::make_unique<OraSession>();
    // User "/" with cmSysDBA connects by operating-system authentication.
    m_session->Username = QStringLiteral("/");
    m_session->Server = kSid;
    m_session->HomeName = QStringLiteral("Embedded");
    m_session->ConnectMode = cmSysDBA;
    m_session->setConnected(true);
    QCOMPARE(Outcome(*m_session, QStringLiteral("create table big (n number)")), 0);
    QCOMPARE(Outcome(*m_session, QStringLiteral("insert into big values (1)")), 0);
    // Each pass doubles the table, shifting the copies by bit. Starting from {1}, bit 1 gives
    // {1,2}, bit 2 gives {1..4}, and after bit 512 the table holds 1..1024, ten passes in all.
    for (int bit = 1; bit < 1024; bit *= 2)
        QCOMPARE(Outcome(*m_session, QStringLiteral("insert into big select n + %1 from big").arg(bit)), 0);
}

void TestOperation::cleanup()
{
    // Run after every test: no operation, wait window, busy call or pending cancel may remain, so
    // no state leaks into the next case.
    QVERIFY(!TOperation::Running());
    QVERIFY(!WaitWindow);
    QVERIFY(!m_session->Busy());
    QVERIFY(!m_session->Cancelled());
}

void TestOperation::userInputReachesOnlyTheWaitWindow()
{
    Bystander other;
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    QPointer<TfmWait> window;
    bool cancelClickedThrough = false;
    int code = -1;
    {
        TOperation operation(m_session.get());
        // A TOperation built with the default window mode shows the wait window at once.
        window = WaitWindow;
        QVERIFY(window && window->isVisible());
        // At 100 ms, mid-call, a click and typing are aimed at the bystander; the checks after the
        // step expect neither to have arrived.
        QTimer::singleShot(100, this, [&] {
            QTest::mouseClick(other.findChild<QPushButton *>(QStringLiteral("buPress")), Qt::LeftButton);
            QTest::keyClicks(other.findChild<QLineEdit *>(QStringLiteral("edText")), QStringLiteral("typed"));
        });
        // At 250 ms a click on Cancel must get through and switch the label to "Cancelling...".
        QTimer::singleShot(250, this, [&] {
            if (!window)
                return;
            QTest::mouseClick(window->findChild<QPushButton *>(QStringLiteral("buCancel")), Qt::LeftButton);
            cancelClickedThrough = window->laPleaseWait->text() == QStringLiteral("Cancelling...");
        });
        // The timer's context is the session, and its cancel ends the call if the test's own
        // cancel never happened.
        QTimer::singleShot(kSafetyCancelMs, m_session.get(), [this] { m_session->Cancel(); });
        code = Outcome(*m_session, kLongBlock);
    }
    QCOMPARE(other.presses, 0);
    QCOMPARE(other.editor->text(), QString());
    QVERIFY(cancelClickedThrough);
    QCOMPARE(code, 1013);
    // The wait window is freed when the outermost operation leaves scope.
    QVERIFY(!window);
    // Once the step is over the window takes input again.
    QTest::mouseClick(other.button, Qt::LeftButton);
    QCOMPARE(other.presses, 1);
}

void TestOperation::closeDuringAStepWaitsForItsEnd_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("closed by the platform") << QStringLiteral("platform");
    QTest::newRow("closed by a timer's handler") << QStringLiteral("handler");
    QTest::newRow("close queued before the step") << QStringLiteral("queued");
}

void TestOperation::closeDuringAStepWaitsForItsEnd()
{
    QFETCH(QString, how);
    QPointer<Bystander> other = new Bystander;
    // Delete-on-close lets the QPointer show, by becoming null, that the deferred close finally
    // ran.
    other->setAttribute(Qt::WA_DeleteOnClose);
    other->show();
    QVERIFY(QTest::qWaitForWindowExposed(other));
    if (how == QLatin1String("queued"))
        QMetaObject::invokeMethod(other, &QWidget::close, Qt::QueuedConnection);
    bool aliveDuringTheCall = false;
    int code = -1;
    {
        TOperation operation(m_session.get());
        QTimer::singleShot(100, this, [&] {
            if (how == QLatin1String("platform"))
                other->windowHandle()->close();
            else if (how == QLatin1String("handler"))
                other->close();
        });
        QTimer::singleShot(300, m_session.get(), [&] {
            // At 300 ms, after the close attempt, the window must still be shown.
            aliveDuringTheCall = other && other->isVisible();
            m_session->Cancel();
        });
        code = Outcome(*m_session, kLongBlock);
        // Each of the three ways of closing is counted as exactly one deferred close while the
        // operation still exists.
        QCOMPARE(TOperation::DeferredCloses(), 1);
    }
    QCOMPARE(code, 1013);
    QVERIFY(aliveDuringTheCall);
    // Closed, and freed, once the step has returned.
    QTRY_VERIFY(!other);
}

void TestOperation::waitWindowClosedByThePlatformStaysAndCancels()
{
    bool stayed = false;
    bool modal = false;
    bool cancelling = false;
    int code = -1;
    {
        TOperation operation(m_session.get());
        QPointer<TfmWait> window = WaitWindow;
        QTimer::singleShot(150, this, [&] {
            // A platform close of the wait window acts as a cancel: the window stays visible and
            // modal, and its label reads "Cancelling...".
            window->windowHandle()->close();
            stayed = window && window->isVisible();
            modal = window && window->isModal();
            cancelling = window && window->laPleaseWait->text() == QStringLiteral("Cancelling...");
        });
        QTimer::singleShot(kSafetyCancelMs, m_session.get(), [this] { m_session->Cancel(); });
        code = Outcome(*m_session, kLongBlock);
    }
    QVERIFY(stayed);
    QVERIFY(modal);
    QVERIFY(cancelling);
    QCOMPARE(code, 1013);
}

void TestOperation::nestedOperationsShareTheWindowAndTheCancel()
{
    TOperation outer(m_session.get());
    QPointer<TfmWait> window = WaitWindow;
    QVERIFY(window && window->Cancellable());
    {
        TOperation reading(m_session.get());
        // The inner operation reuses the outer one's window instead of opening a second one.
        QCOMPARE(WaitWindow.data(), window.data());
        SetWaitText(QStringLiteral("Reading"));
        // Between two calls of the inner step.
        window->buCancel->click();
        QVERIFY(m_session->Cancelled());
    }
    // The inner step is over; the user's cancel is not.
    QCOMPARE(WaitWindow.data(), window.data());
    QVERIFY(window->isVisible());
    QVERIFY(m_session->Cancelled());
    {
        TOperation building(m_session.get());
        // A later call in the same outer operation fails at once with 1013 because the cancel is
        // still pending; cleanup then requires that the outer operation's end cleared it.
        QCOMPARE(Outcome(*m_session, QStringLiteral("select 1 from dual")), 1013);
    }
}

void TestOperation::slowGridFetchGetsTheWindowAndCancels()
{
    OraQuery query(m_session.get());
    query.SQL().setText(kSlowAfter300);
    query.Open();
    // The first 300 rows match the cheap condition, so they are available without the slow join.
    QVERIFY(query.HasRows(300));
    OraQueryModel model;
    model.setDataSet(&query);
    // As the log explorer's grid does.
    model.setFetchStep([this](const std::function<void()> &fetch) {
        TOperation operation(m_session.get(), TOperation::Window::Later);
        fetch();
    });
    QVERIFY(!WaitWindow);
    bool cancellableWindow = false;
    QTimer watch;
    watch.setInterval(20);
    // Polls every 20 ms, because the window appears only after a delay, and clicks Cancel as soon
    // as it is cancellable and enabled.
    connect(&watch, &QTimer::timeout, this, [&] {
        if (!WaitWindow || !WaitWindow->Cancellable() || !WaitWindow->buCancel->isEnabled())
            return;
        cancellableWindow = true;
        QTest::mouseClick(WaitWindow->buCancel, Qt::LeftButton);
    });
    watch.start();
    QTimer::singleShot(kSafetyCancelMs, m_session.get(), [this] { m_session->Cancel(); });
    const int before = model.rowCount();
    // Fetching past row 300 runs into the slow join, which the cancel interrupts.
    model.fetchMore(QModelIndex());
    watch.stop();
    QVERIFY(cancellableWindow);
    QVERIFY2(model.LastError().startsWith(QStringLiteral("ORA-01013")), qPrintable(model.LastError()));
    // A cancelled fetch adds no rows, records the error in the model and stops further fetching.
    QCOMPARE(model.rowCount(), before);
    QVERIFY(!model.canFetchMore(QModelIndex()));
}

QTEST_MAIN(TestOperation)
#include "tst_operation.moc"
