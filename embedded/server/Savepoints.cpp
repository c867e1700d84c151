#include "Internal.h"

// Savepoints, the user's (SAVEPOINT name, ROLLBACK TO name) and the ones that
// make a failed statement or block roll back alone. As on Oracle, work rolled
// back to a savepoint stays in the transaction's redo, followed by the changes
// that took it back (compensations), and the transaction goes on.

namespace emb {

namespace {

Change compensationOf(const Change &c, const QDateTime &at)
{
    Change r = c;
    r.time = at;
    r.compensation = true;
    if (c.op == ChangeOp::Insert)
        r.op = ChangeOp::Delete;
    else if (c.op == ChangeOp::Delete)
        r.op = ChangeOp::Insert;
    for (ColumnImage &img : r.columns) {
        if (c.op == ChangeOp::Update && !img.hasNew)
            continue; // identifies the row only, and the value did not change
        std::swap(img.hasOld, img.hasNew);
        std::swap(img.oldValue, img.newValue);
    }
    return r;
}

} // namespace

SavepointVerb savepointStatement(const QList<Token> &t, int b, int e, QString *name)
{
    SavepointVerb verb = SavepointVerb::None;
    int p = b;
    if (p < e && t[p].is("SAVEPOINT")) {
        verb = SavepointVerb::Set;
        ++p;
    } else if (p + 1 < e && t[p].is("ROLLBACK")) {
        ++p;
        if (t[p].is("WORK"))
            ++p;
        if (p >= e || !t[p].is("TO"))
            return SavepointVerb::None;
        verb = SavepointVerb::RollbackTo;
        ++p;
        if (p < e && t[p].is("SAVEPOINT") && p + 1 < e)
            ++p;
    } else {
        return SavepointVerb::None;
    }
    if (p + 1 != e || (t[p].kind != Token::Ident && t[p].kind != Token::QuotedIdent))
        throw DbError(931, QStringLiteral("missing identifier"));
    *name = t[p].text;
    return verb;
}

void SessionPrivate::compensateFrom(int changeCount)
{
    // Walking back from the end, a compensation met takes back the nearest earlier
    // change not yet taken back: savepoints nest, so the pairs nest like brackets.
    QList<Change> added;
    int pending = 0;
    const QDateTime at = now();
    for (qsizetype i = txn.changes.size() - 1; i >= changeCount; --i) {
        const Change &c = txn.changes[i];
        if (c.compensation) {
            ++pending;
            continue;
        }
        if (c.op == ChangeOp::Ddl)
            continue;
        if (pending > 0) {
            --pending;
            continue;
        }
        added << compensationOf(c, at);
    }
    txn.changes += added;
}

void SessionPrivate::rollbackTo(const QString &name, int changeCount, qsizetype userSavepointCount)
{
    try {
        execSql(db, QStringLiteral("ROLLBACK TO ") + name);
        execSql(db, QStringLiteral("RELEASE ") + name);
    } catch (const DbError &) {
        // The savepoint is gone only when SQLite already rolled the whole transaction back.
        if (sqlite3_get_autocommit(db))
            inTxn = false;
    }
    // User savepoints set after this one are gone with it.
    if (userSavepointCount >= 0 && userSavepoints.size() > userSavepointCount)
        userSavepoints.resize(userSavepointCount);
    compensateFrom(changeCount);
    dropTxnRowsFrom(changeCount);
}

void SessionPrivate::setUserSavepoint(const QString &name)
{
    beginWrite();
    // A name set again moves the savepoint; SQLite's newest of a name is the one ROLLBACK TO finds.
    runCached(QStringLiteral("SAVEPOINT ") + quoteSqlIdent(QStringLiteral("sp$") + name));
    userSavepoints.removeIf([&name](const UserSavepoint &sp) { return sp.name == name; });
    userSavepoints << UserSavepoint{name, int(txn.changes.size())};
}

qsizetype SessionPrivate::userSavepointIndex(const QString &name) const
{
    if (!inTxn)
        return -1;
    for (qsizetype i = 0; i < userSavepoints.size(); ++i)
        if (userSavepoints[i].name == name)
            return i;
    return -1;
}

void SessionPrivate::rollbackToUserSavepoint(const QString &name)
{
    const qsizetype at = userSavepointIndex(name);
    if (at < 0)
        throw DbError(1086, QStringLiteral("savepoint '%1' never established in this session or is invalid").arg(name));
    const int mark = userSavepoints[at].mark;
    execSql(db, QStringLiteral("ROLLBACK TO ") + quoteSqlIdent(QStringLiteral("sp$") + name));
    userSavepoints.resize(at + 1);
    compensateFrom(mark);
    dropTxnRowsFrom(mark);
}

} // namespace emb
