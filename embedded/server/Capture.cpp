// The pre-update hook is compiled into Debian's SQLite but declared only with this macro.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include "Internal.h"
#include "Rowid.h"

#include <cstring>

// Change capture: SQLite's pre-update hook reports every row change of a user
// table; the session buffers it in the open transaction for the redo sink.

namespace emb {

namespace {

void preupdate(void *ctx, sqlite3 *, int op, const char *zDb, const char *zName, sqlite3_int64 oldRowid,
               sqlite3_int64 newRowid)
{
    // User tables are the ones whose SQLite name is "OWNER.TABLE"; dictionary and temp tables are not captured.
    if (std::strcmp(zDb, "main") != 0 || !std::strchr(zName, '.'))
        return;
    static_cast<SessionPrivate *>(ctx)->captureChange(op, zName, oldRowid, newRowid);
}

} // namespace

void SessionPrivate::installCapture()
{
    sqlite3_preupdate_hook(db, preupdate, this);
}

void SessionPrivate::captureChange(int op, const char *table, sqlite3_int64 oldRowid, sqlite3_int64 newRowid)
{
    // Called from inside SQLite: nothing may escape.
    try {
        if (!inTxn || captureOff)
            return;
        QString owner, name;
        if (!splitTableStoreName(QString::fromUtf8(table), &owner, &name))
            return;
        const auto info = tableInfo(owner, name);
        if (!info)
            return;
        if (!instance->d()->sink) {
            noteRow(op, *info, op == SQLITE_INSERT ? newRowid : oldRowid, -1);
            return;
        }
        Change c;
        c.op = op == SQLITE_INSERT ? ChangeOp::Insert : op == SQLITE_DELETE ? ChangeOp::Delete : ChangeOp::Update;
        c.time = now();
        c.owner = info->owner;
        c.table = info->name;
        c.objNo = info->objNo;
        c.dataObjNo = info->dataObjNo;
        c.tablespace = info->tablespace;
        c.rowid = rowidFor(info->dataObjNo, op == SQLITE_INSERT ? newRowid : oldRowid);
        const int count = qMin(sqlite3_preupdate_count(db), int(info->columns.size()));
        // An UPDATE logs the columns it assigns (old and new image, even when the value
        // stays) and, for supplemental logging, the old image of the columns that identify
        // the row: the primary key (every column when there is none) or all of them.
        const SupplementalLogging log = op == SQLITE_UPDATE ? instance->supplementalLogging() : SupplementalLogging();
        const bool identifyAll = log.all || (log.primaryKey && info->keyColumns.isEmpty());
        for (int i = 0; i < count; ++i) {
            ColumnImage img;
            img.colNo = i + 1;
            img.name = info->columns[i].name;
            img.type = info->columns[i].type;
            img.key = info->keyColumns.contains(i + 1);
            sqlite3_value *v = nullptr;
            if (op != SQLITE_INSERT && sqlite3_preupdate_old(db, i, &v) == SQLITE_OK && v) {
                img.oldValue = valueFromSqlite(v, img.type);
                img.hasOld = true;
            }
            if (op != SQLITE_DELETE && sqlite3_preupdate_new(db, i, &v) == SQLITE_OK && v) {
                img.newValue = valueFromSqlite(v, img.type);
                img.hasNew = true;
            }
            if (op == SQLITE_UPDATE) {
                const bool assigned = assignedColumns.isEmpty() ? !(img.oldValue == img.newValue)
                                                                : assignedColumns.contains(img.colNo);
                if (!assigned) {
                    const bool lob = img.type == OraType::Clob;
                    if (lob || !(identifyAll || (log.primaryKey && img.key)))
                        continue;
                    img.hasNew = false;
                    img.newValue = Value();
                }
            }
            c.columns << img;
        }
        if (txn.changes.isEmpty())
            txn.startTime = c.time;
        txn.changes << c;
        noteRow(op, *info, op == SQLITE_INSERT ? newRowid : oldRowid, int(txn.changes.size()) - 1);
    } catch (...) {
    }
}

} // namespace emb
