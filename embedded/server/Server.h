#pragma once

// Public API of the embedded Oracle-like server: instances, sessions,
// statements, values and the one error type. Everything else in server/ is
// internal; other modules plug in through Extension.h and Change.h.

#include <QByteArrayView>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <exception>
#include <functional>
#include <memory>

struct sqlite3;

namespace emb {

class RedoSink;
class Session;
class SessionPrivate;
class StatementPrivate;
class InstancePrivate;

// The one exception of the server: Oracle error lines, first error first.
class DbError : public std::exception
{
public:
    explicit DbError(QStringList lines);                  // lines as "ORA-nnnnn: ..." / "PLS-nnnnn: ..."
    DbError(int oraCode, const QString &message);         // one line "ORA-%05d: message"
    const QStringList &lines() const { return m_lines; }  // every error line, in stack order
    int code() const;                                     // number of the first line (1017 for ORA-01017)
    QString text() const { return m_lines.join(QLatin1Char('\n')); } // lines joined by "\n"
    void addLine(const QString &line);                    // append a stack line such as "ORA-06512: at line 1"
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QStringList m_lines;
    QByteArray m_what;
};

// Oracle data types as a column or value has them.
enum class OraType { Varchar2, Char, Number, Date, Timestamp, Clob, Raw, Rowid };

// OCI type code (SQLT_*) that describe reports for a type: 1, 96, 2, 12, 187, 112, 23, 104.
int ociTypeCode(OraType type);
// Oracle's name of a type as DDL spells it ("VARCHAR2", "NUMBER", ...).
QString oraTypeName(OraType type);

// One value: null, integer, double, text or date-time, tagged with its Oracle type.
class Value
{
public:
    enum class Kind { Null, Integer, Double, Text, DateTime };
    Value() = default;                                             // NULL of type VARCHAR2
    static Value null(OraType type = OraType::Varchar2);           // NULL of a given type
    static Value integer(qint64 v);                                // NUMBER integer
    static Value real(double v);                                   // NUMBER with fraction
    static Value text(const QString &v, OraType type = OraType::Varchar2); // character data (also CLOB, RAW hex, ROWID)
    static Value dateTime(const QDateTime &v, OraType type = OraType::Date); // DATE or TIMESTAMP
    Kind kind() const { return m_kind; }                           // what the value holds
    OraType type() const { return m_type; }                        // Oracle type it came from
    bool isNull() const { return m_kind == Kind::Null; }           // SQL NULL
    qint64 toInt() const;                                          // integer (truncates, parses text)
    double toDouble() const;                                       // number as double
    QString toText() const;                                        // canonical text: numbers Oracle-style, dates ISO
    QDateTime toDateTime() const;                                  // date-time (parses ISO text)
    bool operator==(const Value &o) const;                         // same kind, type and content

private:
    Kind m_kind = Kind::Null;
    OraType m_type = OraType::Varchar2;
    QVariant m_v;
};

// Description of one result column or table column, as OCI describe gives it.
struct ColumnDesc
{
    QString name;                      // column name as Oracle shows it (upper case unless quoted)
    OraType type = OraType::Varchar2;  // Oracle type
    int byteSize = 0;                  // OCI_ATTR_DATA_SIZE: max bytes (VARCHAR2 n, NUMBER 22, DATE 7, ...)
    int charSize = 0;                  // OCI_ATTR_CHAR_SIZE: max characters for character types, else 0
    int precision = 0;                 // NUMBER precision, 0 when unspecified
    int scale = 0;                     // NUMBER scale (-127 when unspecified NUMBER, as OCI reports)
    bool nullable = true;              // column may hold NULL
    int typeCode() const { return ociTypeCode(type); } // SQLT_* code for describe
};

// Connect privilege of a logon.
enum class Privilege { None, SysDba, SysOper };

// Options of a new instance.
struct InstanceOptions
{
    QString sid;                                  // instance name, also DB name (upper-cased, max 8 for DB name)
    QString version = QStringLiteral("19.0.0.0.0"); // version text of v$instance
    QString utlFileDir;                           // utl_file_dir parameter, empty when unset
    bool archiveLogMode = true;                   // ARCHIVELOG; false: NOARCHIVELOG (filled groups are reused unarchived)
    int logGroups = 3;                            // online redo log groups
    int logMembers = 2;                           // members per group (mirrored, as a DBA sets them up)
    qint64 logSizeBytes = 4 * 1024 * 1024;        // size of each online log
    QString sysPassword;                          // SYS password; empty: SYS logs on only through OS authentication
    QString systemPassword;                       // SYSTEM password; empty: SYSTEM cannot log on until one is set
    QDateTime createdAt;                          // creation time (v$database CREATED, start of the first log); invalid: now
};

// Database-wide supplemental logging (ALTER DATABASE ADD/DROP SUPPLEMENTAL LOG DATA):
// which columns an UPDATE logs beside the ones it assigns, so that LogMiner can
// find the row again by value.
struct SupplementalLogging
{
    bool minimal = false;    // added explicitly ("YES"); "IMPLICIT" when only a key option is on
    bool primaryKey = false; // the primary key, or every column of a table without one
    bool unique = false;     // shown in v$database; the server keeps no unique constraints to log
    bool foreignKey = false; // shown in v$database; the server keeps no foreign keys to log
    bool all = false;        // every column
    bool identifying() const { return primaryKey || unique || foreignKey || all; }
};

// Client information of a session (v$session / LogMiner columns).
struct ClientInfo
{
    QString osUser;    // operating system user of the client
    QString machine;   // client host name
    QString program;   // client program name
    QString terminal;  // client terminal
};

// An instance: one folder holding instance.json and the SQLite database.
class Instance
{
public:
    static std::shared_ptr<Instance> create(const InstanceOptions &options); // new folder; ORA-01501 style error if it exists or fails
    static std::shared_ptr<Instance> open(const QString &sid);               // ORA-12154 when missing; ORA-00227/01157/01115 when damaged
    static bool exists(const QString &sid);                                   // instance folder with instance.json present
    static QString rootFolder();                                              // $XDG_DATA_HOME/tarnwick-embedded
    static QString folderOf(const QString &sid);                              // rootFolder()/<SID>
    ~Instance();

    QString sid() const;              // instance name as created (upper case)
    QString dbName() const;           // DB name (v$database NAME)
    qint64 dbid() const;              // DBID
    QString version() const;          // version text, e.g. "19.0.0.0.0"
    int majorVersion() const;         // leading number of the version text
    QString utlFileDir() const;       // utl_file_dir value
    bool archiveLogMode() const;      // v$database LOG_MODE is ARCHIVELOG
    QString folder() const;           // instance folder
    QString databasePath() const;     // path of the SQLite file
    // A stored path of one of the instance's files on disk: a relative one lies
    // in the instance folder, and so does an absolute one into the folder this
    // instance was copied from (same DBID).
    QString pathOnDisk(const QString &stored) const;
    QJsonObject config() const;       // all of instance.json
    void updateConfig(const QJsonObject &changes); // merge keys into instance.json and save it
    SupplementalLogging supplementalLogging() const;             // from instance.json
    void setSupplementalLogging(const SupplementalLogging &log); // saved in instance.json

    QDateTime now() const;                                  // the instance clock (sysdate)
    void setClock(std::function<QDateTime()> clock);        // simulated time; empty function restores the system clock

    void setRedoSink(std::shared_ptr<RedoSink> sink);       // receives committed/rolled-back changes; null turns capture off
    std::shared_ptr<RedoSink> redoSink() const;             // current sink, may be null

    // Opens a session; throws ORA-01017, ORA-28009, ORA-01031 as Oracle does. "/" as user means OS authentication.
    std::unique_ptr<Session> logon(const QString &user, const QString &password,
                                   Privilege privilege = Privilege::None,
                                   const ClientInfo &client = ClientInfo());

    InstancePrivate *d() const { return m_d.get(); } // internal state

private:
    Instance();
    std::unique_ptr<Session> logonInternal(const QString &user, Privilege privilege, const ClientInfo &client);
    std::unique_ptr<InstancePrivate> m_d;
};

class Statement;

// One database session of a user; owns one SQLite connection.
class Session
{
public:
    ~Session();   // rolls back an open transaction
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    std::shared_ptr<Instance> instance() const; // the instance this session belongs to
    QString username() const;        // logged-on user, upper case ("SYS" for / as sysdba)
    Privilege privilege() const;     // connect privilege
    bool hasRole(const QString &role) const; // granted role or system privilege, e.g. "DBA", "SELECT_CATALOG_ROLE"
    ClientInfo client() const;       // client information given at logon
    int sessionNumber() const;       // SID of v$session
    int serialNumber() const;        // SERIAL#

    QString nlsDateFormat() const;                 // default 'DD-MON-RR'
    QString nlsTimestampFormat() const;            // default 'DD-MON-RR HH.MI.SSXFF AM'
    void setNlsDateFormat(const QString &format);  // as alter session set nls_date_format
    void setNlsTimestampFormat(const QString &format); // as alter session set nls_timestamp_format
    QString formatValue(const Value &value) const; // value as text per session NLS formats (NULL gives "")
    QString refreshingFor() const;                 // while views are refreshed: the statement's text, else empty

    std::unique_ptr<Statement> prepare(const QString &sql); // parses and translates; errors come from execute()
    void execute(const QString &sql);                       // prepare + execute, for statements without rows
    void commit();                                          // commits and hands the transaction to the redo sink
    void rollback();                                        // rolls back; the sink still sees the transaction
    bool inTransaction() const;                             // uncommitted work pending

    // A break from another thread (OCIBreak): the running SQLite statement and every long step
    // of the server stop with ORA-01013 until resetBreak() (OCIReset). Both are thread-safe.
    void requestBreak();
    void resetBreak();
    bool breakRequested() const;
    void checkBreak() const;          // throws ORA-01013 while a break is pending

    sqlite3 *sqlite() const;          // the connection, for extensions that keep state in SQLite tables
    SessionPrivate *d() const { return m_d.get(); } // internal state

private:
    friend class Instance;
    Session();
    std::unique_ptr<SessionPrivate> m_d;
};

// OCI statement types (OCI_ATTR_STMT_TYPE values).
enum class StatementType { Unknown = 0, Select = 1, Update = 2, Delete = 3, Insert = 4, Create = 5,
                           Drop = 6, Alter = 7, Begin = 8, Declare = 9, Rollback = 17, Commit = 21 };

// A prepared statement; a query's rows are fetched one at a time from SQLite.
// It may outlive its session: then every call but the destructor gives ORA-03114.
class Statement
{
public:
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    QString sql() const;                 // the Oracle SQL text as given
    StatementType type() const;          // statement type
    bool isQuery() const { return type() == StatementType::Select; } // returns rows
    void bind(const QString &name, const Value &value); // binds ":name" (without colon) or ":1" as "1"
    void execute();                      // runs DML/DDL/block, or opens the query's cursor (statement-level atomic)
    qint64 rowCount() const;             // rows changed by DML, or rows fetched so far by a query
    int columnCount() const;             // result columns (valid after execute of a query)
    const ColumnDesc &column(int i) const; // description of result column i (0-based)
    bool fetch();                        // moves to the next row; false at the end
    Value value(int i) const;            // value of column i of the current row
    QString text(int i) const;           // value as text per the session's NLS formats
    // The UTF-8 bytes of text(i) where the stored value needs no conversion
    // (character data, whole numbers), valid until the next fetch; a null
    // view for NULL. False where only text() gives the text (dates, reals).
    bool utf8Text(int i, QByteArrayView *text) const;
    // The wall-clock parts of a DATE or TIMESTAMP column kept as ISO text,
    // read without making a Value; *isNull for NULL. False where value()
    // must convert (text of another form, numbers).
    struct DateParts
    {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    };
    bool dateParts(int i, DateParts *parts, bool *isNull) const;
    void close();                        // releases the cursor; execute() may run it again

    StatementPrivate *d() const { return m_d.get(); } // internal state

private:
    friend class Session;
    Statement();
    std::unique_ptr<StatementPrivate> m_d;
};

} // namespace emb
