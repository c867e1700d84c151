/*
 * Creates, finds and opens database instances, each a folder under a per-user root that holds a
 * SQLite file and a JSON config. create checks the SID and version and claims only an absent or
 * empty folder. It then builds the schema and two users in one transaction, writes the config,
 * opens the instance and runs the module creation hooks, removing the folder if any step fails.
 * open checks the config and the database before building the Instance, whose private state
 * carries the config, clock and redo sink. Stored folder paths are kept relative where possible
 * and resolved against the folder the instance now lies in. Logon and session numbering also live
 * here.
 */
#include "Internal.h"
#include "Passwords.h"
#include "PrivateFiles.h"
#include "WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>

namespace emb {

namespace {

const char kDatabaseFile[] = "database.db";
const char kConfigFile[] = "instance.json";

// Used for an unreadable or malformed instance.json, reported as Oracle's control-file corruption
// pair.
DbError badControlFile(const QString &path)
{
    return DbError(QStringList{
        QStringLiteral("ORA-00227: corrupt block detected in control file: (block 1, # blocks 1)"),
        QStringLiteral("ORA-00202: control file: '%1'").arg(path)});
}

// missing selects ORA-01157 (file cannot be opened) rather than ORA-01115 (read error). Both are
// followed by the ORA-01110 line naming the path.
DbError badDataFile(const QString &path, bool missing)
{
    return DbError(QStringList{
        missing ? QStringLiteral("ORA-01157: cannot identify/lock data file 1 - see DBWR trace file")
                : QStringLiteral("ORA-01115: IO error reading block from file 1 (block # 1)"),
        QStringLiteral("ORA-01110: data file 1: '%1'").arg(path)});
}

// create runs these in order inside one transaction. sys_state seeds the object and session
// counters, and DUAL gets object number 142 with a matching sys_col row.
const char *const kSchema[] = {
    "CREATE TABLE sys_obj(obj INTEGER PRIMARY KEY, dataobj INTEGER NOT NULL, owner TEXT NOT NULL, name TEXT NOT NULL,"
    " type TEXT NOT NULL, tablespace TEXT, pkname TEXT, created TEXT, UNIQUE(owner, name))",
    "CREATE TABLE sys_col(obj INTEGER NOT NULL, col INTEGER NOT NULL, name TEXT NOT NULL, type TEXT NOT NULL,"
    " length INTEGER, precision INTEGER, scale INTEGER, nullable INTEGER, pk INTEGER, PRIMARY KEY(obj, col))",
    "CREATE TABLE sys_user(id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, salt TEXT NOT NULL, hash TEXT NOT NULL,"
    " iterations INTEGER NOT NULL, tablespace TEXT, created TEXT)",
    "CREATE TABLE sys_grant(grantee TEXT NOT NULL, privilege TEXT NOT NULL, PRIMARY KEY(grantee, privilege))",
    "CREATE TABLE sys_state(name TEXT PRIMARY KEY, value)",
    "INSERT INTO sys_state VALUES('next_obj', 73000), ('next_session', 10)",
    "CREATE TABLE \"SYS.DUAL\"(\"DUMMY\" VARCHAR2(1))",
    "INSERT INTO \"SYS.DUAL\" VALUES('X')",
    "INSERT INTO sys_obj VALUES(142, 142, 'SYS', 'DUAL', 'TABLE', 'SYSTEM', NULL, NULL)",
    "INSERT INTO sys_col VALUES(142, 1, 'DUMMY', 'VARCHAR2', 1, 0, 0, 1, 0)",
};

// With create, SQLITE_OPEN_CREATE is added and the file is switched to WAL, which is stored in the
// file itself. NOMUTEX means a connection must never be used by two threads at once.
sqlite3 *openConnection(const QString &path, bool create, int busyTimeoutMs = 5000)
{
    sqlite3 *db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        // SQLITE_CANTOPEN is reported as a missing file; every other open failure is reported as a
        // read error.
        throw badDataFile(path, rc == SQLITE_CANTOPEN);
    }
    sqlite3_extended_result_codes(db, 1);
    // Double quotes always name identifiers; SQLite would otherwise read an unknown "NAME" as a string.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    // This is how long a locked database is retried before the call returns SQLITE_BUSY.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    try {
        execSql(db, QStringLiteral("PRAGMA synchronous=NORMAL; PRAGMA temp_store=MEMORY; PRAGMA foreign_keys=OFF"));
        if (create)
            execSql(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        // Touch the schema so a file that is not a database fails here, not on first use.
        if (!create)
            execSql(db, QStringLiteral("SELECT count(*) FROM sys_state"));
    } catch (const DbError &) {
        // For a new file the original error is rethrown. For an existing file any failure,
        // including a missing sys_state table, becomes ORA-01115.
        sqlite3_close_v2(db);
        if (!create)
            throw badDataFile(path, false);
        throw;
    }
    return db;
}

// A SID names a folder inside the root and nothing else: no separators, no
// "..", so no SID reaches another user's instance.
bool validSid(const QString &sid)
{
    // A letter followed by up to 15 letters, digits or underscores, so 1 to 16 characters. For
    // example, "ORCL_1" passes, while "1ORCL" and "a/b" fail.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,15}$"));
    return pattern.match(sid).hasMatch();
}

// An entry at the exact path wins. Otherwise the first directory whose name matches ignoring case
// is used, else an empty string; an invalid SID also gives an empty string.
QString findFolder(const QString &sid)
{
    if (!validSid(sid))
        return QString();
    const QString root = Instance::rootFolder();
    const QString exact = root + QLatin1Char('/') + sid;
    if (QFileInfo::exists(exact))
        return exact;
    const QStringList entries = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &e : entries)
        if (e.compare(sid, Qt::CaseInsensitive) == 0)
            return root + QLatin1Char('/') + e;
    return QString();
}

// Applies `fn` to each folder of a list as Oracle writes it ("," or ";"
// between folders); the separators stay as they were.
QString mapDirs(const QString &dirs, const std::function<QString(const QString &)> &fn)
{
    // For example, "a, b;c" calls fn on "a", " b" and "c" and joins the results with the same
    // separators. An empty list calls fn("") once.
    QString out, piece;
    for (const QChar c : dirs) {
        if (c == QLatin1Char(',') || c == QLatin1Char(';')) {
            out += fn(piece) + c;
            piece.clear();
        } else {
            piece += c;
        }
    }
    return out + fn(piece);
}

// Folders of the instance's own are kept relative to it, so that a copy of
// the folder uses its own, never the original's.
QString ownPaths(const QString &folder, const QString &dirs)
{
    const QDir own(folder);
    return mapDirs(dirs, [&](const QString &dir) {
        const QString trimmed = dir.trimmed();
        const QString relative = QDir::cleanPath(own.relativeFilePath(trimmed));
        // Only an absolute path strictly inside the folder becomes relative: "/r/ORCL/utl" with
        // folder "/r/ORCL" becomes "utl". The folder itself, anything outside it, relative input
        // and empty entries are returned untouched, spaces included.
        const bool inside = !trimmed.isEmpty() && QDir::isAbsolutePath(trimmed) && relative != QLatin1String(".")
            && !relative.startsWith(QLatin1String("../")) && relative != QLatin1String("..");
        return inside ? relative : dir;
    });
}

// The instance folder an absolute path lies in when that folder holds the
// instance of this DBID: the one this folder was copied from.
bool inOriginal(const QString &path, qint64 dbid, QString *relative)
{
    // Walks up from the path's folder at most four levels. The first instance.json found decides:
    // its dbid must equal this one, and the path is then returned relative to that folder.
    QDir dir = QFileInfo(path).absoluteDir();
    for (int depth = 0; depth < 4; ++depth) {
        QFile config(dir.filePath(QLatin1String(kConfigFile)));
        if (config.open(QIODevice::ReadOnly)) {
            // Reads at most 1 MiB. Unparsable JSON gives an empty object whose dbid reads 0, so it
            // never matches.
            const QJsonObject o = QJsonDocument::fromJson(config.read(1 << 20)).object();
            if (qint64(o.value(QStringLiteral("dbid")).toDouble()) != dbid)
                return false;
            *relative = dir.relativeFilePath(path);
            return true;
        }
        if (!dir.cdUp())
            return false;
    }
    return false;
}

// Stored folders as paths on disk: relative ones lie in the instance folder;
// an absolute one inside the folder this instance was copied from means the
// copy's own.
QString pathsOnDisk(const QString &folder, const QString &stored, qint64 dbid)
{
    return mapDirs(stored, [&](const QString &dir) {
        const QString trimmed = dir.trimmed();
        QString relative;
        // Relative entries join the folder, so "utl" becomes "<folder>/utl". Empty entries and "*"
        // stay as they are.
        if (!trimmed.isEmpty() && trimmed != QLatin1String("*") && QDir::isRelativePath(trimmed))
            return QDir::cleanPath(folder + QLatin1Char('/') + trimmed);
        // An absolute path outside this folder that lies in an instance with the same DBID maps
        // into the copy. For example, "/old/ORCL/utl" becomes "<folder>/utl".
        if (!trimmed.isEmpty() && !trimmed.startsWith(folder + QLatin1Char('/')) && trimmed != folder
            && inOriginal(trimmed, dbid, &relative))
            return QDir::cleanPath(folder + QLatin1Char('/') + relative);
        return dir;
    });
}

} // namespace

QString Instance::rootFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tarnwick-embedded");
}

// An existing folder keeps its on-disk case. Otherwise this returns the path a new instance would
// get, with the SID upper-cased.
QString Instance::folderOf(const QString &sid)
{
    if (!validSid(sid))
        return QString();
    const QString found = findFolder(sid);
    return found.isEmpty() ? rootFolder() + QLatin1Char('/') + sid.toUpper() : found;
}

bool Instance::exists(const QString &sid)
{
    const QString folder = findFolder(sid);
    // A folder without instance.json does not count as an instance.
    return !folder.isEmpty() && QFileInfo::exists(folder + QLatin1Char('/') + QLatin1String(kConfigFile));
}

Instance::Instance() : m_d(std::make_unique<InstancePrivate>()) {}
Instance::~Instance() = default;

std::shared_ptr<Instance> Instance::create(const InstanceOptions &options)
{
    // Modules are registered here because the registry's hooks and sink factory are read further
    // down.
    installModules();
    if (!validSid(options.sid))
        throw DbError(QStringList{QStringLiteral("ORA-01501: CREATE DATABASE failed"),
                                  QStringLiteral("ORA-02778: Name given for the instance is invalid: '%1'").arg(options.sid)});
    // Five dot-separated numbers of one or two digits, such as "19.3.0.0.0"; "19.3" fails.
    static const QRegularExpression validVersion(QStringLiteral("^\\d{1,2}(\\.\\d{1,2}){4}$"));
    if (!validVersion.match(options.version).hasMatch())
        throw DbError(QStringList{QStringLiteral("ORA-01501: CREATE DATABASE failed"),
                                  QStringLiteral("ORA-00201: control file version %1 incompatible with ORACLE version").arg(options.version)});
    // exists matches the SID ignoring case, so "orcl" clashes with an existing "ORCL".
    if (exists(options.sid))
        throw DbError(QStringList{QStringLiteral("ORA-01501: CREATE DATABASE failed"),
                                  QStringLiteral("ORA-01100: database already mounted: %1").arg(options.sid.toUpper())});
    const QString sid = options.sid.toUpper();
    const QString folder = rootFolder() + QLatin1Char('/') + sid;
    // Whatever already stands at the place (files of the user's, a link to
    // another folder) is not ours to delete: only an empty folder is taken.
    const QString found = findFolder(sid);
    // The entry a case-insensitive match finds is checked, so a folder named in another case is
    // caught too.
    const QFileInfo existing(found.isEmpty() ? folder : found);
    const bool emptyDir = existing.isDir()
        && QDir(existing.filePath()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    // A symlink, a plain file or a non-empty folder (hidden entries count) is refused. Only
    // nothing at all, or an empty folder, is taken.
    if (existing.isSymLink() || (existing.exists() && !emptyDir))
        throw DbError(QStringList{QStringLiteral("ORA-01501: CREATE DATABASE failed"),
                                  QStringLiteral("ORA-27038: created file already exists: '%1' is no instance")
                                      .arg(existing.filePath())});
    const QString dbPath = folder + QLatin1Char('/') + QLatin1String(kDatabaseFile);
    // The database file is made before SQLite opens it, so that it (and the
    // journal files SQLite gives the same mode) never exists readable by others.
    const int fd = QDir().mkpath(folder) ? ::open(QFile::encodeName(dbPath).constData(), O_WRONLY | O_CREAT | O_EXCL, 0600) : -1;
    if (fd < 0)
        throw DbError(QStringList{QStringLiteral("ORA-01501: CREATE DATABASE failed"),
                                  QStringLiteral("ORA-27040: file create error, unable to create file: '%1'").arg(folder)});
    ::close(fd);
    makePrivate(rootFolder());
    makePrivate(folder);
    try {
        sqlite3 *db = openConnection(dbPath, true);
        // Closes the connection on every path, including a throw, before the folder is removed. A
        // transaction still open at that point is therefore never committed.
        struct Closer { sqlite3 *db; ~Closer() { sqlite3_close_v2(db); } } closer{db};
        // The schema, the freed-row table and both users commit together; any DbError removes the
        // whole folder.
        execSql(db, QStringLiteral("BEGIN"));
        for (const char *stmt : kSchema)
            execSql(db, QString::fromLatin1(stmt));
        ensureFreedRowTable(db);
        // SYS also gets the LOGMINING role, which SYSTEM does not.
        addUser(db, QStringLiteral("SYS"), options.sysPassword, {QStringLiteral("DBA"), QStringLiteral("SELECT_CATALOG_ROLE"),
                                                                    QStringLiteral("EXECUTE_CATALOG_ROLE"), QStringLiteral("LOGMINING")});
        addUser(db, QStringLiteral("SYSTEM"), options.systemPassword, {QStringLiteral("DBA"), QStringLiteral("SELECT_CATALOG_ROLE"),
                                                                          QStringLiteral("EXECUTE_CATALOG_ROLE")});
        execSql(db, QStringLiteral("COMMIT"));
    } catch (const DbError &) {
        QDir(folder).removeRecursively();
        throw;
    }
    QJsonObject config;
    config[QStringLiteral("sid")] = sid;
    // The first 8 characters of the upper-cased SID.
    config[QStringLiteral("dbName")] = sid.left(8);
    // Drawn from [1000000000, 2147483647) with the upper bound excluded, so it is always positive,
    // which open requires.
    config[QStringLiteral("dbid")] = qint64(QRandomGenerator::global()->bounded(1000000000, 2147483647));
    config[QStringLiteral("version")] = options.version;
    // Folders inside the instance are kept relative, so a copied folder resolves them to its own
    // copy.
    config[QStringLiteral("utlFileDir")] = ownPaths(folder, options.utlFileDir);
    config[QStringLiteral("logGroups")] = options.logGroups;
    config[QStringLiteral("logMembers")] = options.logMembers;
    config[QStringLiteral("logMode")] = options.archiveLogMode ? QStringLiteral("ARCHIVELOG") : QStringLiteral("NOARCHIVELOG");
    config[QStringLiteral("logSizeBytes")] = options.logSizeBytes;
    // createdAt lets a caller fix the creation time; without it the current time is used.
    const QDateTime created = options.createdAt.isValid() ? options.createdAt : QDateTime::currentDateTime();
    config[QStringLiteral("created")] = isoDateText(created);
    const QString configPath = folder + QLatin1Char('/') + QLatin1String(kConfigFile);
    QString why;
    // On a failed write the folder, database included, is removed, and why is added to the error.
    if (!writeWholeFile(configPath, QJsonDocument(config).toJson(), &why)) {
        QDir(folder).removeRecursively();
        throw DbError(QStringList{QStringLiteral("ORA-01501: CREATE DATABASE failed"),
                                  QStringLiteral("ORA-00202: control file: '%1'").arg(configPath),
                                  QStringLiteral("ORA-27072: File I/O error: %1").arg(why)});
    }
    // The new instance goes through the same checks as any other, and open sets up its redo sink.
    auto inst = open(sid);
    const auto &inits = Extensions::instance().instanceInits();
    try {
        // The hooks run in one SYSDBA session as SYS and are committed together. With no hooks, no
        // session is made.
        if (!inits.isEmpty()) {
            // What the modules set up (the first log's start) dates from the creation.
            if (options.createdAt.isValid())
                inst->setClock([created] { return created; });
            // The destructor clears the pinned clock even when a hook throws, so later calls to
            // now() give the real time.
            struct RestoreClock
            {
                Instance *inst;
                ~RestoreClock() { inst->setClock({}); }
            } restore{inst.get()};
            auto sys = inst->logonInternal(QStringLiteral("SYS"), Privilege::SysDba, ClientInfo());
            for (const auto &init : inits)
                init(*inst, *sys);
            sys->commit();
        }
    } catch (const DbError &e) {
        // A module could not set the instance up: no half-made instance stays behind.
        inst.reset();
        QDir(folder).removeRecursively();
        // The hook's own error lines follow ORA-01501 in their original order.
        DbError failed(QStringList{QStringLiteral("ORA-01501: CREATE DATABASE failed")});
        for (const QString &line : e.lines())
            failed.addLine(line);
        throw failed;
    }
    makeTreePrivate(folder);
    return inst;
}

std::shared_ptr<Instance> Instance::open(const QString &sid)
{
    installModules();
    // An empty SID skips the lookup. A missing folder and a missing config both give ORA-12154.
    const QString folder = sid.isEmpty() ? QString() : findFolder(sid);
    const QString configPath = folder + QLatin1Char('/') + QLatin1String(kConfigFile);
    if (folder.isEmpty() || !QFileInfo::exists(configPath))
        throw DbError(12154, QStringLiteral("TNS:could not resolve the connect identifier specified"));
    QFile file(configPath);
    if (!file.open(QIODevice::ReadOnly))
        throw badControlFile(configPath);
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    const QJsonObject config = doc.object();
    // A config that is not a JSON object, has no version, or has a dbid of 0 or less counts as a
    // corrupt control file.
    if (!doc.isObject() || config.value(QStringLiteral("version")).toString().isEmpty()
        || config.value(QStringLiteral("dbid")).toDouble() <= 0)
        throw badControlFile(configPath);
    const QString dbPath = folder + QLatin1Char('/') + QLatin1String(kDatabaseFile);
    if (!QFileInfo::exists(dbPath))
        throw badDataFile(dbPath, true);
    {
        // Opening without create queries sys_state, so a damaged or foreign file fails before the
        // Instance exists. ensureFreedRowTable then adds the freed-row table to older databases.
        sqlite3 *db = openConnection(dbPath, false); // fails early on a damaged file
        struct Closer { sqlite3 *db; ~Closer() { sqlite3_close_v2(db); } } closer{db};
        ensureFreedRowTable(db);
    }
    // Instances made before their files were private get so now; what a
    // killed process left in the scratch folder goes.
    makeTreePrivate(folder);
    removeStaleScratch(folder);
    std::shared_ptr<Instance> inst(new Instance());
    // The SID comes from the config, or from the folder name when the config has none.
    inst->m_d->sid = config.value(QStringLiteral("sid")).toString(QFileInfo(folder).fileName());
    inst->m_d->folder = folder;
    inst->m_d->config = config;
    inst->m_d->self = inst;
    // The factory runs once for each open. Without a factory the sink stays null.
    inst->m_d->sink = Extensions::instance().makeRedoSink(*inst);
    return inst;
}

QString Instance::sid() const { return m_d->sid; }
// Without a dbName key, this falls back to the first 8 characters of the SID.
QString Instance::dbName() const { return m_d->config.value(QStringLiteral("dbName")).toString(m_d->sid.left(8)); }
qint64 Instance::dbid() const { return qint64(m_d->config.value(QStringLiteral("dbid")).toDouble()); }
QString Instance::version() const { return m_d->config.value(QStringLiteral("version")).toString(); }
// For example, "19.3.0.0.0" gives 19; an empty version gives 0.
int Instance::majorVersion() const { return version().section(QLatin1Char('.'), 0, 0).toInt(); }
// Works like pathsOnDisk for a single path, except that "*" gets no special case. Relative paths
// join the folder, and absolute paths in the original instance map into this one.
QString Instance::pathOnDisk(const QString &stored) const
{
    QString relative;
    if (stored.isEmpty())
        return stored;
    if (QDir::isRelativePath(stored))
        return QDir::cleanPath(m_d->folder + QLatin1Char('/') + stored);
    if (!stored.startsWith(m_d->folder + QLatin1Char('/')) && inOriginal(stored, dbid(), &relative))
        return QDir::cleanPath(m_d->folder + QLatin1Char('/') + relative);
    return stored;
}

QString Instance::utlFileDir() const
{
    return pathsOnDisk(m_d->folder, m_d->config.value(QStringLiteral("utlFileDir")).toString(), dbid());
}
// Instances made before the mode was kept archive, as they always did.
bool Instance::archiveLogMode() const
{
    return m_d->config.value(QStringLiteral("logMode")).toString() != QLatin1String("NOARCHIVELOG");
}
QString Instance::folder() const { return m_d->folder; }
QString Instance::databasePath() const { return m_d->folder + QLatin1Char('/') + QLatin1String(kDatabaseFile); }
QJsonObject Instance::config() const { return m_d->config; }

// Only top-level keys are merged; a nested object in changes replaces the stored one whole. The
// entire file is then rewritten.
void Instance::updateConfig(const QJsonObject &changes)
{
    const QJsonObject before = m_d->config;
    for (auto it = changes.begin(); it != changes.end(); ++it)
        m_d->config[it.key()] = it.value();
    const QString path = m_d->folder + QLatin1Char('/') + QLatin1String(kConfigFile);
    QString why;
    if (!writeWholeFile(path, QJsonDocument(m_d->config).toJson(), &why)) {
        // The file on disk is still the old one: so is the state in memory.
        m_d->config = before;
        throw DbError(QStringList{QStringLiteral("ORA-00221: error on write to control file"),
                                  QStringLiteral("ORA-00202: control file: '%1'").arg(path),
                                  QStringLiteral("ORA-27072: File I/O error: %1").arg(why)});
    }
}

SupplementalLogging Instance::supplementalLogging() const
{
    // Missing keys read false, so a config without supplementalLog means every flag is off.
    const QJsonObject o = m_d->config.value(QStringLiteral("supplementalLog")).toObject();
    SupplementalLogging log;
    log.minimal = o.value(QStringLiteral("minimal")).toBool();
    log.primaryKey = o.value(QStringLiteral("primaryKey")).toBool();
    log.unique = o.value(QStringLiteral("unique")).toBool();
    log.foreignKey = o.value(QStringLiteral("foreignKey")).toBool();
    log.all = o.value(QStringLiteral("all")).toBool();
    return log;
}

void Instance::setSupplementalLogging(const SupplementalLogging &log)
{
    // All five flags are written every time, replacing the whole stored object.
    updateConfig({{QStringLiteral("supplementalLog"),
                   QJsonObject{{QStringLiteral("minimal"), log.minimal},
                               {QStringLiteral("primaryKey"), log.primaryKey},
                               {QStringLiteral("unique"), log.unique},
                               {QStringLiteral("foreignKey"), log.foreignKey},
                               {QStringLiteral("all"), log.all}}}});
}

QDateTime Instance::now() const
{
    // Without a set clock the real current time is returned.
    return m_d->clock ? m_d->clock() : QDateTime::currentDateTime();
}

void Instance::setClock(std::function<QDateTime()> clock) { m_d->clock = std::move(clock); }
void Instance::setRedoSink(std::shared_ptr<RedoSink> sink) { m_d->sink = std::move(sink); }
std::shared_ptr<RedoSink> Instance::redoSink() const { return m_d->sink; }

std::unique_ptr<Session> Instance::logon(const QString &userIn, const QString &password, Privilege privilege,
                                         const ClientInfo &client)
{
    // A quoted name keeps its case, so "scott" in double quotes logs on as scott, while unquoted
    // scott becomes SCOTT.
    QString user = userIn.trimmed();
    if (user.startsWith(QLatin1Char('"')) && user.endsWith(QLatin1Char('"')) && user.size() > 1)
        user = user.mid(1, user.size() - 2);
    else
        user = user.toUpper();
    const DbError denied(1017, QStringLiteral("invalid username/password; logon denied"));
    // An empty name or "/" selects OS authentication, and the password is not checked.
    if (user.isEmpty() || user == QLatin1String("/")) {
        // OS authentication: only the owner of the instance folder, and only with SYSDBA/SYSOPER.
        if (privilege == Privilege::None || QFileInfo(m_d->folder).ownerId() != uint(::getuid()))
            throw denied;
        return logonInternal(QStringLiteral("SYS"), privilege, client);
    }
    // SYS without a privilege is refused with ORA-28009 before any password check.
    if (user == QLatin1String("SYS") && privilege == Privilege::None)
        throw DbError(28009, QStringLiteral("connection as SYS should be as SYSDBA or SYSOPER"));
    sqlite3 *db = openConnection(databasePath(), false);
    struct Closer { sqlite3 *db; ~Closer() { sqlite3_close_v2(db); } } closer{db};
    // An unknown user and a wrong password give the same ORA-01017.
    if (!checkPassword(db, user, password))
        throw denied;
    // Only SYS may ask for SYSDBA or SYSOPER with a password. Any other user gets ORA-01031, but
    // only after the password has been accepted.
    if (privilege != Privilege::None && user != QLatin1String("SYS"))
        throw DbError(1031, QStringLiteral("insufficient privileges"));
    return logonInternal(user, privilege, client);
}

sqlite3 *openInstanceConnection(const Instance &instance)
{
    // How long a statement waits for another session's write lock before ORA-00054.
    const int busyMs = instance.config().value(QStringLiteral("busyTimeoutMs")).toInt(5000);
    return openConnection(instance.databasePath(), false, busyMs);
}

// Session numbers come from session.seq in the instance folder, locked with flock, so concurrent
// processes get distinct numbers. If the file cannot be opened, locked or written, a per-process
// counter above 100000 is used instead.
int allocateSessionNumber(const Instance &instance, sqlite3 *db)
{
    static std::atomic<int> fallback{100000};
    const QByteArray path = QFile::encodeName(instance.folder() + QStringLiteral("/session.seq"));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return ++fallback;
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); } // also releases the lock
    } closer{fd};
    if (::flock(fd, LOCK_EX) != 0)
        return ++fallback;
    char buf[32] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    // An empty or non-numeric file counts as 0.
    qint64 last = n > 0 ? QByteArray(buf, int(n)).trimmed().toLongLong() : 0;
    // Instances from before the counter file kept it in the database: a
    // plain read, which waits for no writer.
    sqlite3_stmt *st = nullptr;
    // If the counter kept in the database is higher it wins, so numbering continues after it.
    if (sqlite3_prepare_v2(db, "SELECT value FROM sys_state WHERE name = 'next_session'", -1, &st, nullptr) == SQLITE_OK
        && sqlite3_step(st) == SQLITE_ROW)
        last = std::max<qint64>(last, sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    // For example, 41 gives 42. Past 2147483647 the counter wraps to 11, so the value always fits
    // in an int.
    const qint64 next = last >= 2147483647 ? 11 : last + 1;
    const QByteArray text = QByteArray::number(next) + '\n';
    // The number is written at offset 0 and the file is truncated to its length, so no digits of a
    // longer old number remain.
    if (::pwrite(fd, text.constData(), size_t(text.size()), 0) != text.size() || ::ftruncate(fd, text.size()) != 0)
        return ++fallback;
    return int(next);
}

} // namespace emb
