#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class OraQuery;
class OciCalls;
class OciConnection;

// How the session authenticates. Only cmNormal and cmSysDBA are stored by the
// catalogue; the others are accepted for completeness.
enum TConnectMode { cmNormal, cmSysOper, cmSysDBA, cmSysASM };

// One Oracle session: the connection settings and, once connected, the
// client library's environment, server, service context and session handles.
//
// The settings are plain fields, read back exactly as written. Connecting
// never asks the user anything. The client library is loaded at connect time
// from the Oracle home named by HomeName:
//   empty       the usual places: $ORACLE_HOME/lib, $ORACLE_HOME, LD_LIBRARY_PATH,
//               the loader's configuration (/etc/ld.so.conf.d), Instant
//               Client's usual folders, then the system's library search path
//   "Embedded"  the embedded server's library beside the program, else in
//               the installed program's private library folder
//               (TARNWICK_EMBEDDED_OCI may name another file)
//   other text  that folder as an Oracle home (its lib/ folder, or itself)
// Right after connecting the session sets nls_date_format to
// 'DD-MON-YYYY HH24:MI:SS' and a timestamp format with fractions of a second:
// with Oracle's default 'DD-MON-RR', LogMiner writes dates into SQL_UNDO and
// SQL_REDO without their time and century, and an undo script built from
// them would silently store wrong dates.
//
// Destroying or disconnecting the session closes every query bound to it;
// destroying it also unbinds them (they then refuse to open or execute).
// Either may come from an event handled while a call waits: the call is then
// cancelled, and what it uses stays alive until it has returned.
class OraSession : public QObject
{
    Q_OBJECT

public:
    explicit OraSession(QObject *parent = nullptr);
    ~OraSession() override;

    OraSession(const OraSession &) = delete;
    OraSession &operator=(const OraSession &) = delete;

    // Connection settings, used at the next connect.
    QString Username;
    QString Password;
    QString Server;   // net service name, EZConnect text or embedded SID
    QString HomeName; // Oracle home: empty, "Embedded" or a folder
    TConnectMode ConnectMode = cmNormal;

    bool Connected() const;
    // true connects (throws EOraError on failure, leaving the session
    // closed); false disconnects.
    void setConnected(bool value);
    void Connect() { setConnected(true); }
    // Closes the bound queries, ends the session and detaches; harmless when
    // not connected. Never throws. A call in flight is cancelled (it ends
    // with ORA-01013), a warning says so, and the server session ends once
    // the call has returned.
    void Disconnect() noexcept;

    // Server banner (OCIServerVersion), e.g. "Oracle Database 11g ... 11.2.0.4.0".
    QString ServerVersion() const;
    // Major server version from the packed release number, 0 if unknown.
    int ServerMajorVersion() const;
    // "major.minor.update.patch.port" of the client library, empty if the
    // library does not say (before 10.2).
    QString ClientVersion() const;
    // The client library file that the open connection uses.
    QString LibraryPath() const;
    // The client library file that connecting with an Oracle home would load,
    // found and loaded without connecting; throws EOraError naming every
    // place tried when there is none.
    static QString ClientLibraryFor(const QString &homeName);

    // Warnings (OCI_SUCCESS_WITH_INFO texts: a password about to expire, a
    // truncated value, ...) met on this session since it was created, oldest
    // first; each is also announced through Warning() as it comes.
    QStringList Warnings() const { return m_warnings; }
    // The warnings not taken yet, oldest first; taking them clears that list
    // (Warnings() keeps them all). For a window that reports a run's
    // warnings once the run's steps are done.
    QStringList TakeWarnings();

    // Calls that wait on the server (connect, execute, fetch) run on a thread
    // of the session's own while this thread handles its events; one at a
    // time: another asked for meanwhile fails with ORA-03127.
    //
    // Cancel() breaks the call in flight: it ends with ORA-01013 "user
    // requested cancel of current operation" and the session stays usable.
    // Within a cancellable step (OraCancellableStep) every later call of the
    // step fails the same way without reaching the server, so a step of many
    // calls ends at once. With no call in flight and no step open it does
    // nothing: a cancel that comes late changes nothing.
    void Cancel();
    // Ends the session's open transaction: keeps or takes back what its
    // statements run without commit did. Throws EOraError.
    void Commit();
    void Rollback();

    // A call has been asked for and is not over yet.
    bool Busy() const;
    // A cancellable step is open on the session (its calls may be between
    // two statements).
    bool InStep() const;
    // The open cancellable step was cancelled.
    bool Cancelled() const;
    // Rows fetched by the session's queries since it was made, for progress.
    qint64 RowsRead() const { return m_rowsRead; }

    // For the access layer's own use.
    OciConnection *Connection() const { return m_conn.get(); }
    std::shared_ptr<OciConnection> ConnectionPtr() const { return m_conn; }
    void ReportWarning(const QString &text);

signals:
    void Warning(const QString &text);
    void ConnectedChanged(bool connected);

private:
    friend class OraQuery;
    friend class OraCancellableStep;
    void RegisterQuery(OraQuery *query);
    void UnregisterQuery(OraQuery *query);
    void CloseQueries() noexcept;

    std::shared_ptr<OciCalls> m_calls;
    std::shared_ptr<OciConnection> m_conn;
    QSet<OraQuery *> m_queries;
    qint64 m_rowsRead = 0;
    QStringList m_warnings;
    QStringList m_untaken;
};

// A transaction of statements run without commit (OraQuery::Execute with
// OraCommit::No): rolled back when it goes out of scope before Commit(), so
// a failure, a cancel or an exception leaves no work and no lock behind.
class OraTransaction
{
public:
    explicit OraTransaction(OraSession &session) : m_session(&session) {}
    ~OraTransaction();
    OraTransaction(const OraTransaction &) = delete;
    OraTransaction &operator=(const OraTransaction &) = delete;

    void Commit();
    // Takes the work back now; the error, if any, goes to the caller.
    void Rollback();

private:
    QPointer<OraSession> m_session;
    bool m_open = true;
};

// A step of one or more server calls that the user may cancel as a whole, for
// the lifetime of the object: whoever shows the step (a wait window with a
// "Cancel" button) holds it. Steps nest; the outermost one ends the cancel.
class OraCancellableStep
{
public:
    explicit OraCancellableStep(OraSession *session);
    ~OraCancellableStep();
    OraCancellableStep(const OraCancellableStep &) = delete;
    OraCancellableStep &operator=(const OraCancellableStep &) = delete;

private:
    std::shared_ptr<OciCalls> m_calls;
};
