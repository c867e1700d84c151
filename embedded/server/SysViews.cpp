/*
 * Registers four v$ views with the extension registry and then installs the privilege views. Each
 * view is a ViewProvider made of a name, column descriptions built by col, an access level and a
 * refresh callback. The callback fills ViewRows from the session's instance. v$instance and
 * v$version fill their rows on the first refresh and return early once rows exist, so their
 * contents stay fixed afterwards. v$database and v$parameter clear and rebuild their rows on every
 * refresh, so the SCN, supplemental logging and session NLS formats are read each time. Only
 * v$version has public access; the other three use catalog access.
 */
#include "Internal.h"
#include "Version.h"

#include <QSysInfo>

// The instance's own v$ views: v$instance, v$version, v$database, v$parameter.

namespace emb {

namespace {

// Builds one column description. NUMBER and DATE columns get fixed byte sizes and ignore size.
// Every other type takes size as both its byte and character size, so a column declared without a
// size ends up with 0.
ColumnDesc col(const char *name, OraType type, int size = 0)
{
    ColumnDesc c;
    c.name = QLatin1String(name);
    c.type = type;
    if (type == OraType::Number) {
        c.byteSize = 22;
        c.scale = -127;
    } else if (type == OraType::Date) {
        c.byteSize = 7;
    } else {
        c.byteSize = c.charSize = size;
    }
    return c;
}

// Picks the release suffix from the major version: 18 and above get c, 10 to 17 get g, and lower
// versions get i. A major version of 19 gives "19c", 12 gives "12g" and 9 gives "9i"; the full
// version string follows the word Release.
QString banner(const Instance &inst)
{
    const int major = inst.majorVersion();
    const QString release = major >= 18 ? QStringLiteral("%1c").arg(major)
                          : major >= 10 ? QStringLiteral("%1g").arg(major)
                                        : QStringLiteral("%1i").arg(major);
    return QStringLiteral("Oracle Database %1 Enterprise Edition Release %2 - Production").arg(release, inst.version());
}

} // namespace

void installPrivilegeViews(Extensions &ext); // PrivilegeViews.cpp

void installCoreViews(Extensions &ext)
{
    ViewProvider instance;
    instance.name = QStringLiteral("v$instance");
    instance.columns = {col("INSTANCE_NUMBER", OraType::Number), col("INSTANCE_NAME", OraType::Varchar2, 16),
                        col("HOST_NAME", OraType::Varchar2, 64), col("VERSION", OraType::Varchar2, 17),
                        col("VERSION_LEGACY", OraType::Varchar2, 17), col("VERSION_FULL", OraType::Varchar2, 17),
                        col("STARTUP_TIME", OraType::Date), col("STATUS", OraType::Varchar2, 12),
                        col("PARALLEL", OraType::Varchar2, 3), col("THREAD#", OraType::Number),
                        col("ARCHIVER", OraType::Varchar2, 7), col("LOG_SWITCH_WAIT", OraType::Varchar2, 15),
                        col("LOGINS", OraType::Varchar2, 10), col("SHUTDOWN_PENDING", OraType::Varchar2, 3),
                        col("DATABASE_STATUS", OraType::Varchar2, 17), col("INSTANCE_ROLE", OraType::Varchar2, 18),
                        col("ACTIVE_STATE", OraType::Varchar2, 9), col("BLOCKED", OraType::Varchar2, 3)};
    instance.access = Access::Catalog;
    // Fills only when empty, so later refreshes keep the row built first, including its host name
    // and startup time.
    instance.refresh = [](Session &s, ViewRows &rows) {
        if (rows.count() > 0)
            return;
        const auto inst = s.instance();
        // STARTUP_TIME comes from the same config "created" value that v$database reports as
        // CREATED.
        const QDateTime started = parseIsoDate(inst->config().value(QStringLiteral("created")).toString());
        // Values follow the column order above one for one. LOG_SWITCH_WAIT is the only null, and
        // ARCHIVER follows archive log mode.
        rows.add({Value::integer(1), Value::text(inst->sid()), Value::text(QSysInfo::machineHostName()),
                  Value::text(inst->version()), Value::text(inst->version()), Value::text(fullVersion(inst->version())),
                  Value::dateTime(started), Value::text(QStringLiteral("OPEN")), Value::text(QStringLiteral("NO")),
                  Value::integer(1), Value::text(inst->archiveLogMode() ? QStringLiteral("STARTED") : QStringLiteral("STOPPED")),
                  Value::null(),
                  Value::text(QStringLiteral("ALLOWED")), Value::text(QStringLiteral("NO")),
                  Value::text(QStringLiteral("ACTIVE")), Value::text(QStringLiteral("PRIMARY_INSTANCE")),
                  Value::text(QStringLiteral("NORMAL")), Value::text(QStringLiteral("NO"))});
    };
    ext.addView(instance);

    ViewProvider version;
    version.name = QStringLiteral("v$version");
    version.columns = {col("BANNER", OraType::Varchar2, 80)};
    version.access = Access::Public;
    version.refresh = [](Session &s, ViewRows &rows) {
        if (rows.count() > 0)
            return;
        const auto inst = s.instance();
        const QString v = inst->version();
        rows.add({Value::text(banner(*inst))});
        // Releases before 18 list four component lines after the banner, each carrying the full
        // version string. 18 and later show the banner alone.
        if (inst->majorVersion() < 18) {
            rows.add({Value::text(QStringLiteral("PL/SQL Release %1 - Production").arg(v))});
            rows.add({Value::text(QStringLiteral("CORE\t%1\tProduction").arg(v))});
            rows.add({Value::text(QStringLiteral("TNS for Linux: Version %1 - Production").arg(v))});
            rows.add({Value::text(QStringLiteral("NLSRTL Version %1 - Production").arg(v))});
        }
    };
    ext.addView(version);

    ViewProvider database;
    database.name = QStringLiteral("v$database");
    database.columns = {col("DBID", OraType::Number), col("NAME", OraType::Varchar2, 9), col("CREATED", OraType::Date),
                        col("LOG_MODE", OraType::Varchar2, 12), col("OPEN_MODE", OraType::Varchar2, 20),
                        col("DATABASE_ROLE", OraType::Varchar2, 16), col("PLATFORM_NAME", OraType::Varchar2, 101),
                        col("CURRENT_SCN", OraType::Number), col("SUPPLEMENTAL_LOG_DATA_MIN", OraType::Varchar2, 8),
                        col("SUPPLEMENTAL_LOG_DATA_PK", OraType::Varchar2, 3), col("SUPPLEMENTAL_LOG_DATA_UI", OraType::Varchar2, 3),
                        col("SUPPLEMENTAL_LOG_DATA_FK", OraType::Varchar2, 3), col("SUPPLEMENTAL_LOG_DATA_ALL", OraType::Varchar2, 3),
                        col("FORCE_LOGGING", OraType::Varchar2, 39)};
    database.access = Access::Catalog;
    // Rebuilt on each refresh, unlike v$instance, so CURRENT_SCN and the supplemental logging
    // columns follow the instance.
    database.refresh = [](Session &s, ViewRows &rows) {
        const auto inst = s.instance();
        // The core keeps no SCN; the module that hands them out tells it.
        const auto current = Extensions::instance().currentScn(s);
        // When no SCN is available, CURRENT_SCN is a null typed as NUMBER.
        const Value scn = current ? Value::integer(qint64(*current)) : Value::null(OraType::Number);
        const SupplementalLogging log = inst->supplementalLogging();
        const auto yesNo = [](bool on) { return Value::text(on ? QStringLiteral("YES") : QStringLiteral("NO")); };
        // Reads YES when minimal logging is set, and IMPLICIT when only identifying logging is on
        // (minimal false, identifying() true). Otherwise it reads NO.
        const Value minimal = log.minimal         ? Value::text(QStringLiteral("YES"))
                              : log.identifying() ? Value::text(QStringLiteral("IMPLICIT"))
                                                  : Value::text(QStringLiteral("NO"));
        // Cleared before adding so that repeated refreshes never accumulate rows.
        rows.clear();
        rows.add({Value::integer(inst->dbid()), Value::text(inst->dbName()),
                  Value::dateTime(parseIsoDate(inst->config().value(QStringLiteral("created")).toString())),
                  Value::text(inst->archiveLogMode() ? QStringLiteral("ARCHIVELOG") : QStringLiteral("NOARCHIVELOG")),
                  Value::text(QStringLiteral("READ WRITE")),
                  Value::text(QStringLiteral("PRIMARY")), Value::text(QStringLiteral("Linux x86 64-bit")), scn,
                  minimal, yesNo(log.primaryKey), yesNo(log.unique), yesNo(log.foreignKey), yesNo(log.all),
                  Value::text(QStringLiteral("NO"))});
    };
    ext.addView(database);

    ViewProvider parameter;
    parameter.name = QStringLiteral("v$parameter");
    parameter.columns = {col("NUM", OraType::Number), col("NAME", OraType::Varchar2, 80), col("TYPE", OraType::Number),
                         col("VALUE", OraType::Varchar2, 4000), col("DISPLAY_VALUE", OraType::Varchar2, 4000),
                         col("ISDEFAULT", OraType::Varchar2, 9), col("ISSES_MODIFIABLE", OraType::Varchar2, 5),
                         col("ISSYS_MODIFIABLE", OraType::Varchar2, 9), col("ISMODIFIED", OraType::Varchar2, 10),
                         col("ISDEPRECATED", OraType::Varchar2, 5), col("DESCRIPTION", OraType::Varchar2, 255)};
    parameter.access = Access::Catalog;
    parameter.refresh = [](Session &s, ViewRows &rows) {
        const auto inst = s.instance();
        rows.clear();
        // Each entry gives NUM, NAME, TYPE, VALUE, the session-modifiable flag and DESCRIPTION;
        // VALUE is reused as DISPLAY_VALUE.
        struct P { int num; const char *name; int type; QString value; bool sesMod; const char *description; };
        // compatible keeps the first three dot-separated parts of the version, so 19.3.0.0.0
        // reports 19.3.0. The NLS formats come from the session, not the instance.
        const QList<P> params = {
            {136, "compatible", 2, inst->version().section(QLatin1Char('.'), 0, 2), false, "Database will be completely compatible with this software version"},
            {1361, "db_name", 2, inst->dbName(), false, "database name specified in CREATE DATABASE"},
            {1362, "instance_name", 2, inst->sid(), false, "instance name supported by the instance"},
            {1101, "log_archive_format", 2, QStringLiteral("arch_%t_%s_%r.arc"), false, "archive log file name format"},
            {1102, "nls_date_format", 2, s.nlsDateFormat(), true, "NLS Oracle date format"},
            {1103, "nls_timestamp_format", 2, s.nlsTimestampFormat(), true, "time stamp format"},
            {1610, "utl_file_dir", 2, inst->utlFileDir(), false, "utl_file accessible directories list"},
        };
        // ISDEFAULT is TRUE exactly when the value is empty. ISSYS_MODIFIABLE, ISMODIFIED and
        // ISDEPRECATED are always FALSE.
        for (const P &p : params)
            rows.add({Value::integer(p.num), Value::text(QLatin1String(p.name)), Value::integer(p.type), Value::text(p.value),
                      Value::text(p.value), Value::text(p.value.isEmpty() ? QStringLiteral("TRUE") : QStringLiteral("FALSE")),
                      Value::text(p.sesMod ? QStringLiteral("TRUE") : QStringLiteral("FALSE")),
                      Value::text(QStringLiteral("FALSE")), Value::text(QStringLiteral("FALSE")),
                      Value::text(QStringLiteral("FALSE")), Value::text(QLatin1String(p.description))});
    };
    ext.addView(parameter);
    installPrivilegeViews(ext);
}

} // namespace emb
