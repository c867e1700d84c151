/*
 * Drives the main window with every outside dependency replaced: an isolated TestEnv, an in-memory
 * secret store, scripted prompts and home sources that list nothing. The scripted prompts record
 * each question and return scripted answers. Catalogue entries are written with store before
 * openMain builds the window, since the window reads them when it starts. Tests that need a live
 * connection first create an instance with the embedded server's command line. enabledStates and
 * popupVisibility read actions and popup entries as flag lists in a fixed order, so each data row
 * compares one list. cleanup destroys the window before removing the globals it uses.
 */
#include "ScriptedPrompts.h"
#include "ModalDialogs.h"
#include "SettingsFile.h"
#include "TestEnv.h"
#include "app/BaseFormU.h"
#include "app/MainU.h"
#include "catalogue/DbPropsU.h"
#include "catalogue/Meta.h"
#include "catalogue/OracleHomes.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "catalogue/SettingsStore.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"
#include "platform/Prompts.h"
#include "platform/SecretStore.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QComboBox>
#include <QCheckBox>
#include <QSettings>
#include <QSplitter>
#include <QTabBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

namespace {

using Flags = QList<bool>;

} // namespace

// The main window: its layout, the actions' enabling, the context menu, and
// the life of a database node (connect, failed connect, disconnect, delete,
// double click), with the catalogue saved only when the window closes.
class TestMain : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Installed globally by SetSecretStore in init and uninstalled in cleanup before it is
    // destroyed; addDatabase reads the passwords saved into it.
    std::unique_ptr<MemorySecretStore> secrets;
    std::unique_ptr<ScriptedPrompts> prompts;
    OracleHomeSources noOracle; // the dialog lists nothing of this machine
    std::unique_ptr<TfmMain> w;

    // Kept out of init so a test can store catalogue entries before the window reads them.
    void openMain()
    {
        w = std::make_unique<TfmMain>();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void store(const QString &name, const QString &user, int mode, const QString &home)
    {
        // Writes the entry to the stored catalogue directly, as a previous run would have left it.
        QVERIFY(EnsureStoredCatalogueEntry(name, user, mode, home));
    }
    QTreeWidgetItem *node(const QString &text) const
    {
        const auto found = w->tvExplorer->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        // Exact text, searched at every depth; null when no node has that text, which tests use to
        // see a node removed.
        return found.isEmpty() ? nullptr : found.constFirst();
    }
    void select(QTreeWidgetItem *item) { w->tvExplorer->setCurrentItem(item); }
    Flags enabledStates() const
    {
        // Order: add, delete, edit, connect, disconnect, explorer, matching the enablingByPicture
        // rows.
        return {w->acAddDatabase->isEnabled(), w->acDeleteDB->isEnabled(), w->acEditDB->isEnabled(),
                w->acConnect->isEnabled(), w->acDisconnect->isEnabled(), w->acNewLogminer->isEnabled()};
    }
    Flags popupVisibility() const
    {
        // Order: connect, disconnect, edit, delete, explorer; the connect entry is the one named
        // Adddatabaseconnection1.
        return {w->Adddatabaseconnection1->isVisible(), w->Disconnect2->isVisible(),
                w->Editdatabaseconnection2->isVisible(), w->Deletedatabaseconnection2->isVisible(),
                w->Newlogexplorer2->isVisible()};
    }
    void doubleClick(QTreeWidgetItem *item)
    {
        const QRect rect = w->tvExplorer->visualItemRect(item);
        QVERIFY(rect.isValid());
        QSignalSpy spy(w->tvExplorer, &QTreeWidget::itemDoubleClicked);
        // The view acts on a double click only where the press before it was.
        QTest::mousePress(w->tvExplorer->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseRelease(w->tvExplorer->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(w->tvExplorer->viewport(), Qt::LeftButton, {}, rect.center());
        // Exactly one itemDoubleClicked signal proves the events formed one double click on the
        // item.
        QCOMPARE(spy.count(), 1);
    }
    // Reads the Database value of every group under Databases, so group names may differ from the
    // names they hold.
    QStringList storedNames() const
    {
        auto settings = OpenSettings();
        settings->beginGroup(QStringLiteral("Databases"));
        QStringList names;
        for (const QString &group : settings->childGroups())
            names << settings->value(group + QStringLiteral("/Database")).toString();
        return names;
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        secrets = std::make_unique<MemorySecretStore>();
        // The globals are set before any window exists, so no window ever sees the real secret
        // store or this machine's homes.
        SetSecretStore(secrets.get());
        prompts = std::make_unique<ScriptedPrompts>();
        SetOracleHomeSources(&noOracle);
    }
    void cleanup()
    {
        w.reset();
        // Destroying the window must clear fmMain; the globals are unset before the objects they
        // point to are freed.
        QVERIFY(!fmMain);
        SetOracleHomeSources(nullptr);
        prompts.reset();
        SetSecretStore(nullptr);
        secrets.reset();
        env.reset();
    }

    void windowLayout()
    {
        openMain();
        QCOMPARE(w->windowTitle(), QStringLiteral("Quennark Tarnwick for Oracle"));
        QCOMPARE(ApplicationTitle(), QStringLiteral("Tarnwick for Oracle"));
        QVERIFY(w->windowState() & Qt::WindowMaximized);
        QCOMPARE(fmMain, w.get());
        QStringList menus;
        for (QAction *a : w->MainMenu1->actions())
            menus << a->text();
        QCOMPARE(menus, (QStringList{"Databases", "View", "Services", "Options", "About"}));
        QStringList d1;
        for (QAction *a : w->D1->actions())
            d1 << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        // Menus are listed by object name with separators as "-", so the separators' places are
        // checked too.
        QCOMPARE(d1, (QStringList{"acAddDatabase", "acDeleteDB", "acEditDB", "-", "acConnect", "acDisconnect"}));
        QVERIFY(w->Services1->actions().isEmpty());
        QCOMPARE(w->Services2->actions(), QList<QAction *>{w->acNewLogminer});
        QStringList tools;
        for (QAction *a : w->tbName->actions())
            tools << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        QCOMPARE(tools, (QStringList{"acAddDatabase", "acDeleteDB", "acEditDB", "acConnect", "acDisconnect", "-"}));
        QStringList popup;
        for (QAction *a : w->PopupMenu->actions())
            popup << a->objectName() + QLatin1Char('=') + a->text();
        // Popup entries are checked as name=text pairs; Adddatabaseconnection1 reads "Connect".
        QCOMPARE(popup, (QStringList{"Adddatabaseconnection1=Connect", "Disconnect2=Disconnect",
                                     "Editdatabaseconnection2=Edit database connection",
                                     "Deletedatabaseconnection2=Delete database connection",
                                     "Newlogexplorer2=New log explorer"}));
        // Tree on the left of the client area, window bar in the bottom band.
        QVERIFY(w->tvExplorer->editTriggers() == QAbstractItemView::NoEditTriggers);
        QCOMPARE(w->Splitter2->widget(0), w->paTree);
        QCOMPARE(w->Splitter2->widget(1), static_cast<QWidget *>(w->ClientArea));
        QVERIFY(w->CoolBar2->isAncestorOf(w->pcFormPanel));
        // The band starts no higher than the splitter's bottom, so it sits below the tree and the
        // client area.
        QVERIFY(w->CoolBar2->geometry().top() >= w->Splitter2->geometry().bottom());
    }

    void actionTable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<int>("image");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("add") << "acAddDatabase" << "Add database connection" << "Add database to tree" << 2 << "Databases" << true;
        QTest::newRow("delete") << "acDeleteDB" << "Delete database connection" << "" << 1 << "Databases" << false;
        QTest::newRow("edit") << "acEditDB" << "Edit database connection" << "" << 4 << "Databases" << false;
        QTest::newRow("connect") << "acConnect" << "Connect" << "" << 6 << "Databases" << false;
        QTest::newRow("disconnect") << "acDisconnect" << "Disconnect" << "" << 5 << "Databases" << false;
        QTest::newRow("explorer") << "acNewLogminer" << "New log explorer" << "Log explorer" << 8 << "Logminer" << false;
    }
    void actionTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        QFETCH(int, image);
        QFETCH(QString, category);
        QFETCH(bool, enabled);
        openMain();
        auto *action = w->ActionList1->findChild<QAction *>(name);
        QVERIFY(action);
        QCOMPARE(action->text(), caption);
        QCOMPARE(action->statusTip(), hint);
        // The tool tip is compared only when a hint is given; with none, QAction derives its tool
        // tip from its text.
        if (!hint.isEmpty())
            QCOMPARE(action->toolTip(), hint);
        // ImageIndex and Category are read as dynamic properties of each action.
        QCOMPARE(action->property("ImageIndex").toInt(), image);
        QCOMPARE(action->property("Category").toString(), category);
        QCOMPARE(action->isEnabled(), enabled);
        QVERIFY(!action->icon().isNull());
    }

    void imageListHasElevenPictures()
    {
        for (int i = 0; i < ImageListCount; ++i) {
            const QIcon icon = ImageListIcon(i);
            QVERIFY2(!icon.isNull(), qPrintable(QString::number(i)));
            // At one device pixel per pixel, whatever the screen's scale.
            const QImage small = icon.pixmap(QSize(16, 16), 1.0).toImage();
            const QImage large = icon.pixmap(QSize(64, 64), 1.0).toImage();
            QCOMPARE(small.size(), QSize(16, 16));
            QCOMPARE(large.size(), QSize(64, 64)); // drawn from the SVG, not scaled up
            // One of three pixels near the middle of the 16 by 16 image must be non-zero, so each
            // picture draws something in its centre.
            QVERIFY(small.pixel(8, 8) != 0 || small.pixel(5, 8) != 0 || small.pixel(8, 5) != 0);
        }
        // Indexes outside 0 to ImageListCount - 1 give a null icon.
        QVERIFY(ImageListIcon(ImageListCount).isNull());
        QVERIFY(ImageListIcon(-1).isNull());
        // Different indexes give different icons, not one shared picture.
        QVERIFY(ImageListIcon(0).cacheKey() != ImageListIcon(3).cacheKey());
    }

    void emptyCatalogueStart()
    {
        openMain();
        QCOMPARE(w->tvExplorer->topLevelItemCount(), 0);
        QCOMPARE(enabledStates(), (Flags{true, false, false, false, false, false}));
        w->PopupMenuPopup();
        // With nothing selected every popup entry is visible, yet Connect is disabled, as its
        // action is.
        QCOMPARE(popupVisibility(), (Flags{true, true, true, true, true}));
        QVERIFY(!w->Adddatabaseconnection1->isEnabled());
        QVERIFY(prompts->messages.isEmpty());
        QCOMPARE(w->Databases->Count(), 0);
    }

    void startListsStoredDatabasesNotConnected()
    {
        // Names holding '/' and ':' must come back intact as tree texts.
        store(QStringLiteral("B/one"), QStringLiteral("scott"), 0, {});
        store(QStringLiteral("A:two"), QStringLiteral("/"), 1, QStringLiteral("Embedded"));
        openMain();
        QCOMPARE(w->tvExplorer->topLevelItemCount(), 2);
        for (int i = 0; i < 2; ++i) {
            QTreeWidgetItem *item = w->tvExplorer->topLevelItem(i);
            // Tree order follows Databases order; every node starts as not connected, with no
            // children.
            QCOMPARE(item->text(0), w->Databases->Item(i)->DatabaseName());
            QCOMPARE(TfmMain::NodeImageIndex(item), 3);
            QCOMPARE(item->childCount(), 0);
            QVERIFY(!w->Databases->Item(i)->Session->Connected());
        }
        // Nothing is selected at start, so only add is enabled.
        QVERIFY(w->tvExplorer->selectedItems().isEmpty());
        QCOMPARE(enabledStates(), (Flags{true, false, false, false, false, false}));
    }

    void storedProblemsAreToldOnceAtStart()
    {
        // Group X has no Database key while group OK is complete: one node appears and one message
        // names "X".
        QVERIFY(SettingsFile(*env).write(
            QStringLiteral("[Databases]\nX\\Username=nobody\nOK\\Database=OK\nOK\\Username=u\n")));
        openMain();
        QCOMPARE(w->tvExplorer->topLevelItemCount(), 1);
        QCOMPARE(prompts->messages.size(), 1);
        QVERIFY(prompts->messages.at(0).contains(QStringLiteral("\"X\"")));
        // Closing the window repeats no message about the stored problem.
        w->close();
        QCOMPARE(prompts->messages.size(), 1);
    }

    void enablingByPicture_data()
    {
        QTest::addColumn<int>("picture");
        QTest::addColumn<Flags>("enabled"); // add, delete, edit, connect, disconnect, explorer
        QTest::newRow("connected database") << 0 << Flags{true, true, true, false, true, false};
        QTest::newRow("database not connected") << 3 << Flags{true, true, true, true, false, false};
        QTest::newRow("explore logs") << 7 << Flags{true, false, false, false, false, true};
        QTest::newRow("other picture") << 9 << Flags{true, false, false, false, false, false};
    }
    void enablingByPicture()
    {
        QFETCH(int, picture);
        QFETCH(Flags, enabled);
        openMain();
        // The node is placed under a root so it has a parent, as real child nodes do.
        QTreeWidgetItem *root = w->AddTreeNode(w->tvExplorer, nullptr, QStringLiteral("R"), 3);
        QTreeWidgetItem *item = w->AddTreeNode(w->tvExplorer, root, QStringLiteral("N"), picture);
        QCOMPARE(item->parent(), root);
        select(item);
        QCOMPARE(enabledStates(), enabled);
        // With no node selected every action keeps its state.
        w->tvExplorer->clearSelection();
        // Called by hand to prove that an update with nothing selected keeps the states.
        w->ActionList1Update();
        QCOMPARE(enabledStates(), enabled);
        QVERIFY(!w->SelectedNode());
    }

    void contextMenuByPicture_data()
    {
        QTest::addColumn<int>("picture");
        QTest::addColumn<Flags>("visible"); // connect, disconnect, edit, delete, explorer
        QTest::newRow("connected database") << 0 << Flags{false, true, false, false, false};
        QTest::newRow("database not connected") << 3 << Flags{true, false, true, true, false};
        QTest::newRow("explore logs") << 7 << Flags{false, false, false, false, true};
        QTest::newRow("other picture") << 10 << Flags{false, false, false, false, false};
    }
    void contextMenuByPicture()
    {
        QFETCH(int, picture);
        QFETCH(Flags, visible);
        openMain();
        select(w->AddTreeNode(w->tvExplorer, nullptr, QStringLiteral("N"), picture));
        w->PopupMenuPopup();
        QCOMPARE(popupVisibility(), visible);
        w->tvExplorer->clearSelection();
        // After clearing the selection the entries keep the visibility set for the last node.
        w->PopupMenuPopup();
        QCOMPARE(popupVisibility(), visible);
        // The entries follow their actions' enabled state.
        QCOMPARE(w->Disconnect2->isEnabled(), w->acDisconnect->isEnabled());
        QCOMPARE(w->Adddatabaseconnection1->isEnabled(), w->acConnect->isEnabled());
        QCOMPARE(w->Newlogexplorer2->isEnabled(), w->acNewLogminer->isEnabled());
    }

    // The context menu acts on the node under the pointer: a right click
    // selects it first, so "Delete" from a right click on B never removes
    // the selected A. Off every node there is no menu.
    void rightClickActsOnTheNodeUnderThePointer()
    {
        store(QStringLiteral("A"), QStringLiteral("u"), 0, {});
        store(QStringLiteral("B"), QStringLiteral("u"), 0, {});
        openMain();
        QTreeWidgetItem *chosen = node(QStringLiteral("A"));
        QTreeWidgetItem *other = node(QStringLiteral("B"));
        // A is given the connected picture so the popup's entries would differ if A, not B, were
        // the node used.
        w->SetNodeImageIndex(chosen, iiDatabaseConnected);
        select(chosen);
        const QPoint at = w->tvExplorer->visualItemRect(other).center();
        // The press selects B; the menu request is then emitted by hand at the same point.
        QTest::mousePress(w->tvExplorer->viewport(), Qt::RightButton, {}, at);
        QTest::mouseRelease(w->tvExplorer->viewport(), Qt::RightButton, {}, at);
        emit w->tvExplorer->customContextMenuRequested(at);
        QCOMPARE(w->SelectedNode(), other);
        QTRY_VERIFY(w->PopupMenu->isVisible());
        // Visibility matches B, a node that is not connected, not the connected A.
        QCOMPARE(popupVisibility(), (Flags{true, false, true, true, false}));
        w->PopupMenu->hide();
        prompts->confirmAnswers = {true};
        // The entry deletes B after one confirmation, leaving A's node and entry.
        w->Deletedatabaseconnection2->trigger();
        QCOMPARE(prompts->confirms, QStringList{ResStrs::sConfirmDelete});
        QVERIFY(!node(QStringLiteral("B")));
        QCOMPARE(node(QStringLiteral("A")), chosen);
        QVERIFY(w->Databases->FindItem(QStringLiteral("A")));
        QVERIFY(!w->Databases->FindItem(QStringLiteral("B")));

        // Three pixels above the viewport's bottom, below both nodes, where itemAt finds nothing.
        const QPoint below(5, w->tvExplorer->viewport()->height() - 3);
        QVERIFY(!w->tvExplorer->itemAt(below));
        emit w->tvExplorer->customContextMenuRequested(below);
        QVERIFY(!w->PopupMenu->isVisible());
    }

    // A server's warning (here a value cut short in a fetch) is shown in
    // the main window, naming the database, not only kept in the session.
    void serverWarningsAreShown()
    {
        QString out, err;
        // Creates instance W1 through the embedded server's command line so the connect below
        // succeeds.
        QCOMPARE(env->runEmbedded({QStringLiteral("create"), QStringLiteral("W1")}, &out, &err), 0);
        store(QStringLiteral("W1"), QStringLiteral("/"), 1, QStringLiteral("Embedded"));
        openMain();
        QVERIFY(!w->laWarning->isVisible());
        select(node(QStringLiteral("W1")));
        w->acConnect->trigger();
        QVERIFY(prompts->errors.isEmpty());
        TDBItem *item = w->Databases->FindItem(QStringLiteral("W1"));
        // The access layer reports what OCI returns with OCI_SUCCESS_WITH_INFO
        // (the embedded server reads values whole, so it raises none itself).
        item->Session->ReportWarning(QStringLiteral("ORA-24345: A Truncation or null fetch error occurred\n"
                                                    "ORA-01406: fetched column value was truncated"));
        // The label appears at once with the database name and the first line only; the full text
        // is in the tool tip.
        QVERIFY(w->laWarning->isVisible());
        QVERIFY2(w->laWarning->text().contains(QStringLiteral("W1: ORA-24345")), qPrintable(w->laWarning->text()));
        QVERIFY(!w->laWarning->text().contains(QLatin1Char('\n')));
        QVERIFY(w->laWarning->toolTip().contains(QStringLiteral("ORA-01406")));
        QVERIFY(prompts->messages.isEmpty()); // not modal: the work goes on
    }

    // A password the locked secret store did not give is asked for at
    // connect; cancelling the question connects nothing.
    void pendingPasswordIsAskedAtConnect()
    {
        QString out, err;
        QCOMPARE(env->runEmbedded({QStringLiteral("create"), QStringLiteral("P1")}, &out, &err), 0);
        store(QStringLiteral("P1"), QStringLiteral("/"), 1, QStringLiteral("Embedded"));
        openMain();
        TDBItem *item = w->Databases->FindItem(QStringLiteral("P1"));
        // Marked as if the secret store had not given the password.
        item->PasswordPending = true;
        select(node(QStringLiteral("P1")));
        // With no answer scripted, the prompt counts as cancelled and nothing connects.
        w->acConnect->trigger();
        QCOMPARE(prompts->passwordPrompts.size(), 1);
        QVERIFY(prompts->passwordPrompts.at(0).contains(QStringLiteral("P1")));
        QVERIFY(!item->Session->Connected());
        // The second connect gets an answer, which becomes the session's password.
        prompts->passwordAnswers = {QStringLiteral("anything")};
        w->acConnect->trigger();
        QCOMPARE(prompts->passwordPrompts.size(), 2);
        QCOMPARE(item->Session->Password, QStringLiteral("anything"));
        QVERIFY(item->Session->Connected());
        // Known for the rest of the run: not asked again.
        select(node(QStringLiteral("P1")));
        prompts->confirmAnswers = {true};
        // Disconnect is confirmed with yes; reconnecting then asks no third time.
        w->acDisconnect->trigger();
        w->acConnect->trigger();
        QCOMPARE(prompts->passwordPrompts.size(), 2);
    }

    // The secret store is not asked at start; when it fails at the first
    // connect, the status bar says so once and the run goes on without it.
    void secretStoreIsAskedAtConnectAndToldOnce()
    {
        // Counts every call and answers Unavailable to all of them.
        struct SilentStore : SecretStore {
            int calls = 0;
            Result Read(const QString &, QString *) override { ++calls; return Result::Unavailable; }
            Result Write(const QString &, const QString &) override { ++calls; return Result::Unavailable; }
            Result Remove(const QString &) override { ++calls; return Result::Unavailable; }
            QString LastError() const override { return QStringLiteral("no answer within 2 seconds"); }
        } silent;
        SetSecretStore(&silent);
        store(QStringLiteral("S1"), QStringLiteral("scott"), 0, QStringLiteral("Embedded"));
        store(QStringLiteral("S2"), QStringLiteral("scott"), 0, QStringLiteral("Embedded"));
        openMain();
        // Opening the window asks the store nothing.
        QCOMPARE(silent.calls, 0);
        QVERIFY(!w->laSecretStore->isVisible());
        for (const QString &name : {QStringLiteral("S1"), QStringLiteral("S2")}) {
            select(node(name));
            w->acConnect->trigger();
        }
        // Two connects, one call: after the first Unavailable the store is not asked again.
        QCOMPARE(silent.calls, 1);
        QVERIFY(w->laSecretStore->isVisible());
        QVERIFY2(w->laSecretStore->text().contains(QStringLiteral("no answer within 2 seconds")),
                 qPrintable(w->laSecretStore->text()));
        w->close();
        // Closing the window, which saves the catalogue, does not ask it either.
        QCOMPARE(silent.calls, 1);
        QVERIFY(prompts->messages.isEmpty());
        // Restored before silent goes out of scope, so cleanup unsets the store init set.
        SetSecretStore(secrets.get());
    }

    void failedConnectShowsTheErrorAndStaysGrey()
    {
        // A home that does not exist makes the connect fail.
        store(QStringLiteral("NOWHERE"), QStringLiteral("scott"), 0, env->root() + QStringLiteral("/no-such-home"));
        openMain();
        QTreeWidgetItem *item = node(QStringLiteral("NOWHERE"));
        select(item);
        w->acConnect->trigger();
        QCOMPARE(prompts->errors.size(), 1);
        const QString error = prompts->errors.at(0);
        QVERIFY2(error.contains(QStringLiteral("no-such-home")), qPrintable(error));
        // The message ends in a period or in a character below '.', such as a space or newline.
        QVERIFY(error.back() == QLatin1Char('.') || error.back().unicode() < u'.');
        QCOMPARE(TfmMain::NodeImageIndex(item), 3);
        QCOMPARE(item->childCount(), 0);
        QVERIFY(!w->Databases->FindItem(QStringLiteral("nowhere"))->Session->Connected());
        // A failed connect leaves the node as a database not connected: connect stays enabled and
        // disconnect off.
        QCOMPARE(enabledStates(), (Flags{true, true, true, true, false, false}));
        // The same through a double click.
        doubleClick(item);
        // The double click tries again and reports a second error.
        QCOMPARE(prompts->errors.size(), 2);
        QCOMPARE(TfmMain::NodeImageIndex(item), 3);
    }

    void connectDisconnectAndExplore()
    {
        // Skipped when the command line that creates instances was not built.
        if (!QFile::exists(TestEnv::binPath(QStringLiteral("tarnwick-embedded"))))
            QSKIP("the embedded server's command line is not built");
        QString out, err;
        QCOMPARE(env->runEmbedded({QStringLiteral("create"), QStringLiteral("T1")}, &out, &err), 0);
        QCOMPARE(env->runEmbedded({QStringLiteral("create"), QStringLiteral("T2")}, &out, &err), 0);
        store(QStringLiteral("T1"), QStringLiteral("/"), 1, QStringLiteral("Embedded"));
        store(QStringLiteral("T2"), QStringLiteral("/"), 1, QStringLiteral("Embedded"));
        openMain();
        QTreeWidgetItem *item = node(QStringLiteral("T1"));
        // A double click on a database that is not connected connects it, adds an "Explore logs"
        // child and expands the node.
        doubleClick(item);
        QVERIFY2(prompts->errors.isEmpty(), qPrintable(prompts->errors.join('\n')));
        QCOMPARE(TfmMain::NodeImageIndex(item), 0);
        QCOMPARE(item->childCount(), 1);
        QCOMPARE(item->child(0)->text(0), QStringLiteral("Explore logs"));
        QCOMPARE(TfmMain::NodeImageIndex(item->child(0)), 7);
        QVERIFY(item->isExpanded());
        QVERIFY(w->Databases->FindItem(QStringLiteral("t1"))->Session->Connected());
        QCOMPARE(enabledStates(), (Flags{true, true, true, false, true, false}));

        // A connected database opens nothing on double click; the tree's
        // own collapse and expand still happen.
        doubleClick(item);
        QVERIFY(w->ClientArea->subWindowList().isEmpty());
        QCOMPARE(TfmMain::NodeImageIndex(item), 0);
        QVERIFY(!item->isExpanded());
        doubleClick(item);
        QVERIFY(item->isExpanded());

        // "Explore logs" opens the log explorer of this database, once.
        doubleClick(item->child(0));
        QCOMPARE(w->ClientArea->subWindowList().size(), 1);
        select(item->child(0));
        w->acNewLogminer->trigger();
        // The explorer action on the same node opens no second window.
        QCOMPARE(w->ClientArea->subWindowList().size(), 1);
        QCOMPARE(ChildForms().size(), 1);
        QCOMPARE(ChildForms().at(0)->DatabaseName, QStringLiteral("T1"));

        // T2's explorer is its own window.
        QTreeWidgetItem *other = node(QStringLiteral("T2"));
        select(other);
        w->acConnect->trigger();
        QCOMPARE(TfmMain::NodeImageIndex(other), 0);
        // T2's explore node opens a second child window.
        doubleClick(other->child(0));
        QCOMPARE(ChildForms().size(), 2);

        // Disconnect asks first; No changes nothing.
        select(item);
        // A scripted no leaves T1 connected and both windows open.
        prompts->confirmAnswers = {false};
        w->acDisconnect->trigger();
        QCOMPARE(prompts->confirms, QStringList{"Are you sure to disconnect database?"});
        QCOMPARE(TfmMain::NodeImageIndex(item), 0);
        QCOMPARE(ChildForms().size(), 2);
        prompts->confirmAnswers = {true};
        w->acDisconnect->trigger();
        QCOMPARE(TfmMain::NodeImageIndex(item), 3);
        QCOMPARE(item->childCount(), 0);
        QVERIFY(!w->Databases->FindItem(QStringLiteral("T1"))->Session->Connected());
        // Only T1's window closes: T2's keeps working on its own session.
        QTRY_COMPARE(ChildForms().size(), 1);
        QCOMPARE(ChildForms().at(0)->DatabaseName, QStringLiteral("T2"));
        QVERIFY(w->Databases->FindItem(QStringLiteral("T2"))->Session->Connected());
        QCOMPARE(enabledStates(), (Flags{true, true, true, true, false, false}));

        // Deleting a connected database closes its session; its window stays
        // open and finds no catalogue entry from then on.
        select(other);
        prompts->confirmAnswers = {true};
        // T2 is still connected here; its node goes, and its window loses its entry with no error
        // shown.
        w->acDeleteDB->trigger();
        QVERIFY(!node(QStringLiteral("T2")));
        QCOMPARE(ChildForms().size(), 1);
        QCOMPARE(ChildForms().at(0)->GetDBItem(), nullptr);
        QVERIFY2(prompts->errors.isEmpty(), qPrintable(prompts->errors.join('\n')));
    }

    void deleteAsksAndRemovesUntilSaved()
    {
        store(QStringLiteral("KEEP"), QStringLiteral("u"), 0, {});
        store(QStringLiteral("GONE"), QStringLiteral("u"), 1, {});
        openMain();
        select(node(QStringLiteral("GONE")));
        prompts->confirmAnswers = {false};
        // Answering no keeps both node and entry.
        w->acDeleteDB->trigger();
        QVERIFY(node(QStringLiteral("GONE")));
        QVERIFY(w->Databases->FindItem(QStringLiteral("GONE")));
        prompts->confirmAnswers = {true};
        w->acDeleteDB->trigger();
        QCOMPARE(prompts->confirms, (QStringList{"Are you sure to delete database from tree?",
                                                 "Are you sure to delete database from tree?"}));
        QVERIFY(!node(QStringLiteral("GONE")));
        QCOMPARE(w->Databases->FindItem(QStringLiteral("GONE")), nullptr);
        QCOMPARE(w->Databases->Count(), 1);
        // The settings change only when the window closes.
        QCOMPARE(storedNames().size(), 2);
        w->close();
        QCOMPARE(storedNames(), QStringList{"KEEP"});
        // Closing releases Databases.
        QVERIFY(!w->Databases);
    }

    void nodeWithoutCatalogueEntry()
    {
        openMain();
        // A node with no matching catalogue entry.
        QTreeWidgetItem *orphan = w->AddTreeNode(w->tvExplorer, nullptr, QStringLiteral("ORPHAN"), 3);
        select(orphan);
        w->acConnect->trigger();
        w->acEditDB->trigger();
        prompts->confirmAnswers = {true};
        w->acDeleteDB->trigger();
        QVERIFY(node(QStringLiteral("ORPHAN")));
        QCOMPARE(TfmMain::NodeImageIndex(orphan), 3);
        QVERIFY(prompts->errors.isEmpty());
        // Connect, edit and delete do nothing here: no error, no removal, and no modal dialog left
        // open.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void addDatabase_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("added");
        QTest::newRow("added") << "NEWDB" << true << true;
        QTest::newRow("cancelled") << "NEWDB" << false << false;
        QTest::newRow("refused: blank name") << "  " << true << false;
        // "old" clashes with the stored "OLD", since names compare without letter case.
        QTest::newRow("refused: name there in other case") << "old" << true << false;
    }
    void addDatabase()
    {
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QFETCH(bool, added);
        store(QStringLiteral("OLD"), QStringLiteral("u"), 0, {});
        openMain();
        bool keptOpen = false;
        // The callback fills the dialog and presses OK or Cancel. A dialog still visible after
        // that is cancelled, so the trigger below returns.
        WhenModalOpens<TfmDBProps>([&](TfmDBProps *d) {
            d->edUserName->setText(QStringLiteral("scott"));
            d->edPassword->setText(QStringLiteral("tiger"));
            d->cbSid->setEditText(name);
            (ok ? d->buOK : d->buCancel)->click();
            // A refused name leaves the dialog open with what was typed.
            keptOpen = d->isVisible() && d->cbSid->currentText() == name
                && d->edUserName->text() == QStringLiteral("scott");
            if (d->isVisible())
                d->buCancel->click();
        });
        w->acAddDatabase->trigger();
        // Only a refused OK keeps the dialog open, and each refusal brings one message.
        QCOMPARE(keptOpen, ok && !added);
        QCOMPARE(prompts->messages.size(), ok && !added ? 1 : 0);
        QCOMPARE(w->tvExplorer->topLevelItemCount(), added ? 2 : 1);
        QCOMPARE(w->Databases->Count(), added ? 2 : 1);
        if (added) {
            QTreeWidgetItem *item = w->tvExplorer->topLevelItem(1);
            QCOMPARE(item->text(0), name);
            QCOMPARE(TfmMain::NodeImageIndex(item), 3);
            // Closing saves the catalogue and the password, which the store then holds under the
            // database name.
            w->close();
            QCOMPARE(secrets->Secrets().value(name), QStringLiteral("tiger"));
            QVERIFY(storedNames().contains(name));
        }
    }

    void ctrlQClosesTheProgram()
    {
        openMain();
        w->Databases->AddItem(QStringLiteral("u"), {}, QStringLiteral("QUIT"), 0, {});
        QApplication::setActiveWindow(w.get());
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QTest::keyClick(w.get(), Qt::Key_Q, Qt::ControlModifier);
        // Closed through its close handler: the catalogue is saved.
        QTRY_VERIFY(!w->isVisible());
        QCOMPARE(storedNames(), QStringList{"QUIT"});
    }

    void closingWithoutTheCloseHandlerSavesNothing()
    {
        openMain();
        w->Databases->AddItem(QStringLiteral("u"), {}, QStringLiteral("X"), 0, {});
        // Destroying the window without closing it bypasses the close handler, so nothing is
        // written.
        w.reset();
        QVERIFY(storedNames().isEmpty());
    }
};

QTEST_MAIN(TestMain)
#include "tst_main.moc"
