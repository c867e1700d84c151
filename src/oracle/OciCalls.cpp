#include "OciCalls.h"

#include "OraError.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace {

// A call that ends this soon is waited for without handling events: most
// calls are this short, and handling events costs more than they do.
constexpr auto kQuietWait = std::chrono::milliseconds(20);
// Between many short calls (a walk over a million rows) the windows still
// get their events this often.
constexpr qint64 kEventsEveryMs = 100;

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool OnMainThread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

OciCalls::OciCalls() = default;

OciCalls::~OciCalls()
{
    if (!m_worker.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    m_worker.join();
}

void OciCalls::BeginStep()
{
    if (m_steps++ == 0)
        m_stepCancelled = false;
}

void OciCalls::EndStep()
{
    if (m_steps > 0 && --m_steps == 0)
        m_stepCancelled = false;
}

void OciCalls::Cancel()
{
    if (m_steps > 0)
        m_stepCancelled = true;
    std::lock_guard lock(m_mutex);
    // A call that has ended, or not begun, is left alone: a cancel that
    // comes late must not break the session's next statement.
    if (m_running && !m_done && m_breakCall && !m_broken) {
        (*m_breakCall)();
        m_broken = true;
    }
}

void OciCalls::HandleEvents(QEventLoop::ProcessEventsFlags flags)
{
    QCoreApplication::processEvents(flags);
    m_lastEventsMs = NowMs();
}

void OciCalls::RequireIdle() const
{
    if (m_inCall)
        throw EOraError(QStringLiteral("ORA-03127: no new operations allowed until the active operation ends"), 3127);
}

sword OciCalls::Run(const std::function<sword()> &call, const std::function<void()> &breakCall, bool *broken,
                    bool expectShort)
{
    *broken = false;
    RequireIdle();
    m_inCall = true;
    struct InCall
    {
        std::atomic<bool> &flag;
        ~InCall() { flag = false; }
    } inCall{m_inCall};

    const bool mainThread = OnMainThread();
    // Inside a cancellable step the modal wait window takes the user's
    // input; elsewhere input waits until the call is over.
    const QEventLoop::ProcessEventsFlags flags =
        m_steps > 0 ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
    if (mainThread && NowMs() - m_lastEventsMs >= kEventsEveryMs)
        HandleEvents(flags);
    if (m_stepCancelled)
        throw EOraError(QStringLiteral("ORA-01013: user requested cancel of current operation"), 1013);

    std::unique_lock lock(m_mutex);
    m_job = &call;
    m_breakCall = &breakCall;
    m_done = false;
    m_broken = false;
    if (!mainThread || expectShort) {
        m_running = true;
        lock.unlock();
        const sword status = call();
        lock.lock();
        m_status = status;
        m_done = true;
        m_running = false;
    } else {
        if (!m_worker.joinable())
            m_worker = std::thread([this] { WorkerLoop(); });
        m_pending = true;
        m_wake.notify_one();
        if (!m_finished.wait_for(lock, kQuietWait, [this] { return m_done; })) {
            QEventLoop loop;
            m_waiting = &loop;
            lock.unlock();
            loop.exec(flags);
            lock.lock();
            m_waiting = nullptr;
            // The loop also ends when the application quits: the call still
            // owns its handles until it returns.
            m_finished.wait(lock, [this] { return m_done; });
            m_lastEventsMs = NowMs();
        }
    }
    *broken = m_broken;
    m_job = nullptr;
    m_breakCall = nullptr;
    return m_status;
}

void OciCalls::WorkerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_quit || m_pending; });
        if (m_quit)
            return;
        m_pending = false;
        m_running = true;
        const std::function<sword()> *job = m_job;
        lock.unlock();
        const sword status = (*job)();
        lock.lock();
        m_status = status;
        m_done = true;
        m_running = false;
        if (m_waiting)
            QMetaObject::invokeMethod(m_waiting, &QEventLoop::quit, Qt::QueuedConnection);
        m_finished.notify_all();
    }
}
