// Calls of the embedded OCI library that OCI-based drivers make beyond the
// access layer's own: descriptors, LOB reads, thread keys, NLS queries,
// implicit results and ROWID text.

#include "OciSupport.h"

#include <pthread.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace embOci;

// A thread key is a POSIX thread key, as the client library's is: a thread
// that ends hands its value to the destructor, the process's main thread
// never does, and deleting the key calls no destructor. Drivers rely on the
// last two at exit: they take their main thread's value back themselves and
// free it, after the library's own clean-up would have run.
struct OCIThreadKey
{
    // Made by pthread_key_create in OCIThreadKeyInit and deleted in OCIThreadKeyDestroy.
    pthread_key_t key;
};

namespace {

// The value descriptors that OCIDescriptorAlloc and OCIDescriptorFree accept besides LOB, ROWID
// and parameter descriptors.
bool IsValueDescriptor(ub4 type)
{
    switch (type) {
    case OCI_DTYPE_DATE:
    case OCI_DTYPE_TIMESTAMP:
    case OCI_DTYPE_TIMESTAMP_TZ:
    case OCI_DTYPE_TIMESTAMP_LTZ:
    case OCI_DTYPE_INTERVAL_YM:
    case OCI_DTYPE_INTERVAL_DS:
        return true;
    default:
        return false;
    }
}

struct CharsetName
{
    ub2 id;
    const char *name;
};

// Oracle's numbers of the character sets a client of this server meets.
constexpr CharsetName kCharsets[] = {{1, "US7ASCII"},        {31, "WE8ISO8859P1"}, {178, "WE8MSWIN1252"},
                                     {871, "UTF8"},          {873, "AL32UTF8"},    {2000, "AL16UTF16"},
                                     {2002, "AL16UTF16LE"}};

OCILobLocator *LiveLob(OCILobLocator *locp)
{
    // A locator that was allocated but never filled (hasValue false) is refused the same way as a
    // wrong pointer, with 22275.
    auto *lob = As<OCILobLocator>(locp, OCI_DTYPE_LOB);
    if (!lob || !lob->hasValue)
        Fail(22275, QStringLiteral("invalid LOB locator specified"));
    return lob;
}

} // namespace

sword OCIDescriptorAlloc(const void *parenth, void **descpp, ub4 type, size_t, void **usrmempp)
{
    OCIEnv *env = As<OCIEnv>(parenth, OCI_HTYPE_ENV);
    // The size argument is ignored, and no user memory is handed out.
    if (!env || !descpp)
        return OCI_INVALID_HANDLE;
    if (usrmempp)
        *usrmempp = nullptr;
    try {
        // The branches go from specific to general; only OCI_DTYPE_DATE is left to reach the plain
        // Descriptor branch.
        if (type == OCI_DTYPE_LOB)
            *descpp = Adopt(env, new OCILobLocator(type, env));
        else if (type == OCI_DTYPE_ROWID)
            *descpp = Adopt(env, new OCIRowid(type, env));
        else if (type == OCI_DTYPE_TIMESTAMP || type == OCI_DTYPE_TIMESTAMP_TZ || type == OCI_DTYPE_TIMESTAMP_LTZ)
            *descpp = Adopt(env, new OCIDateTime(type, env));
        else if (type == OCI_DTYPE_INTERVAL_YM || type == OCI_DTYPE_INTERVAL_DS)
            *descpp = Adopt(env, new OCIInterval(type, env));
        else if (IsValueDescriptor(type))
            *descpp = Adopt(env, new Descriptor(type, env));
        else
            return OCI_INVALID_HANDLE;
        return OCI_SUCCESS;
    } catch (...) {
        // Any exception while creating the descriptor, such as a failed allocation, becomes
        // OCI_ERROR and leaves *descpp as it was.
        return OCI_ERROR;
    }
}

sword OCIDescriptorFree(void *descp, ub4 type)
{
    // Parameter descriptors can be freed here although OCIDescriptorAlloc does not make them.
    if (type != OCI_DTYPE_PARAM && type != OCI_DTYPE_LOB && type != OCI_DTYPE_ROWID && !IsValueDescriptor(type))
        return OCI_INVALID_HANDLE;
    // The pointer must be live and carry exactly the stated type; a ROWID freed as a LOB gives
    // OCI_INVALID_HANDLE.
    auto *h = As<Handle>(descp, type);
    if (!h)
        return OCI_INVALID_HANDLE;
    Release(h);
    return OCI_SUCCESS;
}

sword OCILobGetLength2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *lenp)
{
    if (!As<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX) || !lenp)
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        OCILobLocator *lob = LiveLob(locp);
        // A CLOB counts characters in UTF-16 code units, as Oracle does.
        *lenp = lob->isClob ? oraub8(QString::fromUtf8(lob->data).size()) : oraub8(lob->data.size());
        return OCI_SUCCESS;
    });
}

sword OCILobRead2(OCISvcCtx *svchp, OCIError *errhp, OCILobLocator *locp, oraub8 *byte_amtp, oraub8 *char_amtp,
                  oraub8 offset, void *bufp, oraub8 bufl, ub1 piece, void *, OCICallbackLobRead2 cbfp, ub2 csid,
                  ub1)
{
    if (!As<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX) || !bufp)
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        OCILobLocator *lob = LiveLob(locp);
        // Only single-piece reads without a callback are served.
        if (piece != OCI_ONE_PIECE || cbfp)
            Fail(24801, QStringLiteral("illegal parameter value in OCI lob function"));
        if (csid != 0 && csid != kOciCharsetAL32UTF8)
            Fail(12715, QStringLiteral("invalid character set specified"));
        // Offsets start at 1, as in Oracle; offset 0 would otherwise wrap the unsigned start
        // below.
        if (offset < 1)
            Fail(24801, QStringLiteral("illegal parameter value in OCI lob function"));
        auto *out = static_cast<char *>(bufp);
        if (!lob->isClob) {
            const oraub8 size = oraub8(lob->data.size());
            // A start past the end is clamped, so the read copies nothing and reports amount 0.
            const oraub8 start = std::min(offset - 1, size);
            // An amount of zero or a null pointer means the rest of the LOB. For example, size 10,
            // offset 4 and bufl 5 give start 3 and a rest of 7, clipped to 5 bytes.
            oraub8 amount = byte_amtp && *byte_amtp ? *byte_amtp : size - start;
            amount = std::min({amount, size - start, bufl});
            std::memcpy(out, lob->data.constData() + start, size_t(amount));
            if (byte_amtp)
                *byte_amtp = amount;
            return OCI_SUCCESS;
        }
        const QString text = QString::fromUtf8(lob->data);
        const oraub8 chars = oraub8(text.size());
        // CLOB offsets and amounts are in UTF-16 code units, the same unit OCILobGetLength2
        // reports.
        const oraub8 start = std::min(offset - 1, chars);
        oraub8 want = char_amtp && *char_amtp ? *char_amtp : chars - start;
        want = std::min(want, chars - start);
        // Whole characters only, as many as the buffer holds.
        QByteArray bytes = text.mid(qsizetype(start), qsizetype(want)).toUtf8();
        // The loop drops one character at a time until the UTF-8 fits: "aé" with bufl 2 gives 3
        // bytes, then "a" with 1 byte. want 0 always ends it.
        while (oraub8(bytes.size()) > bufl) {
            --want;
            bytes = text.mid(qsizetype(start), qsizetype(want)).toUtf8();
        }
        std::memcpy(out, bytes.constData(), size_t(bytes.size()));
        if (byte_amtp)
            *byte_amtp = oraub8(bytes.size());
        if (char_amtp)
            *char_amtp = want;
        return OCI_SUCCESS;
    });
}

sword OCIRowidToChar(OCIRowid *rowidDesc, OraText *outbfp, ub2 *outbflp, OCIError *errhp)
{
    auto *rowid = As<OCIRowid>(rowidDesc, OCI_DTYPE_ROWID);
    if (!rowid || !outbflp)
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        // *outbflp is both input and output: it holds the room on entry and the ROWID's length on
        // return. The length is set even when the call fails with 1406, so a caller can retry with
        // enough room. No terminating NUL is written.
        const ub2 room = *outbflp;
        *outbflp = ub2(rowid->text.size());
        if (!outbfp || room < rowid->text.size())
            Fail(1406, QStringLiteral("fetched column value was truncated"));
        std::memcpy(outbfp, rowid->text.constData(), size_t(rowid->text.size()));
        return OCI_SUCCESS;
    });
}

sword OCIStmtGetNextResult(OCIStmt *stmthp, OCIError *errhp, void **result, ub4 *rtype, ub4)
{
    if (!As<OCIStmt>(stmthp, OCI_HTYPE_STMT) || !As<OCIError>(errhp, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    // The server's blocks return no implicit results.
    if (result)
        *result = nullptr;
    if (rtype)
        *rtype = 0;
    // Earlier error records are cleared, so the caller sees only the end of results.
    errhp->records.clear();
    return OCI_NO_DATA;
}

// POSIX keys need no process-wide setup.
void OCIThreadProcessInit(void) {}

sword OCIThreadKeyInit(void *hndl, OCIError *err, OCIThreadKey **key, OCIThreadKeyDestFunc destFn)
{
    if (!hndl || !key)
        return OCI_INVALID_HANDLE;
    return Guard(err, [&]() -> sword {
        // The unique_ptr frees the key object if pthread_key_create fails and the exception goes
        // to Guard.
        auto made = std::make_unique<OCIThreadKey>();
        if (pthread_key_create(&made->key, destFn) != 0)
            throw std::runtime_error("no thread key left");
        *key = made.release();
        return OCI_SUCCESS;
    });
}

sword OCIThreadKeyDestroy(void *hndl, OCIError *err, OCIThreadKey **key)
{
    // *key is set to null on success, so destroying the same key twice gives OCI_INVALID_HANDLE.
    if (!hndl || !key || !*key)
        return OCI_INVALID_HANDLE;
    return Guard(err, [&]() -> sword {
        pthread_key_delete((*key)->key);
        delete *key;
        *key = nullptr;
        return OCI_SUCCESS;
    });
}

sword OCIThreadKeyGet(void *hndl, OCIError *err, OCIThreadKey *key, void **pValue)
{
    if (!hndl || !key || !pValue)
        return OCI_INVALID_HANDLE;
    return Guard(err, [&]() -> sword {
        *pValue = pthread_getspecific(key->key);
        return OCI_SUCCESS;
    });
}

sword OCIThreadKeySet(void *hndl, OCIError *err, OCIThreadKey *key, void *value)
{
    if (!hndl || !key)
        return OCI_INVALID_HANDLE;
    return Guard(err, [&]() -> sword {
        if (pthread_setspecific(key->key, value) != 0)
            throw std::runtime_error("thread value not kept");
        return OCI_SUCCESS;
    });
}

sword OCINlsNumericInfoGet(void *envhp, OCIError *errhp, sb4 *val, ub2 item)
{
    if (!As<OCIEnv>(envhp, OCI_HTYPE_ENV) || !val)
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        switch (item) {
        // One character set is reported for everything: the database and national character-set
        // ids both give AL32UTF8.
        case OCI_NLS_CHARSET_MAXBYTESZ: *val = sb4(kOciAL32UTF8MaxBytesPerChar); break;
        case OCI_NLS_CHARSET_ID:
        case OCI_NLS_NCHARSET_ID: *val = kOciCharsetAL32UTF8; break;
        default: Fail(24315, QStringLiteral("illegal attribute type"));
        }
        return OCI_SUCCESS;
    });
}

sword OCINlsCharSetIdToName(void *envhp, OraText *buf, size_t buflen, ub2 id)
{
    if (!As<OCIEnv>(envhp, OCI_HTYPE_ENV) || !buf)
        return OCI_INVALID_HANDLE;
    for (const CharsetName &c : kCharsets) {
        if (c.id != id)
            continue;
        const size_t n = std::strlen(c.name);
        // The name must fit together with its NUL: "UTF8" needs buflen of at least 5. An unknown
        // id or a short buffer gives OCI_ERROR without an error record, since there is no error
        // handle.
        if (buflen <= n)
            return OCI_ERROR;
        std::memcpy(buf, c.name, n + 1);
        return OCI_SUCCESS;
    }
    return OCI_ERROR;
}
