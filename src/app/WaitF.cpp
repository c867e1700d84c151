#include "app/WaitF.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

QPointer<TfmWait> WaitWindow;

TfmWait::TfmWait(QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                  | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fmWait"));
    setWindowTitle(QStringLiteral("Please wait..."));

    laPleaseWait = new QLabel(QStringLiteral("Please wait..."), this);
    laPleaseWait->setObjectName(QStringLiteral("laPleaseWait"));
    laPleaseWait->setAlignment(Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 16, 32, 16);
    layout->addWidget(laPleaseWait);

    // A fixed, small frame: room for the one label and nothing else.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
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
        w->close();
        delete w;
    }
}

} // namespace

TfmWait *CreateWaitWindow()
{
    auto *w = new TfmWait;
    // Settle the final size (style and font applied) before centring it.
    w->ensurePolished();
    w->adjustSize();
    centreOnScreen(w);
    w->show();
    // Only a shown window knows its frame; centre the frame, not the inside.
    centreOnScreen(w);
    // The step that follows holds the interface thread; draw the window now
    // or the user sees nothing until the step is over.
    w->repaint();
    QCoreApplication::processEvents();
    return w;
}

void ShowWaitWindow()
{
    destroyWaitWindow();
    TfmWait *w = CreateWaitWindow();
    // Drawing it processed pending events; one of them may have shown a wait
    // window of its own, which must not stay beside this one.
    destroyWaitWindow();
    WaitWindow = w;
}

void HideWaitWindow()
{
    destroyWaitWindow();
}
