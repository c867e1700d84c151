/*
 * Builds SQL text for the Transactions view. Each statement wraps the result's own select as a
 * subquery from ResultSubquery, so grouping and filtering run on the server. TransactionListSql
 * groups the result by XID. XidCondition and InLists turn XIDs and ROW_IDs into literal IN lists,
 * and the other builders use them to narrow the result. Nothing here runs a query or keeps state.
 */
#include "logminer/results/TransactionsSql.h"

#include "logminer/LogminerSql.h"
#include "oracle/OraSql.h"

namespace {

// Any change row, including those a rollback took back and continuation pieces; kOwnChange is the
// stricter test where only a transaction's own changes count.
const QString kChanges = QStringLiteral("operation in ('INSERT', 'UPDATE', 'DELETE')");

// A change a rollback took back, or a piece of a longer statement, is not
// a change of its own.
const QString kOwnChange = QStringLiteral("operation in ('INSERT', 'UPDATE', 'DELETE') and rollback = 0 "
                                          "and nvl(csf, 0) = 0");

// Table name only for change rows, null otherwise, so min and max in the grouping see only changed
// tables: a transaction touching HR.A and HR.B shows "HR.A ... HR.B", one touching HR.A alone
// shows "HR.A".
QString Tables()
{
    return QStringLiteral("case when %1 then seg_owner || '.' || seg_name end").arg(kChanges);
}

// Oracle takes at most 1,000 values in one IN list.
QString InLists(const QString &column, const QStringList &literals)
{
    // Chunks of 1,000: 2,500 literals give three lists of 1,000, 1,000 and 500.
    QStringList lists;
    for (qsizetype i = 0; i < literals.size(); i += 1000)
        lists << QStringLiteral("%1 in (%2)").arg(column, literals.mid(i, 1000).join(QStringLiteral(", ")));
    // Several lists are joined with "or" inside parentheses, so a leading "not" or a neighbouring
    // "and" applies to the whole disjunction.
    return lists.size() == 1 ? lists[0] : QLatin1Char('(') + lists.join(QStringLiteral(" or ")) + QLatin1Char(')');
}

} // namespace

QString TransactionListSql(const QString &resultSql, int orderBy)
{
    const QString tables = Tables();
    // The default is column 7, the start SCN; orderBy -3 gives "3 desc, 1". XID as the second key
    // keeps ties in a fixed order.
    const QString order = orderBy == 0 ? QStringLiteral("7, 1")
                                       : QStringLiteral("%1%2, 1").arg(qAbs(orderBy)).arg(orderBy < 0 ? QStringLiteral(" desc") : QString());
    return QStringLiteral(
               "select xid xid, max(username) username, max(os_username) os_username,\n"
               "  max(machine_name) machine_name, min(timestamp) start_timestamp,\n"
               "  max(case when operation in ('COMMIT', 'ROLLBACK') then timestamp end) end_timestamp,\n"
               "  min(scn) start_scn, max(case when operation in ('COMMIT', 'ROLLBACK') then scn end) end_scn,\n"
               "  sum(case when operation = 'INSERT' and rollback = 0 and nvl(csf, 0) = 0 then 1 else 0 end) inserts,\n"
               "  sum(case when operation = 'UPDATE' and rollback = 0 and nvl(csf, 0) = 0 then 1 else 0 end) updates,\n"
               "  sum(case when operation = 'DELETE' and rollback = 0 and nvl(csf, 0) = 0 then 1 else 0 end) deletes,\n"
               "  min(%1) || (case when max(%1) <> min(%1) then ' ... ' || max(%1) end) tables,\n"
               "  nvl(max(case operation when 'ROLLBACK' then 'rolled back' when 'COMMIT' then 'committed' end),\n"
               "    'not ended') ended\n"
               "from (%2)\ngroup by xid\norder by %3")
        .arg(tables, ResultSubquery(resultSql), order);
}

QString XidCondition(const QStringList &xids, const QString &column)
{
    QStringList literals;
    // hextoraw makes each quoted XID a raw value for the comparison.
    for (const QString &xid : xids)
        literals << QStringLiteral("hextoraw(%1)").arg(QuotedSqlString(xid));
    return InLists(column, literals);
}

QString NarrowToTransactionsSql(const QString &resultSql, const QStringList &xids)
{
    return QStringLiteral("select * from (%1)\nwhere %2").arg(ResultSubquery(resultSql), XidCondition(xids));
}

QString DependentChangesSql(const QString &resultSql, const QStringList &rowIds, const QStringList &xids)
{
    QStringList literals;
    for (const QString &rowId : rowIds)
        literals << QuotedSqlString(rowId);
    // Matches on ROW_ID alone with no SCN bound, so every other transaction's own change of those
    // ROW_IDs comes back, oldest first, with owner and table.
    return QStringLiteral("select xid, scn, operation, seg_owner, seg_name, row_id, sql_redo from (%1)\n"
                          "where %2 and %3 and not %4\norder by scn")
        .arg(ResultSubquery(resultSql), kOwnChange, InLists(QStringLiteral("row_id"), literals), XidCondition(xids));
}

QString ChosenChangesSql(const QString &resultSql, const QStringList &xids)
{
    return QStringLiteral("select xid, scn, operation, seg_owner, seg_name, row_id, sql_undo from (%1)\n"
                          "where %2 and %3\norder by scn")
        .arg(ResultSubquery(resultSql), kOwnChange, XidCondition(xids));
}

QString NarrowWithoutRowsSql(const QString &resultSql, const QStringList &xids, const QStringList &rowIds)
{
    // No row changed since means nothing to leave out.
    if (rowIds.isEmpty())
        return NarrowToTransactionsSql(resultSql, xids);
    QStringList literals;
    for (const QString &rowId : rowIds)
        literals << QuotedSqlString(rowId);
    // Keeps non-change rows such as commits and the changes of other rows; using kChanges rather
    // than kOwnChange drops rollback rows of those ROW_IDs as well.
    return QStringLiteral("select * from (%1)\nwhere %2\nand not (%3 and %4)")
        .arg(ResultSubquery(resultSql), XidCondition(xids), kChanges, InLists(QStringLiteral("row_id"), literals));
}

QString RowHistorySql(const QString &resultSql, const QString &owner, const QString &table, const QString &rowId)
{
    // kChanges keeps rolled-back changes in the history; the ROLLBACK column tells them apart.
    return QStringLiteral("select scn, timestamp, xid, username, operation, rollback, sql_redo, sql_undo from (%1)\n"
                          "where %2 and seg_owner = %3 and seg_name = %4 and row_id = %5\n"
                          "order by scn")
        .arg(ResultSubquery(resultSql), kChanges, QuotedSqlString(owner), QuotedSqlString(table),
             QuotedSqlString(rowId));
}
