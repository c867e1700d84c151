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
// How long each thread watches for the other before it sleeps.
constexpr auto kWatch = std::chrono::microseconds(300);

// Watches flag until it is set or kWatch has passed.
bool Watch(const std::atomic<bool> &flag)
{
    const auto until = std::chrono::steady_clock::now() + kWatch;
    for (int i = 0;; ++i) {
        if (flag.load(std::memory_order_acquire))
            return true;
        if ((i & 63) == 63 && std::chrono::steady_clock::now() >= until)
            return false;
    }
}

qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

EOraError Cancelled()
{
    return EOraError(QStringLiteral("ORA-01013: user requested cancel of current operation"), 1013);
}

EOraError InFlight()
{
    return EOraError(QStringLiteral("ORA-03127: no new operations allowed until the active operation ends"), 3127);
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
    std::function<void()> breakCall;
    {
        std::lock_guard lock(m_mutex);
        // Asked for but not begun (events handled before it, or not yet
        // taken by the worker): it never reaches the library.
        if (m_job && !m_running && !m_done) {
            m_cancelledEarly = true;
            return;
        }
        // A call that has ended, or not begun, is left alone: a cancel that
        // comes late must not break the session's next statement.
        if (!m_running || m_done || !m_breakCall || m_broken)
            return;
        breakCall = *m_breakCall;
        m_broken = true;
        ++m_breaking;
    }
    // The break travels to the server and may take a while; the worker must
    // be free to finish meanwhile. The call's owner waits for it to end.
    try {
        breakCall();
    } catch (...) {
    }
    {
        std::lock_guard lock(m_mutex);
        --m_breaking;
    }
    m_finished.notify_all();
}

void OciCalls::HandleEvents(QEventLoop::ProcessEventsFlags flags)
{
    QCoreApplication::processEvents(flags);
    m_lastEventsMs = NowMs();
}

void OciCalls::RequireIdle() const
{
    if (m_inCall)
        throw InFlight();
}

sword OciCalls::Run(const std::function<sword()> &call, const std::function<void()> &breakCall, bool *broken)
{
    *broken = false;
    bool idle = false;
    if (!m_inCall.compare_exchange_strong(idle, true))
        throw InFlight();
    // However the call ends, returned or thrown on either thread, nothing
    // is left pointing at this frame's functions.
    struct Reset
    {
        OciCalls &calls;
        ~Reset()
        {
            {
                std::lock_guard lock(calls.m_mutex);
                calls.m_job = nullptr;
                calls.m_breakCall = nullptr;
                calls.m_pending = false;
                calls.m_running = false;
                calls.m_failure = nullptr;
            }
            calls.m_inCall = false;
        }
    } reset{*this};
    {
        std::lock_guard lock(m_mutex);
        m_job = &call;
        m_breakCall = &breakCall;
        m_done = false;
        m_broken = false;
        m_cancelledEarly = false;
        m_failure = nullptr;
    }

    const bool mainThread = OnMainThread();
    // Inside a cancellable step its owner lets the "Cancel" click through
    // and holds back every other input; elsewhere input waits until the
    // call is over.
    const QEventLoop::ProcessEventsFlags flags =
        m_steps > 0 ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents;
    if (mainThread && NowMs() - m_lastEventsMs >= kEventsEveryMs)
        HandleEvents(flags);

    std::unique_lock lock(m_mutex);
    if (m_stepCancelled || m_cancelledEarly)
        throw Cancelled();
    if (!mainThread) {
        m_running = true;
        lock.unlock();
        sword status = OCI_ERROR;
        std::exception_ptr failure;
        try {
            status = call();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        m_status = status;
        m_failure = failure;
        m_done = true;
        m_running = false;
    } else {
        Hand(lock, flags);
    }
    // A break still on its way must end before the caller resets the
    // connection or lets go of it.
    m_finished.wait(lock, [this] { return m_breaking == 0; });
    *broken = m_broken;
    if (m_cancelledEarly)
        throw Cancelled();
    if (m_failure)
        std::rethrow_exception(m_failure);
    return m_status;
}

void OciCalls::Hand(std::unique_lock<std::mutex> &lock, QEventLoop::ProcessEventsFlags flags)
{
    if (!m_worker.joinable())
        m_worker = std::thread([this] { WorkerLoop(); });
    m_pending = true;
    m_returned.store(false, std::memory_order_relaxed);
    m_handed.store(true, std::memory_order_release);
    m_wake.notify_one();
    lock.unlock();
    Watch(m_returned);
    lock.lock();
    if (m_finished.wait_for(lock, kQuietWait, [this] { return m_done; }))
        return;
    QEventLoop loop;
    m_waiting = &loop;
    lock.unlock();
    loop.exec(flags);
    lock.lock();
    m_waiting = nullptr;
    // The loop also ends when the application quits: the call still owns
    // its handles until it returns.
    m_finished.wait(lock, [this] { return m_done; });
    m_lastEventsMs = NowMs();
}

void OciCalls::WorkerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_pending && !m_quit) {
            lock.unlock();
            Watch(m_handed);
            lock.lock();
        }
        m_wake.wait(lock, [this] { return m_quit || m_pending; });
        if (m_quit)
            return;
        m_pending = false;
        m_handed.store(false, std::memory_order_relaxed);
        if (!m_cancelledEarly) {
            m_running = true;
            const std::function<sword()> *job = m_job;
            lock.unlock();
            // Nothing may leave this thread by exception: it would end the
            // process. The failure goes to the caller instead.
            sword status = OCI_ERROR;
            std::exception_ptr failure;
            try {
                status = (*job)();
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
            m_status = status;
            m_failure = failure;
            m_running = false;
        }
        m_done = true;
        m_returned.store(true, std::memory_order_release);
        if (m_waiting)
            QMetaObject::invokeMethod(m_waiting, &QEventLoop::quit, Qt::QueuedConnection);
        m_finished.notify_all();
    }
}
