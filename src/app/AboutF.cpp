/*
 * Builds and runs the modal About dialog. It is fixed-size and has a side picture, a read-only
 * text box, a link label, a banner and an OK button. ShowAboutDialog creates it, puts the link
 * text in, centres it on the primary screen and waits in exec(). Each show refills the text box.
 * An event filter on the link and the panels around it switches an application-wide hand cursor on
 * over the link and off over the panels. Hiding or destroying the dialog also takes that cursor
 * away, and a left-button release inside the link opens its text as a URL.
 */
#include "app/AboutF.h"

#include "catalogue/ResStrs.h"

#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSvgRenderer>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

// The pictures live in a static library; without this call the linker may
// drop their resource data.
static void initAboutResources()
{
    Q_INIT_RESOURCE(about);
}

namespace {

// A picture drawn from an SVG resource, stretched to whatever frame the
// layout gives it.
class TSvgPicture : public QWidget
{
public:
    // The renderer loads the resource once, here. Each paint only draws it again.
    TSvgPicture(const QString &resource, QWidget *parent)
        : QWidget(parent)
        , m_renderer(resource)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The picture is stretched to the widget's whole rectangle, so its proportions follow the
        // layout. Image1 is 132 pixels wide by the height of the top row.
        m_renderer.render(&p, QRectF(rect()));
    }

private:
    QSvgRenderer m_renderer;
};

// Returns a borderless frame with the given object name. Callers may restyle it afterwards, as
// paBottom does.
QFrame *newPanel(const char *name, QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QLatin1String(name));
    f->setFrameShape(QFrame::NoFrame);
    return f;
}

} // namespace

TfmAbout::TfmAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // A function-local static runs initAboutResources exactly once per process, on the first
    // dialog built, however many dialogs follow.
    static const bool resourcesReady = (initAboutResources(), true);
    Q_UNUSED(resourcesReady);
    setObjectName(QStringLiteral("fmAbout"));
    setWindowTitle(QStringLiteral("About"));
    setModal(true);

    Image1 = new TSvgPicture(QStringLiteral(":/about/side.svg"), this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedWidth(132);

    Panel1 = newPanel("Panel1", this);
    Panel2 = newPanel("Panel2", Panel1);
    Panel2->setFixedWidth(14);
    Panel3 = newPanel("Panel3", Panel1);

    meAbout = new QPlainTextEdit(Panel3);
    meAbout->setObjectName(QStringLiteral("meAbout"));
    meAbout->setReadOnly(true);
    meAbout->setFrameShape(QFrame::NoFrame);
    meAbout->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    meAbout->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    meAbout->setTextInteractionFlags(Qt::NoTextInteraction);
    meAbout->setFocusPolicy(Qt::NoFocus);
    {
        // Same colour as the dialog around it: it reads as plain text.
        QPalette pal = meAbout->palette();
        pal.setColor(QPalette::Base, palette().color(QPalette::Window));
        meAbout->setPalette(pal);
        const int margin = int(meAbout->document()->documentMargin());
        // The height fits the five paragraphs FormShow appends, plus the document margin above and
        // below, plus 4. With a line spacing of 16 and a margin of 4 that is 80 + 8 + 4 = 92
        // pixels.
        meAbout->setFixedHeight(meAbout->fontMetrics().lineSpacing() * 5 + 2 * margin + 4);
    }

    laURL = new QLabel(Panel3);
    laURL->setObjectName(QStringLiteral("laURL"));
    // Plain text, so the URL is shown as it is and never taken as rich text. Clicks are handled in
    // eventFilter, not by the label itself.
    laURL->setTextFormat(Qt::PlainText);
    {
        QFont f = laURL->font();
        f.setUnderline(true);
        laURL->setFont(f);
        QPalette pal = laURL->palette();
        pal.setColor(QPalette::WindowText, Qt::blue);
        laURL->setPalette(pal);
    }
    laURL->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    Image2 = new TSvgPicture(QStringLiteral(":/about/banner.svg"), Panel3);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setFixedHeight(64);

    auto *textLayout = new QVBoxLayout(Panel3);
    textLayout->setContentsMargins(0, 12, 12, 8);
    textLayout->setSpacing(2);
    textLayout->addWidget(meAbout);
    textLayout->addWidget(laURL);
    textLayout->addSpacing(12);
    textLayout->addWidget(Image2);
    textLayout->addStretch();

    auto *panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(Panel2);
    panelLayout->addWidget(Panel3, 1);

    paBottom = newPanel("paBottom", this);
    paBottom->setFrameShape(QFrame::StyledPanel);
    paRight = newPanel("paRight", paBottom);
    buOk = new QPushButton(QStringLiteral("OK"), paRight);
    buOk->setObjectName(QStringLiteral("buOk"));
    buOk->setDefault(true);
    auto *rightLayout = new QHBoxLayout(paRight);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(buOk);
    auto *bottomLayout = new QHBoxLayout(paBottom);
    bottomLayout->setContentsMargins(8, 6, 8, 6);
    bottomLayout->addStretch();
    bottomLayout->addWidget(paRight);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    top->addWidget(Image1);
    top->addWidget(Panel1, 1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(top, 1);
    outer->addWidget(paBottom);

    // The whole dialog is fixed at 470 by 300; the layouts share out that space.
    setFixedSize(470, 300);

    connect(buOk, &QPushButton::clicked, this, &TfmAbout::buOkClick);

    // Mouse tracking makes MouseMove arrive with no button held. For the text box the viewport is
    // filtered, because the viewport is what receives its mouse events.
    for (QWidget *w : {static_cast<QWidget *>(laURL), static_cast<QWidget *>(Panel2),
                       static_cast<QWidget *>(Panel3), meAbout->viewport()}) {
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }
}

TfmAbout::~TfmAbout()
{
    restoreCursor();
}

void TfmAbout::FormShow()
{
    // Clearing first keeps repeated shows from stacking copies of the text.
    meAbout->clear();
    meAbout->appendPlainText(ResStrs::sAppTitle);
    meAbout->appendPlainText(ResStrs::sAboutVersion);
    meAbout->appendPlainText(ResStrs::sAboutMaker);
    meAbout->appendPlainText(QString());
    meAbout->appendPlainText(ResStrs::sAboutVisit);
}

void TfmAbout::buOkClick()
{
    accept();
}

void TfmAbout::laURLClick()
{
    // Nothing to report when no browser can be started: the dialog stays as it is.
    QDesktopServices::openUrl(QUrl(laURL->text()));
}

void TfmAbout::laURLMouseMove()
{
    // Override cursors stack in QGuiApplication, so the flag keeps this dialog to one pushed
    // cursor. restoreCursor then pops exactly that one.
    if (!m_handCursorSet) {
        QGuiApplication::setOverrideCursor(Qt::PointingHandCursor);
        m_handCursorSet = true;
    }
}

void TfmAbout::Panel2MouseMove()
{
    restoreCursor();
}

void TfmAbout::restoreCursor()
{
    // Gives back the application cursor that was in force before the pointer
    // reached the link.
    if (m_handCursorSet) {
        QGuiApplication::restoreOverrideCursor();
        m_handCursorSet = false;
    }
}

void TfmAbout::showEvent(QShowEvent *event)
{
    FormShow();
    QDialog::showEvent(event);
}

void TfmAbout::hideEvent(QHideEvent *event)
{
    // The pointer may leave the link over a part that does not restore the
    // cursor (the banner, the OK button); never let the hand outlive the dialog.
    restoreCursor();
    QDialog::hideEvent(event);
}

bool TfmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == laURL) {
        if (event->type() == QEvent::MouseMove) {
            laURLMouseMove();
            // Not handed on to Panel3, which would take the hand away again.
            return true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            auto *me = static_cast<QMouseEvent *>(event);
            // The release must fall inside the label. Pressing on the link and letting go
            // elsewhere opens nothing.
            if (me->button() == Qt::LeftButton && laURL->rect().contains(me->position().toPoint()))
                laURLClick();
        }
    } else if (event->type() == QEvent::MouseMove
               && (watched == Panel2 || watched == Panel3 || watched == meAbout->viewport())) {
        Panel2MouseMove();
    }
    // Every event still goes on to the base filter and then to its widget, except a MouseMove on
    // the link, which stops above.
    return QDialog::eventFilter(watched, event);
}

bool ShowAboutDialog()
{
    TfmAbout dialog;
    dialog.laURL->setText(ResStrs::sAboutUrl);
    // With no primary screen the dialog keeps its default position.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = dialog.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        dialog.move(frame.topLeft());
    }
    // Blocks until the dialog closes. The result is true only when it was accepted, which
    // buOkClick does.
    return dialog.exec() == QDialog::Accepted;
}
