#include "MinerDictionary.h"

#include "server/Server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

namespace tarnwick::logminer {

namespace {

const QString kFormat = QStringLiteral("tarnwick-logminer-dictionary");

DictTable tableOf(const emb::redo::DictObject &o)
{
    DictTable t;
    t.objNo = o.objNo;
    t.dataObjNo = o.dataObjNo;
    t.owner = o.owner.toStdString();
    t.name = o.name.toStdString();
    t.tablespace = o.tablespace.toStdString();
    for (const auto &c : o.columns) {
        if (c.colNo == 0)
            continue;
        if (t.columns.size() < c.colNo)
            t.columns.resize(c.colNo);
        t.columns[c.colNo - 1u] = {c.name.toStdString(), colTypeFromCode(c.type)};
    }
    return t;
}

} // namespace

const DictTable *MinerDictionary::find(quint32 objNo) const
{
    const auto it = m_tables.constFind(objNo);
    return it == m_tables.constEnd() ? nullptr : &it.value();
}

void MinerDictionary::apply(const emb::redo::DictObject &object)
{
    std::erase_if(m_raw, [&](const emb::redo::DictObject &o) { return o.objNo == object.objNo; });
    if (object.dropped) {
        m_tables.remove(object.objNo);
        return;
    }
    m_tables.insert(object.objNo, tableOf(object));
    m_raw.push_back(object);
}

std::vector<emb::redo::DictObject> MinerDictionary::objects() const
{
    return m_raw;
}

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
    const QJsonObject root{{QStringLiteral("format"), kFormat},
                           {QStringLiteral("dbid"), QString::number(dbid)},
                           {QStringLiteral("db_name"), dbName},
                           {QStringLiteral("objects"), objects}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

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
            column.precision = qint16(c.value(QStringLiteral("precision")).toInt(-1));
            column.scale = qint16(c.value(QStringLiteral("scale")).toInt(-1));
            column.nullable = c.value(QStringLiteral("nullable")).toBool(true);
            object.columns.push_back(column);
        }
        if (object.objNo == 0)
            return false;
        apply(object);
    }
    return true;
}

std::vector<emb::redo::DictObject> readOnlineCatalog(emb::Session &session)
{
    std::vector<emb::redo::DictObject> objects;
    QHash<QString, std::size_t> byName;
    {
        auto st = session.prepare(QStringLiteral(
            "select o.owner, o.object_name, o.object_id, o.data_object_id, t.tablespace_name "
            "from dba_objects o, dba_tables t "
            "where o.object_type = 'TABLE' and t.owner = o.owner and t.table_name = o.object_name"));
        st->execute();
        while (st->fetch()) {
            emb::redo::DictObject o;
            o.owner = st->value(0).toText();
            o.name = st->value(1).toText();
            o.objNo = quint32(st->value(2).toInt());
            o.dataObjNo = quint32(st->value(3).isNull() ? st->value(2).toInt() : st->value(3).toInt());
            o.tablespace = st->value(4).toText();
            byName.insert(o.owner + QLatin1Char('.') + o.name, objects.size());
            objects.push_back(std::move(o));
        }
    }
    auto st = session.prepare(QStringLiteral(
        "select owner, table_name, column_id, column_name, data_type, data_length, data_precision, "
        "data_scale, nullable from dba_tab_columns order by owner, table_name, column_id"));
    st->execute();
    while (st->fetch()) {
        const auto it = byName.constFind(st->value(0).toText() + QLatin1Char('.') + st->value(1).toText());
        if (it == byName.constEnd())
            continue;
        emb::redo::DictColumn c;
        c.colNo = quint16(st->value(2).toInt());
        c.name = st->value(3).toText();
        const QString type = st->value(4).toText();
        using T = emb::redo::ColType;
        T code = T::Varchar2;
        if (type.startsWith(QLatin1String("NUMBER")) || type == QLatin1String("FLOAT") || type == QLatin1String("INTEGER"))
            code = T::Number;
        else if (type == QLatin1String("DATE"))
            code = T::Date;
        else if (type.startsWith(QLatin1String("TIMESTAMP")))
            code = T::Timestamp;
        else if (type.startsWith(QLatin1String("RAW")))
            code = T::Raw;
        else if (type.startsWith(QLatin1String("CHAR")))
            code = T::Char;
        else if (type == QLatin1String("CLOB"))
            code = T::Clob;
        else if (type == QLatin1String("ROWID"))
            code = T::Rowid;
        c.type = quint16(code);
        c.length = quint32(st->value(5).toInt());
        c.precision = st->value(6).isNull() ? qint16(-1) : qint16(st->value(6).toInt());
        c.scale = st->value(7).isNull() ? qint16(-1) : qint16(st->value(7).toInt());
        c.nullable = st->value(8).toText() != QLatin1String("N");
        objects[it.value()].columns.push_back(c);
    }
    return objects;
}

} // namespace tarnwick::logminer
