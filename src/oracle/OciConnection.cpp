/*
 * Opens one OCI session, checks the library's statuses, and runs the calls that wait on the
 * server. The constructor makes the environment, two error handles, the server, the service
 * context and the session, then attaches and begins the session. On any failure it undoes what was
 * made through Teardown, which the destructor also runs. Check turns a status into a return, a
 * warning through the callback, or an EOraError whose text ErrorText reads from the handle.
 * Blocking hands calls to the shared OciCalls with OCIBreak as their cancel, resets after a break,
 * and releases statements that ReleaseStatement queued while a call was in flight.
 */
#include "OciConnection.h"

#include "OciCursor.h"
#include "OraError.h"

#include <QByteArray>
#include <QRegularExpression>

// Any handle held before is freed first; the environment must already be adopted, since allocation
// is made against conn.Env(). On failure the object stays empty.
void OciHandle::Alloc(OciConnection &conn, ub4 type)
{
    Reset();
    m_lib = conn.LibPtr();
    void *h = nullptr;
    const sword rc = conn.Lib().OCIHandleAlloc(conn.Env(), &h, type, 0, nullptr);
    if (rc != OCI_SUCCESS || !h)
        throw EOraError(QStringLiteral("OCIHandleAlloc failed for handle type %1 (status %2)").arg(type).arg(rc));
    m_handle = h;
    m_type = type;
}

// Takes a handle made elsewhere, as the environment is by OCIEnvCreate, and frees it later as if
// it had been allocated here.
void OciHandle::Adopt(std::shared_ptr<OciLibrary> lib, void *handle, ub4 type)
{
    Reset();
    m_lib = std::move(lib);
    m_handle = handle;
    m_type = type;
}

// Library and type are kept; clearing the handle makes a second Reset do nothing.
void OciHandle::Reset() noexcept
{
    if (m_handle && m_lib)
        m_lib->OCIHandleFree(m_handle, m_type);
    m_handle = nullptr;
}

// Reads at most 64 records and stops at the first one OCIErrorGet does not give. The code of
// record 1 is reported even when its text is blank; with a null handle or no records the text is
// empty and the code 0.
QString OciConnection::ErrorText(const OciLibrary &lib, void *handle, ub4 type, int *firstCode)
{
    QStringList lines;
    int first = 0;
    if (handle) {
        for (ub4 record = 1; record <= 64; ++record) {
            sb4 code = 0;
            OraText buf[4096];
            buf[0] = 0;
            const sword rc = lib.OCIErrorGet(handle, record, nullptr, &code, buf, sizeof buf, type);
            if (rc != OCI_SUCCESS)
                break;
            if (record == 1)
                first = code;
            QString text = QString::fromUtf8(reinterpret_cast<const char *>(buf)).trimmed();
            if (!text.isEmpty())
                lines << text;
        }
    }
    if (firstCode)
        *firstCode = first;
    return lines.join(QLatin1Char('\n'));
}

namespace {

// Maps the connect mode to OCISessionBegin's credentials: user "/" means
// operating-system authentication.
bool IsExternalLogon(const QString &user) { return user.trimmed() == QLatin1String("/"); }

} // namespace

// The destructor does not run when a constructor throws, so Teardown here ends the session and
// detaches the server if Open got that far before failing.
OciConnection::OciConnection(const OciConnectSettings &s, std::function<void(const QString &)> warn,
                             std::shared_ptr<OciCalls> calls)
    : m_lib(OciLibrary::ForHome(s.homeName)), m_warn(std::move(warn)), m_calls(std::move(calls))
{
    try {
        Open(s);
    } catch (...) {
        Teardown();
        throw;
    }
}

void OciConnection::Open(const OciConnectSettings &s)
{
    OCIEnv *env = nullptr;
    sword rc;
    // AL32UTF8 for both character sets, whatever NLS_LANG says: every text
    // crosses the boundary as UTF-8.
    if (m_lib->OCIEnvNlsCreate) {
        rc = m_lib->OCIEnvNlsCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0,
                                    nullptr, kOciCharsetAL32UTF8, kOciCharsetAL32UTF8);
    } else {
        // Clients before 9.2 take the character set from NLS_LANG only.
        if (!qEnvironmentVariableIsSet("NLS_LANG"))
            qputenv("NLS_LANG", ".AL32UTF8");
        rc = m_lib->OCIEnvCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr);
    }
    // Adopted even when creation failed, so ErrorText can read its records and the handle is still
    // freed.
    if (env)
        m_env.Adopt(m_lib, env, OCI_HTYPE_ENV);
    if (rc != OCI_SUCCESS && rc != OCI_SUCCESS_WITH_INFO) {
        int code = 0;
        const QString text = ErrorText(*m_lib, env, OCI_HTYPE_ENV, &code);
        throw EOraError(text.isEmpty() ? QStringLiteral("Cannot create the OCI environment (status %1)").arg(rc) : text, code);
    }
    if (!env)
        throw EOraError(QStringLiteral("Cannot create the OCI environment"));

    m_err.Alloc(*this, OCI_HTYPE_ERROR);
    m_breakErr.Alloc(*this, OCI_HTYPE_ERROR);
    m_srv.Alloc(*this, OCI_HTYPE_SERVER);
    m_svc.Alloc(*this, OCI_HTYPE_SVCCTX);
    m_ses.Alloc(*this, OCI_HTYPE_SESSION);

    const QByteArray dblink = s.server.toUtf8();
    // Before the session begins, Blocking breaks through the server handle, so a slow attach can
    // be cancelled too.
    Check(Blocking([&] {
              return m_lib->OCIServerAttach(static_cast<OCIServer *>(m_srv.Get()), Err(),
                                            reinterpret_cast<const OraText *>(dblink.constData()),
                                            sb4(dblink.size()), OCI_DEFAULT);
          }),
          "OCIServerAttach");
    // Set only after success, so Teardown detaches only a server that was attached; m_sessionBegun
    // below works the same way.
    m_attached = true;
    Check(m_lib->OCIAttrSet(m_svc.Get(), OCI_HTYPE_SVCCTX, m_srv.Get(), 0, OCI_ATTR_SERVER, Err()),
          "OCIAttrSet(OCI_ATTR_SERVER)");

    // OCI keeps the pointers of the credential attributes until
    // OCISessionBegin reads them: the buffers live until it returns and are
    // zeroed as they go, whether it succeeded or not.
    struct Credential
    {
        QByteArray bytes;
        ~Credential() { bytes.fill('\0'); }
    } user, password;
    // User "/" sets no credential attributes and begins the session with OCI_CRED_EXT.
    ub4 credentials = OCI_CRED_EXT;
    if (!IsExternalLogon(s.username)) {
        credentials = OCI_CRED_RDBMS;
        user.bytes = s.username.toUtf8();
        password.bytes = s.password.toUtf8();
        Check(m_lib->OCIAttrSet(m_ses.Get(), OCI_HTYPE_SESSION, user.bytes.data(), ub4(user.bytes.size()),
                                OCI_ATTR_USERNAME, Err()),
              "OCIAttrSet(OCI_ATTR_USERNAME)");
        Check(m_lib->OCIAttrSet(m_ses.Get(), OCI_HTYPE_SESSION, password.bytes.data(), ub4(password.bytes.size()),
                                OCI_ATTR_PASSWORD, Err()),
              "OCIAttrSet(OCI_ATTR_PASSWORD)");
    }
    Check(Blocking([&] {
              return m_lib->OCISessionBegin(SvcCtx(), Err(), static_cast<OCISession *>(m_ses.Get()), credentials,
                                            s.sessionMode);
          }),
          "OCISessionBegin");
    m_sessionBegun = true;
    Check(m_lib->OCIAttrSet(m_svc.Get(), OCI_HTYPE_SVCCTX, m_ses.Get(), 0, OCI_ATTR_SESSION, Err()),
          "OCIAttrSet(OCI_ATTR_SESSION)");

    ReadServerVersion();
}

OciConnection::~OciConnection() { Teardown(); }

// Release uses Err(), which the call in flight is using on the worker; queued statements go back
// in Blocking's AfterCall or in Teardown.
void OciConnection::ReleaseStatement(OCIStmt *stmt) noexcept
{
    if (!stmt)
        return;
    if (m_calls->InCall()) {
        m_released.push_back(stmt);
        return;
    }
    m_lib->OCIStmtRelease(stmt, Err(), nullptr, 0, OCI_DEFAULT);
}

void OciConnection::Teardown() noexcept
{
    for (OCIStmt *stmt : m_released)
        m_lib->OCIStmtRelease(stmt, Err(), nullptr, 0, OCI_DEFAULT);
    m_released.clear();
    // Errors while closing cannot be acted on; the handles go in any case.
    if (m_sessionBegun)
        m_lib->OCISessionEnd(SvcCtx(), Err(), static_cast<OCISession *>(m_ses.Get()), OCI_DEFAULT);
    if (m_attached)
        m_lib->OCIServerDetach(static_cast<OCIServer *>(m_srv.Get()), Err(), OCI_DEFAULT);
    m_sessionBegun = false;
    m_attached = false;
    // Freed children first and the environment last, as the others were allocated from it; the
    // error handles outlast the session end and detach that used them.
    m_ses.Reset();
    m_svc.Reset();
    m_srv.Reset();
    m_breakErr.Reset();
    m_err.Reset();
    m_env.Reset();
}

void OciConnection::Warn(const QString &text) const
{
    if (m_warn && !text.isEmpty())
        m_warn(text);
}

sword OciConnection::Check(sword status, const char *call) const
{
    // OCI_NO_DATA passes, so callers can test the returned status for the end of data.
    if (status == OCI_SUCCESS || status == OCI_NO_DATA)
        return status;
    if (status == OCI_SUCCESS_WITH_INFO) {
        Warn(ErrorText(*m_lib, Err(), OCI_HTYPE_ERROR, nullptr));
        return status;
    }
    // An invalid handle has no records to read, so only the call's name goes into the message.
    if (status == OCI_INVALID_HANDLE)
        throw EOraError(QStringLiteral("%1: invalid handle").arg(QLatin1String(call)));
    int code = 0;
    const QString text = ErrorText(*m_lib, Err(), OCI_HTYPE_ERROR, &code);
    // With no records, the status number is all the message can give.
    if (text.isEmpty())
        throw EOraError(QStringLiteral("%1 failed with status %2").arg(QLatin1String(call)).arg(status));
    throw EOraError(text, code);
}

void OciConnection::ReadServerVersion()
{
    OraText buf[1024];
    buf[0] = 0;
    ub4 packed = 0;
    sword rc = OCI_ERROR;
    // Release2 exists from 18c clients on; older clients have Release, the
    // oldest only the banner.
    if (m_lib->OCIServerRelease2 && m_lib->ClientMajorVersion() >= 18)
        rc = m_lib->OCIServerRelease2(SvcCtx(), Err(), buf, sizeof buf, ub1(OCI_HTYPE_SVCCTX), &packed, OCI_DEFAULT);
    else if (m_lib->OCIServerRelease)
        rc = m_lib->OCIServerRelease(SvcCtx(), Err(), buf, sizeof buf, ub1(OCI_HTYPE_SVCCTX), &packed);
    else
        rc = m_lib->OCIServerVersion(SvcCtx(), Err(), buf, sizeof buf, ub1(OCI_HTYPE_SVCCTX));
    Check(rc, "OCIServerVersion");
    m_banner = QString::fromUtf8(reinterpret_cast<const char *>(buf)).trimmed();
    // OCIServerVersion leaves packed at 0, so the major then comes from the banner text.
    m_serverMajor = OciVersionMajor(packed);
    if (m_serverMajor == 0) {
        // The first number of the first a.b.c triple is the major: a banner with 12.1.0 gives 12.
        static const QRegularExpression re(QStringLiteral("(\\d+)\\.\\d+\\.\\d+"));
        const QRegularExpressionMatch m = re.match(m_banner);
        if (m.hasMatch())
            m_serverMajor = m.captured(1).toInt();
    }
}

// self is null while the constructor runs, since no shared_ptr owns the object yet; after that it
// keeps the connection alive until AfterCall has run.
sword OciConnection::Blocking(const std::function<sword()> &call)
{
    // Held until the call and its reset are over, whoever lets go of the
    // connection meanwhile. Not while it is being made: then nobody else
    // holds it yet.
    const std::shared_ptr<OciConnection> self = weak_from_this().lock();
    // Once the session has begun its service context names it; before, only
    // the server handle does.
    void *target = m_sessionBegun ? m_svc.Get() : m_srv.Get();
    // target is captured when the call starts. The break uses m_breakErr because the call's own
    // error handle is busy on the worker; without OCIBreak the cancel breaks nothing, yet Run
    // still reports broken.
    const auto breakCall = [this, target] {
        if (m_lib->OCIBreak)
            m_lib->OCIBreak(target, static_cast<OCIError *>(m_breakErr.Get()));
    };
    bool broken = false;
    // Runs on every way out of Run, thrown errors included, so the reset and the queued releases
    // cannot be skipped.
    struct AfterCall
    {
        OciConnection &conn;
        void *target;
        bool &broken;
        ~AfterCall()
        {
            // Some clients answer the reset itself with ORA-01013; the
            // connection is usable after it either way.
            if (broken && conn.m_lib->OCIReset)
                conn.m_lib->OCIReset(target, static_cast<OCIError *>(conn.m_breakErr.Get()));
            // A call refused because another is in flight leaves that
            // one's statements alone.
            if (conn.m_calls->InCall())
                return;
            // The queue is swapped out before releasing, so each statement goes back once.
            std::vector<OCIStmt *> released;
            released.swap(conn.m_released);
            for (OCIStmt *stmt : released)
                conn.m_lib->OCIStmtRelease(stmt, conn.Err(), nullptr, 0, OCI_DEFAULT);
        }
    } afterCall{*this, target, broken};
    return m_calls->Run(call, breakCall, &broken);
}

void OciConnection::RequireIdle() const
{
    m_calls->RequireIdle();
}

void OciConnection::ExecuteDirect(const QString &sql)
{
    OciCursor cursor(*this, sql);
    cursor.Execute(true);
}

void OciConnection::Commit()
{
    // Checked first: the commit runs inline on Err(), which a call in flight would be using.
    RequireIdle();
    Check(m_lib->OCITransCommit(SvcCtx(), Err(), OCI_DEFAULT), "OCITransCommit");
}

void OciConnection::Rollback()
{
    RequireIdle();
    Check(m_lib->OCITransRollback(SvcCtx(), Err(), OCI_DEFAULT), "OCITransRollback");
}
