#pragma once

#include "catalogue/Meta.h"
#include "platform/ImageList.h"

#include <QIcon>
#include <QMainWindow>

#include <memory>

class QAction;
class QLabel;
class QCloseEvent;
class QMdiArea;
class QMenu;
class QMenuBar;
class QSplitter;
class QTabBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

// The main window: the database tree on the left, the child windows in the
// client area, the window bar at the bottom. It owns the catalogue for the
// whole run: created and loaded when the window is created, saved and freed
// when it closes. Controls are public members carrying their member name as
// objectName.
class TfmMain : public QMainWindow
{
    Q_OBJECT

public:
    // Builds the window and runs FormCreate.
    explicit TfmMain(QWidget *parent = nullptr);
    ~TfmMain() override;

    std::unique_ptr<TDBCollection> Databases;

    QMenuBar *MainMenu1 = nullptr;
    QMenu *D1 = nullptr;        // "Databases"
    QMenu *Services1 = nullptr; // "View"
    QMenu *Services2 = nullptr; // "Services"
    QAction *Options1 = nullptr;
    QAction *About1 = nullptr;

    QToolBar *tbName = nullptr;
    QSplitter *Splitter2 = nullptr;
    QWidget *paTree = nullptr;
    QTreeWidget *tvExplorer = nullptr;
    QMdiArea *ClientArea = nullptr;
    QWidget *CoolBar2 = nullptr;
    QTabBar *pcFormPanel = nullptr;
    // The status bar's line of the latest server warning.
    QLabel *laWarning = nullptr;
    // Says once that the secret store is not answering.
    QLabel *laSecretStore = nullptr;

    QObject *ActionList1 = nullptr;
    QAction *acAddDatabase = nullptr;
    QAction *acDeleteDB = nullptr;
    QAction *acEditDB = nullptr;
    QAction *acConnect = nullptr;
    QAction *acDisconnect = nullptr;
    QAction *acNewLogminer = nullptr;
    // Ctrl+Q closes the program, as the desktop has it; no menu shows it.
    QAction *acQuit = nullptr;

    // The tree's context menu; its entries mirror their actions but have
    // their own visibility.
    QMenu *PopupMenu = nullptr;
    QAction *Adddatabaseconnection1 = nullptr; // acConnect
    QAction *Disconnect2 = nullptr;            // acDisconnect
    QAction *Editdatabaseconnection2 = nullptr;
    QAction *Deletedatabaseconnection2 = nullptr;
    QAction *Newlogexplorer2 = nullptr;

    // Handlers. The action handlers act on the selected node; the window runs
    // each through the error guard and runs ActionList1Update after it.
    void FormCreate();
    void FormClose();
    void acAddDatabaseExecute();
    void acDeleteDBExecute();
    void acEditDBExecute();
    void acConnectExecute();
    void acDisconnectExecute();
    void acNewLogminerExecute();
    void ActionList1Update();
    void PopupMenuPopup();
    void tvExplorerDblClick();
    void Options1Click();
    void About1Click();

    // Appends a node (a root node when parent is nullptr) with the picture.
    QTreeWidgetItem *AddTreeNode(QTreeWidget *tree, QTreeWidgetItem *parent, const QString &text,
                                 int imageIndex);
    // The "Explore logs" node under a database node.
    QTreeWidgetItem *AddExploreNode(QTreeWidgetItem *databaseNode);

    // A node's picture, which is its kind and state at once (-1: no node).
    static int NodeImageIndex(const QTreeWidgetItem *node);
    static void SetNodeImageIndex(QTreeWidgetItem *node, int imageIndex);
    // The tree's selected node, or nullptr.
    QTreeWidgetItem *SelectedNode() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    // Tells the user and returns true when a window is still working on the
    // database.
    bool RefuseWhileBusy(const QString &databaseName);
    void CreateActions();
    void CreateMenus();
    void CreateControls();
    void ConnectHandlers();
    // Runs a handler through the error guard, then the enabling step.
    void RunAction(void (TfmMain::*handler)());
    void ShowNotices();
    // Reads the entry's password from the secret store when first needed,
    // and shows the store's note in the status bar.
    void ReadPendingPassword(TDBItem *item);
    // Shows the warnings of the entry's session in the status bar.
    void WatchWarnings(const TDBItem *item);
    void ShowWarning(const QString &databaseName, const QString &text);

    bool m_closed = false;
    QStringList m_warnings;
};

// A server warning as the status bar shows it: the moment, the database and
// the warning's lines joined into one.
QString WarningLine(const QString &databaseName, const QString &text);

// The one main window, while it exists.
extern TfmMain *fmMain;
