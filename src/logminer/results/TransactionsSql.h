#pragma once

#include <QString>
#include <QStringList>

// Widget-free statements of the Transactions view. Each works over the
// result the grid shows (its select, as the advanced editor holds it), on
// the server, so a million mined rows are grouped without being fetched.

// One line per transaction of the result: XID, user, OS user, machine,
// start and end time and SCN, inserts, updates and deletes (changes a
// rollback took back not counted), the tables it touched (the first and the
// last in name order: "A ... B" when there are more than one; counting them
// would cost the grouping a sort per transaction), and how it ended. orderBy is
// a column number of that list from 1 (negative: descending), 0 for start
// SCN order.
QString TransactionListSql(const QString &resultSql, int orderBy = 0);

// The XIDs as a condition on the result's XID column.
QString XidCondition(const QStringList &xids, const QString &column = QStringLiteral("xid"));

// The result narrowed to the transactions.
QString NarrowToTransactionsSql(const QString &resultSql, const QStringList &xids);

// The chosen transactions' own changes (a rollback's and continuation rows
// left out): XID, SCN, operation, owner, table, ROW_ID, SQL_UNDO, in SCN
// order.
QString ChosenChangesSql(const QString &resultSql, const QStringList &xids);

// The changes of the rows (by ROW_ID) made by transactions other than those
// given: XID, SCN, operation, owner, table, ROW_ID, SQL_REDO, in SCN order.
QString DependentChangesSql(const QString &resultSql, const QStringList &rowIds, const QStringList &xids);

// The result narrowed to the transactions, without their changes of the
// rows given (and the rows that took those back): the undo that leaves
// those rows as they are now.
QString NarrowWithoutRowsSql(const QString &resultSql, const QStringList &xids, const QStringList &rowIds);

// Every change of one row in the result, oldest first: SCN, time, XID, user,
// operation, ROLLBACK, SQL_REDO, SQL_UNDO.
QString RowHistorySql(const QString &resultSql, const QString &owner, const QString &table, const QString &rowId);
