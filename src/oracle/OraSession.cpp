/*
 * Connects, disconnects and ends transactions for a session over an OciConnection, with every
 * server call going through one OciCalls object that the session, its connection and each
 * OraCancellableStep share. Connecting copies the public settings into OciConnectSettings, builds
 * the connection, sets the date and timestamp formats, and only then stores it in m_conn, so
 * Connected() stays false until all of that has passed. Queries register themselves with the
 * session; disconnecting closes them, and destroying the session also tells each that it is gone.
 * OraTransaction rolls back through the session when it ends open.
 */
#include "OraSession.h"

#include "OciCalls.h"
#include "OciConnection.h"
#include "OciLibrary.h"
#include "OraError.h"
#include "OraQuery.h"

namespace {

// cmNormal, and any value outside the enum, falls through to OCI_DEFAULT.
ub4 SessionMode(TConnectMode mode)
{
    switch (mode) {
    case cmSysDBA: return OCI_SYSDBA;
    case cmSysOper: return OCI_SYSOPER;
    case cmSysASM: return OCI_SYSASM;
    case cmNormal: break;
    }
    return OCI_DEFAULT;
}

} // namespace

// m_calls exists before any connection, so Busy, Cancel and cancellable steps work on a closed
// session; the same object is handed to each connection made later.
OraSession::OraSession(QObject *parent) : QObject(parent), m_calls(std::make_shared<OciCalls>()) {}

OraSession::~OraSession()
{
    // A connect in flight has no connection here yet to disconnect.
    if (m_calls->InCall())
        m_calls->Cancel();
    Disconnect();
    // A copy is walked, so a query that unregisters itself while being told cannot change the set
    // under the loop.
    const QSet<OraQuery *> queries = m_queries;
    for (OraQuery *q : queries)
        q->SessionDestroyed();
    m_queries.clear();
}

bool OraSession::Connected() const { return m_conn != nullptr; }

void OraSession::setConnected(bool value)
{
    if (!value) {
        Disconnect();
        return;
    }
    // Already connected: asking to connect again keeps the open connection and emits nothing.
    if (m_conn)
        return;
    OciConnectSettings s;
    s.homeName = HomeName;
    s.server = Server;
    s.username = Username;
    s.password = Password;
    s.sessionMode = SessionMode(ConnectMode);
    // The session may go while the connect waits on the server (an event
    // handled meanwhile): then nothing of it is touched again.
    const QPointer<OraSession> self(this);
    auto conn = std::make_shared<OciConnection>(
        s, [self](const QString &text) { if (self) self->ReportWarning(text); }, m_calls);
    // Checked after each wait on the server; on a throw here or from ExecuteDirect, conn is
    // released and m_conn stays empty, leaving the session closed.
    if (!self)
        throw EOraError(QStringLiteral("The session was closed while it was connecting"));
    // Dates and timestamps keep their century, time and fractions wherever
    // the server turns them into text, LogMiner's SQL_UNDO and SQL_REDO
    // included.
    conn->ExecuteDirect(QStringLiteral("alter session set nls_date_format = 'DD-MON-YYYY HH24:MI:SS'"));
    conn->ExecuteDirect(QStringLiteral("alter session set nls_timestamp_format = 'DD-MON-YYYY HH24:MI:SS.FF'"));
    if (!self)
        throw EOraError(QStringLiteral("The session was closed while it was connecting"));
    m_conn = std::move(conn);
    emit ConnectedChanged(true);
}

void OraSession::Disconnect() noexcept
{
    if (!m_conn)
        return;
    // Cancelling first makes the running call end with ORA-01013; the warning names the server.
    if (m_calls->InCall()) {
        m_calls->Cancel();
        ReportWarning(QStringLiteral("The session \"%1\" was disconnected while a call was running on it: "
                                     "the call was cancelled")
                          .arg(Server));
    }
    // The queries are closed while the connection is still held, before it is released below.
    CloseQueries();
    // The call in flight, if any, holds the connection until it returns.
    m_conn.reset();
    emit ConnectedChanged(false);
}

QString OraSession::ServerVersion() const { return m_conn ? m_conn->ServerBanner() : QString(); }

int OraSession::ServerMajorVersion() const { return m_conn ? m_conn->ServerMajor() : 0; }

QString OraSession::ClientVersion() const { return m_conn ? m_conn->Lib().ClientVersionText() : QString(); }

QString OraSession::LibraryPath() const { return m_conn ? m_conn->Lib().Path() : QString(); }

QString OraSession::ClientLibraryFor(const QString &homeName) { return OciLibrary::ForHome(homeName)->Path(); }

void OraSession::Cancel() { m_calls->Cancel(); }

bool OraSession::Busy() const { return m_calls->InCall(); }

bool OraSession::InStep() const { return m_calls->InStep(); }

void OraSession::Commit()
{
    if (!m_conn)
        throw EOraError(QStringLiteral("The session \"%1\" is not connected").arg(Server));
    m_conn->Commit();
}

void OraSession::Rollback()
{
    if (!m_conn)
        throw EOraError(QStringLiteral("The session \"%1\" is not connected").arg(Server));
    m_conn->Rollback();
}

// Nothing to do once committed or rolled back, when the session is gone, or when it is no longer
// connected.
OraTransaction::~OraTransaction()
{
    if (!m_open || !m_session || !m_session->Connected())
        return;
    // Nothing can be reported from here; a session whose rollback fails is
    // past using, and its server ends the transaction when it goes.
    try {
        m_session->Rollback();
    } catch (const std::exception &) {
    }
}

void OraTransaction::Commit()
{
    if (!m_session)
        throw EOraError(QStringLiteral("The session of the transaction is gone"));
    // Cleared before the call, so if Commit throws the destructor does not try a rollback as well.
    m_open = false;
    m_session->Commit();
}

void OraTransaction::Rollback()
{
    // Unlike Commit, a gone session makes this a silent no-op.
    if (!m_session)
        return;
    m_open = false;
    m_session->Rollback();
}

bool OraSession::Cancelled() const { return m_calls->StepCancelled(); }

// A null session gives a step that does nothing; holding m_calls keeps the shared OciCalls alive
// even if the session goes first.
OraCancellableStep::OraCancellableStep(OraSession *session)
    : m_calls(session ? session->m_calls : nullptr)
{
    if (m_calls)
        m_calls->BeginStep();
}

OraCancellableStep::~OraCancellableStep()
{
    if (m_calls)
        m_calls->EndStep();
}

void OraSession::ReportWarning(const QString &text)
{
    m_warnings << text;
    m_untaken << text;
    emit Warning(text);
}

QStringList OraSession::TakeWarnings()
{
    QStringList taken;
    // Swapping leaves m_untaken empty while m_warnings keeps every warning.
    taken.swap(m_untaken);
    return taken;
}

void OraSession::RegisterQuery(OraQuery *query) { m_queries.insert(query); }

void OraSession::UnregisterQuery(OraQuery *query) { m_queries.remove(query); }

void OraSession::CloseQueries() noexcept
{
    // Walks a copy, so a query that unregisters itself on Close cannot change the set under the
    // loop.
    const QSet<OraQuery *> queries = m_queries;
    for (OraQuery *q : queries)
        q->Close();
}
