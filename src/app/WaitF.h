#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

// The small "Please wait..." window shown while a long database step runs on
// the interface thread. At most one exists, held in WaitWindow.
class TfmWait : public QWidget
{
    Q_OBJECT

public:
    explicit TfmWait(QWidget *parent = nullptr);

    QLabel *laPleaseWait = nullptr;
};

// The current wait window, or null. Only ShowWaitWindow and HideWaitWindow
// change it.
extern QPointer<TfmWait> WaitWindow;

// Creates a wait window, shows it and lets it be drawn before returning.
TfmWait *CreateWaitWindow();

// Replaces any wait window left on screen by a new one: never two at once.
void ShowWaitWindow();

// Closes and frees the wait window; harmless when there is none.
void HideWaitWindow();

// Shows the wait window for the lifetime of the guard and hides it when the
// guarded step ends, whether it returns or throws.
class TWaitWindowGuard
{
public:
    TWaitWindowGuard() { ShowWaitWindow(); }
    ~TWaitWindowGuard() { HideWaitWindow(); }
    TWaitWindowGuard(const TWaitWindowGuard &) = delete;
    TWaitWindowGuard &operator=(const TWaitWindowGuard &) = delete;
};
