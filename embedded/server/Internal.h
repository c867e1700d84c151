#pragma once

// Internal state of instances, sessions and statements, shared by the
// server's own source files only.

#include "Change.h"
#include "Extension.h"
#include "Server.h"
#include "SqlQuote.h"
#include "Translator.h"

#include <QHash>
#include <QSet>

#include <atomic>

#include <sqlite3.h>

namespace emb {

QString isoDateText(const QDateTime &d, bool fraction = false);  // 'YYYY-MM-DD HH:MM:SS[.ffffff]'
QDateTime parseIsoDate(const QString &text);                    // invalid when not ISO date text
QString numberText(double v);                                   // Oracle's text of a number (.5, 12.25)
// A number read from text in its one stored form (Decimal.h): a 64-bit integer,
// a double of at most 15 digits, else its exact text typed NUMBER; nullopt when
// the text is no number.
std::optional<Value> numberFromText(const QString &text);
// True for a NUMBER only text holds exactly (more digits than a double's 15).
bool isExactNumber(const Value &v);

// Opens a new connection to an instance's database (WAL, busy timeout, checked schema).
sqlite3 *openInstanceConnection(const Instance &instance);
// The next SESSION# of the instance, unique across processes. Taken from a
// counter file of its own under a file lock, never under the database's
// write lock: a logon must not wait for another session's transaction.
int allocateSessionNumber(const Instance &instance, sqlite3 *db);
// Binds a value to an SQLite statement parameter (dates as ISO text).
void bindValue(sqlite3_stmt *st, int index, const Value &v);
// Reads an SQLite value as a value of the given Oracle type.
Value valueFromSqlite(sqlite3_value *v, OraType type);
// Maps an SQLite failure to Oracle errors; never passes SQLite's text through.
DbError sqliteError(sqlite3 *db, int rc, const QString &context = QString());
// Runs SQL without results; throws the mapped error.
void execSql(sqlite3 *db, const QString &sql);
// Registers the ora_* functions on a connection; `session` gives clock, user and NLS.
void registerSqlFunctions(sqlite3 *db, SessionPrivate *session);

// Column type declared in SQLite for an Oracle column ("VARCHAR2(10)", "NUMBER(7,2)", "DATE").
QString declaredType(const ColumnDesc &c);
// Column description parsed back from a declared SQLite type.
ColumnDesc columnFromDecl(const QString &name, const QString &decl);

class InstancePrivate
{
public:
    QString sid;
    QString folder;
    QJsonObject config;
    std::function<QDateTime()> clock;
    std::shared_ptr<RedoSink> sink;
    std::weak_ptr<Instance> self;
};

// SAVEPOINT name and ROLLBACK [WORK] TO [SAVEPOINT] name over tokens [b, e), the
// trailing ';' left out. None for other statements; ORA-00931 without a name.
enum class SavepointVerb { None, Set, RollbackTo };
SavepointVerb savepointStatement(const QList<Token> &t, int b, int e, QString *name);

// A user table as the dictionary describes it.
struct TableInfo
{
    QString owner, name;
    QString sqliteName; // quoted "OWNER.NAME"
    qint64 objNo = 0, dataObjNo = 0;
    QString tablespace;
    QList<ColumnDesc> columns;
    QList<int> keyColumns; // col# values
};

// A row a statement deleted or inserted, by a digest of its stored values:
// what gives a re-inserted row the ROWID of the identical row deleted before.
struct RowImage
{
    QString sqliteName;   // quoted SQLite name of the user table
    qint64 objNo = 0;
    qint64 dataObjNo = 0;
    qint64 digest = 0;
    qint64 rowid = 0;     // SQLite rowid
    int change = -1;      // index of the captured change in the transaction, -1 when not captured
};

// Creates the freed-row table in a database that lacks it (instances made before it existed).
void ensureFreedRowTable(sqlite3 *db);

// A savepoint the user set: where the transaction's changes stood then.
struct UserSavepoint
{
    QString name;     // upper-case savepoint name
    int mark = 0;     // txn.changes.size() when it was set
};

struct PlsqlBlock;

class SessionPrivate : public Resolver
{
public:
    Session *q = nullptr;
    std::shared_ptr<Instance> instance;
    sqlite3 *db = nullptr;
    QString user;
    Privilege privilege = Privilege::None;
    QSet<QString> roles;
    ClientInfo client;
    int sessionNo = 0, serialNo = 0;
    QString nlsDate = QStringLiteral("DD-MON-RR");
    QString nlsTimestamp = QStringLiteral("DD-MON-RR HH.MI.SSXFF AM");

    bool inTxn = false;
    Transaction txn;
    std::atomic<bool> breakRequested{false}; // set by another thread; read by SQLite's progress handler
    QSet<QString> viewsCreated;
    QString refreshingFor;          // text of the statement whose views are being refreshed
    QSet<QString> viewsUsed;        // views referenced by the statement being translated
    QHash<QString, TableInfo> tables; // "OWNER.NAME" -> info, cleared by DDL
    quint64 schemaGeneration = 0;    // bumped by every DDL of this session; cached translations check it
    QHash<QString, sqlite3_stmt *> cache; // SQLite SQL -> idle prepared statement
    QSet<StatementPrivate *> statements; // live statements, detached when the session ends
    bool captureOff = false;       // TRUNCATE removes rows without row-level redo
    QList<int> assignedColumns;    // col# the running UPDATE assigns: logged even when the value stays
    QList<RowImage> rowsFreed;     // rows the running DML statement deleted
    QList<RowImage> rowsAdded;     // rows the running DML statement inserted
    QList<RowImage> txnRowsAdded;  // captured inserts of the transaction: a rollback frees their rowids
    qint64 freedRowLimit = 100000; // freed-row records kept per instance (instance.json "freedRowLimit")
    QList<UserSavepoint> userSavepoints; // of the open transaction, oldest first

    ~SessionPrivate() override;
    TableRef table(const QString &owner, const QString &name) override;
    std::optional<Value> constant(const QString &qualifiedName) override;

    std::optional<TableInfo> tableInfo(const QString &owner, const QString &name);
    void ensureView(const ViewProvider &view);
    void refreshViews();
    void beginWrite();                       // opens the transaction (write lock) when none is open
    void runCached(const QString &sql);      // runs a statement without rows through the cache
    void savepoint(const QString &name);
    void releaseSavepoint(const QString &name);
    // Rolls back to an internal savepoint, compensating the changes from changeCount on;
    // user savepoints past the first userSavepointCount are erased with it.
    void rollbackTo(const QString &name, int changeCount, qsizetype userSavepointCount = -1);
    qsizetype userSavepointIndex(const QString &name) const; // -1 when not set in the open transaction
    void setUserSavepoint(const QString &name);       // SAVEPOINT name
    void rollbackToUserSavepoint(const QString &name); // ROLLBACK TO [SAVEPOINT] name; ORA-01086 when unknown
    void compensateFrom(int changeCount);    // appends the compensations of the changes from changeCount on
    void commitTxn();
    void rollbackTxn();
    void abandonTxn(bool sinkCommitted);     // rolls back after a failed commit, dropping further errors
    sqlite3_stmt *acquire(const QString &sql); // cached prepared statement or a new one
    void release(const QString &sql, sqlite3_stmt *stmt);
    void installCapture();
    void captureChange(int op, const char *table, sqlite3_int64 oldRowid, sqlite3_int64 newRowid);
    void noteRow(int op, const TableInfo &info, sqlite3_int64 rowid, int change);
    void beginDmlStep();                     // forgets rows noted by a statement that failed
    void settleDmlStep();                    // records freed rows, moves re-inserted rows to their old rowid
    void freeRolledBackInserts();            // inside the write transaction that follows a rollback
    void dropTxnRowsFrom(int changeCount);   // statement rollback: inserts from that change on are gone
    ChangeSession changeSession() const;
    QDateTime now() const { return instance->now(); }

    // Statements handled by the session itself (DDL, ALTER SESSION, COMMIT, blocks).
    void executeDdl(const QList<Token> &tokens, int b, int e, const QString &sql);
    void alterSupplementalLogging(const QList<Token> &tokens, int b, int e, bool isDba);
    void executeBlock(const QList<Token> &tokens, const QString &sql);
    void runBlock(const PlsqlBlock &block);
};

class StatementPrivate
{
public:
    Session *session = nullptr;
    QString sql;
    QList<Token> tokens;
    int begin = 0, end = 0;
    StatementType type = StatementType::Unknown;
    enum class Kind { Sql, Ddl, Block, AlterSession, Commit, Rollback, Savepoint, RollbackTo, Command, Invalid } kind = Kind::Sql;
    QString savepointName;                  // Savepoint and RollbackTo: the name, upper-case
    std::optional<DbError> parseError;
    QHash<QString, Value> binds;
    std::optional<Translation> translation; // kept while the schema generation stays the same
    QSet<QString> translationViews;         // views the kept translation reads
    quint64 translatedAt = 0;

    QString sqliteSql;
    sqlite3_stmt *stmt = nullptr;
    bool open = false;
    bool atEnd = false;
    qint64 rows = 0;
    QList<ColumnDesc> columns;
    QList<Value> current;
    char integerText[24]; // utf8Text's whole number

    void finish();
    void describe(const Translation &tr);
    void bindAll();
    sqlite3_value *cell(int i) const;  // the current row's cell i; ORA-01002/ORA-01007 when there is none
    Value columnValue(int i) const;
};

} // namespace emb
