/*
 * Finds where the OCI client library may be installed and which library files each place holds.
 * OciSearchFolders gathers folders from the Oracle home, LD_LIBRARY_PATH, the loader configuration
 * and the Instant Client patterns. ReadLdSoConf reads that configuration and follows its includes
 * through ExpandPathPattern. Each folder is added once through AppendFolder, so the first place it
 * appears sets its rank. OciClientFilesIn orders one folder's files best first, OciClientHomes
 * keeps the folders that hold any, and VersionLess orders both pattern matches and file names by
 * the value of their digit runs.
 */
#include "OciClientSearch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace {

#ifdef _WIN32
const QStringList kClientPatterns = {QStringLiteral("oci.dll")};
const QString kUnversioned = QStringLiteral("oci.dll");
#else
// The second pattern catches the versioned names beside the bare one; OciClientFilesIn still puts
// the bare one first.
const QStringList kClientPatterns = {QStringLiteral("libclntsh.so"), QStringLiteral("libclntsh.so.*")};
const QString kUnversioned = QStringLiteral("libclntsh.so");
#endif

// Include lines may nest; a loop of includes must still end.
const int kMaxIncludeDepth = 8;

// Compares runs of digits by their value, so that release "19.10" sorts after
// "19.9" and "instantclient_21_1" after "instantclient_19_8".
bool VersionLess(const QString &a, const QString &b)
{
    // i and j move separately because a digit run may be longer in one string. Example: "19.9"
    // against "19.10": the runs 19 and 19 tie, the dots tie, then "9" has one digit and "10" two,
    // so "19.9" is less.
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a.at(i).isDigit() && b.at(j).isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a.at(ei).isDigit())
                ++ei;
            while (ej < b.size() && b.at(ej).isDigit())
                ++ej;
            // Leading zeros carry no value; then more digits is more.
            while (i + 1 < ei && a.at(i) == QLatin1Char('0'))
                ++i;
            while (j + 1 < ej && b.at(j) == QLatin1Char('0'))
                ++j;
            // Stripping stops at the run's last digit, so "00" becomes "0", never empty; "007" and
            // "7" are then equal.
            const QStringView na = QStringView(a).mid(i, ei - i);
            const QStringView nb = QStringView(b).mid(j, ej - j);
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        if (a.at(i) != b.at(j))
            return a.at(i) < b.at(j);
        ++i;
        ++j;
    }
    // One string ran out: the one with less left is less, so "19" sorts before "19.1"; equal
    // leftovers give false both ways.
    return a.size() - i < b.size() - j;
}

// Only such components are listed from disk; the others are joined as written and checked at the
// end.
bool IsPattern(const QString &component)
{
    return component.contains(QLatin1Char('*')) || component.contains(QLatin1Char('?'))
        || component.contains(QLatin1Char('['));
}

// Paths count once after cleanPath, so "/opt/x/" and "/opt/x" match; the first place a folder
// appears keeps its rank.
void AppendFolder(QStringList &folders, const QString &folder)
{
    if (folder.isEmpty())
        return;
    const QString clean = QDir::cleanPath(folder);
    if (!folders.contains(clean))
        folders.append(clean);
}

// A file that cannot be opened, or lies deeper than kMaxIncludeDepth, adds nothing and raises no
// error; folders come in file order, with included files read at the point of their include line.
void ReadLdSoConf(const QString &confPath, int depth, QStringList &folders)
{
    QFile file(confPath);
    if (depth > kMaxIncludeDepth || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QString confDir = QFileInfo(confPath).absolutePath();
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    static const QRegularExpression include(QStringLiteral("^include\\s+(.+)$"));
    static const QRegularExpression separators(QStringLiteral("[\\s:,]+"));
    for (QString line : lines) {
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("hwcap")))
            continue;
        if (const QRegularExpressionMatch m = include.match(line); m.hasMatch()) {
            // One include line may list several patterns, split on spaces, colons or commas.
            const QStringList patterns = m.captured(1).split(separators, Qt::SkipEmptyParts);
            for (QString pattern : patterns) {
                if (QDir::isRelativePath(pattern))
                    pattern = confDir + QLatin1Char('/') + pattern;
                for (const QString &included : ExpandPathPattern(pattern))
                    ReadLdSoConf(included, depth + 1, folders);
            }
            continue;
        }
        for (QString folder : line.split(separators, Qt::SkipEmptyParts)) {
            // An old form tags a folder with its library type: "dir=libc6".
            folder = folder.section(QLatin1Char('='), 0, 0);
            if (!QDir::isRelativePath(folder))
                AppendFolder(folders, folder);
        }
    }
}

} // namespace

// On Windows only ORACLE_HOME is read; the other places stay empty.
OciSearchPlaces OciSearchPlaces::FromEnvironment()
{
    OciSearchPlaces places;
    places.oracleHome = qEnvironmentVariable("ORACLE_HOME");
#ifndef _WIN32
    places.ldLibraryPath = qEnvironmentVariable("LD_LIBRARY_PATH");
    places.ldSoConf = QStringLiteral("/etc/ld.so.conf");
    places.instantClientPatterns = {QStringLiteral("/usr/lib/oracle/*/client64/lib"),
                                    QStringLiteral("/opt/oracle/instantclient_*")};
#endif
    return places;
}

// paths holds every partial path so far, starting at "/" for an absolute pattern and "" for a
// relative one. Example: "/opt/oracle/instantclient_*" gives "/", "/opt", "/opt/oracle", then one
// path per matching entry.
QStringList ExpandPathPattern(const QString &pattern)
{
    const QString clean = QDir::cleanPath(pattern);
    QStringList paths{clean.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString()};
    const QStringList components = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &component : components) {
        QStringList next;
        for (const QString &path : std::as_const(paths)) {
            const QString base = path.isEmpty() || path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
            if (!IsPattern(component)) {
                next << base + component;
                continue;
            }
            // A relative partial path lists the working directory; a folder that cannot be read
            // gives no names and drops that branch.
            const QStringList names = QDir(path.isEmpty() ? QStringLiteral(".") : path)
                                          .entryList({component}, QDir::AllEntries | QDir::NoDotAndDotDot
                                                                      | QDir::CaseSensitive | QDir::System);
            for (const QString &name : names)
                next << base + name;
        }
        paths = next;
    }
    // Literal components were never checked, so only paths that exist are returned.
    QStringList found;
    for (const QString &path : std::as_const(paths))
        if (QFileInfo::exists(path))
            found << path;
    std::sort(found.begin(), found.end(), VersionLess);
    return found;
}

QStringList LdSoConfFolders(const QString &confPath)
{
    QStringList folders;
    if (!confPath.isEmpty())
        ReadLdSoConf(confPath, 0, folders);
    return folders;
}

QStringList OciSearchFolders(const OciSearchPlaces &places)
{
    QStringList folders;
    if (!places.oracleHome.isEmpty()) {
        AppendFolder(folders, places.oracleHome + QStringLiteral("/lib"));
        AppendFolder(folders, places.oracleHome);
    }
    for (const QString &folder : places.ldLibraryPath.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        AppendFolder(folders, folder);
    for (const QString &folder : LdSoConfFolders(places.ldSoConf))
        AppendFolder(folders, folder);
    for (const QString &pattern : places.instantClientPatterns) {
        QStringList matches = ExpandPathPattern(pattern);
        // Matches come oldest first; reversed, the newest version is searched first.
        std::reverse(matches.begin(), matches.end());
        // A pattern that matches nothing stays in the list as written, so that
        // a failed search still says where it looked.
        if (matches.isEmpty())
            matches << pattern;
        for (const QString &folder : std::as_const(matches))
            AppendFolder(folders, folder);
    }
    return folders;
}

QStringList OciClientFilesIn(const QString &folder)
{
    QStringList names = QDir(folder).entryList(kClientPatterns, QDir::Files | QDir::CaseSensitive);
    // The unversioned name is less than every other and so comes first; the rest sort newest first
    // by VersionLess with its arguments swapped.
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        if (a == kUnversioned || b == kUnversioned)
            return a == kUnversioned && b != kUnversioned;
        return VersionLess(b, a);
    });
    QStringList files;
    for (const QString &name : std::as_const(names))
        files << QDir(folder).filePath(name);
    return files;
}

QStringList OciClientHomes(const OciSearchPlaces &places)
{
    QStringList homes;
    for (const QString &folder : OciSearchFolders(places)) {
        if (OciClientFilesIn(folder).isEmpty())
            continue;
        const QFileInfo info(folder);
        // A "lib" folder stands for its parent, so $ORACLE_HOME/lib and $ORACLE_HOME give one
        // home.
        AppendFolder(homes, info.fileName() == QLatin1String("lib") ? info.path() : folder);
    }
    return homes;
}
