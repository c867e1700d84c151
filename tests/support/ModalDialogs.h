#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

// Acts on a modal dialog of class TDialog as soon as it is the modal window
// (the call that shows it blocks the test until it closes). Gives up after a
// few seconds, so a dialog that never comes cannot hang the suite; the test
// then fails on what the dialog should have done.
template <class TDialog>
void WhenModalOpens(std::function<void(TDialog *)> act, int triesLeft = 300)
{
    QTimer::singleShot(10, [act, triesLeft] {
        if (auto *dialog = qobject_cast<TDialog *>(QApplication::activeModalWidget()))
            act(dialog);
        else if (triesLeft > 0)
            WhenModalOpens<TDialog>(act, triesLeft - 1);
    });
}
