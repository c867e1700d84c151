#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QCloseEvent;
class QMdiArea;
class QMdiSubWindow;
class QTabBar;
class TDBItem;
class OraSession;

// What a child window wants done once its close handler has run.
enum class TCloseAction {
    caNone, // stay open (e.g. while a long step is still running)
    caFree  // close and destroy the window
};

// Base of every window that lives in the main window's client area. A child
// window serves one database, named by DatabaseName, and owns one tab of the
// window bar; the tab leaves when the window closes or is destroyed.
class TfmBaseForm : public QWidget
{
    Q_OBJECT

public:
    explicit TfmBaseForm(QWidget *parent = nullptr);
    ~TfmBaseForm() override;

    // Picture of the window's kind in the shared image list (7: log explorer).
    int ImageIndex = -1;
    // Name of the catalogue entry this window serves; set once when it opens.
    QString DatabaseName;

    // The caption the window was opened with, without the database name
    // (the window title is ChildFormTitle(Caption(), DatabaseName)).
    QString Caption() const { return m_caption; }

    // The window's own set-up that needs its database; runs once, after the
    // caption, DatabaseName and ImageIndex are set and before the window is
    // brought to the front.
    virtual void InitForm() = 0;

    // The catalogue entry of this window's database, looked up by name
    // (letter case ignored) on every call, or nullptr when the catalogue holds
    // no such entry any more. Callers must not keep the result across steps.
    TDBItem *GetDBItem() const;
    // The session of the window's database, null when there is none.
    OraSession *DbSession() const;

    // Close handler. A derived window that overrides it runs its own steps
    // first and calls this one last; this one removes the window's tab and
    // asks for the window to be freed.
    virtual void FormClose(TCloseAction &Action);

    // True while a step of the window works on its database (a mining run
    // yielding to the event loop) or an operation runs on its session: the
    // database must not be disconnected or removed under it.
    virtual bool IsBusy() const;

    // The frame that holds this window in the client area (nullptr before
    // OpenChildForm has placed it there).
    QMdiSubWindow *SubWindow() const;

    // Makes this window the active child and selects its tab.
    void BringToFront();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    friend TfmBaseForm *OpenChildForm(const std::function<TfmBaseForm *()> &create, int imageIndex,
                                      const QString &caption, const QString &databaseName);
    friend QList<TfmBaseForm *> ChildForms();
    void removeTab();

    QString m_caption;
    QPointer<QTabBar> m_tabBar;
    bool m_closed = false; // its close was accepted; it is on its way out
};

// "Explore logs" + "DEMO" gives "Explore logs - DEMO": the title of a child
// window and the text of its tab.
QString ChildFormTitle(const QString &caption, const QString &databaseName);

// Opens a child window of the main window: when a window of this caption
// (exactly) serving this database (letter case ignored) is open, it is brought
// to the front and returned; otherwise create() makes a new one, which gets a
// tab in the window bar, its title, DatabaseName and ImageIndex, then runs
// InitForm and is brought to the front. An error in create() or InitForm
// propagates to the caller; a window whose InitForm failed stays open with its
// tab.
TfmBaseForm *OpenChildForm(const std::function<TfmBaseForm *()> &create, int imageIndex,
                           const QString &caption, const QString &databaseName);

template <class TForm>
TfmBaseForm *OpenChildForm(int imageIndex, const QString &caption, const QString &databaseName)
{
    return OpenChildForm([] { return static_cast<TfmBaseForm *>(new TForm); }, imageIndex, caption,
                         databaseName);
}

// The child windows open in the main window's client area, in its order.
QList<TfmBaseForm *> ChildForms();

// The open child window of this caption and database, or nullptr (the same
// search OpenChildForm makes).
TfmBaseForm *FindChildForm(const QString &caption, const QString &databaseName);

// Closes every child window that serves this database (letter case ignored),
// each through its own close handler; other databases' windows stay open.
// Returns false when one of them refused to close (a step still running), so
// the caller can leave the session alone.
bool CloseChildForms(const QString &databaseName);

// The first open child window of this database that is busy, or nullptr.
TfmBaseForm *BusyChildForm(const QString &databaseName);

// Ties the window bar to the client area: choosing a tab brings its window to
// the front, activating a window selects its tab. OpenChildForm calls it; it
// connects only once per bar.
void ConnectWindowBar(QMdiArea *area, QTabBar *bar);
