#pragma once

// How other modules plug into the server core: virtual views, PL/SQL
// procedures with package constants, whole-statement commands, instance
// set-up and the redo sink factory. The core includes no module; modules
// register here from one install function called in Modules.cpp.

#include "Server.h"

#include <QHash>
#include <functional>
#include <optional>

namespace emb {

// What a session needs to use an object.
enum class Access {
    Public,     // everyone
    Catalog,    // SYSDBA, SYSOPER, DBA or SELECT_CATALOG_ROLE (v$ views); otherwise ORA-00942
    LogMining,  // SYSDBA, DBA or EXECUTE_CATALOG_ROLE (dbms_logmnr); otherwise PLS-00201 / ORA-01031
};

// True when the session may use an object guarded by the given access.
bool sessionHasAccess(const Session &session, Access access);

// Rows of a view's per-session temp table, handed to its provider.
class ViewRows
{
public:
    virtual ~ViewRows() = default;
    virtual void clear() = 0;                          // deletes every row
    virtual void add(const QList<Value> &row) = 0;     // appends one row, values in column order
    virtual qint64 count() const = 0;                  // rows now in the table
    virtual QString tableName() const = 0;             // quoted SQLite name of the temp table, e.g. temp."V$LOG"
};

// A virtual view such as v$log: a per-connection temp table filled on demand.
struct ViewProvider
{
    QString name;                 // lower case, e.g. "v$log"; also reachable as sys.<name>
    QList<ColumnDesc> columns;    // the view's columns, Oracle names and types
    Access access = Access::Catalog; // privilege needed to select from it
    // Called before every statement that reads the view. Refill through rows (clear + add),
    // or leave the rows untouched when they are already filled for the session; throw DbError to fail the query.
    std::function<void(Session &session, ViewRows &rows)> refresh;
};

// One formal parameter of a procedure.
struct ProcParam
{
    QString name;                       // formal name, matched case-insensitively
    OraType type = OraType::Varchar2;   // declared type
    std::optional<Value> defaultValue;  // none: the argument is mandatory
};

// Actual arguments of a call, already matched to the formal parameters.
class ProcArgs
{
public:
    Value value(const QString &name) const;    // argument or default; NULL when neither
    bool given(const QString &name) const;     // passed by the caller (not a default)
    QHash<QString, Value> values;              // upper-case formal name -> value
    QHash<QString, bool> passed;               // upper-case formal name -> given by caller
};

// A PL/SQL procedure callable from anonymous blocks.
struct Procedure
{
    QString name;                 // lower case, qualified, e.g. "sys.dbms_logmnr.add_logfile"
    QList<ProcParam> params;      // formal parameters in order
    Access access = Access::LogMining; // privilege to execute it
    // Runs the call; throw DbError (e.g. ORA-01291) and the block adds "ORA-06512: at line N".
    std::function<void(Session &session, const ProcArgs &args)> run;
};

// A whole statement handled by a module, e.g. "alter system switch logfile".
struct CommandHandler
{
    QString text;                 // lower case, single spaces, no trailing ';'
    Access access = Access::Catalog; // privilege (ORA-01031 otherwise)
    std::function<void(Session &session)> run; // runs the command
};

// The registry every module fills at start-up (before the first instance opens).
class Extensions
{
public:
    static Extensions &instance();                                        // the process-wide registry
    void addView(const ViewProvider &view);                               // registers a virtual view
    void addProcedure(const Procedure &procedure);                        // registers a procedure
    void addConstant(const QString &qualifiedName, const Value &value);   // e.g. "sys.dbms_logmnr.new" = 1
    void addCommand(const CommandHandler &command);                       // registers a whole-statement command
    void addInstanceInit(std::function<void(Instance &, Session &sys)> init); // runs once when an instance is created
    void setRedoSinkFactory(std::function<std::shared_ptr<RedoSink>(Instance &)> factory); // sink for each opened instance
    // Where v$database CURRENT_SCN comes from: the module that hands SCNs out (nullopt or no source: NULL).
    void setCurrentScnSource(std::function<std::optional<quint64>(Session &)> source);

    const ViewProvider *view(const QString &name) const;          // by lower-case name (with or without "sys.")
    const Procedure *procedure(const QString &name) const;        // by lower-case name (with or without "sys.")
    std::optional<Value> constant(const QString &name) const;     // by lower-case name (with or without "sys.")
    const CommandHandler *command(const QString &text) const;     // by normalised text
    const QList<ViewProvider> &views() const { return m_views; }  // all views
    const QList<std::function<void(Instance &, Session &)>> &instanceInits() const { return m_inits; } // creation hooks
    std::shared_ptr<RedoSink> makeRedoSink(Instance &instance) const; // null when no factory is set
    std::optional<quint64> currentScn(Session &session) const;    // from the SCN source; nullopt without one

private:
    Extensions() = default;
    QList<ViewProvider> m_views;
    QList<Procedure> m_procedures;
    QHash<QString, Value> m_constants;
    QList<CommandHandler> m_commands;
    QList<std::function<void(Instance &, Session &)>> m_inits;
    std::function<std::shared_ptr<RedoSink>(Instance &)> m_sinkFactory;
    std::function<std::optional<quint64>(Session &)> m_scnSource;
};

// Calls every module's install function once (defined in Modules.cpp).
void installModules();

} // namespace emb
