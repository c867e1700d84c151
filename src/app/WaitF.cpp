#include "app/WaitF.h"

#include "oracle/OraSession.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

QPointer<TfmWait> WaitWindow;

namespace {

qint64 MonotonicMs()
{
    QElapsedTimer t;
    t.start();
    return t.msecsSinceReference();
}

// "0:07", "12:30", "1:02:03"
QString ElapsedText(qint64 ms)
{
    const qint64 s = ms / 1000;
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

TfmWait::TfmWait(OraSession *session, QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowStaysOnTopHint),
      m_session(session)
{
    setObjectName(QStringLiteral("fmWait"));
    setWindowTitle(QStringLiteral("Please wait..."));

    laPleaseWait = new QLabel(QStringLiteral("Please wait..."), this);
    laPleaseWait->setObjectName(QStringLiteral("laPleaseWait"));
    laPleaseWait->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 16, 32, 16);
    layout->addWidget(laPleaseWait);

    laProgress = new QLabel(this);
    laProgress->setObjectName(QStringLiteral("laProgress"));
    laProgress->setAlignment(Qt::AlignCenter);
    laProgress->setWordWrap(true);
    laProgress->setVisible(false);
    laRowsRead = new QLabel(this);
    laRowsRead->setObjectName(QStringLiteral("laRowsRead"));
    laRowsRead->setAlignment(Qt::AlignCenter);
    laRowsRead->setVisible(false);
    laElapsed = new QLabel(this);
    laElapsed->setObjectName(QStringLiteral("laElapsed"));
    laElapsed->setAlignment(Qt::AlignCenter);
    buCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buCancel->setObjectName(QStringLiteral("buCancel"));
    layout->addWidget(laProgress);
    layout->addWidget(laRowsRead);
    layout->addWidget(laElapsed);
    layout->addWidget(buCancel, 0, Qt::AlignHCenter);

    connect(buCancel, &QPushButton::clicked, this, &TfmWait::buCancelClick);
    buCancel->setVisible(false);
    if (session)
        AttachSession(session);
    m_startMs = MonotonicMs();
    UpdateCounters();
    m_tick = new QTimer(this);
    m_tick->setInterval(250);
    connect(m_tick, &QTimer::timeout, this, &TfmWait::UpdateCounters);
    m_tick->start();

    // A fixed frame that grows with its text, never below the width the
    // longest expected progress line needs.
    laProgress->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 48);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
}

TfmWait::~TfmWait() = default;

void TfmWait::AttachSession(OraSession *session)
{
    if (m_step || !session)
        return;
    m_session = session;
    m_step = std::make_unique<OraCancellableStep>(session);
    m_rowsAtStart = session->RowsRead();
    buCancel->setVisible(true);
    // Input goes to this window only: the step's calls handle events while
    // they wait, and nothing else may start on the database. Modality can
    // only be set on a hidden window.
    const bool shown = isVisible();
    if (shown)
        hide();
    setWindowModality(Qt::ApplicationModal);
    if (shown)
        show();
    UpdateCounters();
}

void TfmWait::SetProgress(const QString &text)
{
    laProgress->setText(text);
    laProgress->setVisible(!text.isEmpty());
    UpdateCounters();
    // Drawn now, and a click on "Cancel" is taken before the next call of
    // the step begins.
    if (Cancellable())
        TOperation::HandleEvents();
}

void TfmWait::closeEvent(QCloseEvent *event)
{
    // Only its operation takes it away (by deleting it). A close from the
    // window manager would end its modality while calls still run; the user
    // who closes it wants the step to stop.
    event->ignore();
    if (Cancellable() && buCancel->isEnabled())
        buCancelClick();
}

void TfmWait::buCancelClick()
{
    if (!m_session)
        return;
    buCancel->setEnabled(false);
    laPleaseWait->setText(QStringLiteral("Cancelling..."));
    if (m_session)
        m_session->Cancel();
}

void TfmWait::UpdateCounters()
{
    laElapsed->setText(QStringLiteral("Elapsed: %1").arg(ElapsedText(MonotonicMs() - m_startMs)));
    if (m_session) {
        const qint64 rows = m_session->RowsRead() - m_rowsAtStart;
        if (rows > 0) {
            laRowsRead->setText(QStringLiteral("Rows read: %1").arg(QLocale().toString(rows)));
            laRowsRead->setVisible(true);
        }
    }
}

namespace {

void centreOnScreen(QWidget *w)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = w->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    w->move(frame.topLeft());
}

void destroyWaitWindow()
{
    // Deleted at once, not later: the next step must never see two on screen.
    TfmWait *w = WaitWindow;
    WaitWindow = nullptr;
    if (w) {
        w->hide();
        delete w;
    }
}

} // namespace

TfmWait *CreateWaitWindow(OraSession *session)
{
    auto *w = new TfmWait(session);
    // Settle the final size (style and font applied) before centring it.
    w->ensurePolished();
    w->adjustSize();
    centreOnScreen(w);
    w->show();
    // Only a shown window knows its frame; centre the frame, not the inside.
    centreOnScreen(w);
    // The step that follows holds the interface thread; draw the window now
    // or the user sees nothing until the step is over. Its exposure comes as
    // an event. A step's operation has its rules in place before it shows
    // the window: a queued close handled here waits for the step's end.
    w->repaint();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return w;
}

void ShowWaitWindow(OraSession *session)
{
    destroyWaitWindow();
    WaitWindow = CreateWaitWindow(session);
}

void HideWaitWindow()
{
    destroyWaitWindow();
}

void SetWaitText(const QString &text)
{
    if (WaitWindow)
        WaitWindow->SetProgress(text);
}
