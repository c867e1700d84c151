#pragma once

// The dictionary LogMiner decodes with: obj# to owner, table and columns.
// It comes from the online catalog, from a flat file that
// dbms_logmnr_d.build wrote, from dictionary records in the redo stream, or
// from nowhere (then names print as "UNKNOWN"."OBJ# n" and "COL n").

#include "ValueText.h"
#include "redo/RedoFormat.h"

#include <QHash>
#include <QString>

#include <memory>
#include <string>
#include <vector>

namespace emb {
class Session;
}

namespace tarnwick::logminer {

struct DictColumnDef
{
    std::string name; // empty: no such col#
    ColType type = ColType::Other;
};

struct DictTable
{
    quint32 objNo = 0;
    quint32 dataObjNo = 0;
    std::string owner;
    std::string name;
    std::string tablespace;
    std::vector<DictColumnDef> columns; // index = col# - 1
};

class MinerDictionary
{
public:
    enum class Source { None, OnlineCatalog, FlatFile, RedoLogs };

    Source source = Source::None;
    quint64 dbid = 0;
    QString dbName;

    // Shared, so rows made before a DDL changed the table can keep the old one.
    std::shared_ptr<const DictTable> find(quint32 objNo) const;
    // Adds, replaces or (dropped) removes a table.
    void apply(const emb::redo::DictObject &object);
    qsizetype size() const { return m_tables.size(); }
    std::vector<emb::redo::DictObject> objects() const;

    // Flat file: our own JSON layout. toFlatFile never fails; fromFlatFile
    // returns false for anything that is not a dictionary file.
    QByteArray toFlatFile() const;
    bool fromFlatFile(const QByteArray &bytes);

private:
    QHash<quint32, std::shared_ptr<const DictTable>> m_tables;
    std::vector<emb::redo::DictObject> m_raw;
};

// The tables of the online catalog as the session sees them now.
std::vector<emb::redo::DictObject> readOnlineCatalog(emb::Session &session);

} // namespace tarnwick::logminer
