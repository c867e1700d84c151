/*
 * TfmMain is the main window, and the global fmMain points at it so child windows can reach its
 * client area and tab bar. The constructor builds actions, menus, controls and signal connections
 * in that order, then FormCreate loads the database catalogue and adds one tree node per entry.
 * Each tree node stores a picture index under kImageRole that encodes its kind and state, and
 * every handler decides what to do from it. Toolbar, menu and context-menu commands run through
 * RunAction, which guards the handler and then re-enables actions for the selected node. Closing
 * the window saves the catalogue and releases it.
 */
#include "app/MainU.h"
#include "app/WaitF.h"

#include "app/AboutF.h"
#include "app/BaseFormU.h"
#include "catalogue/DbPropsU.h"
#include "catalogue/ResStrs.h"
#include "logminer/LogminerU.h"
#include "options/OptionsU.h"
#include "oracle/OraFormat.h"
#include "oracle/OraSession.h"
#include "platform/ErrorGuard.h"
#include "platform/Prompts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

// Set by the constructor and cleared by the destructor only while it still points at that window.
TfmMain *fmMain = nullptr;

namespace {

// The picture index of a node, which is its kind and its state.
constexpr int kImageRole = Qt::UserRole + 1;

// Keeps the wait cursor up while a blocking step runs.
class BusyCursor
{
public:
    // The destructor restores the cursor even when the blocking step throws, so the wait cursor
    // never stays behind.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

} // namespace

TfmMain::TfmMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("fmMain"));
    // Set before anything else is built, so code run during construction, FormCreate included,
    // already finds this window through fmMain.
    fmMain = this;
    CreateActions();
    CreateMenus();
    CreateControls();
    ConnectHandlers();
    setWindowState(windowState() | Qt::WindowMaximized);
    // A failure while loading the catalogue is reported, and the window is still constructed.
    Guarded([this] { FormCreate(); });
}

TfmMain::~TfmMain()
{
    // Without a close the catalogue is freed unsaved, as when the program
    // ends without its close handler.
    Databases.reset();
    if (fmMain == this)
        fmMain = nullptr;
}

void TfmMain::CreateActions()
{
    ActionList1 = new QObject(this);
    ActionList1->setObjectName(QStringLiteral("ActionList1"));
    // Actions are parented to ActionList1, a plain QObject. A hint becomes both tooltip and status
    // tip, and Category and ImageIndex are stored as dynamic properties. Only acAddDatabase starts
    // enabled; the others wait for ActionList1Update once a node is selected.
    auto make = [this](const char *name, const QString &caption, const QString &hint, int image,
                       const QString &category, bool enabled) {
        auto *action = new QAction(ImageListIcon(image), caption, ActionList1);
        action->setObjectName(QLatin1String(name));
        if (!hint.isEmpty()) {
            action->setToolTip(hint);
            action->setStatusTip(hint);
        }
        action->setProperty("Category", category);
        action->setProperty("ImageIndex", image);
        action->setEnabled(enabled);
        return action;
    };
    const QString databases = QStringLiteral("Databases");
    acAddDatabase = make("acAddDatabase", QStringLiteral("Add database connection"),
                         QStringLiteral("Add database to tree"), iiAddDatabase, databases, true);
    acDeleteDB = make("acDeleteDB", QStringLiteral("Delete database connection"), {},
                      iiDeleteDatabase, databases, false);
    acEditDB = make("acEditDB", QStringLiteral("Edit database connection"), {}, iiEditDatabase,
                    databases, false);
    acConnect = make("acConnect", QStringLiteral("Connect"), {}, iiConnect, databases, false);
    acDisconnect = make("acDisconnect", QStringLiteral("Disconnect"), {}, iiDisconnect, databases,
                        false);
    acNewLogminer = make("acNewLogminer", QStringLiteral("New log explorer"),
                         QStringLiteral("Log explorer"), iiNewLogExplorer,
                         QStringLiteral("Logminer"), false);
    // Quit belongs to no menu. Adding it to the window is what makes Ctrl+Q work.
    acQuit = new QAction(QStringLiteral("Quit"), this);
    acQuit->setObjectName(QStringLiteral("acQuit"));
    acQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    addAction(acQuit);
}

void TfmMain::CreateMenus()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    D1 = MainMenu1->addMenu(QStringLiteral("Databases"));
    D1->setObjectName(QStringLiteral("D1"));
    D1->addActions({acAddDatabase, acDeleteDB, acEditDB});
    D1->addSeparator();
    D1->addActions({acConnect, acDisconnect});
    Services1 = MainMenu1->addMenu(QStringLiteral("View"));
    Services1->setObjectName(QStringLiteral("Services1"));
    Services2 = MainMenu1->addMenu(QStringLiteral("Services"));
    Services2->setObjectName(QStringLiteral("Services2"));
    Services2->addAction(acNewLogminer);
    // Options and About are actions placed directly on the menu bar, with no submenu.
    Options1 = MainMenu1->addAction(QStringLiteral("Options"));
    Options1->setObjectName(QStringLiteral("Options1"));
    About1 = MainMenu1->addAction(QStringLiteral("About"));
    About1->setObjectName(QStringLiteral("About1"));

    // The context menu's entries follow their actions' caption, picture and
    // enabled state, but their visibility is the menu's own.
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
    auto entry = [this](const char *name, QAction *action) {
        auto *item = new QAction(action->icon(), action->text(), PopupMenu);
        item->setObjectName(QLatin1String(name));
        item->setEnabled(action->isEnabled());
        // The entry copies caption, picture and enabled state again whenever its action changes.
        // Its trigger forwards to the action, so the same handler runs from both places.
        // Visibility is never copied, so PopupMenuPopup can hide an entry while the toolbar button
        // stays.
        connect(action, &QAction::changed, item, [item, action] {
            item->setText(action->text());
            item->setIcon(action->icon());
            item->setEnabled(action->isEnabled());
        });
        connect(item, &QAction::triggered, action, &QAction::trigger);
        PopupMenu->addAction(item);
        return item;
    };
    Adddatabaseconnection1 = entry("Adddatabaseconnection1", acConnect);
    Disconnect2 = entry("Disconnect2", acDisconnect);
    Editdatabaseconnection2 = entry("Editdatabaseconnection2", acEditDB);
    Deletedatabaseconnection2 = entry("Deletedatabaseconnection2", acDeleteDB);
    Newlogexplorer2 = entry("Newlogexplorer2", acNewLogminer);
}

void TfmMain::CreateControls()
{
    tbName = new QToolBar(QStringLiteral("Databases"), this);
    tbName->setObjectName(QStringLiteral("tbName"));
    tbName->setMovable(false);
    tbName->setFloatable(false);
    tbName->setIconSize(QSize(16, 16));
    tbName->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tbName->addActions({acAddDatabase, acDeleteDB, acEditDB, acConnect, acDisconnect});
    tbName->addSeparator();
    addToolBar(Qt::TopToolBarArea, tbName);

    tvExplorer = new QTreeWidget;
    tvExplorer->setObjectName(QStringLiteral("tvExplorer"));
    tvExplorer->setColumnCount(1);
    tvExplorer->setHeaderHidden(true);
    tvExplorer->setIconSize(QSize(16, 16));
    tvExplorer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvExplorer->setSelectionMode(QAbstractItemView::SingleSelection);
    tvExplorer->setContextMenuPolicy(Qt::CustomContextMenu);
    // The double click handler toggles the node itself, before it acts, so
    // that a node it connects stays expanded.
    tvExplorer->setExpandsOnDoubleClick(false);
    tvExplorer->viewport()->installEventFilter(this);

    paTree = new QWidget;
    paTree->setObjectName(QStringLiteral("paTree"));
    auto *treeLayout = new QVBoxLayout(paTree);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->addWidget(tvExplorer);

    ClientArea = new QMdiArea;
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    ClientArea->setBackground(palette().brush(QPalette::Dark));

    Splitter2 = new QSplitter(Qt::Horizontal);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->addWidget(paTree);
    Splitter2->addWidget(ClientArea);
    // Neither pane can be collapsed. Extra width goes to the client area, starting at 200 for the
    // tree and 800 for the client area.
    Splitter2->setCollapsible(0, false);
    Splitter2->setCollapsible(1, false);
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({200, 800});

    pcFormPanel = new QTabBar;
    pcFormPanel->setObjectName(QStringLiteral("pcFormPanel"));
    pcFormPanel->setDocumentMode(true);
    pcFormPanel->setDrawBase(false);
    pcFormPanel->setExpanding(false);
    pcFormPanel->setIconSize(QSize(16, 16));
    // Tabs of the child windows sit below the client area. OpenChildForm adds them and
    // ConnectWindowBar ties them to their windows.
    pcFormPanel->setShape(QTabBar::RoundedSouth);

    CoolBar2 = new QWidget;
    CoolBar2->setObjectName(QStringLiteral("CoolBar2"));
    auto *bandLayout = new QHBoxLayout(CoolBar2);
    bandLayout->setContentsMargins(2, 0, 2, 2);
    bandLayout->addWidget(pcFormPanel);
    bandLayout->addStretch(1);
    // The band keeps its place while no child window is open.
    CoolBar2->setMinimumHeight(fontMetrics().height() + 12);

    // Warnings of the servers (a password about to expire, a value cut
    // short) stay in sight until the next one; the tip lists this run's.
    laWarning = new QLabel;
    laWarning->setObjectName(QStringLiteral("laWarning"));
    laWarning->setTextInteractionFlags(Qt::TextSelectableByMouse);
    laWarning->setVisible(false);
    statusBar()->setObjectName(QStringLiteral("StatusBar1"));
    statusBar()->addWidget(laWarning, 1);
    laSecretStore = new QLabel;
    laSecretStore->setObjectName(QStringLiteral("laSecretStore"));
    laSecretStore->setVisible(false);
    statusBar()->addWidget(laSecretStore);

    auto *central = new QWidget;
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Splitter2, 1);
    layout->addWidget(CoolBar2);
    setCentralWidget(central);
}

void TfmMain::ConnectHandlers()
{
    connect(acAddDatabase, &QAction::triggered, this, [this] { RunAction(&TfmMain::acAddDatabaseExecute); });
    connect(acDeleteDB, &QAction::triggered, this, [this] { RunAction(&TfmMain::acDeleteDBExecute); });
    connect(acEditDB, &QAction::triggered, this, [this] { RunAction(&TfmMain::acEditDBExecute); });
    connect(acConnect, &QAction::triggered, this, [this] { RunAction(&TfmMain::acConnectExecute); });
    connect(acDisconnect, &QAction::triggered, this, [this] { RunAction(&TfmMain::acDisconnectExecute); });
    connect(acNewLogminer, &QAction::triggered, this, [this] { RunAction(&TfmMain::acNewLogminerExecute); });
    connect(Options1, &QAction::triggered, this, [this] { RunAction(&TfmMain::Options1Click); });
    connect(About1, &QAction::triggered, this, [this] { RunAction(&TfmMain::About1Click); });
    // Quit closes the window, so closeEvent still saves the catalogue.
    connect(acQuit, &QAction::triggered, this, &QWidget::close);
    connect(tvExplorer, &QTreeWidget::itemSelectionChanged, this,
            [this] { Guarded([this] { ActionList1Update(); }); });
    connect(tvExplorer, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        // Only a node with children is toggled. A disconnected database has none until
        // acConnectExecute adds the Explore node and expands it.
        if (item && item->childCount() > 0)
            item->setExpanded(!item->isExpanded());
        RunAction(&TfmMain::tvExplorerDblClick);
    });
    connect(tvExplorer, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // The menu acts on the node under the pointer, so that node becomes
        // the selected one: "Disconnect" from a right click on B must never
        // disconnect the selected A. Off every node there is no menu.
        QTreeWidgetItem *node = tvExplorer->itemAt(pos);
        if (!node)
            return;
        tvExplorer->setCurrentItem(node);
        // Visibility is set before the menu pops up. The menu still appears if that step fails.
        Guarded([this] { PopupMenuPopup(); });
        PopupMenu->popup(tvExplorer->viewport()->mapToGlobal(pos));
    });
}

void TfmMain::RunAction(void (TfmMain::*handler)())
{
    // Two separate guards: the enabled states are refreshed even when the handler throws.
    Guarded([this, handler] { (this->*handler)(); });
    Guarded([this] { ActionList1Update(); });
}

void TfmMain::FormCreate()
{
    SetApplicationTitle(ResStrs::sAppTitle);
    setWindowTitle(ResStrs::sMainCaption);
    Databases = std::make_unique<TDBCollection>();
    // Each node's text is the session's Server. Every later handler passes a database node's text
    // to FindItem, so that text is the database name.
    Databases->LoadFromRegistry();
    for (const TDBItem *item : Databases->Items()) {
        AddTreeNode(tvExplorer, nullptr, item->Session->Server, iiDatabaseDisconnected);
        WatchWarnings(item);
    }
    // Told once the window is up, not in the middle of building it.
    QMetaObject::invokeMethod(this, [this] { ShowNotices(); }, Qt::QueuedConnection);
}

void TfmMain::ShowNotices()
{
    if (!Databases)
        return;
    const QStringList notices = Databases->TakeNotices();
    for (const QString &notice : notices)
        message(notice);
}

void TfmMain::ReadPendingPassword(TDBItem *item)
{
    // A note from reading the password stays visible in the status bar for the rest of the run;
    // later empty notes leave it in place.
    Databases->ReadPendingPassword(item);
    const QString note = Databases->TakeSecretStoreNote();
    if (note.isEmpty())
        return;
    laSecretStore->setText(note);
    laSecretStore->setVisible(true);
}

void TfmMain::FormClose()
{
    if (!Databases)
        return;
    // A failed save is reported, and the catalogue is still released. Notices raised while saving
    // are shown before it goes.
    Guarded([this] { Databases->SaveToRegistry(); });
    ShowNotices();
    Databases.reset();
}

void TfmMain::closeEvent(QCloseEvent *event)
{
    // FormClose runs only on the first close. The close is accepted every time, even when saving
    // failed.
    if (!m_closed) {
        m_closed = true;
        Guarded([this] { FormClose(); });
    }
    event->accept();
}

QTreeWidgetItem *TfmMain::AddTreeNode(QTreeWidget *tree, QTreeWidgetItem *parent,
                                      const QString &text, int imageIndex)
{
    auto *node = new QTreeWidgetItem({text});
    SetNodeImageIndex(node, imageIndex);
    if (parent)
        parent->addChild(node);
    else
        tree->addTopLevelItem(node);
    return node;
}

QTreeWidgetItem *TfmMain::AddExploreNode(QTreeWidgetItem *databaseNode)
{
    return AddTreeNode(tvExplorer, databaseNode, ResStrs::sExploreLogs, iiExploreLogs);
}

int TfmMain::NodeImageIndex(const QTreeWidgetItem *node)
{
    if (!node)
        return -1;
    bool ok = false;
    // A node with no stored index gives -1 rather than 0, so it never matches a real picture index
    // 0.
    const int index = node->data(0, kImageRole).toInt(&ok);
    return ok ? index : -1;
}

void TfmMain::SetNodeImageIndex(QTreeWidgetItem *node, int imageIndex)
{
    node->setData(0, kImageRole, imageIndex);
    node->setIcon(0, ImageListIcon(imageIndex));
}

QTreeWidgetItem *TfmMain::SelectedNode() const
{
    const QList<QTreeWidgetItem *> selected = tvExplorer->selectedItems();
    // The tree allows single selection, so the first selected item is the only one.
    return selected.isEmpty() ? nullptr : selected.constFirst();
}

void TfmMain::acAddDatabaseExecute()
{
    const QString name = NewDatabaseDialog(*Databases);
    // An empty name means the dialog added nothing.
    if (name.isEmpty())
        return;
    AddTreeNode(tvExplorer, nullptr, name, iiDatabaseDisconnected);
    WatchWarnings(Databases->FindItem(name));
}

void TfmMain::acEditDBExecute()
{
    QTreeWidgetItem *node = SelectedNode();
    const int picture = NodeImageIndex(node);
    // Only database nodes, connected or not, can be edited.
    if (picture != iiDatabaseConnected && picture != iiDatabaseDisconnected)
        return;
    if (TDBItem *item = Databases->FindItem(node->text(0))) {
        // The dialog shows the password: it is read first.
        ReadPendingPassword(item);
        EditDatabaseDialog(item);
    }
}

void TfmMain::acConnectExecute()
{
    QTreeWidgetItem *node = SelectedNode();
    if (NodeImageIndex(node) != iiDatabaseDisconnected)
        return;
    TDBItem *item = Databases->FindItem(node->text(0));
    if (!item)
        return;
    ReadPendingPassword(item);
    // The password is asked for only when it is still pending and empty after the read. Cancelling
    // leaves the node disconnected and untouched.
    if (item->PasswordPending && item->Session->Password.isEmpty()) {
        QString password;
        if (!askPassword(QStringLiteral("Password of %1 on %2:")
                             .arg(item->Session->Username, item->Session->Server),
                         &password))
            return;
        item->Session->Password = password;
    }
    // The inner block ends the wait cursor and wait window before an error is shown or the tree is
    // changed. On failure the node goes back to the disconnected picture.
    try {
        {
            BusyCursor busy;
            TWaitWindowGuard wait(item->Session);
            SetWaitText(FormatRes(ResStrs::sWaitConnecting, {item->Session->Server}));
            item->Session->setConnected(true);
        }
        SetNodeImageIndex(node, iiDatabaseConnected);
        AddExploreNode(node);
        // Expanding shows the newly added Explore node.
        tvExplorer->expandRecursively(tvExplorer->indexFromItem(node));
    } catch (const std::exception &error) {
        ShowError(error);
        SetNodeImageIndex(node, iiDatabaseDisconnected);
    }
}

bool TfmMain::RefuseWhileBusy(const QString &databaseName)
{
    // A window still working on the database yields to the event loop
    // between its statements; its session must outlive the step.
    const TDBItem *item = Databases ? Databases->FindItem(databaseName) : nullptr;
    // The database counts as busy when one of its child windows is busy or its catalogue entry is.
    if (!BusyChildForm(databaseName) && !(item && item->Busy()))
        return false;
    message(FormatRes(ResStrs::sDatabaseBusy, {databaseName}));
    return true;
}

void TfmMain::acDisconnectExecute()
{
    QTreeWidgetItem *node = SelectedNode();
    if (NodeImageIndex(node) != iiDatabaseConnected)
        return;
    const QString name = node->text(0);
    // Steps run in this order: busy check, confirmation, closing the windows, and only then
    // disconnecting the session and pruning the tree.
    if (RefuseWhileBusy(name))
        return;
    if (!confirm(ResStrs::sConfirmDisconnect))
        return;
    // Only this database's windows: another database's log explorer keeps
    // working on its own, still open, session. A window that cannot close
    // yet (its mining run is still working) keeps the session open too.
    if (!CloseChildForms(name))
        return;
    TDBItem *item = Databases->FindItem(name);
    if (!item)
        return;
    item->Session->setConnected(false);
    SetNodeImageIndex(node, iiDatabaseDisconnected);
    // Removes the Explore node, and any other children, and frees them.
    qDeleteAll(node->takeChildren());
}

void TfmMain::acDeleteDBExecute()
{
    QTreeWidgetItem *node = SelectedNode();
    const int picture = NodeImageIndex(node);
    if (picture != iiDatabaseConnected && picture != iiDatabaseDisconnected)
        return;
    if (RefuseWhileBusy(node->text(0)))
        return;
    if (!confirm(ResStrs::sConfirmDelete))
        return;
    TDBItem *item = Databases->FindItem(node->text(0));
    if (!item)
        return;
    // The session is disconnected first; then the catalogue entry and the tree node are deleted.
    item->Session->Disconnect();
    delete item;
    delete node;
}

void TfmMain::acNewLogminerExecute()
{
    QTreeWidgetItem *node = SelectedNode();
    // An Explore node's parent is its database node, and that node's text is the database name the
    // window will serve.
    if (NodeImageIndex(node) != iiExploreLogs || !node->parent())
        return;
    // When that database already has a log explorer open, OpenChildForm brings it forward instead
    // of opening a second one.
    OpenChildForm<TfmLogminer>(iiExploreLogs, ResStrs::sExploreLogs, node->parent()->text(0));
}

void TfmMain::tvExplorerDblClick()
{
    // A double click connects a disconnected database and opens a log explorer from an Explore
    // node. Any other node was only expanded or collapsed by the signal handler.
    switch (NodeImageIndex(SelectedNode())) {
    case iiDatabaseDisconnected:
        acConnectExecute();
        break;
    case iiExploreLogs:
        acNewLogminerExecute();
        break;
    default:
        break;
    }
}

void TfmMain::ActionList1Update()
{
    const QTreeWidgetItem *node = SelectedNode();
    // With nothing selected the enabled states stay as they were.
    if (!node)
        return;
    const int picture = NodeImageIndex(node);
    const bool database = picture == iiDatabaseConnected || picture == iiDatabaseDisconnected;
    acDeleteDB->setEnabled(database);
    acEditDB->setEnabled(database);
    acConnect->setEnabled(picture == iiDatabaseDisconnected);
    acDisconnect->setEnabled(picture == iiDatabaseConnected);
    acNewLogminer->setEnabled(picture == iiExploreLogs);
}

void TfmMain::PopupMenuPopup()
{
    const QTreeWidgetItem *node = SelectedNode();
    if (!node)
        return;
    const int picture = NodeImageIndex(node);
    // A disconnected database shows connect, edit and delete. A connected one shows only
    // disconnect, an Explore node only new log explorer, and any other node no entry.
    Adddatabaseconnection1->setVisible(picture == iiDatabaseDisconnected);
    Disconnect2->setVisible(picture == iiDatabaseConnected);
    Editdatabaseconnection2->setVisible(picture == iiDatabaseDisconnected);
    Deletedatabaseconnection2->setVisible(picture == iiDatabaseDisconnected);
    Newlogexplorer2->setVisible(picture == iiExploreLogs);
}

void TfmMain::Options1Click() { ShowOptionsDialog(); }

void TfmMain::About1Click() { ShowAboutDialog(); }

void TfmMain::WatchWarnings(const TDBItem *item)
{
    if (!item || !item->Session)
        return;
    OraSession *session = item->Session;
    connect(session, &OraSession::Warning, this, [this, session](const QString &text) {
        // Handled inside the slot, so a failure to show the warning is reported without leaving
        // the signal by an exception.
        Guarded([&] { ShowWarning(session->Server, text); });
    });
}

void TfmMain::ShowWarning(const QString &databaseName, const QString &text)
{
    const QString line = WarningLine(databaseName, text);
    m_warnings.append(line);
    // Only the last 50 lines are kept. The label shows the newest one and its tooltip lists every
    // kept line.
    while (m_warnings.size() > 50)
        m_warnings.removeFirst();
    laWarning->setText(line);
    laWarning->setToolTip(m_warnings.join(QLatin1Char('\n')));
    laWarning->setVisible(true);
}

QString WarningLine(const QString &databaseName, const QString &text)
{
    QString oneLine = text.trimmed();
    // Text " line one\nline two " from DEMO becomes "line one; line two". The result is the
    // formatted current time, then "DEMO: line one; line two".
    oneLine.replace(QLatin1Char('\n'), QStringLiteral("; "));
    return QStringLiteral("%1 %2: %3")
        .arg(FormatDateTime(QDateTime::currentDateTime()), databaseName, oneLine);
}
