/*
 * Builds and keeps the obj#-to-table map used for decoding. Every change of table definitions goes
 * through apply, which keeps two views in step: m_raw, the objects as given, which toFlatFile
 * writes and objects() returns, and m_tables, one shared DictTable snapshot per obj# that find
 * hands out. fromFlatFile parses the JSON layout that toFlatFile writes and feeds each object
 * through apply. readOnlineCatalog reads the session's sys_obj and sys_col tables and returns raw
 * objects in the same form apply takes. Replacing a table swaps in a new snapshot, so anyone still
 * holding the old pointer keeps the old columns.
 */
#include "MinerDictionary.h"

#include "server/Server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

#include <memory>

namespace tarnwick::logminer {

namespace {

// Marker stored under "format"; fromFlatFile rejects any JSON whose marker differs, so unrelated
// JSON files are not taken for a dictionary.
const QString kFormat = QStringLiteral("tarnwick-logminer-dictionary");

// Sizes the column vector to the highest col# seen, so a col# with no entry keeps an empty name;
// for example, columns 1 and 3 give three slots with slot 1 (col# 2) left blank.
DictTable tableOf(const emb::redo::DictObject &o)
{
    DictTable t;
    t.objNo = o.objNo;
    t.dataObjNo = o.dataObjNo;
    t.owner = o.owner.toStdString();
    t.name = o.name.toStdString();
    t.tablespace = o.tablespace.toStdString();
    for (const auto &c : o.columns) {
        // Col# 0 has no slot, since slot index is col# - 1.
        if (c.colNo == 0)
            continue;
        if (t.columns.size() < c.colNo)
            t.columns.resize(c.colNo);
        t.columns[c.colNo - 1u] = {c.name.toStdString(), colTypeFromCode(c.type)};
    }
    return t;
}

emb::redo::ColType typeCodeOf(const QString &type)
{
    using T = emb::redo::ColType;
    if (type.startsWith(QLatin1String("NUMBER")) || type == QLatin1String("FLOAT") || type == QLatin1String("INTEGER"))
        return T::Number;
    if (type == QLatin1String("DATE"))
        return T::Date;
    if (type.startsWith(QLatin1String("TIMESTAMP")))
        return T::Timestamp;
    if (type.startsWith(QLatin1String("RAW")))
        return T::Raw;
    if (type.startsWith(QLatin1String("CHAR")))
        return T::Char;
    if (type == QLatin1String("CLOB"))
        return T::Clob;
    if (type == QLatin1String("ROWID"))
        return T::Rowid;
    // Any type not matched above, such as BLOB or NVARCHAR2, is decoded as Varchar2. VARCHAR2
    // itself also lands here because it does not start with "CHAR".
    return T::Varchar2;
}

} // namespace

// Returns a null pointer when obj# is unknown or was dropped.
std::shared_ptr<const DictTable> MinerDictionary::find(quint32 objNo) const
{
    return m_tables.value(objNo);
}

void MinerDictionary::apply(const emb::redo::DictObject &object)
{
    // Drops any earlier raw entry for this obj#, so m_raw holds at most one entry per obj# and a
    // replacement moves to the end.
    std::erase_if(m_raw, [&](const emb::redo::DictObject &o) { return o.objNo == object.objNo; });
    if (object.dropped) {
        m_tables.remove(object.objNo);
        return;
    }
    // Insert replaces the hash entry with a fresh snapshot; the previous DictTable lives on only
    // as long as rows still reference it.
    m_tables.insert(object.objNo, std::make_shared<const DictTable>(tableOf(object)));
    m_raw.push_back(object);
}

std::vector<emb::redo::DictObject> MinerDictionary::objects() const
{
    return m_raw;
}

// Writes objects in m_raw order, which is the order they were applied, so reloading with
// fromFlatFile applies them in the same sequence.
QByteArray MinerDictionary::toFlatFile() const
{
    QJsonArray objects;
    for (const auto &o : m_raw) {
        QJsonArray columns;
        for (const auto &c : o.columns)
            columns.append(QJsonObject{{QStringLiteral("col"), c.colNo},
                                       {QStringLiteral("name"), c.name},
                                       {QStringLiteral("type"), c.type},
                                       {QStringLiteral("length"), qint64(c.length)},
                                       {QStringLiteral("precision"), c.precision},
                                       {QStringLiteral("scale"), c.scale},
                                       {QStringLiteral("nullable"), c.nullable}});
        objects.append(QJsonObject{{QStringLiteral("obj"), qint64(o.objNo)},
                                   {QStringLiteral("dataobj"), qint64(o.dataObjNo)},
                                   {QStringLiteral("owner"), o.owner},
                                   {QStringLiteral("name"), o.name},
                                   {QStringLiteral("type"), o.objectType},
                                   {QStringLiteral("tablespace"), o.tablespace},
                                   {QStringLiteral("columns"), columns}});
    }
    // dbid goes out as a decimal string because fromFlatFile reads it back as a string and rejects
    // the file otherwise.
    const QJsonObject root{{QStringLiteral("format"), kFormat},
                           {QStringLiteral("dbid"), QString::number(dbid)},
                           {QStringLiteral("db_name"), dbName},
                           {QStringLiteral("objects"), objects}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Checks are made before anything is changed: a parse error, a non-object root, a wrong format
// marker or a non-numeric dbid leaves the dictionary untouched.
bool MinerDictionary::fromFlatFile(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toString() != kFormat)
        return false;
    bool ok = false;
    dbid = root.value(QStringLiteral("dbid")).toString().toULongLong(&ok);
    if (!ok)
        return false;
    dbName = root.value(QStringLiteral("db_name")).toString();
    // From here the old contents are gone; each object is rebuilt and applied in file order, so a
    // repeated obj# keeps its last definition.
    m_tables.clear();
    m_raw.clear();
    for (const auto &value : root.value(QStringLiteral("objects")).toArray()) {
        const QJsonObject o = value.toObject();
        emb::redo::DictObject object;
        object.objNo = quint32(o.value(QStringLiteral("obj")).toInteger());
        object.dataObjNo = quint32(o.value(QStringLiteral("dataobj")).toInteger());
        object.owner = o.value(QStringLiteral("owner")).toString();
        object.name = o.value(QStringLiteral("name")).toString();
        object.objectType = o.value(QStringLiteral("type")).toString();
        object.tablespace = o.value(QStringLiteral("tablespace")).toString();
        for (const auto &cv : o.value(QStringLiteral("columns")).toArray()) {
            const QJsonObject c = cv.toObject();
            emb::redo::DictColumn column;
            column.colNo = quint16(c.value(QStringLiteral("col")).toInt());
            column.name = c.value(QStringLiteral("name")).toString();
            column.type = quint16(c.value(QStringLiteral("type")).toInt());
            column.length = quint32(c.value(QStringLiteral("length")).toInteger());
            // Missing precision or scale default to -1 and missing nullable to true, the same
            // values readOnlineCatalog uses for NULL.
            column.precision = qint16(c.value(QStringLiteral("precision")).toInt(-1));
            column.scale = qint16(c.value(QStringLiteral("scale")).toInt(-1));
            column.nullable = c.value(QStringLiteral("nullable")).toBool(true);
            object.columns.push_back(column);
        }
        // An object without obj#, or with obj# 0, ends the load with false; objects already
        // applied by this call stay in place.
        if (object.objNo == 0)
            return false;
        apply(object);
    }
    return true;
}

std::vector<emb::redo::DictObject> readOnlineCatalog(emb::Session &session)
{
    // The catalog's own tables (obj$ and col$ of this server) are read
    // directly: the dictionary is wanted whole, and at once.
    sqlite3 *db = session.sqlite();
    std::vector<emb::redo::DictObject> objects;
    QHash<qint64, std::size_t> byObj;
    // A NULL column gives an empty QString; the byte count is passed so the length comes from
    // SQLite, not from a terminator.
    auto text = [](sqlite3_stmt *st, int i) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, i)) : QString();
    };
    // Wraps the SQLite error text in an internal error 600, thrown when either query cannot be
    // prepared.
    auto fail = [&] {
        return emb::DbError(600, QStringLiteral("internal error code, arguments: [logmnr], [catalog: %1]")
                                     .arg(QString::fromUtf8(sqlite3_errmsg(db))));
    };
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT obj, dataobj, owner, name, tablespace FROM main.sys_obj WHERE type = 'TABLE'",
                           -1, &st, nullptr) != SQLITE_OK)
        throw fail();
    // Finalizes whichever statement is current when the function returns or throws.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(st, sqlite3_finalize);
    while (sqlite3_step(st) == SQLITE_ROW) {
        emb::redo::DictObject o;
        o.objNo = quint32(sqlite3_column_int64(st, 0));
        o.dataObjNo = quint32(sqlite3_column_int64(st, 1));
        o.owner = text(st, 2);
        o.name = text(st, 3);
        o.tablespace = text(st, 4);
        // Remembers each table's position so the column pass can attach columns to it by obj#.
        byObj.insert(o.objNo, objects.size());
        objects.push_back(std::move(o));
    }
    // Sorted by obj and col, so each table's columns arrive in col# order.
    if (sqlite3_prepare_v2(db, "SELECT obj, col, name, type, length, precision, scale, nullable FROM main.sys_col "
                               "ORDER BY obj, col", -1, &st, nullptr) != SQLITE_OK)
        throw fail();
    // The first statement is finalized here and the guard takes over the second.
    guard.reset(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
        // Columns of objects that are not tables have no entry and are skipped.
        const auto it = byObj.constFind(sqlite3_column_int64(st, 0));
        if (it == byObj.constEnd())
            continue;
        emb::redo::DictColumn c;
        c.colNo = quint16(sqlite3_column_int(st, 1));
        c.name = text(st, 2);
        c.type = quint16(typeCodeOf(text(st, 3)));
        c.length = quint32(sqlite3_column_int(st, 4));
        // NULL precision or scale become -1, matching the flat-file default.
        c.precision = sqlite3_column_type(st, 5) == SQLITE_NULL ? qint16(-1) : qint16(sqlite3_column_int(st, 5));
        c.scale = sqlite3_column_type(st, 6) == SQLITE_NULL ? qint16(-1) : qint16(sqlite3_column_int(st, 6));
        c.nullable = sqlite3_column_int(st, 7) != 0;
        objects[it.value()].columns.push_back(c);
    }
    return objects;
}

} // namespace tarnwick::logminer
