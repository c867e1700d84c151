/*
 * Registers the LogMiner package surface with the server's extension registry. It adds every
 * package constant under a lower-case qualified name, five procedures whose run lambdas unpack
 * their arguments and hand them to the session's MinerSession or to buildDictionary, and the two
 * views. add_logfile, remove_logfile and start_logmnr pass true to MinerSession::of, while
 * end_logmnr and both view refreshes pass false. Both views take their columns once, at
 * registration, from kViewShape.
 */
#include "LogMiner.h"

#include "ContentsTable.h"
#include "LogMinerConstants.h"
#include "MinerErrors.h"
#include "MinerSession.h"
#include "server/Extension.h"


namespace tarnwick::logminer {

ReleaseRules ReleaseRules::fromVersion(const QString &version)
{
    ReleaseRules r;
    const QStringList parts = version.split(QLatin1Char('.'));
    bool ok = false;
    const int major = parts.value(0).toInt(&ok);
    if (ok)
        r.major = major;
    r.minor = parts.value(1).toInt();
    return r;
}

namespace {

using emb::ColumnDesc;
using emb::OraType;
using emb::Value;

// NUMBER and DATE columns ignore `size` and get fixed sizes (22 bytes with scale -127, or 7
// bytes). Every other type uses `size` as both its byte and character length.
ColumnDesc col(const char *name, OraType type, int size = 0)
{
    ColumnDesc c;
    c.name = QString::fromLatin1(name);
    c.type = type;
    if (type == OraType::Number) {
        c.byteSize = 22;
        c.scale = -127;
    } else if (type == OraType::Date) {
        c.byteSize = 7;
    } else {
        c.byteSize = size;
        c.charSize = size;
    }
    return c;
}

// Twenty columns in a fixed order. CON_ID is appended last, and only for releases with container
// columns.
QList<ColumnDesc> logsColumns(bool containers)
{
    QList<ColumnDesc> c{col("LOG_ID", OraType::Number), col("FILENAME", OraType::Varchar2, 512),
                        col("LOW_TIME", OraType::Date), col("HIGH_TIME", OraType::Date),
                        col("DB_ID", OraType::Number), col("DB_NAME", OraType::Varchar2, 8),
                        col("RESET_SCN", OraType::Number), col("RESET_SCN_TIME", OraType::Date),
                        col("COMPATIBLE", OraType::Varchar2, 17), col("THREAD_ID", OraType::Number),
                        col("THREAD_SQN", OraType::Number), col("LOW_SCN", OraType::Number),
                        col("NEXT_SCN", OraType::Number), col("DICTIONARY_BEGIN", OraType::Varchar2, 3),
                        col("DICTIONARY_END", OraType::Varchar2, 3), col("TYPE", OraType::Varchar2, 7),
                        col("BLOCKSIZE", OraType::Number), col("FILESIZE", OraType::Number),
                        col("INFO", OraType::Varchar2, 32), col("STATUS", OraType::Number)};
    if (containers)
        c << col("CON_ID", OraType::Number);
    return c;
}

emb::ProcParam param(const char *name, OraType type, std::optional<Value> def = std::nullopt)
{
    emb::ProcParam p;
    p.name = QString::fromLatin1(name);
    p.type = type;
    p.defaultValue = std::move(def);
    return p;
}

// A NULL argument reads as 0. An explicit NULL for OPTIONS therefore means no options, and a NULL
// for STARTSCN or ENDSCN is the same as passing 0.
qint64 intArg(const emb::ProcArgs &args, const char *name)
{
    const Value v = args.value(QString::fromLatin1(name));
    return v.isNull() ? 0 : v.toInt();
}

// A NULL or invalid date both come back as nullopt, so start_logmnr treats them as no time bound.
std::optional<QDateTime> dateArg(const emb::ProcArgs &args, const char *name)
{
    const Value v = args.value(QString::fromLatin1(name));
    if (v.isNull())
        return std::nullopt;
    const QDateTime d = v.toDateTime();
    return d.isValid() ? std::optional<QDateTime>(d) : std::nullopt;
}

} // namespace

void installLogMiner()
{
    auto &ext = emb::Extensions::instance();
    // The package name is used as stored, and the upper-case constant name is lowered. For
    // example, {"dbms_logmnr", "COMMITTED_DATA_ONLY", 2} becomes
    // sys.dbms_logmnr.committed_data_only = 2.
    for (const PackageConstant &c : kPackageConstants)
        ext.addConstant(QStringLiteral("sys.%1.%2").arg(QLatin1String(c.package), QString::fromLatin1(c.name).toLower()),
                        Value::integer(c.value));

    emb::Procedure add;
    add.name = QStringLiteral("sys.dbms_logmnr.add_logfile");
    add.params = {param("LOGFILENAME", OraType::Varchar2), param("OPTIONS", OraType::Number, Value::integer(kAddFile))};
    add.run = [](emb::Session &session, const emb::ProcArgs &args) {
        MinerSession::of(session, true)->addLogfile(session, args.value(QStringLiteral("LOGFILENAME")).toText(),
                                                    intArg(args, "OPTIONS"));
    };
    ext.addProcedure(add);

    emb::Procedure remove;
    remove.name = QStringLiteral("sys.dbms_logmnr.remove_logfile");
    remove.params = {param("LOGFILENAME", OraType::Varchar2)};
    // remove_logfile reuses addLogfile, with the option fixed to kRemoveFile.
    remove.run = [](emb::Session &session, const emb::ProcArgs &args) {
        MinerSession::of(session, true)->addLogfile(session, args.value(QStringLiteral("LOGFILENAME")).toText(),
                                                    kRemoveFile);
    };
    ext.addProcedure(remove);

    emb::Procedure start;
    start.name = QStringLiteral("sys.dbms_logmnr.start_logmnr");
    start.params = {param("STARTSCN", OraType::Number, Value::integer(0)),
                    param("ENDSCN", OraType::Number, Value::integer(0)),
                    param("STARTTIME", OraType::Date, Value::null(OraType::Date)),
                    param("ENDTIME", OraType::Date, Value::null(OraType::Date)),
                    param("DICTFILENAME", OraType::Varchar2, Value::null()),
                    param("OPTIONS", OraType::Number, Value::integer(0))};
    start.run = [](emb::Session &session, const emb::ProcArgs &args) {
        StartRequest r;
        // Negative SCNs are clamped to 0 before the unsigned conversion, so they cannot wrap to a
        // huge value.
        r.startScn = quint64(std::max<qint64>(0, intArg(args, "STARTSCN")));
        r.endScn = quint64(std::max<qint64>(0, intArg(args, "ENDSCN")));
        r.startTime = dateArg(args, "STARTTIME");
        r.endTime = dateArg(args, "ENDTIME");
        const Value dict = args.value(QStringLiteral("DICTFILENAME"));
        r.dictFileName = dict.isNull() ? QString() : dict.toText();
        r.options = intArg(args, "OPTIONS");
        MinerSession::of(session, true)->start(session, r);
    };
    ext.addProcedure(start);

    emb::Procedure end;
    end.name = QStringLiteral("sys.dbms_logmnr.end_logmnr");
    end.run = [](emb::Session &session, const emb::ProcArgs &) {
        // This looks up the session without creating one, so ending with no session, or with an
        // inactive one, raises noSession.
        MinerSession *state = MinerSession::of(session, false);
        if (!state || !state->active())
            throw errors::noSession();
        state->end();
    };
    ext.addProcedure(end);

    emb::Procedure build;
    build.name = QStringLiteral("sys.dbms_logmnr_d.build");
    build.params = {param("DICTIONARY_FILENAME", OraType::Varchar2, Value::null()),
                    param("DICTIONARY_LOCATION", OraType::Varchar2, Value::null()),
                    param("OPTIONS", OraType::Number, Value::integer(0))};
    build.run = [](emb::Session &session, const emb::ProcArgs &args) {
        const Value file = args.value(QStringLiteral("DICTIONARY_FILENAME"));
        const Value location = args.value(QStringLiteral("DICTIONARY_LOCATION"));
        buildDictionary(session, file.isNull() ? QString() : file.toText(),
                        location.isNull() ? QString() : location.toText(), intArg(args, "OPTIONS"));
    };
    ext.addProcedure(build);

    const ReleaseRules current = kViewShape;
    emb::ViewProvider contents;
    contents.name = QStringLiteral("v$logmnr_contents");
    contents.columns = contentsColumns(current);
    contents.access = emb::Access::LogMining;
    contents.refresh = [](emb::Session &session, emb::ViewRows &rows) {
        // Querying the contents view before any LogMiner call in this session fails with
        // notStarted. The logs view below returns no rows in that case instead.
        MinerSession *state = MinerSession::of(session, false);
        if (!state)
            throw errors::notStarted();
        state->fillContents(session, rows);
    };
    ext.addView(contents);

    emb::ViewProvider logs;
    logs.name = QStringLiteral("v$logmnr_logs");
    logs.columns = logsColumns(current.hasContainerColumns());
    logs.access = emb::Access::Catalog;
    logs.refresh = [](emb::Session &session, emb::ViewRows &rows) {
        if (const MinerSession *state = MinerSession::of(session, false))
            state->fillLogs(session, rows);
        else
            rows.clear();
    };
    ext.addView(logs);
}

} // namespace tarnwick::logminer

namespace emb {

// Called from installModules().
void installLogMinerModule()
{
    tarnwick::logminer::installLogMiner();
}

} // namespace emb
