#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtTest/QTest>

#include <functional>

// A test that shows a modal window is blocked in the call that shows it until
// the window closes. These helpers act on such a window from a timer and give
// every wait a deadline: a window that does not close, or an unexpected one
// that blocks the test, fails the test and is closed, so the suite never hangs.

namespace ModalDeadline {
// Long enough for a loaded build machine, short against the suite's limit.
constexpr int kMs = 20000;
constexpr int kPollMs = 10;
}

// Closes every modal window, top first, so that each blocking call that
// showed one returns.
inline void CloseModalWindows()
{
    for (int guard = 0; guard < 20; ++guard) {
        QWidget *top = QApplication::activeModalWidget();
        if (!top)
            return;
        if (auto *dialog = qobject_cast<QDialog *>(top))
            dialog->reject();
        if (top->isVisible())
            top->close();
        if (top->isVisible())
            top->hide();
    }
}

inline QString ModalName(const QWidget *w)
{
    return w ? QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ')
                   + w->objectName() + QStringLiteral(" \"") + w->windowTitle() + QLatin1Char('"')
             : QStringLiteral("none");
}

// Fails the running test function with what blocked it, and closes the
// windows that blocked it.
inline void FailModalWait(const QString &what)
{
    const QString text = what + QStringLiteral(" (modal window: ")
        + ModalName(QApplication::activeModalWidget()) + QLatin1Char(')');
    CloseModalWindows();
    QTest::qFail(qPrintable(text), __FILE__, __LINE__);
}

namespace ModalDetail {

template <class TDialog>
void WatchClose(QPointer<TDialog> dialog, QDeadlineTimer deadline)
{
    QTimer::singleShot(ModalDeadline::kPollMs, [dialog, deadline] {
        if (!dialog || !dialog->isVisible())
            return;
        if (deadline.hasExpired())
            FailModalWait(QStringLiteral("%1 still open %2 ms after the test acted on it")
                              .arg(QLatin1String(TDialog::staticMetaObject.className()))
                              .arg(ModalDeadline::kMs));
        else
            WatchClose<TDialog>(dialog, deadline);
    });
}

template <class TDialog>
void WaitOpen(std::function<void(TDialog *)> act, int deadlineMs, QDeadlineTimer deadline,
              bool required)
{
    QTimer::singleShot(ModalDeadline::kPollMs, [act, deadlineMs, deadline, required] {
        QWidget *top = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<TDialog *>(top)) {
            QPointer<TDialog> guard(dialog);
            act(dialog);
            if (guard && guard->isVisible())
                WatchClose<TDialog>(guard, QDeadlineTimer(ModalDeadline::kMs));
        } else if (!deadline.hasExpired()) {
            WaitOpen<TDialog>(act, deadlineMs, deadline, required);
        } else if (top || required) {
            // Another window blocks the test where this one was awaited.
            FailModalWait(QStringLiteral("no %1 became the modal window within %2 ms")
                              .arg(QLatin1String(TDialog::staticMetaObject.className()))
                              .arg(deadlineMs));
        }
    });
}

} // namespace ModalDetail

// Acts on a modal dialog of class TDialog as soon as it is the modal window.
// When none comes before the deadline while another modal window blocks the
// test, the test fails and that window is closed; when nothing is modal, the
// watch ends and the test fails on what the dialog should have done. A dialog
// still open a deadline after act ran fails the test and is closed.
template <class TDialog>
void WhenModalOpens(std::function<void(TDialog *)> act, int deadlineMs = ModalDeadline::kMs)
{
    ModalDetail::WaitOpen<TDialog>(std::move(act), deadlineMs, QDeadlineTimer(deadlineMs), false);
}

// As WhenModalOpens, for a dialog that must come: its absence at the
// deadline fails the test even when nothing else is modal.
template <class TDialog>
void WhenModalMustOpen(std::function<void(TDialog *)> act, int deadlineMs = ModalDeadline::kMs)
{
    ModalDetail::WaitOpen<TDialog>(std::move(act), deadlineMs, QDeadlineTimer(deadlineMs), true);
}
