/*
 * Finds the transactions that later changed rows the chosen transactions changed, then the ones
 * that later changed those transactions' rows, round by round. Each round's rows come from the
 * server through SQL built on the result query, and LaterChanges keeps only candidates that change
 * a row after the frontier first changed it. The result gives the dependent transactions in
 * discovery order, all their later changes in SCN order, and the chosen changes that were later
 * overwritten.
 */
#include "logminer/results/TransactionDependencies.h"

#include "logminer/results/TransactionsSql.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace {

// A chain longer than this is unusual; the search stops there rather than
// ask the server without end.
constexpr int kMaxRounds = 32;

// The separator keeps the fields apart: owner "A" with table "BC" gives a different key from owner
// "AB" with table "C".
QString RowKey(const RowChange &c)
{
    return c.owner + QLatin1Char('\x1f') + c.table + QLatin1Char('\x1f') + c.rowId;
}

// Columns are read by position, so the SQL must select transaction id, SCN, operation, owner,
// table, rowid and statement in that order; an SCN that isn't a number reads as 0.
std::vector<RowChange> Fetch(OraSession &session, const QString &sql)
{
    std::vector<RowChange> changes;
    OraQuery q(&session);
    q.SQL().setText(sql);
    q.Open();
    for (; !q.Eof(); q.Next()) {
        RowChange c;
        c.xid = q.Fields(0).AsString();
        c.scn = q.Fields(1).AsString().toLongLong();
        c.operation = q.Fields(2).AsString();
        c.owner = q.Fields(3).AsString();
        c.table = q.Fields(4).AsString();
        c.rowId = q.Fields(5).AsString();
        c.sql = q.Fields(6).AsString();
        changes.push_back(std::move(c));
    }
    return changes;
}

// Distinct rowids in first-seen order.
QStringList RowIds(const std::vector<RowChange> &changes)
{
    QStringList ids;
    QSet<QString> seen;
    for (const RowChange &c : changes) {
        if (!seen.contains(c.rowId)) {
            seen.insert(c.rowId);
            ids << c.rowId;
        }
    }
    return ids;
}

} // namespace

std::vector<RowChange> LaterChanges(const std::vector<RowChange> &earlier, const std::vector<RowChange> &candidates)
{
    // The earliest SCN at which the earlier set changed each row.
    QHash<QString, qint64> firstScn;
    for (const RowChange &c : earlier) {
        const auto it = firstScn.find(RowKey(c));
        if (it == firstScn.end())
            firstScn.insert(RowKey(c), c.scn);
        else
            *it = std::min(*it, c.scn);
    }
    std::vector<RowChange> later;
    for (const RowChange &c : candidates) {
        const auto it = firstScn.constFind(RowKey(c));
        // Only a strictly later change to the same row counts: with row R first changed at 100, a
        // candidate at 110 is kept, one at 100 is dropped, and changes to other rows are dropped.
        if (it != firstScn.cend() && c.scn > *it)
            later.push_back(c);
    }
    std::stable_sort(later.begin(), later.end(), [](const RowChange &a, const RowChange &b) { return a.scn < b.scn; });
    return later;
}

TransactionDependencies FindDependencies(OraSession &session, const QString &resultSql, const QStringList &xids)
{
    TransactionDependencies deps;
    if (xids.isEmpty())
        return deps;
    // known holds every transaction found so far and goes to the dependent query each round.
    QStringList known = xids;
    std::vector<RowChange> frontier = Fetch(session, ChosenChangesSql(resultSql, xids));
    const std::vector<RowChange> chosen = frontier;
    for (int round = 0; round < kMaxRounds && !frontier.empty(); ++round) {
        const std::vector<RowChange> later =
            LaterChanges(frontier, Fetch(session, DependentChangesSql(resultSql, RowIds(frontier), known)));
        if (later.empty())
            break;
        // Only the first round compares against the chosen changes; later frontiers are
        // dependents' changes.
        if (round == 0) {
            // The choice's changes that a later transaction overwrote.
            QSet<QString> rows;
            for (const RowChange &c : later)
                rows.insert(RowKey(c));
            for (const RowChange &c : chosen) {
                if (!rows.contains(RowKey(c)))
                    continue;
                deps.changedSince.push_back(c);
                if (!deps.changedSinceRows.contains(c.rowId))
                    deps.changedSinceRows << c.rowId;
            }
        }
        QStringList found;
        for (const RowChange &c : later) {
            // Each new transaction is reported once, in the order of its first later change, since
            // later is sorted by SCN.
            if (!known.contains(c.xid) && !found.contains(c.xid))
                found << c.xid;
            deps.changes.push_back(c);
        }
        deps.dependents << found;
        known << found;
        // The next frontier is the new transactions' own changes; when there are none, the search
        // ends.
        frontier = found.isEmpty() ? std::vector<RowChange>() : Fetch(session, ChosenChangesSql(resultSql, found));
    }
    // Rounds append changes in discovery order; this stable sort puts them in SCN order.
    std::stable_sort(deps.changes.begin(), deps.changes.end(),
                     [](const RowChange &a, const RowChange &b) { return a.scn < b.scn; });
    return deps;
}
