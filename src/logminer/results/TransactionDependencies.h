#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class OraSession;

// One change of a row, as the dependency search reads it.
struct RowChange
{
    QString xid;
    qint64 scn = 0;
    QString operation;
    QString owner;
    QString table;
    QString rowId;
    QString sql;
};

// The changes among candidates that came after a change of the same row
// (owner, table and ROW_ID) in earlier, in SCN order.
std::vector<RowChange> LaterChanges(const std::vector<RowChange> &earlier, const std::vector<RowChange> &candidates);

// What depends on a choice of transactions in a result: the later
// transactions that changed a row the choice changed, and those that
// changed a row one of them changed, and so on.
struct TransactionDependencies
{
    QStringList dependents;               // XIDs, in the order of their first dependent change
    std::vector<RowChange> changes;       // what the dependents did to those rows, in SCN order
    QStringList changedSinceRows;         // ROW_IDs of the choice's changes that a later transaction changed
    std::vector<RowChange> changedSince;  // the choice's changes on those rows (SQL_UNDO in sql)
};

// Asks the server, a few narrow queries over the result's select.
TransactionDependencies FindDependencies(OraSession &session, const QString &resultSql, const QStringList &xids);
