/*
 * Tests of the wait window shown around a long step: ShowWaitWindow creates and shows the global
 * WaitWindow, HideWaitWindow frees it, and TWaitWindowGuard ties both to a scope. After every
 * test, cleanup hides any window and checks that none is left visible, so no test sees another
 * test's window. waitWindowsOnScreen scans the application's top-level widgets for visible TfmWait
 * windows, so it also catches a window that WaitWindow no longer points at. PaintCounter,
 * installed as an application event filter, records whether the window was drawn before
 * ShowWaitWindow returned.
 */
#include "app/WaitF.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QtTest/QtTest>

#include <stdexcept>

namespace {

// Looks at every top-level widget rather than at WaitWindow, so a window that is still visible but
// no longer referenced is counted too; hidden windows are left out.
QList<TfmWait *> waitWindowsOnScreen()
{
    QList<TfmWait *> found;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *wait = qobject_cast<TfmWait *>(w); wait && wait->isVisible())
            found << wait;
    }
    return found;
}

// Counts paint events that reach a wait window or any of its children.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    // Walks up the parent chain from the painted object, so a paint of the label inside the window
    // also counts; the break counts each event at most once. Returning false lets the event
    // through, so painting itself is not disturbed.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            for (QObject *o = watched; o; o = o->parent()) {
                if (qobject_cast<TfmWait *>(o)) {
                    ++paints;
                    break;
                }
            }
        }
        return false;
    }
};

// A step that fails; callers catch std::runtime_error.
void failingStep()
{
    throw std::runtime_error("ORA-03113: end-of-file on communication channel");
}

} // namespace

class TestWait : public QObject
{
    Q_OBJECT

private slots:
    // Runs after every test function and every data row, so a window left by a test that throws is
    // hidden before the next test starts.
    void cleanup()
    {
        HideWaitWindow();
        QCOMPARE(waitWindowsOnScreen().size(), 0);
    }

    void looksLikeAWaitWindow()
    {
        ShowWaitWindow();
        QVERIFY(WaitWindow);
        QCOMPARE(WaitWindow->windowTitle(), QStringLiteral("Please wait..."));
        auto *label = WaitWindow->findChild<QLabel *>(QStringLiteral("laPleaseWait"));
        QVERIFY(label);
        QCOMPARE(label, WaitWindow->laPleaseWait);
        QCOMPARE(label->text(), QStringLiteral("Please wait..."));

        // The window must stay on top and offer no close, minimise or maximise button; equal
        // minimum and maximum sizes mean it cannot be resized.
        const Qt::WindowFlags flags = WaitWindow->windowFlags();
        QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(WaitWindow->minimumSize(), WaitWindow->maximumSize());
        QVERIFY(!WaitWindow->isModal());

        // Allows up to 2 pixels of total offset between the frame centre and the centre of the
        // primary screen's available area, which absorbs rounding; on failure the message prints
        // both values.
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        QVERIFY2((WaitWindow->frameGeometry().center() - screenCentre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("frame %1,%2 %3x%4, screen centre %5,%6")
                                .arg(WaitWindow->frameGeometry().x()).arg(WaitWindow->frameGeometry().y())
                                .arg(WaitWindow->frameGeometry().width()).arg(WaitWindow->frameGeometry().height())
                                .arg(screenCentre.x()).arg(screenCentre.y())));
    }

    void drawnBeforeTheStepRuns()
    {
        // The filter is installed before the show, and the count is read before the test processes
        // any events itself, so only paints made inside ShowWaitWindow are counted.
        PaintCounter counter;
        qApp->installEventFilter(&counter);
        ShowWaitWindow();
        // No event processing by the test between showing and checking: the
        // window must already be drawn when the long step starts.
        const int paints = counter.paints;
        qApp->removeEventFilter(&counter);
        QVERIFY(WaitWindow && WaitWindow->isVisible());
        QVERIFY2(paints > 0, "the wait window was not drawn before ShowWaitWindow returned");
    }

    void secondShowReplacesTheFirst()
    {
        ShowWaitWindow();
        // A QPointer becomes null when its object is deleted, which shows that the first window
        // was freed rather than just hidden.
        QPointer<TfmWait> first = WaitWindow;
        ShowWaitWindow();
        QVERIFY2(!first, "the first wait window was not freed");
        QVERIFY(WaitWindow);
        QCOMPARE(waitWindowsOnScreen(), QList<TfmWait *>{WaitWindow.data()});

        HideWaitWindow();
        QVERIFY(!WaitWindow);
        QCOMPARE(waitWindowsOnScreen().size(), 0);
        HideWaitWindow(); // a second hide is harmless
        QVERIFY(!WaitWindow);
    }

    // The step throws before HideWaitWindow is reached, so the window stays up; the test pins that
    // behaviour and checks that the next ShowWaitWindow clears it.
    void failingStepLeavesItUntilHiddenOrReplaced()
    {
        try {
            ShowWaitWindow();
            failingStep();
            HideWaitWindow();
        } catch (const std::runtime_error &) {
        }
        QVERIFY(WaitWindow && WaitWindow->isVisible());
        QPointer<TfmWait> left = WaitWindow;

        ShowWaitWindow(); // the next step's window replaces it
        QVERIFY(!left);
        QCOMPARE(waitWindowsOnScreen().size(), 1);
    }

    void guardHidesItWhenTheStepEnds_data()
    {
        QTest::addColumn<bool>("fails");
        QTest::newRow("step returns") << false;
        QTest::newRow("step throws") << true;
    }

    // Runs once with a step that returns and once with a step that throws; in both cases the
    // guard's destructor must hide and free the window as the scope is left. shownDuringStep is
    // captured inside the try block because WaitWindow is already gone when the checks run.
    void guardHidesItWhenTheStepEnds()
    {
        QFETCH(bool, fails);
        bool shownDuringStep = false;
        bool caught = false;
        try {
            TWaitWindowGuard wait;
            shownDuringStep = WaitWindow && WaitWindow->isVisible()
                && waitWindowsOnScreen().size() == 1;
            if (fails)
                failingStep();
        } catch (const std::runtime_error &) {
            caught = true;
        }
        QCOMPARE(caught, fails);
        QVERIFY(shownDuringStep);
        QVERIFY(!WaitWindow);
        QCOMPARE(waitWindowsOnScreen().size(), 0);
    }
};

QTEST_MAIN(TestWait)
#include "tst_wait.moc"
