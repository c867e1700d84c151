#include "Services.h"

#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "catalogue/SettingsStore.h"

#include "oracle/OraError.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"
#include "platform/ErrorGuard.h"

#include <QRegularExpression>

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
    const QString stored = StoredDictFile(item);
    if (!stored.isEmpty())
        return stored;
    return UtlFileDir(item);
}

QString StoredDictFile(TDBItem *item)
{
    if (!item)
        return QString();
    const QString stored = ReadRegString(ResStrs::sDatabasesKey + QLatin1Char('\\') + item->DatabaseName(),
                                         ResStrs::sDictFileValue);
    if (!stored.isEmpty())
        return stored;
    // An entry not saved yet, or loaded from a sub-key of another name,
    // keeps its file with itself.
    return item->HasDictFile ? item->DictFile : QString();
}

QString UtlFileDir(TDBItem *item)
{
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
    // Oracle lists several directories separated by "," or ";"; the first
    // one given is where the dictionary goes.
    static const QRegularExpression listSeparator(QStringLiteral("[,;]"));
    QString first;
    for (const QString &entry : dictDirectory.split(listSeparator)) {
        first = entry.trimmed();
        if (!first.isEmpty())
            break;
    }
    if (first.isEmpty())
        return folder + ResStrs::sDictFileName;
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
    // The file remembered for this database is proposed as it is.
    const QString stored = StoredDictFile(item);
    if (!stored.trimmed().isEmpty())
        return stored;
    return DictFileNameFor(UtlFileDir(item), folder);
}
