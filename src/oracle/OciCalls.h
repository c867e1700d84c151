#pragma once

// The blocking calls of one session (connect, execute, fetch) run on a thread
// of their own while the thread that asked waits in a local event loop: the
// windows keep drawing, and a "Cancel" button can break the call. One call at
// a time: a call asked for while another is in flight (from an event handled
// during the wait) is refused. Internal to the access layer; docs/calls.md
// tells the two rules the callers keep.

#include "OciLibrary.h"

#include <QEventLoop>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

class OciCalls
{
public:
    OciCalls();
    ~OciCalls();
    OciCalls(const OciCalls &) = delete;
    OciCalls &operator=(const OciCalls &) = delete;

    // Runs call and returns its status; an exception it throws comes back
    // here, on the caller's thread. On the application's main thread the
    // call runs on the worker and events are handled until it returns (user
    // input only within a cancellable step, whose owner filters it);
    // anywhere else it runs inline. breakCall is what Cancel() runs while
    // this call is in flight; *broken tells whether it ran, and the caller
    // then resets the connection. Throws EOraError ORA-01013 without calling
    // when the step was cancelled before, or the call was cancelled before
    // the worker took it, and ORA-03127 when another call is in flight.
    sword Run(const std::function<sword()> &call, const std::function<void()> &breakCall, bool *broken);

    // Breaks the call in flight, if any, or keeps a call handed over but not
    // yet begun from beginning. Within a cancellable step, the step's later
    // calls are refused too. Outside a step, with no call in flight, it does
    // nothing.
    void Cancel();
    // A call is asked for and not yet over (the caller may be handling
    // events meanwhile).
    bool InCall() const { return m_inCall.load(); }
    // Throws ORA-03127 while a call is in flight.
    void RequireIdle() const;

    void BeginStep();
    void EndStep();
    bool InStep() const { return m_steps.load() > 0; }
    bool StepCancelled() const { return m_stepCancelled.load(); }

private:
    void WorkerLoop();
    void HandleEvents(QEventLoop::ProcessEventsFlags flags);
    void Hand(std::unique_lock<std::mutex> &lock, QEventLoop::ProcessEventsFlags flags);

    std::thread m_worker;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    // The call handed to the worker and its outcome, guarded by m_mutex.
    const std::function<sword()> *m_job = nullptr;
    const std::function<void()> *m_breakCall = nullptr;
    sword m_status = OCI_SUCCESS;
    std::exception_ptr m_failure;
    bool m_pending = false;        // handed over, not yet taken by the worker
    bool m_running = false;        // in the library now
    bool m_done = false;
    bool m_broken = false;
    bool m_cancelledEarly = false; // cancelled before the worker took it
    int m_breaking = 0;            // breaks running outside the mutex
    bool m_quit = false;
    QEventLoop *m_waiting = nullptr;

    std::atomic<bool> m_inCall{false};
    // Mirrors of m_pending and m_done that the two threads watch without
    // the mutex for a moment before they sleep: a walk makes thousands of
    // short calls back to back, and waking a sleeping thread costs more
    // than many of them take.
    std::atomic<bool> m_handed{false};
    std::atomic<bool> m_returned{false};
    std::atomic<int> m_steps{0};
    std::atomic<bool> m_stepCancelled{false};
    qint64 m_lastEventsMs = 0;
};
