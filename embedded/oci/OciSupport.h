#pragma once

// Shared machinery of the embedded OCI library: the export declarations
// (from the one list in ociabi/), handle validation, error records and the
// guard that keeps every exception inside the library.

#include "OciHandles.h"

#include <QStringList>

#include <cstring>
#include <exception>

#define X_EMBOCI_EXPORT(name, ret, args) extern "C" __attribute__((visibility("default"))) ret name args;
TARNWICK_OCI_FUNCTIONS(X_EMBOCI_EXPORT)
TARNWICK_OCI_DRIVER_FUNCTIONS(X_EMBOCI_EXPORT)
#undef X_EMBOCI_EXPORT

namespace embOci {

// The handle behind a client pointer if it is live and of the given type.
template <typename T>
T *As(const void *p, ub4 type)
{
    if (!IsLive(p))
        return nullptr;
    auto *h = static_cast<Handle *>(const_cast<void *>(p));
    if (h->magic != kMagic || h->type != type)
        return nullptr;
    return static_cast<T *>(h);
}

ErrorRecord Record(const QStringList &lines, int code);
ErrorRecord Record(int oraCode, const QString &message); // "ORA-%05d: message"

// Raised inside the library for errors of its own (ORA-24333 and the like).
struct OciFailure
{
    ErrorRecord record;
};

[[noreturn]] void Fail(int oraCode, const QString &message);

// Runs a call's body: DbError and OciFailure become an error record on the
// error handle and OCI_ERROR; anything else an internal-error record.
template <typename F>
sword Guard(OCIError *err, F &&body)
{
    if (!err)
        return OCI_INVALID_HANDLE;
    err->records.clear();
    try {
        return body();
    } catch (const emb::DbError &e) {
        err->records.push_back(Record(e.lines(), e.code()));
    } catch (const OciFailure &f) {
        err->records.push_back(f.record);
    } catch (const std::exception &e) {
        err->records.push_back(Record(600, QStringLiteral("internal error code, arguments: [%1]")
                                               .arg(QString::fromUtf8(e.what()))));
    } catch (...) {
        err->records.push_back(Record(600, QStringLiteral("internal error code, arguments: [unknown]")));
    }
    return OCI_ERROR;
}

// Runs an attribute call. Drivers read attributes between a failed call and
// OCIErrorGet, so success leaves the error handle's records as they were;
// only the attribute call's own failure replaces them. The error handle may
// be null.
template <typename F>
sword AttrGuard(OCIError *err, F &&body)
{
    if (err && !As<OCIError>(err, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    std::vector<ErrorRecord> failure;
    sword rc = OCI_ERROR;
    try {
        return body();
    } catch (const emb::DbError &e) {
        failure.push_back(Record(e.lines(), e.code()));
    } catch (const OciFailure &f) {
        failure.push_back(f.record);
    } catch (const std::exception &e) {
        failure.push_back(Record(600, QStringLiteral("internal error code, arguments: [%1]")
                                          .arg(QString::fromUtf8(e.what()))));
    } catch (...) {
        failure.push_back(Record(600, QStringLiteral("internal error code, arguments: [unknown]")));
    }
    if (err)
        err->records = std::move(failure);
    return rc;
}

// Registers a new handle with its environment.
template <typename T>
T *Adopt(OCIEnv *env, T *handle)
{
    env->children.insert(handle);
    return handle;
}

void Release(Handle *handle); // removes from its environment and deletes

// The session a service context runs on; ORA-03114 when there is none.
emb::Session &LiveSession(OCISvcCtx *svc);

// Copies a fixed-width attribute value out.
template <typename T>
void PutAttr(void *out, ub4 *sizep, T value)
{
    std::memcpy(out, &value, sizeof value);
    if (sizep)
        *sizep = sizeof value;
}

} // namespace embOci
