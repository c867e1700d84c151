/*
 * Runs a modal options dialog for the log explorer. A tree on the left picks the page of a tab
 * widget whose own tabs are hidden; the one page holds the dictionary default, the SQL log switch
 * and path, and buttons to pick, view or delete the log file. LoadOptions fills the controls from
 * the settings key and SaveOptions writes them back, called only from OK. Each control's handler
 * is run through Guarded. ShowOptionsDialog builds the dialog on the stack, loads it, centres it
 * and runs it.
 */
#include "options/OptionsU.h"

#include "platform/ImageList.h"
#include "catalogue/ResStrs.h"
#include "catalogue/SettingsStore.h"
#include "catalogue/SqlLogFile.h"
#include "platform/DesktopOpener.h"
#include "platform/ErrorGuard.h"
#include "platform/ProgramFolder.h"
#include "platform/Prompts.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kConfirmDeleteLog = QStringLiteral("Do you really wish to delete log?");
const QString kSqlFilter = QStringLiteral("SQL (*.sql)");
const QString kSqlSuffix = QStringLiteral("sql");

// Names a widget and returns it, so creating and naming fit in one expression.
template <class TWidget>
TWidget *named(TWidget *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QFrame *newPanel(const char *name, QWidget *parent)
{
    auto *panel = named(new QFrame(parent), name);
    panel->setFrameShape(QFrame::NoFrame);
    return panel;
}

// The file that "View log" and "Delete log" act on: the name in the path box
// when a file of that name exists, else nothing.
QString ExistingFile(const QString &name)
{
    // A relative name is resolved against the current working directory, and a directory gives an
    // empty result because it is not a file.
    const QFileInfo info(name);
    return info.isFile() ? info.absoluteFilePath() : QString();
}

} // namespace

TfmOptions::TfmOptions(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("fmOptions"));
    setWindowTitle(QString());
    setModal(true);

    tvOptions = named(new QTreeWidget(this), "tvOptions");
    tvOptions->setHeaderHidden(true);
    tvOptions->setRootIsDecorated(false);
    tvOptions->setColumnCount(1);
    tvOptions->setFixedWidth(150);
    auto *logExplorerNode = new QTreeWidgetItem(tvOptions, QStringList{QStringLiteral("Log explorer")});
    logExplorerNode->setIcon(0, ImageListIcon(iiExploreLogs));
    // The page index that tvOptionsChange reads to pick the tab; this node opens page 0.
    logExplorerNode->setData(0, PageIndexRole, 0);

    auto *pageArea = new QWidget(this);
    Panel2 = newPanel("Panel2", pageArea);
    // A 16-pixel strip above the page, filled with the Dark palette colour set just below.
    Panel2->setFixedHeight(16);
    Panel2->setAutoFillBackground(true);
    {
        // The colour of the main window's empty workspace behind its child windows.
        QPalette pal = Panel2->palette();
        pal.setColor(QPalette::Window, pal.color(QPalette::Dark));
        Panel2->setPalette(pal);
    }

    pcOptions = named(new QTabWidget(pageArea), "pcOptions");
    // Pages are chosen in the tree; the page control's own tabs stay hidden.
    pcOptions->tabBar()->hide();
    tsLogminer = named(new QWidget, "tsLogminer");
    pcOptions->addTab(tsLogminer, QStringLiteral("Log explorer"));

    cbCreateDictAsDefault = named(new QCheckBox(QStringLiteral("Create dictionary file as default"), tsLogminer),
                                  "cbCreateDictAsDefault");
    cbSQLLog = named(new QCheckBox(QStringLiteral("SQL log file"), tsLogminer), "cbSQLLog");
    edSQLLog = named(new QLineEdit(tsLogminer), "edSQLLog");
    // Path box and chooser stay disabled until cbSQLLogClick enables them with the log switch.
    edSQLLog->setEnabled(false);
    buOpen = named(new QPushButton(QStringLiteral("..."), tsLogminer), "buOpen");
    buOpen->setEnabled(false);
    // Buttons other than OK are not auto-default, so Enter in the dialog goes to OK.
    buOpen->setAutoDefault(false);
    // At least 28 pixels, or the width of "..." plus 12 when that is wider.
    buOpen->setFixedWidth(qMax(28, buOpen->fontMetrics().horizontalAdvance(buOpen->text()) + 12));
    buViewLog = named(new QPushButton(QStringLiteral("View log"), tsLogminer), "buViewLog");
    buViewLog->setAutoDefault(false);
    buDeleteLog = named(new QPushButton(QStringLiteral("Delete log"), tsLogminer), "buDeleteLog");
    buDeleteLog->setAutoDefault(false);

    auto *pathRow = new QHBoxLayout;
    pathRow->setContentsMargins(20, 0, 0, 0);
    pathRow->addWidget(edSQLLog, 1);
    pathRow->addWidget(buOpen);
    auto *logButtons = new QHBoxLayout;
    logButtons->setContentsMargins(20, 0, 0, 0);
    logButtons->addWidget(buViewLog);
    logButtons->addWidget(buDeleteLog);
    logButtons->addStretch();
    auto *pageLayout = new QVBoxLayout(tsLogminer);
    pageLayout->setContentsMargins(12, 12, 12, 12);
    pageLayout->addWidget(cbCreateDictAsDefault);
    pageLayout->addSpacing(8);
    pageLayout->addWidget(cbSQLLog);
    pageLayout->addLayout(pathRow);
    pageLayout->addLayout(logButtons);
    pageLayout->addStretch();

    auto *pageAreaLayout = new QVBoxLayout(pageArea);
    pageAreaLayout->setContentsMargins(0, 0, 0, 0);
    pageAreaLayout->setSpacing(0);
    pageAreaLayout->addWidget(Panel2);
    pageAreaLayout->addWidget(pcOptions, 1);

    Panel1 = newPanel("Panel1", this);
    buOk = named(new QPushButton(QStringLiteral("OK"), Panel1), "buOk");
    buOk->setDefault(true);
    buCancel = named(new QPushButton(QStringLiteral("Cancel"), Panel1), "buCancel");
    buCancel->setAutoDefault(false);
    auto *bottom = new QHBoxLayout(Panel1);
    bottom->setContentsMargins(8, 6, 8, 6);
    bottom->addStretch();
    bottom->addWidget(buOk);
    bottom->addWidget(buCancel);

    auto *top = new QHBoxLayout;
    top->setContentsMargins(6, 6, 6, 0);
    top->addWidget(tvOptions);
    top->addWidget(pageArea, 1);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addLayout(top, 1);
    outer->addWidget(Panel1);

    // Tab order follows the page from top to bottom.
    setTabOrder(cbCreateDictAsDefault, cbSQLLog);
    setTabOrder(cbSQLLog, edSQLLog);
    setTabOrder(edSQLLog, buOpen);
    setTabOrder(buOpen, buViewLog);
    setTabOrder(buViewLog, buDeleteLog);

    // Fixed border: as large as the contents need, never smaller than the
    // usual size.
    setFixedSize(sizeHint().expandedTo(QSize(540, 300)));

    // currentItemChanged also passes the previous item; only the new one is used.
    connect(tvOptions, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *node) { Guarded([this, node] { tvOptionsChange(node); }); });
    connect(cbSQLLog, &QCheckBox::toggled, this, [this] { Guarded([this] { cbSQLLogClick(); }); });
    connect(buOpen, &QPushButton::clicked, this, [this] { Guarded([this] { buOpenClick(); }); });
    connect(buViewLog, &QPushButton::clicked, this, [this] { Guarded([this] { buViewLogClick(); }); });
    connect(buDeleteLog, &QPushButton::clicked, this, [this] { Guarded([this] { buDeleteLogClick(); }); });
    connect(buOk, &QPushButton::clicked, this, [this] { Guarded([this] { buOkClick(); }); });
    connect(buCancel, &QPushButton::clicked, this, [this] { Guarded([this] { buCancelClick(); }); });

    // Setting the current node fires tvOptionsChange; the page is also set directly, so it is
    // right even if the tree was already on this node.
    tvOptions->setCurrentItem(logExplorerNode);
    pcOptions->setCurrentWidget(tsLogminer);
}

TfmOptions::~TfmOptions() = default;

void TfmOptions::LoadOptions()
{
    const QString &key = ResStrs::sLogminerOptionsKey;
    // Defaults first: with no settings key the dictionary box stays checked and the log off.
    cbCreateDictAsDefault->setChecked(true);
    cbSQLLog->setChecked(false);
    // Set before the key check, so the file chooser has a start folder even on a first run.
    OpenDialogInitialDir = ProgramFolder();
    if (!RegKeyExists(key))
        return;
    // A value that is absent (or of the wrong type) leaves its box as it is.
    cbCreateDictAsDefault->setChecked(ReadRegBool(key, ResStrs::sCreateDictValue, true));
    cbSQLLog->setChecked(ReadRegBool(key, ResStrs::sUseSQLLogValue, false));
    // The stored path is read only when the log is on, since SaveOptions stores it only then.
    if (cbSQLLog->isChecked())
        edSQLLog->setText(ReadRegString(key, ResStrs::sSQLLogValue));
    // Shown also while the log is off: "View log" and "Delete log" then act
    // on the file a run would use once it is switched on.
    if (edSQLLog->text().isEmpty())
        edSQLLog->setText(DefaultSqlLogFile());
}

void TfmOptions::SaveOptions()
{
    const QString &key = ResStrs::sLogminerOptionsKey;
    WriteRegBool(key, ResStrs::sCreateDictValue, cbCreateDictAsDefault->isChecked());
    WriteRegBool(key, ResStrs::sUseSQLLogValue, cbSQLLog->isChecked());
    // With the log off an empty path is stored. The next LoadOptions then leaves the box empty and
    // falls back to DefaultSqlLogFile.
    WriteRegString(key, ResStrs::sSQLLogValue, cbSQLLog->isChecked() ? edSQLLog->text() : QString());
}

void TfmOptions::tvOptionsChange(QTreeWidgetItem *node)
{
    // A null node comes when the tree has no current item.
    if (!node)
        return;
    const int page = node->data(0, PageIndexRole).toInt();
    // The range check skips a node without a valid page: missing data converts to 0, and any
    // number past the last page is ignored.
    if (page >= 0 && page < pcOptions->count())
        pcOptions->setCurrentIndex(page);
}

void TfmOptions::cbSQLLogClick()
{
    const bool on = cbSQLLog->isChecked();
    edSQLLog->setEnabled(on);
    buOpen->setEnabled(on);
    buViewLog->setEnabled(on);
    buDeleteLog->setEnabled(on);
}

void TfmOptions::buOpenClick()
{
    const QString name =
        anyFileName(QStringLiteral("SQL log file"), OpenDialogInitialDir, kSqlFilter, kSqlSuffix);
    // An empty name from the chooser, for example after Cancel, leaves the path as it was; a
    // chosen one is made absolute with native separators.
    if (!name.isEmpty())
        edSQLLog->setText(QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath()));
}

void TfmOptions::buViewLogClick()
{
    // Nothing happens when the path names no existing file.
    const QString file = ExistingFile(edSQLLog->text());
    if (file.isEmpty())
        return;
    // Nothing to report when the desktop has no viewer for the file.
    OpenWithDesktop(QUrl::fromLocalFile(file));
}

void TfmOptions::buDeleteLogClick()
{
    const QString file = ExistingFile(edSQLLog->text());
    // Asks for confirmation only when a file exists to delete.
    if (file.isEmpty() || !confirm(kConfirmDeleteLog))
        return;
    // Not reported: a file that could not be removed is simply still there.
    QFile::remove(file);
}

void TfmOptions::buOkClick()
{
    // Settings are written before accept, so they are stored by the time exec returns Accepted.
    SaveOptions();
    accept();
}

void TfmOptions::buCancelClick()
{
    // Nothing is written, so the stored settings stay as they were.
    reject();
}

bool ShowOptionsDialog()
{
    // A stack object, so the dialog is destroyed when the function returns or an exception leaves
    // it.
    TfmOptions dialog;
    dialog.LoadOptions();
    // With no primary screen the dialog is not moved; otherwise its frame is centred in the
    // screen's available area.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = dialog.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        dialog.move(frame.topLeft());
    }
    return dialog.exec() == QDialog::Accepted;
}
