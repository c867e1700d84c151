#include "app/BaseFormU.h"

#include "app/MainU.h"
#include "app/Operation.h"
#include "catalogue/Meta.h"
#include "oracle/OraSession.h"
#include "platform/ErrorGuard.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVariant>

namespace {

const char *const kWindowBarConnected = "tarnwickWindowBarConnected";

QMdiArea *clientArea()
{
    return fmMain ? fmMain->ClientArea : nullptr;
}

QTabBar *windowBar()
{
    return fmMain ? fmMain->pcFormPanel : nullptr;
}

// A tab knows its window through its data; nothing else links the two.
TfmBaseForm *formOfTab(const QTabBar *bar, int index)
{
    if (index < 0 || index >= bar->count())
        return nullptr;
    return qobject_cast<TfmBaseForm *>(bar->tabData(index).value<QObject *>());
}

int tabOfForm(const QTabBar *bar, const TfmBaseForm *form)
{
    for (int i = 0; i < bar->count(); ++i) {
        if (bar->tabData(i).value<QObject *>() == form)
            return i;
    }
    return -1;
}

bool sameDatabase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

TfmBaseForm::TfmBaseForm(QWidget *parent)
    : QWidget(parent)
{
}

TfmBaseForm::~TfmBaseForm()
{
    // A window destroyed without closing (its frame deleted, say) still takes
    // its tab along; a tab must never point at a window that is gone.
    removeTab();
}

TDBItem *TfmBaseForm::GetDBItem() const
{
    if (!fmMain || !fmMain->Databases)
        return nullptr;
    return fmMain->Databases->FindItem(DatabaseName);
}

OraSession *TfmBaseForm::DbSession() const
{
    const TDBItem *item = GetDBItem();
    return item ? item->Session : nullptr;
}

void TfmBaseForm::FormClose(TCloseAction &Action)
{
    removeTab();
    Action = TCloseAction::caFree;
}

bool TfmBaseForm::IsBusy() const
{
    const OraSession *session = DbSession();
    return session && (TOperation::Involves(session) || session->Busy());
}

QMdiSubWindow *TfmBaseForm::SubWindow() const
{
    return qobject_cast<QMdiSubWindow *>(parentWidget());
}

void TfmBaseForm::BringToFront()
{
    if (QMdiSubWindow *frame = SubWindow()) {
        if (QMdiArea *area = frame->mdiArea())
            area->setActiveSubWindow(frame);
        frame->raise();
    } else {
        raise();
        activateWindow();
    }
    if (m_tabBar) {
        const int tab = tabOfForm(m_tabBar, this);
        if (tab >= 0)
            m_tabBar->setCurrentIndex(tab);
    }
}

void TfmBaseForm::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    TCloseAction action = TCloseAction::caFree;
    // A failing close handler is reported and leaves the window open.
    if (!Guarded([&] { FormClose(action); }) || action == TCloseAction::caNone) {
        event->ignore();
        return;
    }
    m_closed = true;
    event->accept();
    // Closing the window itself (not its frame) must close and free the frame
    // too, or the client area keeps an empty window. When the frame is what
    // is closing, this call returns at once.
    if (QMdiSubWindow *frame = SubWindow())
        frame->close();
}

void TfmBaseForm::removeTab()
{
    if (!m_tabBar)
        return;
    const int tab = tabOfForm(m_tabBar, this);
    if (tab >= 0) {
        // The client area activates the next window itself, and that selects
        // its tab; the bar must not activate another window on the way.
        const QSignalBlocker blocker(m_tabBar.data());
        m_tabBar->removeTab(tab);
    }
    m_tabBar = nullptr;
}

QString ChildFormTitle(const QString &caption, const QString &databaseName)
{
    if (databaseName.isEmpty())
        return caption;
    return caption + QStringLiteral(" - ") + databaseName;
}

QList<TfmBaseForm *> ChildForms()
{
    QList<TfmBaseForm *> forms;
    QMdiArea *area = clientArea();
    if (!area)
        return forms;
    for (QMdiSubWindow *frame : area->subWindowList(QMdiArea::CreationOrder)) {
        auto *form = qobject_cast<TfmBaseForm *>(frame->widget());
        if (form && !form->m_closed)
            forms << form;
    }
    return forms;
}

TfmBaseForm *FindChildForm(const QString &caption, const QString &databaseName)
{
    for (TfmBaseForm *form : ChildForms()) {
        if (form->Caption() == caption && sameDatabase(form->DatabaseName, databaseName))
            return form;
    }
    return nullptr;
}

TfmBaseForm *OpenChildForm(const std::function<TfmBaseForm *()> &create, int imageIndex,
                           const QString &caption, const QString &databaseName)
{
    QMdiArea *area = clientArea();
    QTabBar *bar = windowBar();
    if (!area || !bar)
        throw EAppError(QStringLiteral("Cannot open \"%1\": the main window is not open.")
                            .arg(ChildFormTitle(caption, databaseName)));
    ConnectWindowBar(area, bar);

    // Caption and database both: asking for one database's window must never
    // bring up another database's window, whose commands would act on it.
    if (TfmBaseForm *open = FindChildForm(caption, databaseName)) {
        open->BringToFront();
        return open;
    }

    TfmBaseForm *form = create();
    const QString title = ChildFormTitle(caption, databaseName);
    form->m_caption = caption;
    form->DatabaseName = databaseName;
    form->ImageIndex = imageIndex;
    form->setWindowTitle(title);
    form->setWindowIcon(ImageListIcon(imageIndex));

    QMdiSubWindow *frame = area->addSubWindow(form);
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->showMaximized();

    const int tab = bar->addTab(ImageListIcon(imageIndex), title);
    bar->setTabData(tab, QVariant::fromValue(static_cast<QObject *>(form)));
    form->m_tabBar = bar;

    form->InitForm();
    form->BringToFront();
    return form;
}

bool CloseChildForms(const QString &databaseName)
{
    bool allClosed = true;
    for (TfmBaseForm *form : ChildForms()) {
        if (!sameDatabase(form->DatabaseName, databaseName))
            continue;
        QMdiSubWindow *frame = form->SubWindow();
        if (!(frame ? frame->close() : form->close()))
            allClosed = false;
    }
    return allClosed;
}

TfmBaseForm *BusyChildForm(const QString &databaseName)
{
    for (TfmBaseForm *form : ChildForms()) {
        if (sameDatabase(form->DatabaseName, databaseName) && form->IsBusy())
            return form;
    }
    return nullptr;
}

void ConnectWindowBar(QMdiArea *area, QTabBar *bar)
{
    if (!area || !bar || bar->property(kWindowBarConnected).toBool())
        return;
    bar->setProperty(kWindowBarConnected, true);

    const auto showTabWindow = [bar](int index) {
        if (TfmBaseForm *form = formOfTab(bar, index))
            form->BringToFront();
    };
    QObject::connect(bar, &QTabBar::currentChanged, bar, showTabWindow);
    // A click on the tab already selected (the tree had the focus, say) must
    // still bring its window forward.
    QObject::connect(bar, &QTabBar::tabBarClicked, bar, showTabWindow);

    QObject::connect(area, &QMdiArea::subWindowActivated, bar, [bar](QMdiSubWindow *frame) {
        auto *form = frame ? qobject_cast<TfmBaseForm *>(frame->widget()) : nullptr;
        if (!form)
            return;
        const int tab = tabOfForm(bar, form);
        if (tab >= 0 && tab != bar->currentIndex())
            bar->setCurrentIndex(tab);
    });
}
