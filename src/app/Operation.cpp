#include "app/Operation.h"

#include "app/BaseFormU.h"
#include "app/WaitF.h"
#include "oracle/OraSession.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <memory>
#include <vector>

namespace {

// How long a step with a late window runs before the window shows.
constexpr int kLateWindowMs = 400;

bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
        return true;
    default:
        return false;
    }
}

bool Within(const QObject *o, const QWidget *top)
{
    if (!top)
        return false;
    if (const auto *window = qobject_cast<const QWindow *>(o))
        return window == top->windowHandle();
    for (; o; o = o->parent())
        if (o == top)
            return true;
    return false;
}

// The wait window takes input; so does a dialog a step had to ask with (a
// question cannot wait for the end of the step that asks it).
bool TakesInput(const QObject *o)
{
    if (Within(o, WaitWindow.data()))
        return true;
    const QWidget *modal = QApplication::activeModalWidget();
    return qobject_cast<const QDialog *>(modal) && Within(o, modal);
}

// A close that would free a window, or the windows that hold the step's
// caller: held back. Popups, tooltips and dialogs close as usual.
bool ClosesAWindow(const QObject *o)
{
    const auto *w = qobject_cast<const QWidget *>(o);
    if (!w || qobject_cast<const TfmWait *>(w) || qobject_cast<const QDialog *>(w))
        return false;
    if (qobject_cast<const QMdiSubWindow *>(w) || qobject_cast<const TfmBaseForm *>(w))
        return true;
    const Qt::WindowType type = w->windowType();
    return w->isWindow() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen;
}

class InputGate : public QObject
{
public:
    std::vector<QPointer<QWidget>> deferred;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (IsUserInput(event->type()))
            return !TakesInput(watched);
        if (event->type() == QEvent::Close && ClosesAWindow(watched)) {
            event->ignore();
            auto *w = static_cast<QWidget *>(watched);
            for (const QPointer<QWidget> &d : deferred)
                if (d == w)
                    return true;
            deferred.emplace_back(w);
            return true;
        }
        return false;
    }
};

struct Operations
{
    int depth = 0;
    InputGate *gate = nullptr;
    std::vector<QPointer<OraSession>> sessions;
    // One per operation with a session, from its start: its calls wait with
    // every event let through to the gate, and a cancel holds until the
    // outermost one ends, window or not.
    std::vector<std::unique_ptr<OraCancellableStep>> steps;
    QTimer *lateWindow = nullptr;
    QPointer<OraSession> lateSession;
};

Operations &State()
{
    static Operations state;
    return state;
}

void ShowWindowFor(OraSession *session)
{
    if (!WaitWindow)
        ShowWaitWindow(session);
    else if (session && !WaitWindow->Cancellable())
        WaitWindow->AttachSession(session);
}

} // namespace

TOperation::TOperation(OraSession *session, Window window)
{
    Operations &s = State();
    if (s.depth == 0) {
        s.gate = new InputGate;
        qApp->installEventFilter(s.gate);
    }
    ++s.depth;
    s.sessions.emplace_back(session);
    s.steps.push_back(session ? std::make_unique<OraCancellableStep>(session) : nullptr);
    try {
        if (window == Window::Now || WaitWindow) {
            ShowWindowFor(session);
        } else if (s.depth == 1) {
            s.lateSession = session;
            s.lateWindow = new QTimer;
            s.lateWindow->setSingleShot(true);
            QObject::connect(s.lateWindow, &QTimer::timeout, [] {
                if (State().depth > 0)
                    ShowWindowFor(State().lateSession);
            });
            s.lateWindow->start(kLateWindowMs);
        }
    } catch (...) {
        End();
        throw;
    }
}

TOperation::~TOperation() { End(); }

void TOperation::End()
{
    Operations &s = State();
    if (s.depth == 0)
        return;
    s.sessions.pop_back();
    s.steps.pop_back();
    if (--s.depth > 0)
        return;
    delete s.lateWindow;
    s.lateWindow = nullptr;
    HideWaitWindow();
    qApp->removeEventFilter(s.gate);
    // The closes asked for meanwhile happen now, in order, each through its
    // window's own close handler, once the step's frames have returned.
    for (const QPointer<QWidget> &w : s.gate->deferred)
        if (w)
            QMetaObject::invokeMethod(w, [w] { if (w) w->close(); }, Qt::QueuedConnection);
    delete s.gate;
    s.gate = nullptr;
}

bool TOperation::Running() { return State().depth > 0; }

bool TOperation::Involves(const OraSession *session)
{
    if (!session)
        return false;
    for (const QPointer<OraSession> &s : State().sessions)
        if (s == session)
            return true;
    return false;
}

void TOperation::HandleEvents()
{
    if (State().depth > 0)
        QCoreApplication::processEvents();
}

int TOperation::DeferredCloses()
{
    const Operations &s = State();
    if (!s.gate)
        return 0;
    int n = 0;
    for (const QPointer<QWidget> &w : s.gate->deferred)
        n += w ? 1 : 0;
    return n;
}
