#pragma once

#include "app/Operation.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QCloseEvent;
class QLabel;
class QPushButton;
class QTimer;
class OraSession;
class OraCancellableStep;

// The small "Please wait..." window shown while a long database step runs.
// Given the session the step works on, it says what the step is doing, how
// many rows its queries have read and how long it has taken, and its "Cancel"
// button breaks the call in flight (the step ends with ORA-01013). It is then
// modal: while the step's calls run the interface goes on handling events,
// and the user's input belongs to this window alone (TOperation holds that
// rule; the modality is what the window manager sees). Closing it from the
// window manager does not take it away: it counts as "Cancel". At most one
// exists, held in WaitWindow.
class TfmWait : public QWidget
{
    Q_OBJECT

public:
    explicit TfmWait(OraSession *session = nullptr, QWidget *parent = nullptr);
    ~TfmWait() override;

    QLabel *laPleaseWait = nullptr;
    QLabel *laProgress = nullptr;
    QLabel *laRowsRead = nullptr;
    QLabel *laElapsed = nullptr;
    QPushButton *buCancel = nullptr;

    // What the step is doing now ("Adding file 3 of 50: ...").
    void SetProgress(const QString &text);
    bool Cancellable() const { return m_step != nullptr; }
    // Makes a window shown without a session cancellable on this one.
    void AttachSession(OraSession *session);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buCancelClick();
    void UpdateCounters();

    QPointer<OraSession> m_session;
    std::unique_ptr<OraCancellableStep> m_step;
    qint64 m_rowsAtStart = 0;
    qint64 m_startMs = 0;
    QTimer *m_tick = nullptr;
};

// The current wait window, or null. Only ShowWaitWindow and HideWaitWindow
// change it.
extern QPointer<TfmWait> WaitWindow;

// Creates a wait window, shows it and draws it before returning.
TfmWait *CreateWaitWindow(OraSession *session = nullptr);

// Replaces any wait window left on screen by a new one: never two at once.
// A step uses TOperation, which nests instead of replacing.
void ShowWaitWindow(OraSession *session = nullptr);

// Closes and frees the wait window; harmless when there is none.
void HideWaitWindow();

// Tells the wait window what the step does now; harmless when there is none.
void SetWaitText(const QString &text);

// A step shown in the wait window is an operation (Operation.h): the window
// stays for the lifetime of the outermost one and is hidden when it ends,
// whether it returns or throws; with a session, the step can be cancelled.
using TWaitWindowGuard = TOperation;
