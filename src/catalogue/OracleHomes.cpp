/*
 * Builds the "Home" and "Database" lists from this machine's Oracle installations: OracleHomeNames
 * merges $ORACLE_HOME, oratab homes, Instant Client folders found on disk and the client search
 * places, and OracleInstanceNames merges oratab SIDs, tnsnames.ora aliases and embedded instance
 * folders. Every list is built through AppendOnce, so the first spelling of a name wins and later
 * copies in another letter case are dropped. A file that is missing or cannot be read counts as
 * empty text. CurrentOracleHomeSources gives either the replacement set by SetOracleHomeSources or
 * freshly read environment locations.
 */
#include "catalogue/OracleHomes.h"

#include "catalogue/ResStrs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Not owned; whatever it points to must outlive every later CurrentOracleHomeSources call, and
// nullptr means the environment is read instead.
const OracleHomeSources *g_sources = nullptr;

// An empty path or an unopenable file yields empty text, so the parsers find nothing instead of
// failing.
QString ReadTextFile(const QString &path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Empty text and names already present in any letter case are skipped, keeping the order of first
// appearance.
void AppendOnce(QStringList &list, const QString &text)
{
    if (!text.isEmpty() && !list.contains(text, Qt::CaseInsensitive))
        list.append(text);
}

// Matches libclntsh.so and every file name that begins with it.
bool HoldsClientLibrary(const QDir &dir)
{
    return !dir.entryList({QStringLiteral("libclntsh.so*")}, QDir::Files).isEmpty();
}

// Depth-first search that stops descending at the first folder holding the library; depth counts
// the levels still allowed below dir. Example: /opt/oracle/ic/lib holding the library adds
// /opt/oracle/ic.
void SearchClients(const QDir &dir, int depth, QStringList &found)
{
    if (HoldsClientLibrary(dir)) {
        // A home's library folder is "lib"; the home is the folder above it.
        QString home = dir.absolutePath();
        if (dir.dirName() == QLatin1String("lib"))
            home = QFileInfo(home).path();
        AppendOnce(found, home);
        return;
    }
    // At depth 0 the folder itself was checked above, but its subfolders are not.
    if (depth == 0)
        return;
    // Sorted by name so the homes come out in a stable order.
    const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &sub : subs)
        SearchClients(QDir(dir.filePath(sub)), depth - 1, found);
}

} // namespace

OracleHomeSources OracleHomeSources::FromEnvironment()
{
    OracleHomeSources sources;
    sources.oracleHome = qEnvironmentVariable("ORACLE_HOME");
    sources.oratabPath = QStringLiteral("/etc/oratab");
    sources.instantClientRoots = {QStringLiteral("/opt/oracle"), QStringLiteral("/usr/lib/oracle"),
                                  QStringLiteral("/usr/local/oracle")};
    sources.tnsAdmin = qEnvironmentVariable("TNS_ADMIN");
    sources.embeddedRoot = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/tarnwick-embedded");
    sources.clientSearch = OciSearchPlaces::FromEnvironment();
    return sources;
}

// Example: "ORCL:/u01/app/oracle:Y  # main" gives sid ORCL, home /u01/app/oracle; a line with
// fewer than two fields or an empty field is skipped.
QList<OratabEntry> ParseOratab(const QString &text)
{
    QList<OratabEntry> entries;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (QString line : lines) {
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        const QStringList fields = line.split(QLatin1Char(':'));
        if (fields.size() < 2)
            continue;
        const QString sid = fields.at(0).trimmed();
        const QString home = fields.at(1).trimmed();
        // "*" stands for the home of no particular instance.
        if (sid.isEmpty() || home.isEmpty())
            continue;
        entries.append({sid == QLatin1String("*") ? QString() : sid, home});
    }
    return entries;
}

// Single pass over the characters: names at nesting depth 0 collect in pending until "=", then
// each comma-separated name becomes an alias, and everything inside parentheses is skipped.
// Example: "A, B.WORLD = (...)\nC = (...)" gives A, B.WORLD, C.
QStringList ParseTnsnamesAliases(const QString &text)
{
    QStringList aliases;
    QString pending; // names read at nesting depth 0 since the last entry
    int depth = 0;
    bool inComment = false;
    bool inValue = false; // after "=", until its value has ended
    for (const QChar c : text) {
        if (inComment) {
            if (c != QLatin1Char('\n'))
                continue;
            inComment = false;
        }
        if (c == QLatin1Char('#')) {
            inComment = true;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            // A ")" with no open parenthesis is ignored rather than driving depth negative.
            if (depth > 0 && --depth == 0)
                inValue = false;
        } else if (depth > 0) {
            continue;
        } else if (inValue) {
            // A value without parentheses ("IFILE = /x/tnsnames.ora") ends
            // with its line.
            if (c == QLatin1Char('\n'))
                inValue = false;
        } else if (c == QLatin1Char('=')) {
            // "A, B.WORLD = (...)": each name before "=" is an alias.
            const QStringList names = pending.split(QLatin1Char(','));
            for (const QString &name : names) {
                const QString alias = name.trimmed();
                // A name that still holds inner whitespace after trimming is left over from text
                // that was not a clean alias, and is dropped.
                if (!alias.isEmpty() && alias.compare(QLatin1String("IFILE"), Qt::CaseInsensitive) != 0
                    && !alias.contains(QRegularExpression(QStringLiteral("\\s"))))
                    AppendOnce(aliases, alias);
            }
            pending.clear();
            inValue = true;
        } else {
            pending += c;
        }
    }
    return aliases;
}

QStringList FindInstantClients(const QStringList &roots)
{
    QStringList found;
    for (const QString &root : roots) {
        // Roots that are empty or not folders are skipped; each remaining root is searched three
        // levels deep.
        if (!root.isEmpty() && QFileInfo(root).isDir())
            SearchClients(QDir(root), 3, found);
    }
    return found;
}

QStringList FindEmbeddedInstances(const QString &root)
{
    QStringList sids;
    if (root.isEmpty())
        return sids;
    const QDir dir(root);
    const QStringList subs = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &sub : subs) {
        // Only direct subfolders count, and the folder name itself is taken as the instance name.
        if (QFileInfo::exists(dir.filePath(sub + QStringLiteral("/instance.json"))))
            sids.append(sub);
    }
    return sids;
}

QStringList OracleHomeNames(const OracleHomeSources &sources)
{
    // The embedded home is always listed first, whether or not any embedded instance exists.
    QStringList homes{ResStrs::sEmbeddedHome};
    AppendOnce(homes, sources.oracleHome);
    for (const OratabEntry &entry : ParseOratab(ReadTextFile(sources.oratabPath)))
        AppendOnce(homes, entry.home);
    for (const QString &client : FindInstantClients(sources.instantClientRoots))
        AppendOnce(homes, client);
    for (const QString &client : OciClientHomes(sources.clientSearch))
        AppendOnce(homes, client);
    return homes;
}

QStringList OracleInstanceNames(const OracleHomeSources &sources)
{
    QStringList names;
    for (const OratabEntry &entry : ParseOratab(ReadTextFile(sources.oratabPath)))
        AppendOnce(names, entry.sid);
    QString tnsFolder = sources.tnsAdmin;
    if (tnsFolder.isEmpty() && !sources.oracleHome.isEmpty())
        tnsFolder = sources.oracleHome + QStringLiteral("/network/admin");
    if (!tnsFolder.isEmpty()) {
        const QString tnsnames = ReadTextFile(tnsFolder + QStringLiteral("/tnsnames.ora"));
        for (const QString &alias : ParseTnsnamesAliases(tnsnames))
            AppendOnce(names, alias);
    }
    for (const QString &sid : FindEmbeddedInstances(sources.embeddedRoot))
        AppendOnce(names, sid);
    return names;
}

const OracleHomeSources &CurrentOracleHomeSources()
{
    if (g_sources)
        return *g_sources;
    // Read afresh each time: the environment may change between dialogs.
    static OracleHomeSources fromEnvironment;
    // The static is overwritten on each call, so a reference kept from an earlier call shows the
    // newly read values.
    fromEnvironment = OracleHomeSources::FromEnvironment();
    return fromEnvironment;
}

void SetOracleHomeSources(const OracleHomeSources *sources) { g_sources = sources; }
