// The log explorer's map of the server's redo and its pre-flight check,
// beside the log lists of the "Properties" page.

#include "logminer/LogminerU.h"

#include "catalogue/Meta.h"
#include "catalogue/Services.h"
#include "logminer/LogMapView.h"
#include "logminer/PreflightView.h"
#include "oracle/OraFormat.h"
#include "oracle/OraQuery.h"
#include "platform/ErrorGuard.h"
#include "platform/ImageList.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Joins each log group to its files, so a group with several members gives one record per member;
// ReadCommon relies on the first six columns matching the archived select, and columns 6 to 8 are
// read by position in ReadLogMapRecords.
const QString kOnlineMapSql = QStringLiteral(
    "select l.thread#, l.sequence#, l.first_time, l.next_time, l.first_change#, l.next_change#, l.status,"
    " f.member, f.status from v$log l, v$logfile f where l.group# = f.group# order by l.thread#, l.sequence#");
// Columns 6 to 8 here are name, status and deleted, an order different from the online select's
// status, member and member status.
const QString kArchivedMapSql = QStringLiteral(
    "select thread#, sequence#, first_time, next_time, first_change#, next_change#, name, status, deleted"
    " from v$archived_log order by thread#, sequence#");

// A null column gives an invalid QDateTime, which the map can test for, instead of whatever
// AsDateTime returns for null.
QDateTime TimeField(OraQuery &q, int c)
{
    return q.Fields(c).IsNull() ? QDateTime() : q.Fields(c).AsDateTime();
}

// Fills the fields both selects share from columns 0 to 5; the change numbers stay text, and the
// sequence goes through text to toLongLong, which gives 0 for anything not numeric.
LogMapRecord ReadCommon(OraQuery &q, bool online)
{
    LogMapRecord r;
    r.online = online;
    r.thread = q.Fields(0).AsInteger();
    r.sequence = q.Fields(1).AsString().toLongLong();
    r.firstTime = TimeField(q, 2);
    r.nextTime = TimeField(q, 3);
    r.firstChange = q.Fields(4).AsString();
    r.nextChange = q.Fields(5).AsString();
    // The server's own text of the first time, kept for the explore list's column rather than
    // reformatted from the QDateTime.
    r.firstTimeText = q.Fields(2).AsString();
    r.firstChangeText = r.firstChange;
    return r;
}

} // namespace

QWidget *TfmLogminer::CreateLogChecks(QWidget *parent)
{
    pcLogChecks = new QTabWidget(parent);
    pcLogChecks->setObjectName(QStringLiteral("pcLogChecks"));
    LogMap = new LogMapPanel(pcLogChecks);
    Preflight = new PreflightView(pcLogChecks);
    pcLogChecks->addTab(LogMap, QStringLiteral("Log map"));
    pcLogChecks->addTab(Preflight, QStringLiteral("Pre-flight"));
    // Enough for the map's lane and axis or a few checks; a small window
    // scrolls the page rather than squeezing them.
    pcLogChecks->setMinimumHeight(pcLogChecks->fontMetrics().lineSpacing() * 13);
    // Each handler runs inside Guarded, so an exception thrown from a click or a drag does not
    // leave the slot.
    connect(LogMap->buLogMapRefresh, &QToolButton::clicked, this, [this] { Guarded([this] { RefreshLogMap(); }); });
    connect(LogMap->gvLogMap, &LogMapView::WindowChosen, this, [this](const QDateTime &from, const QDateTime &to) {
        Guarded([this, from, to] { LogMapWindowChosen(from, to); });
    });
    connect(Preflight->buPreflight, &QPushButton::clicked, this, [this] { Guarded([this] { RunPreflight(); }); });
    return pcLogChecks;
}

// Online records come first, then archived ones; an exception from either query passes to the
// caller, and the inner scope frees the online query before the archived one opens.
QList<LogMapRecord> TfmLogminer::ReadLogMapRecords()
{
    QList<LogMapRecord> records;
    {
        const std::unique_ptr<OraQuery> q = OpenQuery(GetDBItem(), kOnlineMapSql);
        for (; !q->Eof(); q->Next()) {
            LogMapRecord r = ReadCommon(*q, true);
            r.logStatus = q->Fields(6).AsString();
            r.fileName = q->Fields(7).AsString();
            // An empty reason means the member is present, and fileMissing is derived from that
            // one test.
            r.missingReason = OnlineMemberMissing(q->Fields(8).AsString());
            r.fileMissing = !r.missingReason.isEmpty();
            records << r;
        }
    }
    const std::unique_ptr<OraQuery> q = OpenQuery(GetDBItem(), kArchivedMapSql);
    for (; !q->Eof(); q->Next()) {
        LogMapRecord r = ReadCommon(*q, false);
        r.fileName = q->Fields(6).AsString();
        r.missingReason = ArchivedFileMissing(r.fileName, q->Fields(7).AsString(), q->Fields(8).AsString());
        r.fileMissing = !r.missingReason.isEmpty();
        records << r;
    }
    return records;
}

void TfmLogminer::RefreshLogMap()
{
    // A user who may not read the log views still gets the window: the map
    // says why it is empty.
    try {
        LogMap->SetData(BuildLogMap(ReadLogMapRecords()));
    } catch (const std::exception &error) {
        LogMap->ShowProblem(QStringLiteral("The log map cannot be drawn: %1").arg(QString::fromUtf8(error.what()).trimmed()));
    }
}

void TfmLogminer::LogMapWindowChosen(const QDateTime &from, const QDateTime &to)
{
    const LogWindowChoice choice = ChooseLogsForWindow(LogMap->gvLogMap->Data(), from, to);
    // The added count is measured from the list's size before and after, not from the files looped
    // over, so while a run is going it reports 0 and nothing is listed.
    const int before = lvExplore->topLevelItemCount();
    if (!m_running) {
        for (const LogMapRecord &file : choice.files) {
            // The row exists only for this pass of the loop, so AddToExplore gets a pointer it
            // must not keep.
            QTreeWidgetItem row;
            const int picture = file.online ? OnlineLogPicture : ArchivedLogPicture;
            row.setText(0, file.fileName);
            row.setText(1, file.firstTimeText);
            row.setText(2, file.firstChangeText);
            row.setIcon(0, ImageListIcon(picture));
            row.setData(0, PictureRole, picture);
            AddToExplore(&row);
        }
    }
    const int added = lvExplore->topLevelItemCount() - before;
    // min and max put the earlier moment first, so a drag from 10:30 back to 10:00 reads "10:00 to
    // 10:30".
    QString text = QStringLiteral("%1 to %2: %3 logs cover it, %4 added to \"Logs for explore\".")
                       .arg(FormatDateTime(std::min(from, to)), FormatDateTime(std::max(from, to)))
                       .arg(choice.files.size())
                       .arg(added);
    // Only when the chosen logs leave a gap is the list of reasons appended, joined with "; ".
    if (!choice.whole)
        text += QStringLiteral(" The window cannot be covered whole: %1.").arg(choice.reasons.join(QStringLiteral("; ")));
    LogMap->ShowStatus(text);
}

void TfmLogminer::RunPreflight()
{
    TDBItem *item = GetDBItem();
    // Without a database item the check does nothing and the tab keeps its old items.
    if (!item)
        return;
    // ReadPreflightFacts calls this for each select it needs; every column of every row comes back
    // as text, in column order.
    const PreflightQuery query = [item](const QString &sql) {
        QList<QStringList> rows;
        const std::unique_ptr<OraQuery> q = OpenQuery(item, sql);
        for (; !q->Eof(); q->Next()) {
            QStringList row;
            for (int c = 0; c < q->FieldCount(); ++c)
                row << q->Fields(c).AsString();
            rows << row;
        }
        return rows;
    };
    try {
        const PreflightFacts facts =
            ReadPreflightFacts(query, GetServerVersion(item), cbDict->isChecked(), edDictFile->text());
        Preflight->SetItems(EvaluatePreflight(facts));
    } catch (const std::exception &error) {
        // A failing read or evaluation replaces the items with the server's message, and AllPassed
        // below then decides whether the tab is brought forward.
        Preflight->ShowFailure(QString::fromUtf8(error.what()).trimmed());
    }
    // What does not pass is shown, not left on a tab the user may never open.
    if (!Preflight->AllPassed())
        pcLogChecks->setCurrentWidget(Preflight);
}
