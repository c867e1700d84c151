#include "Services.h"

#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "catalogue/SettingsStore.h"

#include "oracle/OraError.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"
#include "platform/ErrorGuard.h"

namespace {

OraSession *SessionOf(TDBItem *item)
{
    if (!item || !item->Session)
        throw EAppError(MissingEntryMessage());
    return item->Session;
}

} // namespace

QString MissingEntryMessage()
{
    return QStringLiteral("The database is no longer in the catalogue");
}

void ExecStatement(TDBItem *item, const QString &sql, QStringList *sqlLog)
{
    std::unique_ptr<OraQuery> query = CreateQuery(item, sql);
    if (sqlLog) {
        sqlLog->append(ResStrs::sSqlLogSeparator);
        sqlLog->append(sql);
    }
    query->Execute();
}

std::unique_ptr<OraQuery> CreateQuery(TDBItem *item, const QString &sql)
{
    auto query = std::make_unique<OraQuery>(SessionOf(item));
    query->SQL().setText(sql);
    return query;
}

std::unique_ptr<OraQuery> OpenQuery(TDBItem *item, const QString &sql)
{
    std::unique_ptr<OraQuery> query = CreateQuery(item, sql);
    query->Open();
    return query;
}

int GetServerVersion(TDBItem *item)
{
    std::unique_ptr<OraQuery> query = OpenQuery(item, ResStrs::sSqlServerVersion);
    return query->Fields(0).AsInteger();
}

QString GetDictDirectory(TDBItem *item)
{
    if (item) {
        const QString stored = ReadRegString(ResStrs::sDatabasesKey + QLatin1Char('\\') + item->DatabaseName(),
                                             ResStrs::sDictFileValue);
        if (!stored.isEmpty())
            return stored;
        // An entry not saved yet, or loaded from a sub-key of another name,
        // keeps its file with itself.
        if (item->HasDictFile && !item->DictFile.isEmpty())
            return item->DictFile;
    }
    try {
        std::unique_ptr<OraQuery> query = CreateQuery(item, ResStrs::sSqlUtlFileDir);
        query->Open();
        return query->Eof() ? QString() : query->Fields(0).AsString();
    } catch (const std::exception &) {
        // No parameter, no privilege, no connection: no directory to offer.
        return QString();
    }
}

QString DictFileNameFor(const QString &dictDirectory, const QString &folder)
{
    const int semicolon = int(dictDirectory.indexOf(QLatin1Char(';')));
    if (semicolon < 0)
        return folder + ResStrs::sDictFileName;
    const QString first = dictDirectory.left(semicolon);
    // The folder's own separator: the last one its path uses ("/u01/dict",
    // "C:/dict" give "/"), a backslash when it uses none. A folder that ends in its
    // separator gets no second one.
    const bool slash = first.lastIndexOf(QLatin1Char('/')) > first.lastIndexOf(QLatin1Char('\\'));
    const QChar separator = slash ? QLatin1Char('/') : QLatin1Char('\\');
    if (first.endsWith(separator))
        return first + ResStrs::sDictFileName;
    return first + separator + ResStrs::sDictFileName;
}

QString GetDictFileName(TDBItem *item, const QString &folder)
{
    return DictFileNameFor(GetDictDirectory(item), folder);
}
