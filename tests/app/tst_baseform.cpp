/*
 * Tests the base class of the main window's child windows through TfmProbe, a minimal subclass
 * that records what the base hands to InitForm and how often FormClose is asked. Every slot gets a
 * fresh TestEnv, ScriptedPrompts and TfmMain from init, with two catalogue entries A and B.
 * cleanup tears these down in reverse order after flushing deferred deletes. Windows open only
 * through openProbe, so all share one caption and image and differ by database name alone. Tests
 * then compare ChildForms, the MDI area's subwindows and the tab bar pcFormPanel to check that the
 * three stay in step through opening, activation, disconnect, deletion, failure and refusal.
 */
#include "app/AboutF.h"
#include "app/BaseFormU.h"
#include "app/MainU.h"
#include "catalogue/Meta.h"
#include "platform/ErrorGuard.h"

#include "ModalDialogs.h"
#include "ScriptedPrompts.h"
#include "TestEnv.h"

#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest/QtTest>

#include <memory>

namespace {

// Every probe window gets this caption; expected titles are the caption, " - " and the database
// name, for example "Explore logs - A".
const QString kCaption = QStringLiteral("Explore logs");
// Passed to OpenChildForm as the image index and compared with imageAtInit, which proves the base
// set ImageIndex before calling InitForm.
constexpr int kImage = 7;

// The smallest child window: it records what the base hands it.
class TfmProbe : public TfmBaseForm
{
    Q_OBJECT

public:
    // Static, so it survives between slots. InitForm clears it through std::exchange before
    // throwing, so setting it makes exactly the next InitForm fail and no later one.
    static inline bool failNextInit = false;

    explicit TfmProbe(QWidget *parent = nullptr)
        : TfmBaseForm(parent)
    {
        auto *layout = new QVBoxLayout(this);
        label = new QLabel(this);
        label->setAlignment(Qt::AlignCenter);
        layout->addWidget(label);
    }

    // Records the title, DatabaseName and ImageIndex as they stand when the base calls it, so a
    // test can tell whether the base set them before InitForm.
    void InitForm() override
    {
        ++initCount;
        titleAtInit = windowTitle();
        databaseAtInit = DatabaseName;
        imageAtInit = ImageIndex;
        label->setText(QStringLiteral("Child window of %1").arg(DatabaseName));
        // The throw comes after the recording above, so a failing InitForm still leaves initCount
        // at 1; failingInitFormLeavesTheWindowAndItsTab relies on that count.
        if (std::exchange(failNextInit, false))
            throw EAppError(QStringLiteral("ORA-00942: table or view does not exist"));
    }

    // Counts every close request, refused or not. With keepOpen set it answers caNone and skips
    // the base; otherwise the base's FormClose chooses the action.
    void FormClose(TCloseAction &Action) override
    {
        ++closeCount;
        if (keepOpen) {
            Action = TCloseAction::caNone;
            return;
        }
        TfmBaseForm::FormClose(Action);
    }

    QLabel *label = nullptr;
    int initCount = 0;
    int closeCount = 0;
    bool keepOpen = false;
    QString titleAtInit;
    QString databaseAtInit;
    int imageAtInit = -1;
};

TfmBaseForm *openProbe(const QString &database)
{
    return OpenChildForm<TfmProbe>(kImage, kCaption, database);
}

// Lists tab labels in tab order, so a comparison checks both which tabs exist and where they
// stand.
QStringList tabTexts(const QTabBar *bar)
{
    QStringList texts;
    for (int i = 0; i < bar->count(); ++i)
        texts << bar->tabText(i);
    return texts;
}

// Lets closed windows finish dying.
void flushDeletes()
{
    // Delivers only the DeferredDelete events posted by deleteLater, without running a full event
    // loop; after it, QPointers to closed windows read null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class TestBaseForm : public QObject
{
    Q_OBJECT

private slots:
    // Each slot starts from scratch. The main window must register itself as fmMain and be exposed
    // before any child window opens.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_prompts = std::make_unique<ScriptedPrompts>();
        m_main = std::make_unique<TfmMain>();
        QCOMPARE(fmMain, m_main.get());
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
        for (const char *name : {"A", "B"})
            m_main->Databases->AddItem(QStringLiteral("scott"), QString(), QLatin1String(name), 0,
                                       QString());
    }

    void cleanup()
    {
        // The main window goes first so its children close while prompts and environment still
        // exist; the flush then runs the deletes they posted.
        m_main.reset();
        flushDeletes();
        m_prompts.reset();
        m_env.reset();
    }

    void titleNamesCaptionAndDatabase()
    {
        QCOMPARE(ChildFormTitle(kCaption, QStringLiteral("DEMO")), QStringLiteral("Explore logs - DEMO"));
        // With an empty database name the title is the caption alone, with no trailing " - ".
        QCOMPARE(ChildFormTitle(kCaption, QString()), kCaption);
    }

    void oneWindowAndOneTabPerDatabase_data()
    {
        QTest::addColumn<QString>("askedAgainAs");
        QTest::newRow("same name") << QStringLiteral("A");
        // Asking again in another letter case must still find A's window, so names match
        // case-insensitively.
        QTest::newRow("other letter case") << QStringLiteral("a");
    }

    void oneWindowAndOneTabPerDatabase()
    {
        QFETCH(QString, askedAgainAs);
        auto *form = qobject_cast<TfmProbe *>(openProbe(QStringLiteral("A")));
        QVERIFY(form);
        QCOMPARE(form->initCount, 1);
        // InitForm runs with everything set already.
        QCOMPARE(form->titleAtInit, QStringLiteral("Explore logs - A"));
        QCOMPARE(form->databaseAtInit, QStringLiteral("A"));
        QCOMPARE(form->imageAtInit, kImage);
        QVERIFY(form->SubWindow());
        QVERIFY(form->SubWindow()->isMaximized());
        QCOMPARE(form->SubWindow()->windowTitle(), QStringLiteral("Explore logs - A"));
        QCOMPARE(m_main->ClientArea->activeSubWindow(), form->SubWindow());

        // The second request returns the same window without running InitForm again. The window
        // keeps the spelling it was first opened with: "A", not "a".
        QCOMPARE(openProbe(askedAgainAs), form);
        QCOMPARE(form->initCount, 1);
        QCOMPARE(form->DatabaseName, QStringLiteral("A"));
        QCOMPARE(ChildForms(), QList<TfmBaseForm *>{form});
        QCOMPARE(m_main->ClientArea->subWindowList().size(), 1);
        QCOMPARE(tabTexts(m_main->pcFormPanel), QStringList{QStringLiteral("Explore logs - A")});
        QCOMPARE(m_main->pcFormPanel->currentIndex(), 0);
    }

    void eachDatabaseGetsItsOwnWindowAndTab_data()
    {
        QTest::addColumn<int>("closeFirst");
        // Each row closes one window and checks that only its own tab goes, whichever of the two
        // was opened first.
        QTest::newRow("close A's window") << 0;
        QTest::newRow("close B's window") << 1;
    }

    void eachDatabaseGetsItsOwnWindowAndTab()
    {
        QFETCH(int, closeFirst);
        // QPointer turns null when its window is deleted, which is how the test sees a window
        // really gone.
        QPointer<TfmBaseForm> forms[2] = {openProbe(QStringLiteral("A")), openProbe(QStringLiteral("B"))};
        QVERIFY(forms[0] && forms[1] && forms[0] != forms[1]);
        QCOMPARE(forms[1]->DatabaseName, QStringLiteral("B"));
        QCOMPARE(tabTexts(m_main->pcFormPanel),
                 (QStringList{QStringLiteral("Explore logs - A"), QStringLiteral("Explore logs - B")}));
        QCOMPARE(m_main->pcFormPanel->currentIndex(), 1);

        // Asking for A again brings A's window, never B's.
        QCOMPARE(openProbe(QStringLiteral("A")), forms[0].data());
        QCOMPARE(m_main->ClientArea->activeSubWindow(), forms[0]->SubWindow());
        QCOMPARE(m_main->pcFormPanel->currentIndex(), 0);

        // Both tabs carry the same picture; each must still leave with its own window.
        const int keep = 1 - closeFirst;
        // Taken before the close, since the kept window's title is what the remaining tab must
        // still show afterwards.
        const QString keptTitle = forms[keep]->windowTitle();
        auto *closing = qobject_cast<TfmProbe *>(forms[closeFirst].data());
        // Closing the MDI frame must ask the form's FormClose exactly once; the window is deleted
        // only on the flush that follows.
        QVERIFY(forms[closeFirst]->SubWindow()->close());
        QCOMPARE(closing->closeCount, 1);
        flushDeletes();
        QVERIFY(!forms[closeFirst]);
        // The remaining tab is the kept window's, which rules out removing a tab by its picture,
        // since both tabs share kImage.
        QCOMPARE(tabTexts(m_main->pcFormPanel), QStringList{keptTitle});
        QCOMPARE(ChildForms(), QList<TfmBaseForm *>{forms[keep].data()});
        QCOMPARE(m_main->pcFormPanel->currentIndex(), 0);

        // Closing the window itself (not its frame) frees the frame as well.
        QVERIFY(forms[keep]->close());
        flushDeletes();
        QVERIFY(!forms[keep]);
        QCOMPARE(m_main->pcFormPanel->count(), 0);
        QVERIFY(m_main->ClientArea->subWindowList().isEmpty());
    }

    void tabsAndWindowsFollowEachOther()
    {
        TfmBaseForm *a = openProbe(QStringLiteral("A"));
        TfmBaseForm *b = openProbe(QStringLiteral("B"));
        QTabBar *bar = m_main->pcFormPanel;
        QCOMPARE(m_main->ClientArea->activeSubWindow(), b->SubWindow());

        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
        QCOMPARE(bar->currentIndex(), 0);
        QCOMPARE(m_main->ClientArea->activeSubWindow(), a->SubWindow());

        m_main->ClientArea->setActiveSubWindow(b->SubWindow());
        QCOMPARE(bar->currentIndex(), 1);

        // Clicking the tab that is already selected still brings its window.
        m_main->ClientArea->setActiveSubWindow(a->SubWindow());
        QCOMPARE(bar->currentIndex(), 0);
        // With signals blocked, the bar shows B as current while A's window stays active. A click
        // on the current tab changes no index, so QTabBar emits no currentChanged; the click
        // itself must bring the window.
        bar->blockSignals(true);
        bar->setCurrentIndex(1);
        bar->blockSignals(false);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center());
        QCOMPARE(m_main->ClientArea->activeSubWindow(), b->SubWindow());
    }

    void disconnectClosesOnlyThatDatabasesWindows_data()
    {
        QTest::addColumn<QString>("disconnected");
        QTest::newRow("as named") << QStringLiteral("A");
        QTest::newRow("other letter case") << QStringLiteral("a");
    }

    void disconnectClosesOnlyThatDatabasesWindows()
    {
        QFETCH(QString, disconnected);
        QPointer<TfmBaseForm> a = openProbe(QStringLiteral("A"));
        QPointer<TfmBaseForm> b = openProbe(QStringLiteral("B"));
        auto *probeA = qobject_cast<TfmProbe *>(a.data());

        // CloseChildForms returns true when every window of that database closed; only A's window
        // is asked, once.
        QVERIFY(CloseChildForms(disconnected));
        QCOMPARE(probeA->closeCount, 1);
        flushDeletes();
        QVERIFY(!a);
        QVERIFY(b && b->isVisible());
        QCOMPARE(ChildForms(), QList<TfmBaseForm *>{b.data()});
        QCOMPARE(tabTexts(m_main->pcFormPanel), QStringList{QStringLiteral("Explore logs - B")});
        QCOMPARE(m_main->ClientArea->activeSubWindow(), b->SubWindow());
    }

    void windowOutlivesItsDeletedDatabase()
    {
        const QString name = QStringLiteral("DEMO");
        TDBItem *first = m_main->Databases->AddItem(QStringLiteral("scott"), QString(), name, 0, QString());
        QTreeWidgetItem *node = m_main->AddTreeNode(m_main->tvExplorer, nullptr, name, 3);
        TfmBaseForm *form = openProbe(name);
        QCOMPARE(form->GetDBItem(), first);

        // Deleted from the tree as the user does it.
        m_main->tvExplorer->setCurrentItem(node);
        m_prompts->confirmAnswers = {true};
        m_main->acDeleteDBExecute();
        QVERIFY(!m_main->Databases->FindItem(name));

        // Deleting the entry leaves the window, its visibility and its tab untouched; only the
        // lookup comes back null.
        QCOMPARE(ChildForms(), QList<TfmBaseForm *>{form});
        QVERIFY(form->isVisible());
        QCOMPARE(m_main->pcFormPanel->count(), 1);
        QCOMPARE(form->GetDBItem(), nullptr);

        // Added again, in another letter case: the window finds the new entry.
        TDBItem *again = m_main->Databases->AddItem(QStringLiteral("system"), QString(),
                                                    QStringLiteral("demo"), 1, QString());
        // The new entry is found under the window's name "DEMO" though it was added as "demo". The
        // lookup therefore follows the catalogue at each call and ignores letter case.
        QCOMPARE(form->GetDBItem(), again);
        QCOMPARE(openProbe(QStringLiteral("demo")), form);
    }

    void failingInitFormLeavesTheWindowAndItsTab()
    {
        TfmProbe::failNextInit = true;
        bool thrown = false;
        try {
            openProbe(QStringLiteral("A"));
        } catch (const EAppError &e) {
            // thrown is set only when the exception carries the expected message, so any other
            // error fails the test.
            thrown = e.Message().startsWith(QStringLiteral("ORA-00942"));
        }
        QVERIFY(thrown);
        QCOMPARE(ChildForms().size(), 1);
        auto *form = qobject_cast<TfmProbe *>(ChildForms().first());
        QCOMPARE(tabTexts(m_main->pcFormPanel), QStringList{QStringLiteral("Explore logs - A")});
        // Asking again brings the same window; InitForm does not run twice.
        QCOMPARE(openProbe(QStringLiteral("A")), form);
        QCOMPARE(form->initCount, 1);
    }

    void aWindowThatRefusesToCloseKeepsItsTab()
    {
        QPointer<TfmBaseForm> a = openProbe(QStringLiteral("A"));
        auto *probe = qobject_cast<TfmProbe *>(a.data());
        probe->keepOpen = true;
        QVERIFY(!a->SubWindow()->close());
        QVERIFY(!CloseChildForms(QStringLiteral("A")));
        flushDeletes();
        QVERIFY(a && a->isVisible());
        // One FormClose per request: the frame close and CloseChildForms.
        QCOMPARE(probe->closeCount, 2);
        QCOMPARE(m_main->pcFormPanel->count(), 1);

        probe->keepOpen = false;
        QVERIFY(a->SubWindow()->close());
        flushDeletes();
        QVERIFY(!a);
        QCOMPARE(m_main->pcFormPanel->count(), 0);
    }

    void aDestroyedWindowTakesItsTab()
    {
        TfmBaseForm *a = openProbe(QStringLiteral("A"));
        openProbe(QStringLiteral("B"));
        // Deleting the subwindow directly, with no close request at all, must still take the tab
        // away at once, without a flush.
        delete a->SubWindow();
        QCOMPARE(tabTexts(m_main->pcFormPanel), QStringList{QStringLiteral("Explore logs - B")});
    }

    // The scene of the screenshot script: the main window filling the screen,
    // two databases with a child window each (tiled, so both show), and the
    // About dialog over them as ShowAboutDialog shows it. With
    // TARNWICK_SCREENSHOT set to a file name, the screen is saved there.
    void mainWindowWithTwoChildrenAndAbout()
    {
        QScreen *screen = QGuiApplication::primaryScreen();
        m_main->setGeometry(screen->availableGeometry());
        m_main->showMaximized();
        for (const char *name : {"A", "B"}) {
            QTreeWidgetItem *node = m_main->AddTreeNode(m_main->tvExplorer, nullptr,
                                                        QLatin1String(name), iiDatabaseConnected);
            m_main->AddExploreNode(node);
            node->setExpanded(true);
        }
        TfmBaseForm *a = openProbe(QStringLiteral("A"));
        TfmBaseForm *b = openProbe(QStringLiteral("B"));
        // Tiling replaces the maximized layout so both child windows show side by side; A is then
        // made active so its tab is current.
        m_main->ClientArea->tileSubWindows();
        m_main->ClientArea->setActiveSubWindow(a->SubWindow());

        bool seen = false;
        // The callback runs while the About dialog is open; seen proves it ran.
        WhenModalMustOpen<TfmAbout>([&](TfmAbout *about) {
            // The tiled windows and the tab bar settle behind the dialog.
            QTest::qWait(300);
            QCOMPARE(tabTexts(m_main->pcFormPanel),
                     (QStringList{QStringLiteral("Explore logs - A"), QStringLiteral("Explore logs - B")}));
            QCOMPARE(m_main->pcFormPanel->currentIndex(), 0);
            QVERIFY(a->isVisible() && b->isVisible());
            QVERIFY(!a->geometry().isEmpty() && !b->geometry().isEmpty());
            // The dialog's frame must overlap the client area in global coordinates, so the shot
            // shows it over the child windows.
            QVERIFY(about->frameGeometry().intersects(QRect(m_main->ClientArea->mapToGlobal(QPoint(0, 0)),
                                                            m_main->ClientArea->size())));
            const QString shot = qEnvironmentVariable("TARNWICK_SCREENSHOT");
            if (!shot.isEmpty()) {
                // grabWindow(0) grabs the whole screen, not only the main window.
                const QPixmap picture = screen->grabWindow(0);
                QVERIFY(!picture.isNull());
                QVERIFY2(picture.save(shot, "PNG"), qPrintable(shot));
            }
            seen = true;
            // Clicking OK ends the modal dialog so ShowAboutDialog can return.
            about->buOk->click();
        });
        QVERIFY(ShowAboutDialog());
        QVERIFY(seen);
    }

private:
    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    std::unique_ptr<TfmMain> m_main;
};

QTEST_MAIN(TestBaseForm)
#include "tst_baseform.moc"
