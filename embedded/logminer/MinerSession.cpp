/*
 * Keeps one LogMiner state per SQLite connection and carries out its steps: adding and removing
 * log files, checking a start request and freezing it into MineSettings, mining into the contents
 * store, listing the logs with rows for gaps, and writing a dictionary file. MinerSession::of
 * finds the state by connection, or creates it and hangs it on a dummy SQL function whose destroy
 * callback deletes it when the connection closes. addLogfile and start change the file list and
 * settings and clear m_filled, so the next contents query mines again. end drops the list and
 * settings but keeps the store and its file.
 */
#include "MinerSession.h"

#include "MinerErrors.h"
#include "redo/RedoLogReader.h"
#include "redo/RedoModule.h"
#include "server/Extension.h"
#include "server/PrivateFiles.h"
#include "server/WholeFile.h"
#include "server/Server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace tarnwick::logminer {

namespace {

// The state is tied to the SQLite connection: SQLite destroys the user data
// of a function when the connection closes, and that ends the LogMiner
// session with the database session, as on a server.
std::mutex g_mutex;
// Every read and write of this map happens under g_mutex; the key is the connection and the value
// the state it owns.
std::unordered_map<sqlite3 *, MinerSession *> g_sessions;

// SQLite passes only the user data, not the connection, so the entry is found by its value before
// the state is deleted; deleting it also removes its private database file.
void forget(void *p)
{
    auto *state = static_cast<MinerSession *>(p);
    {
        const std::lock_guard lock(g_mutex);
        for (auto it = g_sessions.begin(); it != g_sessions.end(); ++it)
            if (it->second == state) {
                g_sessions.erase(it);
                break;
            }
    }
    delete state;
}

// The function exists only to carry the state as user data; calling it just returns NULL.
void noop(sqlite3_context *context, int, sqlite3_value **)
{
    sqlite3_result_null(context);
}

// When both paths exist their canonical forms are compared, so a link and its target match;
// otherwise only the cleaned text is compared, e.g. "/a/./b" equals "/a/b".
bool sameFile(const QString &a, const QString &b)
{
    const QFileInfo fa(a), fb(b);
    if (fa.exists() && fb.exists())
        return fa.canonicalFilePath() == fb.canonicalFilePath();
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

// A path counts as online only when it names a log the instance lists as online; the flag picks
// the wording of read errors and the ONLINE/ARCHIVED column.
bool isOnlineMember(emb::Session &session, const QString &path)
{
    for (const auto &log : emb::redo::listLogFiles(session))
        if (log.online && sameFile(log.path, path))
            return true;
    return false;
}

// A zero time means unset: an invalid QDateTime here, and a typed DATE null in dateValue.
QDateTime wallClock(qint64 time)
{
    return time ? emb::redo::dateTimeFromTime(time) : QDateTime();
}

emb::Value dateValue(qint64 time)
{
    return time ? emb::Value::dateTime(wallClock(time)) : emb::Value::null(emb::OraType::Date);
}

} // namespace

// The lookup takes the lock only briefly; a new state is registered with SQLite first and enters
// the map only once registration succeeded, and a failure is raised as ORA-00600.
MinerSession *MinerSession::of(emb::Session &session, bool create)
{
    sqlite3 *db = session.sqlite();
    {
        const std::lock_guard lock(g_mutex);
        const auto it = g_sessions.find(db);
        if (it != g_sessions.end())
            return it->second;
        if (!create)
            return nullptr;
    }
    auto *state = new MinerSession;
    if (sqlite3_create_function_v2(db, "tarnwick_logmnr_session", 0, SQLITE_UTF8, state, noop, nullptr, nullptr,
                                   forget)
        != SQLITE_OK) {
        delete state;
        throw emb::DbError(600, QStringLiteral("internal error code, arguments: [logmnr], [session state]"));
    }
    const std::lock_guard lock(g_mutex);
    g_sessions[db] = state;
    return state;
}

// kNew first discards the whole session; kRemoveFile only removes the matching entry, raising
// ORA-01290 when none matches. A new file must share dbid and resetlogs id with every listed file
// (ORA-01287) and differ from each by path and by thread/sequence pair (ORA-01289), so a copy of
// thread 1 sequence 42 under another name still counts as a duplicate.
void MinerSession::addLogfile(emb::Session &session, const QString &fileName, qint64 options)
{
    if (options == kNew)
        end();
    if (options == kRemoveFile) {
        const auto it = std::find_if(m_files.begin(), m_files.end(),
                                     [&](const MineFile &f) { return sameFile(f.path, fileName); });
        if (it == m_files.end())
            throw errors::unlistedLogFile(fileName);
        m_files.erase(it);
        m_filled = false;
        return;
    }
    MineFile file;
    file.path = fileName;
    // Decided before the header is read because the error text passed to ORA-01284 depends on it.
    file.online = isOnlineMember(session, fileName);
    emb::redo::ReadError error;
    if (!emb::redo::RedoLogReader::readHeader(fileName, &file.header, &error))
        throw errors::fileCannotBeOpened(fileName, error.oracleText(fileName, !file.online));
    for (const MineFile &f : m_files) {
        if (f.header.dbid != file.header.dbid || f.header.resetlogsId != file.header.resetlogsId)
            throw errors::foreignLogFile(fileName);
        if (sameFile(f.path, fileName)
            || (f.header.thread == file.header.thread && f.header.sequence == file.header.sequence))
            throw errors::duplicateLogFile(fileName);
    }
    m_files.push_back(file);
    m_active = true;
    m_filled = false;
}

// Checks run in this order: release support for continuous mine, at least one file, at most one
// dictionary source, then the SCN range, where an end SCN of 0 leaves it open; e.g. start 500, end
// 400 raises ORA-01281.
void MinerSession::start(emb::Session &session, const StartRequest &request)
{
    const auto instance = session.instance();
    const ReleaseRules rules = ReleaseRules::fromVersion(instance->version());
    const qint64 options = request.options;
    if ((options & kContinuousMine) && rules.continuousMineDesupported())
        throw errors::continuousMineDesupported();
    if (m_files.empty())
        throw errors::noLogFile();
    const bool fromFile = !request.dictFileName.isEmpty();
    const bool fromCatalog = options & kDictFromOnlineCatalog;
    const bool fromRedo = options & kDictFromRedoLogs;
    if (int(fromFile) + int(fromCatalog) + int(fromRedo) > 1)
        throw errors::conflictingDictionaryOptions();
    if (request.endScn != 0 && request.startScn > request.endScn)
        throw errors::invalidScnRange();
    // Any nonzero SCN bound makes this an SCN-bounded run: the times are then neither checked nor
    // stored.
    const bool byScn = request.startScn != 0 || request.endScn != 0;
    if (!byScn && request.startTime && request.endTime && *request.startTime > *request.endTime)
        throw errors::invalidDateRange();

    MineSettings s;
    s.files = m_files;
    // Ordered by thread, then sequence, so the front is the first log of the lowest thread and the
    // back the last log of the highest; every file has the same dbid, so the front's stands for
    // all.
    std::sort(s.files.begin(), s.files.end(), [](const MineFile &a, const MineFile &b) {
        return a.header.thread != b.header.thread ? a.header.thread < b.header.thread
                                                  : a.header.sequence < b.header.sequence;
    });
    const quint64 logDbid = s.files.front().header.dbid;
    // Only with DDL dictionary tracking does a gap in the sequences stop the start with ORA-01291.
    if ((options & kDdlDictTracking) && !findGaps(s.files).empty())
        throw errors::missingLogFile();
    // The start SCN must fall in [front's first SCN, back's next SCN), a next SCN of 0 leaving the
    // top open: with files covering 1000 to 2000, a start of 999 or 2000 raises ORA-01291.
    if (byScn) {
        const quint64 low = s.files.front().header.firstScn;
        const quint64 high = s.files.back().header.nextScn;
        if (request.startScn != 0 && (request.startScn < low || (high != 0 && request.startScn >= high)))
            throw errors::missingLogFile();
    }

    // The online catalog needs the logs' dbid to match the instance (ORA-01295); a flat file must
    // read as a regular file, parse, and carry the logs' dbid; redo logs only need a dictionary
    // begin and end marker among the files, and leave this dictionary empty.
    auto dictionary = std::make_shared<MinerDictionary>();
    if (fromCatalog) {
        if (logDbid != quint64(instance->dbid()))
            throw errors::dbidMismatch(QStringLiteral("USE_ONLINE_CATALOG"));
        for (const auto &object : readOnlineCatalog(session))
            dictionary->apply(object);
        dictionary->source = MinerDictionary::Source::OnlineCatalog;
        dictionary->dbid = quint64(instance->dbid());
    } else if (fromFile) {
        // Only a regular file can be a dictionary: a named pipe would wait
        // for a writer forever, a device would be read without end.
        QFile file(request.dictFileName);
        if (!QFileInfo(request.dictFileName).isFile() || !file.open(QIODevice::ReadOnly)
            || !dictionary->fromFlatFile(file.readAll()))
            throw errors::dictionaryFileCannotBeOpened(false);
        if (dictionary->dbid != logDbid)
            throw errors::dbidMismatch(request.dictFileName);
        dictionary->source = MinerDictionary::Source::FlatFile;
    } else if (fromRedo) {
        const bool begin = std::any_of(s.files.begin(), s.files.end(), [](const MineFile &f) { return f.header.dictBegin; });
        const bool endSeen = std::any_of(s.files.begin(), s.files.end(), [](const MineFile &f) { return f.header.dictEnd; });
        if (!begin || !endSeen)
            throw errors::dictionaryNotFound();
        dictionary->source = MinerDictionary::Source::RedoLogs;
    }
    // With no dictionary option the settings carry no dictionary at all.
    s.dictionary = fromFile || fromCatalog || fromRedo ? dictionary : nullptr;
    s.startScn = request.startScn;
    s.endScn = request.endScn;
    if (!byScn) {
        if (request.startTime)
            s.startTime = emb::redo::timeFromDateTime(*request.startTime);
        if (request.endTime)
            s.endTime = emb::redo::timeFromDateTime(*request.endTime);
    }
    s.options = options;
    // The session's current date and timestamp formats are captured here, into the settings of
    // this run.
    auto literals = std::make_shared<LiteralStyle>();
    literals->dateMask = DateMask(session.nlsDateFormat().toStdString());
    literals->timestampMask = DateMask(session.nlsTimestampFormat().toStdString());
    s.literals = literals;
    s.rules = rules;
    // m_filled is cleared so the next contents query mines with these settings.
    m_settings = std::move(s);
    m_active = true;
    m_started = true;
    m_filled = false;
}

// Runs from forget when the connection closes.
MinerSession::~MinerSession()
{
    // The connection is closing: its file goes with it.
    if (!m_file.isEmpty())
        QFile::remove(m_file);
}

// Raises ORA-01306 before start. The store is created once and reused; mining runs only while
// m_filled is clear, and later queries at most build the index.
void MinerSession::fillContents(emb::Session &session, emb::ViewRows &rows)
{
    if (!m_started)
        throw errors::notStarted();
    sqlite3 *db = session.sqlite();
    // Rows kept in the temp store inside a transaction go when it rolls back.
    if (!m_table.isEmpty() && m_filled && !contentsIntact(db, m_table, m_rows)) {
        m_filled = false;
        if (!contentsIntact(db, m_table, 0) && m_file.isEmpty())
            m_table.clear();
    }
    if (m_table.isEmpty()) {
        // Mined rows can outgrow memory many times over: they go to a file of
        // their own when the connection allows it.
        static std::atomic<int> counter{0};
        // They hold every mined value: in the instance's private folder, not
        // in the shared temporary one.
        const QString path = QDir(emb::scratchFolder(session.instance()->folder()))
                                 .filePath(QStringLiteral("logmnr-%1-%2.db")
                                               .arg(QCoreApplication::applicationPid())
                                               .arg(counter++));
        // Clears a leftover file of that name before the store is created there.
        QFile::remove(path);
        m_table = createContentsStore(db, rows.tableName(), path);
        // Only a store named "logmnr." lives in the file; otherwise no file is recorded and the
        // destructor removes nothing.
        if (m_table.startsWith(QLatin1String("logmnr.")))
            m_file = path;
    }
    // A filled store is not mined again; its index is built at most once, and only when the
    // refreshing query's text is unknown or names an indexed column.
    if (m_filled) {
        // A query that reads the rows in order needs no index: the grid
        // opens without the wait; the filters and their value lists name
        // the columns they read. Text unknown: build them to be sure.
        const QString sql = session.refreshingFor();
        if (!m_indexed && (sql.isEmpty() || namesIndexedColumn(sql))) {
            indexContents(db, m_table);
            m_indexed = true;
        }
        return;
    }
    // Mining checks for a break through the callback; the new rows replace the old ones, so the
    // index must be built again.
    ContentsWriter writer(db, m_table, kViewShape);
    mine(m_settings, writer, [&session] { session.checkBreak(); });
    writer.finish();
    m_rows = writer.rows();
    m_filled = true;
    m_indexed = false;
}

// Files are listed by sequence alone; after a file comes one MISSING_LOGFILE row, status 4, for
// each gap that begins right after its sequence, and a container column of 0 is appended when the
// view has one.
void MinerSession::fillLogs(emb::Session &session, emb::ViewRows &rows) const
{
    rows.clear();
    const bool containers = kViewShape.hasContainerColumns();
    std::vector<MineFile> files = m_files;
    std::sort(files.begin(), files.end(),
              [](const MineFile &a, const MineFile &b) { return a.header.sequence < b.header.sequence; });
    const auto gaps = findGaps(files);
    auto number = [](qint64 v) { return emb::Value::integer(v); };
    auto text = [](const QString &v) { return v.isEmpty() ? emb::Value::null() : emb::Value::text(v); };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto &h = files[i].header;
        // After start the first listed file gets status 1 and the rest 0; before start all are 0.
        const int status = m_started ? (i == 0 ? 1 : 0) : 0;
        QList<emb::Value> row{number(qint64(h.sequence)), text(files[i].path), dateValue(h.firstTime),
                              dateValue(h.nextTime), number(qint64(h.dbid)), text(h.dbName),
                              number(qint64(h.resetlogsScn)), dateValue(h.resetlogsTime),
                              text(session.instance()->version()), number(h.thread), number(qint64(h.sequence)),
                              number(qint64(h.firstScn)),
                              h.nextScn ? number(qint64(h.nextScn)) : emb::Value::null(emb::OraType::Number),
                              text(h.dictBegin ? QStringLiteral("YES") : QStringLiteral("NO")),
                              text(h.dictEnd ? QStringLiteral("YES") : QStringLiteral("NO")),
                              text(files[i].online ? QStringLiteral("ONLINE") : QStringLiteral("ARCHIVED")),
                              number(h.blockSize), number(QFileInfo(files[i].path).size()),
                              emb::Value::null(), number(status)};
        if (containers)
            row << number(0);
        rows.add(row);
        for (const LogGap &g : gaps) {
            if (g.fromSequence != h.sequence + 1)
                continue;
            QList<emb::Value> missing{
                emb::Value::null(emb::OraType::Number),
                text(QStringLiteral("Missing log file(s) for thread number %1, sequence number(s) %2 to %3")
                         .arg(g.thread)
                         .arg(g.fromSequence)
                         .arg(g.toSequence)),
                dateValue(h.nextTime), emb::Value::null(emb::OraType::Date), number(qint64(h.dbid)),
                text(h.dbName), number(qint64(h.resetlogsScn)), dateValue(h.resetlogsTime),
                text(session.instance()->version()), number(g.thread), number(qint64(g.fromSequence)),
                number(qint64(g.fromScn)), number(qint64(g.toScn)), text(QStringLiteral("NO")),
                text(QStringLiteral("NO")), emb::Value::null(), emb::Value::null(emb::OraType::Number),
                emb::Value::null(emb::OraType::Number), text(QStringLiteral("MISSING_LOGFILE")), number(4)};
            if (containers)
                missing << number(0);
            rows.add(missing);
        }
    }
}

// m_table and m_file stay, so the store is reused and its file lives until the connection closes.
void MinerSession::end()
{
    m_active = false;
    m_started = false;
    m_filled = false;
    m_files.clear();
    m_settings = MineSettings();
}

// With kStoreInRedoLogs the catalog goes into the redo and none of the flat-file checks below
// apply; otherwise the release, utl_file_dir, name and folder are checked before the catalog is
// read and the file written.
void buildDictionary(emb::Session &session, const QString &fileName, const QString &location, qint64 options)
{
    const auto instance = session.instance();
    MinerDictionary dictionary;
    dictionary.dbid = quint64(instance->dbid());
    dictionary.dbName = instance->dbName();
    if (options & kStoreInRedoLogs) {
        emb::redo::writeDictionary(session, readOnlineCatalog(session));
        return;
    }
    const ReleaseRules rules = ReleaseRules::fromVersion(instance->version());
    if (rules.flatFileDictionaryDesupported())
        throw errors::flatFileDictionaryDesupported();
    const QString dirs = instance->utlFileDir().trimmed();
    if (dirs.isEmpty())
        throw errors::utlFileDirNotSet();
    // The file name must be a plain name: the folder comes from utl_file_dir alone.
    if (fileName.isEmpty() || location.isEmpty() || fileName.contains(QLatin1Char('/'))
        || fileName.contains(QLatin1Char('\\')) || fileName == QLatin1String("..") || fileName == QLatin1String("."))
        throw errors::dictionaryFileCannotBeOpened(true);
    QString folder = location;
    // Trailing separators are stripped but a lone "/" is kept, so "/tmp/" and "/tmp" compare
    // equal.
    while (folder.size() > 1 && (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\'))))
        folder.chop(1);
    bool allowed = false;
    // The location must match one comma-separated utl_file_dir entry after the same trimming and
    // cleanPath, or an entry "*" admits any folder; the folder must also exist as a directory.
    for (QString dir : dirs.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        dir = dir.trimmed();
        while (dir.size() > 1 && (dir.endsWith(QLatin1Char('/')) || dir.endsWith(QLatin1Char('\\'))))
            dir.chop(1);
        if (dir == QLatin1String("*") || QDir::cleanPath(dir) == QDir::cleanPath(folder))
            allowed = true;
    }
    if (!allowed || !QFileInfo(folder).isDir())
        throw errors::dictionaryFileCannotBeOpened(true);
    for (const auto &object : readOnlineCatalog(session))
        dictionary.apply(object);
    // The file is replaced whole, and only a regular file is: not a pipe or
    // device of that name, nor what a link points to.
    const QFileInfo target(QDir(folder).filePath(fileName));
    if (target.isSymLink() || (target.exists() && !target.isFile()))
        throw errors::dictionaryFileCannotBeOpened(true);
    // A failed write of the flat file raises ORA-01336 as well.
    if (!emb::writeWholeFile(target.filePath(), dictionary.toFlatFile()))
        throw errors::dictionaryFileCannotBeOpened(true);
}

} // namespace tarnwick::logminer
