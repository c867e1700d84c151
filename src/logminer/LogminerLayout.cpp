// The controls of the log explorer and their layout. Behaviour lives in the
// other files of the window; here every control gets its name, caption, hint
// and start state.

#include "logminer/LogminerU.h"
#include "logminer/OracleSqlLexer.h"
#include "logminer/results/OverviewView.h"
#include "logminer/results/RowDetailView.h"
#include "logminer/results/TransactionsView.h"

#include "catalogue/ResStrs.h"
#include "logminer/LogListLayout.h"
#include "oracle/OraFormat.h"
#include "oracle/OraQueryModel.h"
#include "platform/ErrorGuard.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QRadioButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

namespace {

// Template so the caller gets back the same concrete pointer type it passed in; naming and
// creating a control then fit in one expression, as in every member assignment below.
template <class T>
T *Named(T *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A plain container with no frame drawn; callers give it a layout of its own and use it only to
// group controls.
QFrame *Panel(QWidget *parent, const char *name)
{
    auto *frame = Named(new QFrame(parent), name);
    frame->setFrameShape(QFrame::NoFrame);
    return frame;
}

// Arrow pictures for the move buttons: one triangle moves the selected row,
// two move them all.
QIcon ArrowIcon(bool up, bool twice)
{
    // Drawn on a transparent 16x16 pixmap, so only the triangles show on the button's face.
    QPixmap pix(16, 16);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x4e, 0x8c));
    // Worked sizes: one triangle is 8 high from y=4, so it ends at 12 and sits centred; two are 6
    // high, the first from 1.5 to 7.5, the second from 1.5+6+1.5=9 to 15.
    const int count = twice ? 2 : 1;
    const qreal height = twice ? 6 : 8;
    qreal top = twice ? 1.5 : 4;
    for (int i = 0; i < count; ++i, top += height + 1.5) {
        QPainterPath path;
        // Every triangle spans x=2 to 14 around the centre line x=8; up puts the point at the top
        // and the base below, down puts the base at the top and the point below.
        if (up) {
            path.moveTo(8, top);
            path.lineTo(14, top + height);
            path.lineTo(2, top + height);
        } else {
            path.moveTo(2, top);
            path.lineTo(14, top);
            path.lineTo(8, top + height);
        }
        path.closeSubpath();
        p.drawPath(path);
    }
    return QIcon(pix);
}

// Flat by default; NoFocus keeps a click on the button from taking keyboard focus away from the
// editor or list the user was in.
QToolButton *ToolButton(QWidget *parent, const char *name, const QString &hint, const QIcon &icon,
                        bool flat = true)
{
    auto *button = Named(new QToolButton(parent), name);
    button->setToolTip(hint);
    button->setIcon(icon);
    button->setAutoRaise(flat);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Asks the widget's own style, and passes the widget, so the icon matches how that widget is
// drawn.
QIcon StandardIcon(QWidget *w, QStyle::StandardPixmap which)
{
    return w->style()->standardIcon(which, nullptr, w);
}

// Three fixed columns of read-only rows, one row selectable at a time and selected whole.
QTreeWidget *LogList(QWidget *parent, const char *name)
{
    auto *list = Named(new QTreeWidget(parent), name);
    list->setColumnCount(3);
    list->setHeaderLabels({QStringLiteral("Filename"), QStringLiteral("First time"),
                           QStringLiteral("First change")});
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setIconSize(QSize(16, 16));
    list->setAllColumnsShowFocus(true);
    // The widths come from FormResize; a stretching last column would undo them.
    list->header()->setStretchLastSection(false);
    list->header()->setSectionsMovable(false);
    // Runs after the header settings above, so anything it sets on the list is applied on top of
    // them.
    SetUpLogList(list);
    // Header and a few rows: a list gives up its height before anything
    // else on the page does.
    list->setMinimumHeight(list->fontMetrics().height() * 5);
    return list;
}

// A page whose controls cannot all fit in a small window scrolls rather
// than cutting them off; the page itself stays the tab's widget.
QWidget *ScrolledContent(QWidget *page, const char *areaName, const char *contentName)
{
    // Zero margins so the scroll area fills the whole page; the caller lays its controls out in
    // the returned content widget, never in the page.
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto *area = Named(new QScrollArea(page), areaName);
    area->setFrameShape(QFrame::NoFrame);
    // With a resizable widget the content grows to the area's size, and scroll bars appear only
    // once the content's minimum size no longer fits.
    area->setWidgetResizable(true);
    auto *content = Named(new QWidget, contentName);
    // The scroll area takes ownership of the content, which was created without a parent.
    area->setWidget(content);
    pageLayout->addWidget(area);
    return content;
}

// Both SQL editors are built here, so they share the lexer and the look.
QsciScintilla *SqlEditor(QWidget *parent, const char *name)
{
    auto *editor = Named(new QsciScintilla(parent), name);
    // Parented to the editor, so the lexer is destroyed along with it.
    auto *lexer = new OracleSqlLexer(editor);
    lexer->setObjectName(QStringLiteral("SynSQLSyn"));
    editor->setLexer(lexer);
    editor->setUtf8(true);
    // Width zero hides the first two margins, leaving the text flush to the left edge.
    editor->setMarginWidth(0, 0);
    editor->setMarginWidth(1, 0);
    return editor;
}

// Used for the two filter timestamps; the display format comes from DateTimeFormat so shown times
// follow the same format as elsewhere.
QDateTimeEdit *FilterPicker(QWidget *parent, const char *name)
{
    auto *picker = Named(new QDateTimeEdit(parent), name);
    picker->setDisplayFormat(DateTimeFormat());
    picker->setCalendarPopup(true);
    return picker;
}

} // namespace

// The three top-level tabs are built in this order, and each Create function assigns its members
// before it returns.
void TfmLogminer::CreateControls()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    pcLogminer = Named(new QTabWidget(this), "pcLogminer");
    layout->addWidget(pcLogminer);
    pcLogminer->addTab(CreatePropertiesPage(), QStringLiteral("Properties"));
    pcLogminer->addTab(CreateLogPage(), QStringLiteral("Log"));
    pcLogminer->addTab(CreateResultsPage(), QStringLiteral("Results"));
    // Valid only because CreatePropertiesPage has already set tsProperties on the addTab line
    // above.
    pcLogminer->setCurrentWidget(tsProperties);
}

QWidget *TfmLogminer::CreatePropertiesPage()
{
    // Created without a parent; addTab in CreateControls makes it the tab's page.
    tsProperties = Named(new QWidget, "tsProperties");
    QWidget *content = ScrolledContent(tsProperties, "paPropertiesScroll", "paProperties");
    auto *page = new QVBoxLayout(content);

    // Not collapsible: neither list nor the checks below can be dragged down to nothing.
    Splitter1 = Named(new QSplitter(Qt::Vertical, content), "Splitter1");
    Splitter1->setChildrenCollapsible(false);
    page->addWidget(Splitter1, 1);

    // Available logs
    paAvailable = Panel(Splitter1, "paAvailable");
    auto *availLayout = new QVBoxLayout(paAvailable);
    availLayout->setContentsMargins(0, 0, 0, 0);
    gbAvail = Named(new QGroupBox(QStringLiteral("Available logs"), paAvailable), "gbAvail");
    availLayout->addWidget(gbAvail);
    auto *gbAvailLayout = new QVBoxLayout(gbAvail);

    // Log kind on the left, the timestamp bound and the filter buttons on the right, with a
    // stretch between them.
    paRedoArch = Panel(gbAvail, "paRedoArch");
    auto *strip = new QHBoxLayout(paRedoArch);
    strip->setContentsMargins(0, 0, 0, 0);
    auto *kinds = new QVBoxLayout;
    rbRedo = Named(new QRadioButton(QStringLiteral("Redo logs"), paRedoArch), "rbRedo");
    rbArch = Named(new QRadioButton(QStringLiteral("Archive logs"), paRedoArch), "rbArch");
    kinds->addWidget(rbRedo);
    kinds->addWidget(rbArch);
    strip->addLayout(kinds);
    strip->addStretch(1);
    auto *bounds = new QVBoxLayout;
    rbMore = Named(new QRadioButton(QStringLiteral("Timestamp more than"), paRedoArch), "rbMore");
    rbLess = Named(new QRadioButton(QStringLiteral("Timestamp less than"), paRedoArch), "rbLess");
    bounds->addWidget(rbMore);
    bounds->addWidget(rbLess);
    strip->addLayout(bounds);
    // Two pairs of radio buttons on one strip: each pair is its own group.
    grRedoArch = new QButtonGroup(this);
    grRedoArch->setObjectName(QStringLiteral("grRedoArch"));
    grRedoArch->addButton(rbRedo);
    grRedoArch->addButton(rbArch);
    grMoreLess = new QButtonGroup(this);
    grMoreLess->setObjectName(QStringLiteral("grMoreLess"));
    grMoreLess->addButton(rbMore);
    grMoreLess->addButton(rbLess);
    // Each group starts with one button checked, so a choice is always set before the user touches
    // them.
    rbRedo->setChecked(true);
    rbMore->setChecked(true);
    dtpTimestamp = Named(new QDateTimeEdit(paRedoArch), "dtpTimestamp");
    dtpTimestamp->setDisplayFormat(DateTimeFormat());
    dtpTimestamp->setCalendarPopup(true);
    strip->addWidget(dtpTimestamp);
    sbReset = ToolButton(paRedoArch, "sbReset", QStringLiteral("Reset filter"),
                         StandardIcon(this, QStyle::SP_BrowserReload));
    sbFilter = ToolButton(paRedoArch, "sbFilter", QStringLiteral("Do filter"),
                          StandardIcon(this, QStyle::SP_FileDialogContentsView));
    strip->addWidget(sbReset);
    strip->addWidget(sbFilter);
    gbAvailLayout->addWidget(paRedoArch);

    // Stretch 1 gives this list all the group box's spare height; the filter strip and move
    // buttons keep their own.
    lvAvail = LogList(gbAvail, "lvAvail");
    gbAvailLayout->addWidget(lvAvail, 1);

    paButtons = Panel(gbAvail, "paButtons");
    auto *moves = new QHBoxLayout(paButtons);
    moves->setContentsMargins(0, 0, 0, 0);
    // Up arrows point at this list and take rows out of the explore list below; down arrows point
    // at the explore list and add to it.
    SpeedButton1 = ToolButton(paButtons, "SpeedButton1", QStringLiteral("Remove selected"),
                              ArrowIcon(true, false));
    SpeedButton2 = ToolButton(paButtons, "SpeedButton2", QStringLiteral("Add selected"),
                              ArrowIcon(false, false));
    buAllUp = ToolButton(paButtons, "buAllUp", QStringLiteral("Remove all"), ArrowIcon(true, true));
    buAllDown = ToolButton(paButtons, "buAllDown", QStringLiteral("Add all"), ArrowIcon(false, true));
    moves->addWidget(SpeedButton1);
    moves->addWidget(SpeedButton2);
    // The gap keeps the one-row pair apart from the all-rows pair.
    moves->addSpacing(16);
    moves->addWidget(buAllUp);
    moves->addWidget(buAllDown);
    moves->addStretch(1);
    gbAvailLayout->addWidget(paButtons);

    // Logs for explore
    paExplore = Panel(Splitter1, "paExplore");
    auto *exploreLayout = new QVBoxLayout(paExplore);
    exploreLayout->setContentsMargins(0, 0, 0, 0);
    gbExplore = Named(new QGroupBox(QStringLiteral("Logs for explore"), paExplore), "gbExplore");
    exploreLayout->addWidget(gbExplore);
    auto *gbExploreLayout = new QVBoxLayout(gbExplore);
    lvExplore = LogList(gbExplore, "lvExplore");
    gbExploreLayout->addWidget(lvExplore);
    // The panels already belong to the splitter through their parent; adding them fixes their
    // order: available, explore, then the checks.
    Splitter1->addWidget(paAvailable);
    Splitter1->addWidget(paExplore);
    Splitter1->addWidget(CreateLogChecks(Splitter1));
    // Equal factors split any extra height evenly among the three parts.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setStretchFactor(2, 1);

    // Dictionary, options and the start button: "Explore" sits under the
    // dictionary file, so the strip stays narrow enough for a small window.
    paStart = Panel(content, "paStart");
    auto *startLayout = new QHBoxLayout(paStart);
    startLayout->setContentsMargins(0, 0, 0, 0);
    auto *dict = new QVBoxLayout;
    cbDict = Named(new QCheckBox(QStringLiteral("Create dictionary"), paStart), "cbDict");
    cbDict->setChecked(true);
    laDict = Named(new QLabel(QStringLiteral("Dictionary filename"), paStart), "laDict");
    edDictFile = Named(new QLineEdit(paStart), "edDictFile");
    // Room for about 24 average characters of a file name.
    edDictFile->setMinimumWidth(edDictFile->fontMetrics().averageCharWidth() * 24);
    laDict->setBuddy(edDictFile);
    buStart = Named(new QPushButton(QStringLiteral("Explore"), paStart), "buStart");
    // Taller and wider than its hint, e.g. a 24x80 hint gives a minimum of 30x120, so the start
    // button stands out.
    buStart->setMinimumHeight(buStart->sizeHint().height() * 5 / 4);
    buStart->setMinimumWidth(buStart->sizeHint().width() * 3 / 2);
    dict->addWidget(cbDict);
    dict->addWidget(laDict);
    dict->addWidget(edDictFile);
    // The stretch pushes the button to the bottom of the dictionary column, where it aligns right.
    dict->addStretch(1);
    dict->addWidget(buStart, 0, Qt::AlignRight);
    // Stretch 1 on the dictionary column and 0 on the options box: extra width goes to the file
    // name field.
    startLayout->addLayout(dict, 1);

    gbOptions = Named(new QGroupBox(QStringLiteral("Logminer options"), paStart), "gbOptions");
    auto *options = new QGridLayout(gbOptions);
    cbCommitedData = Named(new QCheckBox(QStringLiteral("Commited data only"), gbOptions), "cbCommitedData");
    cbSkipCorruption = Named(new QCheckBox(QStringLiteral("Skip corruption"), gbOptions), "cbSkipCorruption");
    cbDDLDictTracking = Named(new QCheckBox(QStringLiteral("DDL dict tracking"), gbOptions), "cbDDLDictTracking");
    cbNoDictResetOnSelect =
        Named(new QCheckBox(QStringLiteral("No dict reset on select"), gbOptions), "cbNoDictResetOnSelect");
    cbDictFromOnlineCatalog =
        Named(new QCheckBox(QStringLiteral("Dict from online catalog"), gbOptions), "cbDictFromOnlineCatalog");
    cbDictFromRedologs = Named(new QCheckBox(QStringLiteral("Dict from redologs"), gbOptions), "cbDictFromRedologs");
    // Four options down the first column, two in the second.
    options->addWidget(cbCommitedData, 0, 0);
    options->addWidget(cbSkipCorruption, 1, 0);
    options->addWidget(cbDDLDictTracking, 2, 0);
    options->addWidget(cbNoDictResetOnSelect, 3, 0);
    options->addWidget(cbDictFromOnlineCatalog, 0, 1);
    options->addWidget(cbDictFromRedologs, 1, 1);
    startLayout->addWidget(gbOptions, 0, Qt::AlignTop);
    page->addWidget(paStart);
    return tsProperties;
}

// A read-only log in the system's fixed-pitch font; only margin 1 is hidden here, margin 0 keeps
// its default.
QWidget *TfmLogminer::CreateLogPage()
{
    tsLog = Named(new QWidget, "tsLog");
    auto *layout = new QVBoxLayout(tsLog);
    layout->setContentsMargins(0, 0, 0, 0);
    seLog = Named(new QsciScintilla(tsLog), "seLog");
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    seLog->setFont(fixed);
    seLog->setUtf8(true);
    seLog->setMarginWidth(1, 0);
    seLog->setReadOnly(true);
    layout->addWidget(seLog);
    return tsLog;
}

// Built by CreateResultsPage as a tab inside the results, not as a top-level tab.
QWidget *TfmLogminer::CreateScriptPage()
{
    tsScript = Named(new QWidget, "tsScript");
    auto *layout = new QVBoxLayout(tsScript);
    layout->setContentsMargins(0, 0, 0, 0);
    seScript = SqlEditor(tsScript, "seScript");
    layout->addWidget(seScript, 1);

    paScriptButtons = Panel(tsScript, "paScriptButtons");
    auto *strip = new QHBoxLayout(paScriptButtons);
    strip->setContentsMargins(4, 2, 4, 2);
    rbUndoScript = Named(new QRadioButton(QStringLiteral("Undo script"), paScriptButtons), "rbUndoScript");
    rbRedoScript = Named(new QRadioButton(QStringLiteral("Redo script"), paScriptButtons), "rbRedoScript");
    // One group so that exactly one of undo or redo is chosen; undo is the start choice.
    grScript = new QButtonGroup(this);
    grScript->setObjectName(QStringLiteral("grScript"));
    grScript->addButton(rbUndoScript);
    grScript->addButton(rbRedoScript);
    rbUndoScript->setChecked(true);
    strip->addWidget(rbUndoScript);
    strip->addWidget(rbRedoScript);
    strip->addStretch(1);
    spSave = ToolButton(paScriptButtons, "spSave", QStringLiteral("Save script to file"),
                        StandardIcon(this, QStyle::SP_DialogSaveButton));
    stRunScript = ToolButton(paScriptButtons, "stRunScript", QStringLiteral("Run script"),
                             StandardIcon(this, QStyle::SP_MediaPlay));
    strip->addWidget(spSave);
    strip->addWidget(stRunScript);
    layout->addWidget(paScriptButtons);
    return tsScript;
}

QWidget *TfmLogminer::CreateFilterPanel()
{
    // No parent yet: CreateResultsPage adds it to Splitter2, and FitResultSplitter reads its size
    // hints to split the page.
    paFilter = Panel(nullptr, "paFilter");
    auto *layout = new QVBoxLayout(paFilter);
    layout->setContentsMargins(0, 0, 0, 0);
    pcFilter = Named(new QTabWidget(paFilter), "pcFilter");
    layout->addWidget(pcFilter, 1);

    // "Filter"
    tsFilter = Named(new QWidget, "tsFilter");
    auto *filterPage = new QHBoxLayout(tsFilter);
    filterPage->setContentsMargins(2, 2, 2, 2);
    gbFilter = Named(new QGroupBox(QStringLiteral("Filter results"), tsFilter), "gbFilter");
    auto *grid = new QGridLayout(gbFilter);
    // Takes the member pointers by reference and assigns them. A row in column 0 has its list span
    // one grid column; one in column 2 spans three (3 to 5), the same width as the XID edit and
    // the SCN from/to/to row.
    const auto valueRow = [&](QCheckBox *&box, QComboBox *&combo, const QString &caption,
                              const char *boxName, const char *comboName, int row, int column = 0) {
        box = Named(new QCheckBox(caption, gbFilter), boxName);
        combo = Named(new QComboBox(gbFilter), comboName);
        // Editable, but a typed value is never added to the list on Enter.
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        // A value goes into the filter as typed: a case-blind match would
        // swap "scott" for the entry "SCOTT" on Enter, and a quoted
        // mixed-case name is another name than its upper-case form.
        combo->completer()->setCaseSensitivity(Qt::CaseSensitive);
        // Every value list starts disabled, as do the XID, SCN and timestamp controls below.
        combo->setEnabled(false);
        // Room for about twelve characters: the panel must fit beside the
        // database tree in an 800x600 window; the list itself opens as wide
        // as its longest entry.
        combo->setMinimumWidth(combo->fontMetrics().averageCharWidth() * 12);
        // Sizes the box from its minimum contents length, not from its entries, so a long owner or
        // table name cannot widen the panel.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        // The drop-down is at least as wide as the box, so it never opens narrower.
        combo->view()->setMinimumWidth(combo->minimumWidth());
        grid->addWidget(box, row, column);
        grid->addWidget(combo, row, column + 1, 1, column == 0 ? 1 : 3);
    };
    valueRow(rbUser, cbUser, QStringLiteral("Username"), "rbUser", "cbUser", 0);
    valueRow(rbOperation, cbOperation, QStringLiteral("Operation"), "rbOperation", "cbOperation", 1);
    valueRow(rbTablespace, cbTablespace, QStringLiteral("Tablespace"), "rbTablespace", "cbTablespace", 2);
    valueRow(rbSegment, cbSegment, QStringLiteral("Segment type"), "rbSegment", "cbSegment", 3);
    cbOperation->setToolTip(QStringLiteral("Pick operations to tick or untick them; several are combined"));

    // The second pair of columns: the table's owner and name, one
    // transaction, a range of change numbers.
    valueRow(rbOwner, cbOwner, QStringLiteral("Owner"), "rbOwner", "cbOwner", 0, 2);
    valueRow(rbTable, cbTable, QStringLiteral("Table"), "rbTable", "cbTable", 1, 2);
    // Not built through valueRow because it filters through a line edit, not a list; the edit
    // spans columns 3 to 5 like a second-column list.
    rbXid = Named(new QCheckBox(QStringLiteral("Transaction (XID)"), gbFilter), "rbXid");
    edXid = Named(new QLineEdit(gbFilter), "edXid");
    edXid->setEnabled(false);
    grid->addWidget(rbXid, 2, 2);
    grid->addWidget(edXid, 2, 3, 1, 3);
    rbScn = Named(new QCheckBox(QStringLiteral("SCN"), gbFilter), "rbScn");
    // One validator shared by both SCN edits and owned by the window. The whole text must match:
    // "12 " and an empty edit pass, while "-5" and "1 2" are refused.
    const auto *digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\s*[0-9]*\\s*")), this);
    edScnFrom = Named(new QLineEdit(gbFilter), "edScnFrom");
    edScnFrom->setPlaceholderText(QStringLiteral("from"));
    laScnTo = Named(new QLabel(QStringLiteral("to"), gbFilter), "laScnTo");
    edScnTo = Named(new QLineEdit(gbFilter), "edScnTo");
    edScnTo->setPlaceholderText(QStringLiteral("to"));
    for (QLineEdit *edit : {edScnFrom, edScnTo}) {
        edit->setValidator(digits);
        // Room for about eight digits each.
        edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 8);
        edit->setEnabled(false);
    }
    laScnTo->setEnabled(false);
    grid->addWidget(rbScn, 3, 2);
    grid->addWidget(edScnFrom, 3, 3);
    grid->addWidget(laScnTo, 3, 4);
    grid->addWidget(edScnTo, 3, 5);

    // Column 6 holds the timestamp box; its group spans rows 1 to 3 beneath it.
    rbTimeStamp = Named(new QCheckBox(QStringLiteral("Timestamp"), gbFilter), "rbTimeStamp");
    grid->addWidget(rbTimeStamp, 0, 6);
    gbTimeStamp = Named(new QGroupBox(gbFilter), "gbTimeStamp");
    auto *times = new QGridLayout(gbTimeStamp);
    laTimestampFrom = Named(new QLabel(QStringLiteral("Timestamp from"), gbTimeStamp), "laTimestampFrom");
    dtTimeFrom = FilterPicker(gbTimeStamp, "dtTimeFrom");
    laTimestampTo = Named(new QLabel(QStringLiteral("Timestamp to"), gbTimeStamp), "laTimestampTo");
    dtTimeTo = FilterPicker(gbTimeStamp, "dtTimeTo");
    times->addWidget(laTimestampFrom, 0, 0);
    times->addWidget(dtTimeFrom, 0, 1);
    times->addWidget(laTimestampTo, 1, 0);
    times->addWidget(dtTimeTo, 1, 1);
    // The casts give the initializer list a single element type; all five start disabled.
    for (QWidget *w : {static_cast<QWidget *>(gbTimeStamp), static_cast<QWidget *>(laTimestampFrom),
                       static_cast<QWidget *>(dtTimeFrom), static_cast<QWidget *>(laTimestampTo),
                       static_cast<QWidget *>(dtTimeTo)})
        w->setEnabled(false);
    grid->addWidget(gbTimeStamp, 1, 6, 3, 1);
    // Spare width goes to the value lists.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setColumnStretch(5, 1);
    // The boxes scroll within their page, so the buttons beside them stay in
    // reach however little room the grid leaves them.
    auto *boxes = Named(new QScrollArea(tsFilter), "paFilterScroll");
    boxes->setFrameShape(QFrame::NoFrame);
    boxes->setWidgetResizable(true);
    boxes->setWidget(gbFilter);
    // Never shorter than two text lines, so at least one row of boxes stays usable.
    boxes->setMinimumHeight(boxes->fontMetrics().height() * 2);
    filterPage->addWidget(boxes, 1);

    // Side by side at the top: the page can shrink to one row of boxes.
    auto *filterButtons = new QVBoxLayout;
    auto *filterButtonRow = new QHBoxLayout;
    // The same reset and filter pictures as the buttons on the properties page.
    spResetFilter = ToolButton(tsFilter, "spResetFilter", QStringLiteral("Reset filter"),
                               StandardIcon(this, QStyle::SP_BrowserReload));
    spFilter = ToolButton(tsFilter, "spFilter", QStringLiteral("Do filter"),
                          StandardIcon(this, QStyle::SP_FileDialogContentsView));
    filterButtonRow->addWidget(spResetFilter);
    filterButtonRow->addWidget(spFilter);
    filterButtons->addLayout(filterButtonRow);
    filterButtons->addStretch(1);
    filterPage->addLayout(filterButtons);
    pcFilter->addTab(tsFilter, QStringLiteral("Filter"));

    // "Advanced filter"
    tsAdvFilter = Named(new QWidget, "tsAdvFilter");
    auto *advPage = new QVBoxLayout(tsAdvFilter);
    advPage->setContentsMargins(2, 2, 2, 2);
    advPage->setSpacing(2);
    // SortResult writes the sorted select into this editor before it requeries.
    seLogSQL = SqlEditor(tsAdvFilter, "seLogSQL");
    // A query is read whole, never scrolled sideways: a new text would keep
    // the old sideways scroll and show as "elect ...".
    seLogSQL->setWrapMode(QsciScintilla::WrapWord);
    // Shrinks with the filters' part to a line or two; the grid takes the
    // height.
    seLogSQL->setMinimumHeight(seLogSQL->fontMetrics().height() + 4);
    advPage->addWidget(seLogSQL, 1);
    auto *advButtons = new QHBoxLayout;
    spReset = ToolButton(tsAdvFilter, "spReset", QStringLiteral("Reset to default"),
                         StandardIcon(this, QStyle::SP_DialogResetButton));
    spRunSelect = ToolButton(tsAdvFilter, "spRunSelect", QStringLiteral("Run select (F9)"),
                             StandardIcon(this, QStyle::SP_MediaPlay));
    advButtons->addWidget(spReset);
    advButtons->addWidget(spRunSelect);
    advButtons->addStretch(1);
    advPage->addLayout(advButtons);
    pcFilter->addTab(tsAdvFilter, QStringLiteral("Advanced filter"));
    // The simple filter page is the one shown first.
    pcFilter->setCurrentWidget(tsFilter);

    // Sits under both filter pages, so a message shows whichever page is current.
    meError = Named(new QPlainTextEdit(paFilter), "meError");
    QFont bold = meError->font();
    bold.setBold(true);
    meError->setFont(bold);
    meError->setReadOnly(true);
    // Two lines in view; a longer message scrolls.
    meError->setFixedHeight(meError->fontMetrics().lineSpacing() * 2 + 2 * meError->frameWidth()
                            + int(meError->document()->documentMargin() * 2));
    layout->addWidget(meError);
    return paFilter;
}

QWidget *TfmLogminer::CreateResultsPage()
{
    // Scrolls like the properties page, so a small window does not cut off the filters.
    tsResults = Named(new QWidget, "tsResults");
    QWidget *content = ScrolledContent(tsResults, "paResultsScroll", "paResults");
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter2 = Named(new QSplitter(Qt::Vertical, content), "Splitter2");
    Splitter2->setChildrenCollapsible(false);
    layout->addWidget(Splitter2);

    pcResult = Named(new QTabWidget, "pcResult");
    tsGrid = Named(new QWidget, "tsGrid");
    auto *gridLayout = new QVBoxLayout(tsGrid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    // Whole rows, one at a time, never edited: the grid only shows the mined rows.
    Grid = Named(new QTableView(tsGrid), "Grid");
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows close enough together that a small window still shows a page of
    // them.
    const int rowHeight = Grid->fontMetrics().height() + 2;
    Grid->verticalHeader()->setMinimumSectionSize(rowHeight);
    Grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    // Owned by the window, not the grid; ResultGrid and ShowRowDetail read rows and counts from
    // it.
    DataSource = new OraQueryModel(this);
    DataSource->setObjectName(QStringLiteral("DataSource"));
    Grid->setModel(DataSource);
    // The grid reads its rows as it scrolls; a read that fails (a lost
    // connection) ends it early, which must not pass for the end of the rows.
    connect(DataSource, &OraQueryModel::FetchFailed, this, [this](const QString &message) {
        // The reference capture is enough because Guarded runs the call within this slot, while
        // the message still exists.
        Guarded([&] { ShowMessage(message + QLatin1Char('\n') + ResStrs::sGridIncomplete, true); });
    });
    // The grid moves into this splitter and the detail pane sits on its right; with both shown,
    // extra width is split 3 to 2.
    spGridDetail = Named(new QSplitter(Qt::Horizontal, tsGrid), "spGridDetail");
    spGridDetail->setChildrenCollapsible(false);
    spGridDetail->addWidget(Grid);
    RowDetail = new RowDetailView(spGridDetail);
    spGridDetail->addWidget(RowDetail);
    spGridDetail->setStretchFactor(0, 3);
    spGridDetail->setStretchFactor(1, 2);
    // Starts hidden, so ShowRowDetail reads nothing until buRowDetail shows the pane.
    RowDetail->hide();
    gridLayout->addWidget(spGridDetail, 1);
    auto *gridStrip = new QHBoxLayout;
    gridStrip->setContentsMargins(4, 0, 4, 0);
    // Starts empty; ResultGrid is handed this label in ConnectResultGrid.
    laRowCount = Named(new QLabel(tsGrid), "laRowCount");
    gridStrip->addWidget(laRowCount);
    gridStrip->addStretch(1);
    buColumns = Named(new QToolButton(tsGrid), "buColumns");
    buColumns->setText(QStringLiteral("Columns"));
    buColumns->setToolTip(QStringLiteral("Choose the columns the grid shows"));
    buColumns->setToolButtonStyle(Qt::ToolButtonTextOnly);
    gridStrip->addWidget(buColumns);
    buRowDetail = Named(new QToolButton(tsGrid), "buRowDetail");
    buRowDetail->setText(QStringLiteral("Row detail"));
    buRowDetail->setToolTip(QStringLiteral("Every column of the current row, with its full SQL_REDO and SQL_UNDO"));
    buRowDetail->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Checkable, so its toggled signal in ConnectResultGrid both shows and hides the detail pane;
    // a double click on the grid checks it.
    buRowDetail->setCheckable(true);
    gridStrip->addWidget(buRowDetail);
    // A plain button, not checkable like the detail button.
    buRowHistory = Named(new QToolButton(tsGrid), "buRowHistory");
    buRowHistory->setText(QStringLiteral("Row history"));
    buRowHistory->setToolTip(QStringLiteral("Every change of the current row's table row in the mined range"));
    buRowHistory->setToolButtonStyle(Qt::ToolButtonTextOnly);
    gridStrip->addWidget(buRowHistory);
    CreateExportControls(gridStrip);
    gridLayout->addLayout(gridStrip);
    pcResult->addTab(tsGrid, QStringLiteral("Grid view"));
    pcResult->addTab(CreateScriptPage(), QStringLiteral("Script view"));
    // Created without a parent; addTab takes ownership.
    Transactions = new TransactionsView;
    pcResult->addTab(Transactions, QStringLiteral("Transactions"));
    Overview = new OverviewView;
    pcResult->addTab(Overview, QStringLiteral("Overview"));
    tsRowHistory = Named(new QWidget, "tsRowHistory");
    auto *historyLayout = new QVBoxLayout(tsRowHistory);
    historyLayout->setContentsMargins(0, 0, 0, 0);
    tvRowHistory = Named(new QTableView(tsRowHistory), "tvRowHistory");
    tvRowHistory->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvRowHistory->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A model and view of their own, so a row's history never replaces what the main grid shows.
    dsRowHistory = new OraQueryModel(this);
    dsRowHistory->setObjectName(QStringLiteral("dsRowHistory"));
    tvRowHistory->setModel(dsRowHistory);
    historyLayout->addWidget(tvRowHistory);
    pcResult->addTab(tsRowHistory, QStringLiteral("Row history"));
    pcResult->setCurrentWidget(tsGrid);

    // The grid's tabs at index 0 and the filters at index 1: FitResultSplitter sets the sizes in
    // that order.
    Splitter2->addWidget(pcResult);
    Splitter2->addWidget(CreateFilterPanel());
    // The grid takes the height; the filters keep what they need.
    Splitter2->setStretchFactor(0, 1);
    Splitter2->setStretchFactor(1, 0);
    return tsResults;
}
