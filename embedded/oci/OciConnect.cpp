// Environment, handles, attributes, errors and the connection calls of the
// embedded OCI library.

#include "OciConnectString.h"
#include "OciSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>

#include <cstring>

using namespace embOci;

namespace {

// Describes the calling process to the server: the OS user from USER or USERNAME, the host name,
// the program from /proc/self/comm where that file can be read (else the Qt application name), and
// a fixed terminal name.
emb::ClientInfo ThisClient()
{
    emb::ClientInfo c;
    c.osUser = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME"));
    c.machine = QSysInfo::machineHostName();
    QFile comm(QStringLiteral("/proc/self/comm"));
    if (comm.open(QIODevice::ReadOnly))
        c.program = QString::fromUtf8(comm.readAll()).trimmed();
    if (c.program.isEmpty() && QCoreApplication::instance())
        c.program = QCoreApplication::applicationName();
    c.terminal = QStringLiteral("unknown");
    return c;
}

// The environment is handed out even when the charset check fails, so the caller can read the
// 12705 record through OCIErrorGet with OCI_HTYPE_ENV.
sword CreateEnv(OCIEnv **envhpp, ub4 mode, ub2 charset, ub2 ncharset)
{
    if (!envhpp)
        return OCI_INVALID_HANDLE;
    try {
        auto *env = new OCIEnv;
        env->mode = mode;
        *envhpp = env;
        // The server speaks UTF-8 only.
        auto usable = [](ub2 cs) { return cs == 0 || cs == kOciCharsetAL32UTF8; };
        // Charset 0 means the default and is accepted alongside AL32UTF8; anything else is refused
        // for either argument.
        if (!usable(charset) || !usable(ncharset)) {
            env->records.push_back(Record(12705, QStringLiteral("Cannot access NLS data files or invalid environment specified")));
            return OCI_ERROR;
        }
        return OCI_SUCCESS;
    } catch (...) {
        // If the allocation throws, *envhpp is never set and stays as the caller left it.
        return OCI_ERROR;
    }
}

// Runs one step on the live session of a service context, with OCI's error
// reporting: an invalid context gives OCI_INVALID_HANDLE, a failure goes to
// the error handle.
template <typename Step>
sword OnLiveSession(OCISvcCtx *svchp, OCIError *errhp, Step step)
{
    auto *svc = As<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX);
    if (!svc)
        return OCI_INVALID_HANDLE;
    // A Fail inside the step, or in LiveSession, is turned by Guard into an error record on errhp.
    return Guard(errhp, [&]() -> sword {
        step(LiveSession(svc));
        return OCI_SUCCESS;
    });
}

// The server session behind a service context or a server handle (a break
// names either); null when none is begun. Called from a thread other than
// the one running the call, so it only reads handles set up before the call.
emb::Session *BreakTarget(void *hndlp)
{
    if (auto *svc = As<OCISvcCtx>(hndlp, OCI_HTYPE_SVCCTX))
        return svc->session && svc->session->session ? svc->session->session.get() : nullptr;
    if (auto *srv = As<OCIServer>(hndlp, OCI_HTYPE_SERVER)) {
        // For a server handle, the first service context in the environment that is attached to it
        // and has a begun session supplies the target.
        for (Handle *h : srv->env->children) {
            auto *svc = As<OCISvcCtx>(h, OCI_HTYPE_SVCCTX);
            if (svc && svc->server == srv && svc->session && svc->session->session)
                return svc->session->session.get();
        }
    }
    return nullptr;
}

} // namespace

sword OCIEnvNlsCreate(OCIEnv **envhpp, ub4 mode, void *, OCIMallocFn, OCIReallocFn, OCIFreeFn, size_t,
                      void **usrmempp, ub2 charset, ub2 ncharset)
{
    // No user memory is allocated, so the optional out pointer is cleared; the allocator callbacks
    // are ignored.
    if (usrmempp)
        *usrmempp = nullptr;
    return CreateEnv(envhpp, mode, charset, ncharset);
}

sword OCIEnvCreate(OCIEnv **envhpp, ub4 mode, void *, OCIMallocFn, OCIReallocFn, OCIFreeFn, size_t,
                   void **usrmempp)
{
    if (usrmempp)
        *usrmempp = nullptr;
    // Charset 0 for both arguments selects the default, which CreateEnv accepts.
    return CreateEnv(envhpp, mode, 0, 0);
}

sword OCIHandleAlloc(const void *parenth, void **hndlpp, ub4 type, size_t, void **usrmempp)
{
    OCIEnv *env = As<OCIEnv>(parenth, OCI_HTYPE_ENV);
    if (!env || !hndlpp)
        return OCI_INVALID_HANDLE;
    if (usrmempp)
        *usrmempp = nullptr;
    try {
        // Only error, server, service-context and session handles are made here; any other type
        // returns OCI_INVALID_HANDLE.
        switch (type) {
        case OCI_HTYPE_ERROR: *hndlpp = Adopt(env, new OCIError(type, env)); break;
        case OCI_HTYPE_SERVER: *hndlpp = Adopt(env, new OCIServer(type, env)); break;
        case OCI_HTYPE_SVCCTX: *hndlpp = Adopt(env, new OCISvcCtx(type, env)); break;
        case OCI_HTYPE_SESSION: *hndlpp = Adopt(env, new OCISession(type, env)); break;
        default: return OCI_INVALID_HANDLE;
        }
        return OCI_SUCCESS;
    } catch (...) {
        return OCI_ERROR;
    }
}

sword OCIHandleFree(void *hndlp, ub4 type)
{
    // As checks the handle against the given type, so freeing with the wrong type returns
    // OCI_INVALID_HANDLE.
    auto *h = As<Handle>(hndlp, type);
    if (!h)
        return OCI_INVALID_HANDLE;
    if (type == OCI_HTYPE_ENV) {
        // The environment is deleted directly instead of going through Release.
        delete static_cast<OCIEnv *>(h);
        return OCI_SUCCESS;
    }
    if (type == OCI_HTYPE_SVCCTX || type == OCI_HTYPE_SESSION || type == OCI_HTYPE_SERVER) {
        // A service context pointing at a freed handle must not use it.
        for (Handle *c : h->env->children)
            if (c->type == OCI_HTYPE_SVCCTX) {
                auto *svc = static_cast<OCISvcCtx *>(c);
                if (svc->server == h)
                    svc->server = nullptr;
                if (svc->session == h)
                    svc->session = nullptr;
            }
    }
    Release(h);
    return OCI_SUCCESS;
}

sword OCIErrorGet(void *hndlp, ub4 recordno, OraText *, sb4 *errcodep, OraText *bufp, ub4 bufsiz, ub4 type)
{
    const std::vector<ErrorRecord> *records = nullptr;
    if (type == OCI_HTYPE_ERROR) {
        if (auto *e = As<OCIError>(hndlp, OCI_HTYPE_ERROR))
            records = &e->records;
    } else if (type == OCI_HTYPE_ENV) {
        if (auto *e = As<OCIEnv>(hndlp, OCI_HTYPE_ENV))
            records = &e->records;
    }
    if (!records)
        return OCI_INVALID_HANDLE;
    // recordno is 1-based; 0 or a number past the last record gives OCI_NO_DATA, which ends a
    // caller's loop over the records.
    if (recordno == 0 || recordno > records->size())
        return OCI_NO_DATA;
    const ErrorRecord &r = (*records)[recordno - 1];
    if (errcodep)
        *errcodep = r.code;
    if (bufp && bufsiz > 0) {
        // The text is cut to bufsiz - 1 bytes and always NUL-terminated: with bufsiz 8 and a
        // 20-byte message, 7 bytes are copied and bufp[7] is 0.
        const size_t n = std::min<size_t>(size_t(r.text.size()), size_t(bufsiz) - 1);
        std::memcpy(bufp, r.text.constData(), n);
        bufp[n] = 0;
    }
    return OCI_SUCCESS;
}

sword OCIServerAttach(OCIServer *srvhp, OCIError *errhp, const OraText *dblink, sb4 dblink_len, ub4)
{
    auto *srv = As<OCIServer>(srvhp, OCI_HTYPE_SERVER);
    if (!srv || !As<OCIError>(errhp, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        // A negative dblink_len reads up to the NUL; a null dblink gives empty text, which
        // resolves to ORACLE_SID.
        const QString link = dblink ? QString::fromUtf8(reinterpret_cast<const char *>(dblink),
                                                        dblink_len >= 0 ? qsizetype(dblink_len) : -1)
                                    : QString();
        const QString sid = ResolveConnectString(link);
        if (sid.isEmpty())
            Fail(12154, QStringLiteral("TNS:could not resolve the connect identifier specified"));
        // Replaces any instance already opened on this server handle.
        srv->instance = emb::Instance::open(sid);
        return OCI_SUCCESS;
    });
}

sword OCIServerDetach(OCIServer *srvhp, OCIError *errhp, ub4)
{
    auto *srv = As<OCIServer>(srvhp, OCI_HTYPE_SERVER);
    if (!srv || !As<OCIError>(errhp, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        srv->instance.reset();
        return OCI_SUCCESS;
    });
}

sword OCISessionBegin(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4 credt, ub4 mode)
{
    auto *svc = As<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX);
    auto *ses = As<OCISession>(usrhp, OCI_HTYPE_SESSION);
    if (!svc || !ses || !As<OCIError>(errhp, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        // A session can only begin on a service context whose server handle is attached.
        if (!svc->server || !svc->server->instance)
            Fail(3114, QStringLiteral("not connected to ORACLE"));
        emb::Privilege privilege = emb::Privilege::None;
        // SYSASM is refused outright, and when both SYSDBA and SYSOPER are set, SYSDBA wins.
        if (mode & OCI_SYSASM)
            Fail(1031, QStringLiteral("insufficient privileges"));
        if (mode & OCI_SYSDBA)
            privilege = emb::Privilege::SysDba;
        else if (mode & OCI_SYSOPER)
            privilege = emb::Privilege::SysOper;
        QString user;
        QString password;
        // External credentials log on as "/" with an empty password; RDBMS credentials use the
        // name and password stored on the session handle.
        if (credt == OCI_CRED_EXT) {
            user = QStringLiteral("/");
        } else if (credt == OCI_CRED_RDBMS) {
            user = ses->username;
            password = ses->password;
        } else {
            Fail(1017, QStringLiteral("invalid username/password; logon denied"));
        }
        std::unique_ptr<emb::Session> s = svc->server->instance->logon(user, password, privilege, ThisClient());
        // Replaces any session this handle held before.
        ses->session = std::shared_ptr<emb::Session>(std::move(s));
        svc->session = ses;
        return OCI_SUCCESS;
    });
}

sword OCISessionEnd(OCISvcCtx *svchp, OCIError *errhp, OCISession *usrhp, ub4)
{
    auto *svc = As<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX);
    if (!svc || !As<OCIError>(errhp, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    // A null usrhp ends the service context's current session.
    OCISession *ses = usrhp ? As<OCISession>(usrhp, OCI_HTYPE_SESSION) : svc->session;
    if (!ses)
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        // Ending a session rolls back its open work, as Oracle does.
        ses->session.reset();
        // The service context's link is cleared only when it pointed at this session.
        if (svc->session == ses)
            svc->session = nullptr;
        return OCI_SUCCESS;
    });
}

sword OCIPing(OCISvcCtx *svchp, OCIError *errhp, ub4)
{
    // Succeeds exactly when the service context has a live session, since the step itself does
    // nothing.
    return OnLiveSession(svchp, errhp, [](emb::Session &) {});
}

sword OCIBreak(void *hndlp, OCIError *errhp)
{
    if (!As<OCISvcCtx>(hndlp, OCI_HTYPE_SVCCTX) && !As<OCIServer>(hndlp, OCI_HTYPE_SERVER))
        return OCI_INVALID_HANDLE;
    // The error handle is optional here, and no records are written to it.
    if (errhp && !As<OCIError>(errhp, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    // The running call stops at its next check with ORA-01013 and the break
    // stays pending until OCIReset, as a server's does.
    if (emb::Session *session = BreakTarget(hndlp))
        session->requestBreak();
    // With no begun session there is nothing to interrupt, and the call still succeeds.
    return OCI_SUCCESS;
}

sword OCIReset(void *hndlp, OCIError *errhp)
{
    if (!As<OCISvcCtx>(hndlp, OCI_HTYPE_SVCCTX) && !As<OCIServer>(hndlp, OCI_HTYPE_SERVER))
        return OCI_INVALID_HANDLE;
    if (errhp && !As<OCIError>(errhp, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    if (emb::Session *session = BreakTarget(hndlp))
        session->resetBreak();
    return OCI_SUCCESS;
}

sword OCITransCommit(OCISvcCtx *svchp, OCIError *errhp, ub4)
{
    return OnLiveSession(svchp, errhp, [](emb::Session &session) { session.commit(); });
}

sword OCITransRollback(OCISvcCtx *svchp, OCIError *errhp, ub4)
{
    return OnLiveSession(svchp, errhp, [](emb::Session &session) { session.rollback(); });
}
