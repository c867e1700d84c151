#pragma once

// One connection through the client library: environment, error, server,
// service context and session handles, each freed by RAII in the reverse
// order of creation. Internal to the access layer.

#include "OciCalls.h"
#include "OciLibrary.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class OciConnection;

// Owns one OCI handle; frees it with OCIHandleFree of the same type.
class OciHandle
{
public:
    OciHandle() = default;
    OciHandle(const OciHandle &) = delete;
    OciHandle &operator=(const OciHandle &) = delete;
    ~OciHandle() { Reset(); }

    void Alloc(OciConnection &conn, ub4 type);
    void Adopt(std::shared_ptr<OciLibrary> lib, void *handle, ub4 type);
    void Reset() noexcept;
    void *Get() const { return m_handle; }
    ub4 Type() const { return m_type; }

private:
    std::shared_ptr<OciLibrary> m_lib;
    void *m_handle = nullptr;
    ub4 m_type = 0;
};

struct OciConnectSettings
{
    QString homeName;
    QString server;
    QString username;
    QString password;
    ub4 sessionMode = OCI_DEFAULT; // OCI_SYSDBA, OCI_SYSOPER, OCI_SYSASM
};

// Shared: a call in flight holds the connection it runs on, so a session
// disconnected or destroyed from an event handled during the call lets go of
// it without freeing it under the call.
class OciConnection : public std::enable_shared_from_this<OciConnection>
{
public:
    // Runs the whole connect sequence; throws EOraError and frees whatever
    // was made when a step fails. Warnings go to the callback. The blocking
    // calls, the connect's included, go through calls.
    OciConnection(const OciConnectSettings &settings, std::function<void(const QString &)> warn,
                  std::shared_ptr<OciCalls> calls);
    ~OciConnection();

    OciLibrary &Lib() const { return *m_lib; }
    std::shared_ptr<OciLibrary> LibPtr() const { return m_lib; }
    OCIEnv *Env() const { return static_cast<OCIEnv *>(m_env.Get()); }
    OCIError *Err() const { return static_cast<OCIError *>(m_err.Get()); }
    OCISvcCtx *SvcCtx() const { return static_cast<OCISvcCtx *>(m_svc.Get()); }

    // Checks a status: OCI_SUCCESS and OCI_NO_DATA pass, OCI_SUCCESS_WITH_INFO
    // passes and reports its text as a warning, anything else throws with
    // every record OCIErrorGet gives. Returns the status.
    sword Check(sword status, const char *call) const;
    void Warn(const QString &text) const;

    QString ServerBanner() const { return m_banner; }
    int ServerMajor() const { return m_serverMajor; }

    // Every error record of a handle, one line per error, and the first code.
    static QString ErrorText(const OciLibrary &lib, void *handle, ub4 type, int *firstCode);

    // Runs one call that waits on the server (OCIStmtExecute, OCIStmtFetch2,
    // ...) through the session's call thread; a cancel breaks it with
    // ORA-01013 and the connection is reset afterwards. Returns the status.
    sword Blocking(const std::function<sword()> &call);
    // Breaks the call in flight on this connection (see OciCalls::Cancel).
    void Cancel() { m_calls->Cancel(); }
    // Throws ORA-03127 while a call of this connection is in flight (asked
    // for from an event handled while it waits).
    void RequireIdle() const;

    // Gives a statement back (OCIStmtRelease). While a call is in flight the
    // error handle is the call's: the statement goes back once it returns.
    void ReleaseStatement(OCIStmt *stmt) noexcept;

    // Runs one statement without rows (used for the session's own settings).
    void ExecuteDirect(const QString &sql);
    // Ends the open transaction (OCITransCommit, OCITransRollback). They run
    // on the calling thread and are not broken by a cancel: a cancelled step
    // must still be able to take its work back.
    void Commit();
    void Rollback();

private:
    void Open(const OciConnectSettings &settings);
    void Teardown() noexcept;
    void ReadServerVersion();

    std::shared_ptr<OciLibrary> m_lib;
    std::function<void(const QString &)> m_warn;
    std::shared_ptr<OciCalls> m_calls;
    // Declaration order is the reverse of the order of freeing.
    OciHandle m_env;
    OciHandle m_err;
    OciHandle m_breakErr; // a break comes from another thread than the call's
    OciHandle m_srv;
    OciHandle m_svc;
    OciHandle m_ses;
    std::vector<OCIStmt *> m_released; // given back during a call
    bool m_attached = false;
    bool m_sessionBegun = false;
    QString m_banner;
    int m_serverMajor = 0;
};
