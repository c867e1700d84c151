// The mined rows through the access layer at scale, each figure against the
// bound it is judged by:
//
//   B1 Open    the second query of v$logmnr_contents to its first batch in the
//              grid's model, large history against small     (target <= 2)
//   B2 Walk    every row and column as text through OraQuery against the
//              same rows read with SQLite from the server's store
//                                                   (target >= 1/3 of raw)
//   B3 Memory  memory the walk of B2 added at its peak against the UTF-8
//              bytes of the text it fetched, counted by the SQLite walk of
//              the same rows                                (target <= 1.2)
//   B4 Script  the undo script built from the result against a bare walk of
//              SQL_UNDO                                       (target <= 2)
//   B5 Filter  a filter requery (user name and operation) through the access
//              layer against the same SQL on the server in this process
//                                                             (target <= 1.5)
//
//   B8 Transactions  the Transactions view's list, grouped on the server, to
//              its first batch against a requery of the same rows walked
//              through the access layer (the walk of B2)   (target <= 2)
//   B9 Export  every row of the result written to a CSV file (forward-only
//              walk, the export's writer, QSaveFile) against a bare walk of
//              the same columns as text                     (target <= 2)
//
//   B10 Overview  the Overview's grouping queries (range, changes over time,
//              top tables, users and transactions) over every mined row,
//              against the same requery walk as B8          (target <= 2)
//
//   bench_results [small changes] [large changes]   (defaults 1000 1000000)
//
// Each history is made once on a fresh instance in a temporary folder.

#include "logminer/LogminerSql.h"
#include "logminer/ScriptText.h"
#include "logminer/results/OverviewFigures.h"
#include "logminer/results/ResultExport.h"
#include "logminer/results/TransactionsSql.h"
#include "oracle/OraError.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"
#include "oracle/OraSession.h"

#include "BenchHistory.h"
#include "PeakMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using bench::Ms;

// A connection of the access layer to the instance, as SYSDBA.
std::unique_ptr<OraSession> Connect(const QString &sid)
{
    auto session = std::make_unique<OraSession>();
    session->Username = QStringLiteral("/");
    session->Server = sid;
    session->HomeName = QStringLiteral("Embedded");
    session->ConnectMode = cmSysDBA;
    session->setConnected(true);
    return session;
}

void Exec(OraSession &session, const QString &sql)
{
    OraQuery q(&session);
    q.SQL().setText(sql);
    q.Execute();
}

// A session of the access layer on which LogMiner has mined the files: its
// first query of the contents has run and is closed.
std::unique_ptr<OraSession> Mined(const QString &sid, const QStringList &files, double *miningMs)
{
    auto session = Connect(sid);
    for (int i = 0; i < files.size(); ++i)
        Exec(*session, bench::AddFileSql(files[i], i));
    Exec(*session, bench::kStartLogmnr);
    QElapsedTimer t;
    t.start();
    OraQuery first(session.get());
    first.SQL().setText(bench::kContents);
    first.Open();
    *miningMs = Ms(t);
    return session;
}

// Opening the query until the grid's model holds its first batch: the
// second query after mining, then the median of a few more.
struct OpenTimes
{
    double second = 0;
    double later = 0;
};

OpenTimes OpenToFirstBatch(OraSession &session, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        OraQuery q(&session);
        OraQueryModel model;
        model.setDataSet(&q);
        q.SQL().setText(bench::kContents);
        q.Open();
        if (model.rowCount() == 0)
            throw EOraError(QStringLiteral("the mined result shows no rows"));
        times.push_back(Ms(t));
    }
    OpenTimes o;
    o.second = times.front();
    std::sort(times.begin() + 1, times.end());
    o.later = times[1 + (times.size() - 1) / 2];
    return o;
}

// Every column of every row as text through the access layer.
qint64 AccessWalk(OraQuery &q)
{
    q.Open();
    qint64 rows = 0;
    qint64 chars = 0;
    for (; !q.Eof(); q.Next()) {
        ++rows;
        for (int c = 0; c < q.FieldCount(); ++c)
            chars += q.Fields(c).AsString().size();
    }
    return chars < 0 ? -1 : rows;
}

struct RawWalk
{
    qint64 rows = 0;
    qint64 bytes = 0; // UTF-8 bytes of the text read
    double ms = 0;
};

// The view the server answers v$logmnr_contents from, read with SQLite
// alone: every column of every row as UTF-8 text.
RawWalk RawStoreWalk(emb::Session &s)
{
    sqlite3 *db = s.sqlite();
    QByteArray view;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_temp_master WHERE type = 'view' AND sql LIKE '%logmnr.%'",
                           -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        view = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    if (view.isEmpty())
        throw emb::DbError(600, QStringLiteral("the mined rows' store was not found"));
    RawWalk w;
    QElapsedTimer t;
    t.start();
    const QByteArray sql = "SELECT * FROM temp.\"" + view + "\"";
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) != SQLITE_OK)
        throw emb::DbError(600, QString::fromUtf8(sqlite3_errmsg(db)));
    const int columns = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++w.rows;
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(st, c) == SQLITE_NULL)
                continue;
            sqlite3_column_text(st, c);
            w.bytes += sqlite3_column_bytes(st, c);
        }
    }
    sqlite3_finalize(st);
    w.ms = Ms(t);
    return w;
}

// The same SQL on the server in this process, every column as its text.
qint64 DirectWalk(emb::Session &s, const QString &sql)
{
    auto st = s.prepare(sql);
    st->execute();
    qint64 rows = 0;
    qint64 chars = 0;
    while (st->fetch()) {
        ++rows;
        for (int c = 0; c < st->columnCount(); ++c)
            chars += st->text(c).size();
    }
    return chars < 0 ? -1 : rows;
}

QString Rate(qint64 rows, double ms)
{
    return QStringLiteral("%1 rows/s").arg(rows / (ms / 1000), 0, 'f', 0);
}

} // namespace

namespace {

// B10: every figure of the Overview, each a grouping query over the whole
// result on the server, against a requery of the same rows walked.
void OverviewAgainstRequery(OraSession &session, qint64 rows, double requeryMs)
{
    QStringList columns;
    {
        OraQuery probe(&session);
        probe.SQL().setText(bench::kContents + QStringLiteral(" where rownum <= 1"));
        probe.Open();
        for (int c = 0; c < probe.FieldCount(); ++c)
            columns << probe.Fields(c).Name();
    }
    QElapsedTimer t;
    t.start();
    const OverviewFigures figures = ReadOverviewFigures(session, bench::kContents, columns);
    const double overviewMs = Ms(t);
    if (figures.changes == 0 || figures.starts.isEmpty())
        throw emb::DbError(600, QStringLiteral("the Overview counted no change"));
    std::printf("Overview %.0f ms against the requery walk %.0f ms: ratio %.2f\n", overviewMs, requeryMs,
                overviewMs / requeryMs);
    bench::Verdict("B10 Overview:",
                   QStringLiteral("figures of %1 rows (%2 changes in %3 bars) %4 ms, a requery of the same rows "
                                  "walked %5 ms")
                       .arg(rows).arg(figures.changes).arg(figures.starts.size())
                       .arg(overviewMs, 0, 'f', 0).arg(requeryMs, 0, 'f', 0),
                   overviewMs / requeryMs, "<= 2", overviewMs <= 2 * requeryMs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 small = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1000;
    const qint64 large = argc > 2 ? QByteArray(argv[2]).toLongLong() : 1000000;
    QTemporaryDir dir;
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path()));
    try {
        const bench::History smallHistory = bench::MakeHistory(QStringLiteral("SMALL"), small);
        const bench::History largeHistory = bench::MakeHistory(QStringLiteral("LARGE"), large);

        // B1: the first query mines; the second is what a DBA waits for.
        double smallMining = 0, largeMining = 0;
        const OpenTimes smallOpen = OpenToFirstBatch(*Mined(QStringLiteral("SMALL"), smallHistory.files, &smallMining), 6);
        const std::unique_ptr<OraSession> session = Mined(QStringLiteral("LARGE"), largeHistory.files, &largeMining);
        const OpenTimes largeOpen = OpenToFirstBatch(*session, 6);
        std::printf("mining (first query): %lld changes %.0f ms, %lld changes %.0f ms\n",
                    static_cast<long long>(smallHistory.changes), smallMining,
                    static_cast<long long>(largeHistory.changes), largeMining);
        std::printf("opens after the second: median %.1f ms at %lld changes, %.1f ms at %lld changes\n",
                    largeOpen.later, static_cast<long long>(largeHistory.changes), smallOpen.later,
                    static_cast<long long>(smallHistory.changes));
        bench::Verdict("B1 Open:",
                       QStringLiteral("second query to its first batch %1 ms at %2 changes, %3 ms at %4 changes")
                           .arg(largeOpen.second, 0, 'f', 1).arg(largeHistory.changes)
                           .arg(smallOpen.second, 0, 'f', 1).arg(smallHistory.changes),
                       largeOpen.second / smallOpen.second, "<= 2", largeOpen.second <= 2 * smallOpen.second);

        // B2 and B3: the walk through the access layer, with its memory.
        const long rssBefore = RssKb();
        ResetPeakRss();
        QElapsedTimer t;
        t.start();
        qint64 rows = 0;
        {
            OraQuery walk(session.get());
            walk.SQL().setText(bench::kContents);
            rows = AccessWalk(walk);
        }
        const double accessMs = Ms(t);
        const long peak = PeakRssKb();
        const std::unique_ptr<emb::Session> direct = bench::StartedSession(QStringLiteral("LARGE"), largeHistory.files);
        // Its first query mines.
        DirectWalk(*direct, QStringLiteral("select scn from v$logmnr_contents where rownum = 1"));
        const RawWalk raw = RawStoreWalk(*direct);
        const double accessRate = rows / (accessMs / 1000);
        const double rawRate = raw.rows / (raw.ms / 1000);
        bench::Verdict("B2 Walk:",
                       QStringLiteral("%1 rows, access layer %2 ms (%3), SQLite on the store %4 ms (%5)")
                           .arg(rows).arg(accessMs, 0, 'f', 0).arg(Rate(rows, accessMs))
                           .arg(raw.ms, 0, 'f', 0).arg(Rate(raw.rows, raw.ms)),
                       accessRate / rawRate, ">= 0.33", accessRate * 3 >= rawRate);
        const double grownBytes = (peak - rssBefore) * 1024.0;
        bench::Verdict("B3 Memory:",
                       QStringLiteral("peak %1 MiB, %2 MiB above the %3 MiB before the walk, text fetched %4 MiB")
                           .arg(peak / 1024.0, 0, 'f', 0).arg(grownBytes / 1048576, 0, 'f', 0)
                           .arg(rssBefore / 1024.0, 0, 'f', 0).arg(raw.bytes / 1048576.0, 0, 'f', 0),
                       grownBytes / raw.bytes, "<= 1.2", grownBytes <= 1.2 * raw.bytes);

        // B4: the undo script against a walk of its column alone.
        t.restart();
        {
            OraQuery walk(session.get());
            walk.SQL().setText(bench::kContents);
            walk.Open();
            const OraField &undo = walk.FieldByName(QStringLiteral("SQL_UNDO"));
            qint64 chars = 0;
            for (; !walk.Eof(); walk.Next())
                chars += undo.AsString().size();
            if (chars < 0)
                return 1;
        }
        const double undoWalkMs = Ms(t);
        t.restart();
        qint64 lines = 0;
        {
            OraQuery build(session.get());
            build.SQL().setText(bench::kContents);
            build.Open();
            const QString script = BuildScriptText(build, ScriptKind::Undo);
            lines = script.count(QLatin1Char('\n')) + (script.isEmpty() ? 0 : 1);
        }
        const double buildMs = Ms(t);
        bench::Verdict("B4 Script:",
                       QStringLiteral("undo script of %1 lines %2 ms, bare walk of SQL_UNDO %3 ms")
                           .arg(lines).arg(buildMs, 0, 'f', 0).arg(undoWalkMs, 0, 'f', 0),
                       buildMs / undoWalkMs, "<= 2", buildMs <= 2 * undoWalkMs);

        // B5: a requery, once the first filter has built the indexes on
        // each side.
        const QString warmUp = QStringLiteral("select scn from v$logmnr_contents where username = 'SCOTT' and rownum = 1");
        Exec(*session, warmUp);
        DirectWalk(*direct, warmUp);
        ResultFilter filter;
        filter.user = true;
        filter.userName = QStringLiteral("SCOTT");
        filter.operation = true;
        filter.operationName = QStringLiteral("UPDATE");
        const QString filterSql = FilterSqlLines(filter).join(QLatin1Char('\n'));
        t.restart();
        qint64 accessRows = 0;
        {
            OraQuery filtered(session.get());
            filtered.SQL().setText(filterSql);
            accessRows = AccessWalk(filtered);
        }
        const double filterAccessMs = Ms(t);
        t.restart();
        const qint64 directRows = DirectWalk(*direct, filterSql);
        const double filterDirectMs = Ms(t);
        if (accessRows != directRows)
            throw emb::DbError(600, QStringLiteral("the filter gave %1 rows through the access layer, %2 direct")
                                        .arg(accessRows).arg(directRows));
        bench::Verdict("B5 Filter:",
                       QStringLiteral("%1 rows, access layer %2 ms, direct on the server %3 ms")
                           .arg(accessRows).arg(filterAccessMs, 0, 'f', 0).arg(filterDirectMs, 0, 'f', 0),
                       filterAccessMs / filterDirectMs, "<= 1.5", filterAccessMs <= 1.5 * filterDirectMs);

        // B8: the Transactions view groups every mined row on the server;
        // shown to its first batch, against the filter requery of B5.
        t.restart();
        int transactions = 0;
        {
            OraQuery list(session.get());
            list.SQL().setText(TransactionListSql(bench::kContents));
            list.Open();
            transactions = list.HasRows(1) ? 1 : 0;
        }
        const double listMs = Ms(t);
        if (transactions == 0)
            throw emb::DbError(600, QStringLiteral("the Transactions view listed no transaction"));
        // A requery of the same rows is the walk of B2: every row of the
        // result through the access layer.
        std::printf("Transactions list %.0f ms against the filter requery of B5 (%lld of those rows): ratio %.2f\n",
                    listMs, static_cast<long long>(accessRows), listMs / filterAccessMs);
        bench::Verdict("B8 Transactions:",
                       QStringLiteral("list of the transactions of %1 rows to its first batch %2 ms, a requery of the "
                                      "same rows walked %3 ms")
                           .arg(rows).arg(listMs, 0, 'f', 0).arg(accessMs, 0, 'f', 0),
                       listMs / accessMs, "<= 2", listMs <= 2 * accessMs);
        OverviewAgainstRequery(*session, rows, accessMs);
        // B9: the export writes what a bare walk reads, each with the
        // export's batch size; the walk makes every cell's text, as a
        // reader of the rows would.
        t.restart();
        qint64 walkedRows = 0;
        {
            OraQuery walk(session.get());
            walk.setFetchRows(1000);
            walk.setForwardOnly(true);
            walk.SQL().setText(bench::kContents);
            walkedRows = AccessWalk(walk);
        }
        const double bareMs = Ms(t);
        const long rssBeforeExport = RssKb();
        ResetPeakRss();
        t.restart();
        qint64 exportedRows = 0;
        qint64 fileBytes = 0;
        {
            const QString path = dir.filePath(QStringLiteral("export.csv"));
            QSaveFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
                throw emb::DbError(600, file.errorString());
            OraQuery exported(session.get());
            exported.setFetchRows(1000);
            exported.setForwardOnly(true);
            exported.SQL().setText(bench::kContents);
            exported.Open();
            const std::unique_ptr<ResultWriter> writer = MakeResultWriter(ExportFormat::Csv, &file);
            writer->Begin(ExportColumns(exported));
            exportedRows = ExportQuery(exported, *writer, nullptr);
            writer->End(exportedRows);
            if (!file.commit())
                throw emb::DbError(600, file.errorString());
            fileBytes = QFileInfo(path).size();
        }
        const double exportMs = Ms(t);
        const long exportPeak = PeakRssKb();
        if (exportedRows != walkedRows)
            throw emb::DbError(600, QStringLiteral("the export wrote %1 rows, the walk read %2")
                                        .arg(exportedRows).arg(walkedRows));
        std::printf("export: %.0f MiB of CSV, memory %.0f MiB above the %.0f MiB before it at its peak\n",
                    fileBytes / 1048576.0, (exportPeak - rssBeforeExport) / 1024.0, rssBeforeExport / 1024.0);
        bench::Verdict("B9 Export:",
                       QStringLiteral("%1 rows to CSV %2 ms (%3), bare walk of the same columns %4 ms (%5)")
                           .arg(exportedRows).arg(exportMs, 0, 'f', 0).arg(Rate(exportedRows, exportMs))
                           .arg(bareMs, 0, 'f', 0).arg(Rate(walkedRows, bareMs)),
                       exportMs / bareMs, "<= 2", exportMs <= 2 * bareMs);
        std::printf("peak RSS: %.0f MiB\n", PeakRssKb() / 1024.0);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
