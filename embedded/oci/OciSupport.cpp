#include "OciSupport.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace embOci {

namespace {

struct Registry
{
    std::mutex mutex;
    std::unordered_set<const void *> live;
};

// Never destroyed: handles a client frees from its own exit handlers after
// the library's static objects are gone still find it.
Registry &Handles()
{
    static auto *registry = new Registry;
    return *registry;
}

} // namespace

void Register(Handle *handle)
{
    Registry &r = Handles();
    const std::lock_guard lock(r.mutex);
    r.live.insert(handle);
}

void Unregister(Handle *handle)
{
    Registry &r = Handles();
    const std::lock_guard lock(r.mutex);
    r.live.erase(handle);
}

bool IsLive(const void *pointer)
{
    if (!pointer)
        return false;
    Registry &r = Handles();
    const std::lock_guard lock(r.mutex);
    return r.live.count(pointer) != 0;
}

ErrorRecord Record(const QStringList &lines, int code)
{
    ErrorRecord r;
    r.code = code;
    // One buffer for the whole stack, each line ended by a line break.
    for (const QString &line : lines)
        r.text += line.toUtf8() + '\n';
    return r;
}

ErrorRecord Record(int oraCode, const QString &message)
{
    return Record({QStringLiteral("ORA-%1: %2").arg(oraCode, 5, 10, QLatin1Char('0')).arg(message)}, oraCode);
}

void Fail(int oraCode, const QString &message)
{
    throw OciFailure{Record(oraCode, message)};
}

void Release(Handle *handle)
{
    if (!handle)
        return;
    if (handle->env && handle->env != handle)
        handle->env->children.erase(handle);
    delete handle;
}

emb::Session &LiveSession(OCISvcCtx *svc)
{
    if (!svc || !svc->session || !svc->session->session)
        Fail(3114, QStringLiteral("not connected to ORACLE"));
    return *svc->session->session;
}

} // namespace embOci

OCIEnv::~OCIEnv()
{
    // Children go first: statements before the sessions they run on, then
    // the rest.
    auto freeOfType = [this](ub4 kind) {
        std::vector<embOci::Handle *> doomed;
        for (embOci::Handle *h : children)
            if (h->type == kind)
                doomed.push_back(h);
        for (embOci::Handle *h : doomed) {
            children.erase(h);
            delete h;
        }
    };
    for (ub4 kind : {OCI_DTYPE_PARAM, OCI_HTYPE_STMT, OCI_HTYPE_SVCCTX, OCI_HTYPE_SESSION, OCI_HTYPE_SERVER,
                     OCI_HTYPE_ERROR})
        freeOfType(kind);
    for (embOci::Handle *h : children)
        delete h;
    children.clear();
}

OCIStmt::~OCIStmt()
{
    statement.reset();
    session.reset();
}
