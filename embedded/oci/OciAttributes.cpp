// OCIAttrGet and OCIAttrSet of the embedded OCI library. Each attribute is
// answered with the width OCI documents for it; OCI's "boolean" is a C int.

#include "OciBinds.h"
#include "OciSupport.h"

#include <algorithm>

using namespace embOci;

namespace {

using OciBoolean = int;

// Declared noreturn so the switch defaults and fall-throughs below need no return value; every
// unserved handle and attribute pair ends here with 24315.
[[noreturn]] void IllegalAttribute()
{
    Fail(24315, QStringLiteral("illegal attribute type"));
}

// A text attribute is returned as a pointer: the address of text's bytes goes into *out, so the
// QByteArray must outlive the caller's use. The byte length goes into *sizep when one is given.
void PutText(void *out, ub4 *sizep, const QByteArray &text)
{
    const OraText *p = reinterpret_cast<const OraText *>(text.constData());
    std::memcpy(out, &p, sizeof p);
    if (sizep)
        *sizep = ub4(text.size());
}

QString TextArg(const void *p, ub4 size)
{
    return QString::fromUtf8(static_cast<const char *>(p), qsizetype(size));
}

// Only these types report a character set form and id; the rest report 0.
bool IsCharacter(emb::OraType t)
{
    return t == emb::OraType::Varchar2 || t == emb::OraType::Char || t == emb::OraType::Clob;
}

// PARAM_COUNT is non-zero only once a SELECT has executed. ROW_COUNT is cut to ub4, while
// UB8_ROW_COUNT gives all 64 bits. BIND_COUNT recounts the placeholders in the SQL text on every
// call.
sword GetStatementAttr(OCIStmt *stmt, void *out, ub4 *sizep, ub4 attr)
{
    switch (attr) {
    case OCI_ATTR_STMT_TYPE: PutAttr<ub2>(out, sizep, stmt->stmtType); return OCI_SUCCESS;
    case OCI_ATTR_PARAM_COUNT:
        PutAttr<ub4>(out, sizep, stmt->executed && stmt->stmtType == OCI_STMT_SELECT
                                     ? ub4(stmt->statement->columnCount()) : 0);
        return OCI_SUCCESS;
    case OCI_ATTR_ROWS_FETCHED: PutAttr<ub4>(out, sizep, stmt->rowsFetched); return OCI_SUCCESS;
    case OCI_ATTR_ROW_COUNT: PutAttr<ub4>(out, sizep, ub4(stmt->rowCount)); return OCI_SUCCESS;
    case OCI_ATTR_UB8_ROW_COUNT: PutAttr<oraub8>(out, sizep, stmt->rowCount); return OCI_SUCCESS;
    case OCI_ATTR_PREFETCH_ROWS: PutAttr<ub4>(out, sizep, stmt->prefetchRows); return OCI_SUCCESS;
    case OCI_ATTR_PREFETCH_MEMORY: PutAttr<ub4>(out, sizep, stmt->prefetchMemory); return OCI_SUCCESS;
    case OCI_ATTR_STMT_IS_RETURNING: PutAttr<ub1>(out, sizep, ub1(stmt->returning ? 1 : 0)); return OCI_SUCCESS;
    case OCI_ATTR_PARSE_ERROR_OFFSET: PutAttr<ub2>(out, sizep, ub2(0)); return OCI_SUCCESS;
    case OCI_ATTR_SQL_ID: PutText(out, sizep, stmt->sqlId); return OCI_SUCCESS;
    case OCI_ATTR_BIND_COUNT: PutAttr<ub4>(out, sizep, ub4(Placeholders(stmt->sql).size())); return OCI_SUCCESS;
    case OCI_ATTR_ROWID: {
        // The client passes a ROWID descriptor of its own to fill.
        auto *rowid = As<OCIRowid>(out, OCI_DTYPE_ROWID);
        if (!rowid)
            Fail(24315, QStringLiteral("illegal attribute type"));
        if (stmt->lastRowid.isEmpty())
            Fail(1410, QStringLiteral("invalid ROWID"));
        rowid->text = stmt->lastRowid;
        return OCI_SUCCESS;
    }
    default: IllegalAttribute();
    }
}

sword GetParamAttr(OCIParam *p, void *out, ub4 *sizep, ub4 attr)
{
    const emb::ColumnDesc &c = p->column;
    switch (attr) {
    case OCI_ATTR_DATA_TYPE: PutAttr<ub2>(out, sizep, ub2(c.typeCode())); return OCI_SUCCESS;
    // Sizes are clamped into ub2: 70000 gives 65535 and a negative size gives 0.
    case OCI_ATTR_DATA_SIZE: PutAttr<ub2>(out, sizep, ub2(std::clamp(c.byteSize, 0, 0xFFFF))); return OCI_SUCCESS;
    case OCI_ATTR_CHAR_SIZE: PutAttr<ub2>(out, sizep, ub2(std::clamp(c.charSize, 0, 0xFFFF))); return OCI_SUCCESS;
    case OCI_ATTR_CHAR_USED: PutAttr<ub1>(out, sizep, ub1(0)); return OCI_SUCCESS;
    case OCI_ATTR_PRECISION: PutAttr<sb2>(out, sizep, sb2(c.precision)); return OCI_SUCCESS;
    case OCI_ATTR_SCALE: PutAttr<sb1>(out, sizep, sb1(c.scale)); return OCI_SUCCESS;
    case OCI_ATTR_IS_NULL: PutAttr<ub1>(out, sizep, ub1(c.nullable ? 1 : 0)); return OCI_SUCCESS;
    // Character columns report the implicit form and AL32UTF8 whatever the declared charset; other
    // columns report 0.
    case OCI_ATTR_CHARSET_FORM:
        PutAttr<ub1>(out, sizep, IsCharacter(c.type) ? SQLCS_IMPLICIT : ub1(0));
        return OCI_SUCCESS;
    case OCI_ATTR_CHARSET_ID:
        PutAttr<ub2>(out, sizep, IsCharacter(c.type) ? kOciCharsetAL32UTF8 : ub2(0));
        return OCI_SUCCESS;
    case OCI_ATTR_NAME: PutText(out, sizep, p->name ? *p->name : QByteArray()); return OCI_SUCCESS;
    // The server has no JSON columns. A one-byte flag, as the drivers that
    // ask read it.
    case OCI_ATTR_JSON_COL: PutAttr<ub1>(out, sizep, ub1(0)); return OCI_SUCCESS;
    default: IllegalAttribute();
    }
}

// Dispatches on the handle type. Statement and parameter attributes have their own functions;
// every other pair that no case returns from breaks out to IllegalAttribute at the end.
sword GetAttr(Handle *target, ub4 type, void *out, ub4 *sizep, ub4 attr)
{
    switch (type) {
    case OCI_HTYPE_STMT: return GetStatementAttr(static_cast<OCIStmt *>(target), out, sizep, attr);
    case OCI_DTYPE_PARAM: return GetParamAttr(static_cast<OCIParam *>(target), out, sizep, attr);
    case OCI_HTYPE_ENV:
        if (attr == OCI_ATTR_ENV_CHARSET_ID || attr == OCI_ATTR_ENV_NCHARSET_ID) {
            PutAttr<ub2>(out, sizep, kOciCharsetAL32UTF8);
            return OCI_SUCCESS;
        }
        break;
    case OCI_HTYPE_ERROR:
        if (attr == OCI_ATTR_PARSE_ERROR_OFFSET) {
            PutAttr<ub2>(out, sizep, ub2(0));
            return OCI_SUCCESS;
        }
        if (attr == OCI_ATTR_ERROR_IS_RECOVERABLE) {
            PutAttr<OciBoolean>(out, sizep, 0);
            return OCI_SUCCESS;
        }
        break;
    case OCI_HTYPE_SERVER: {
        auto *srv = static_cast<OCIServer *>(target);
        if (attr == OCI_ATTR_CHARSET_ID || attr == OCI_ATTR_NCHARSET_ID) {
            PutAttr<ub2>(out, sizep, kOciCharsetAL32UTF8);
            return OCI_SUCCESS;
        }
        if (attr == OCI_ATTR_SERVER_STATUS) {
            // The status follows whether the server handle has an instance attached.
            PutAttr<ub4>(out, sizep, srv->instance ? OCI_SERVER_NORMAL : OCI_SERVER_NOT_CONNECTED);
            return OCI_SUCCESS;
        }
        break;
    }
    case OCI_HTYPE_SESSION: {
        auto *ses = static_cast<OCISession *>(target);
        if (attr == OCI_ATTR_TRANSACTION_IN_PROGRESS) {
            // Reports 1 only when a session is attached and it is inside a transaction.
            PutAttr<OciBoolean>(out, sizep, ses->session && ses->session->inTransaction() ? 1 : 0);
            return OCI_SUCCESS;
        }
        if (attr == OCI_ATTR_DRIVER_NAME) {
            PutText(out, sizep, ses->driverName);
            return OCI_SUCCESS;
        }
        break;
    }
    case OCI_HTYPE_SVCCTX: {
        auto *svc = static_cast<OCISvcCtx *>(target);
        switch (attr) {
        case OCI_ATTR_SERVER: PutAttr<void *>(out, sizep, svc->server); return OCI_SUCCESS;
        case OCI_ATTR_SESSION: PutAttr<void *>(out, sizep, svc->session); return OCI_SUCCESS;
        // Always null, since SetAttr accepts only a null transaction.
        case OCI_ATTR_TRANS: PutAttr<void *>(out, sizep, nullptr); return OCI_SUCCESS;
        case OCI_ATTR_STMTCACHESIZE: PutAttr<ub4>(out, sizep, svc->statementCacheSize); return OCI_SUCCESS;
        case OCI_ATTR_CALL_TIMEOUT: PutAttr<ub4>(out, sizep, svc->callTimeout); return OCI_SUCCESS;
        default: break;
        }
        break;
    }
    default:
        break;
    }
    IllegalAttribute();
}

// A scalar attribute value read with its documented width, never wider:
// drivers pass the address of a variable of exactly that width.
template <typename T>
T ScalarArg(const void *p)
{
    // A null pointer fails as an illegal attribute. memcpy reads exactly sizeof(T) bytes at any
    // alignment.
    if (!p)
        Fail(24315, QStringLiteral("illegal attribute type"));
    T value{};
    std::memcpy(&value, p, sizeof value);
    return value;
}

ub4 Ub4Arg(const void *p)
{
    return ScalarArg<ub4>(p);
}

// Only the implicit and national forms are accepted; anything else fails with 12715.
ub1 CharsetFormArg(const void *p)
{
    const ub1 form = ScalarArg<ub1>(p);
    if (form != SQLCS_IMPLICIT && form != SQLCS_NCHAR)
        Fail(12715, QStringLiteral("invalid character set specified"));
    return form;
}

// These texts are kept in endToEnd, keyed by attribute code.
bool IsEndToEnd(ub4 attr)
{
    return attr == OCI_ATTR_MODULE || attr == OCI_ATTR_ACTION || attr == OCI_ATTR_CLIENT_INFO
        || attr == OCI_ATTR_CLIENT_IDENTIFIER || attr == OCI_ATTR_DBOP;
}

// Mirrors GetAttr: each handle type accepts its own attributes, and any other pair breaks out to
// IllegalAttribute.
sword SetAttr(Handle *target, ub4 type, void *value, ub4 size, ub4 attr)
{
    switch (type) {
    case OCI_HTYPE_SVCCTX: {
        auto *svc = static_cast<OCISvcCtx *>(target);
        switch (attr) {
        case OCI_ATTR_SERVER:
            // As decides whether value is a server handle; when it is not, null is stored and
            // OCI_INVALID_HANDLE returned.
            svc->server = As<OCIServer>(value, OCI_HTYPE_SERVER);
            return svc->server ? OCI_SUCCESS : OCI_INVALID_HANDLE;
        case OCI_ATTR_SESSION:
            svc->session = As<OCISession>(value, OCI_HTYPE_SESSION);
            return svc->session ? OCI_SUCCESS : OCI_INVALID_HANDLE;
        case OCI_ATTR_TRANS:
            // NULL goes back to the implicit transaction, the only kind the
            // server has; a transaction handle of our own is never made.
            return value ? OCI_INVALID_HANDLE : OCI_SUCCESS;
        case OCI_ATTR_STMTCACHESIZE: svc->statementCacheSize = Ub4Arg(value); return OCI_SUCCESS;
        case OCI_ATTR_CALL_TIMEOUT: svc->callTimeout = Ub4Arg(value); return OCI_SUCCESS;
        default: break;
        }
        break;
    }
    case OCI_HTYPE_SESSION: {
        auto *ses = static_cast<OCISession *>(target);
        // A null value skips every session attribute and ends in IllegalAttribute.
        if (!value)
            break;
        switch (attr) {
        case OCI_ATTR_USERNAME: ses->username = TextArg(value, size); return OCI_SUCCESS;
        case OCI_ATTR_PASSWORD: ses->password = TextArg(value, size); return OCI_SUCCESS;
        // Stored as UTF-8 bytes so that GetAttr's PutText can hand out a pointer into them.
        case OCI_ATTR_DRIVER_NAME: ses->driverName = TextArg(value, size).toUtf8(); return OCI_SUCCESS;
        default: break;
        }
        if (IsEndToEnd(attr)) {
            ses->endToEnd[attr] = TextArg(value, size);
            return OCI_SUCCESS;
        }
        break;
    }
    case OCI_HTYPE_BIND: {
        // Every text is UTF-8 here, national or not; the form and the largest
        // size are taken as given.
        auto *bind = static_cast<OCIBind *>(target);
        if (attr == OCI_ATTR_CHARSET_FORM) {
            bind->charsetForm = CharsetFormArg(value);
            return OCI_SUCCESS;
        }
        if (attr == OCI_ATTR_MAXDATA_SIZE) {
            bind->maxDataSize = Ub4Arg(value);
            return OCI_SUCCESS;
        }
        break;
    }
    case OCI_HTYPE_DEFINE:
        if (attr == OCI_ATTR_CHARSET_FORM) {
            static_cast<OCIDefine *>(target)->charsetForm = CharsetFormArg(value);
            return OCI_SUCCESS;
        }
        break;
    case OCI_HTYPE_STMT: {
        auto *stmt = static_cast<OCIStmt *>(target);
        if (attr == OCI_ATTR_PREFETCH_ROWS) {
            stmt->prefetchRows = Ub4Arg(value);
            return OCI_SUCCESS;
        }
        if (attr == OCI_ATTR_PREFETCH_MEMORY) {
            stmt->prefetchMemory = Ub4Arg(value);
            return OCI_SUCCESS;
        }
        break;
    }
    default:
        break;
    }
    IllegalAttribute();
}

} // namespace

sword OCIAttrGet(const void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 *sizep, ub4 attrtype,
                 OCIError *errhp)
{
    // Parameter attributes may be read with either handle type.
    const ub4 type = trghndltyp == OCI_HTYPE_DESCRIBE ? OCI_DTYPE_PARAM : trghndltyp;
    // A target of the wrong type or a null output address returns OCI_INVALID_HANDLE before errhp
    // is used; otherwise the work runs inside AttrGuard with errhp.
    auto *target = As<Handle>(trgthndlp, type);
    if (!target || !attributep)
        return OCI_INVALID_HANDLE;
    return AttrGuard(errhp, [&]() -> sword { return GetAttr(target, type, attributep, sizep, attrtype); });
}

sword OCIAttrSet(void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 size, ub4 attrtype, OCIError *errhp)
{
    // attributep is not checked here; each setter checks its own value (ScalarArg fails on null,
    // and the session branch breaks out).
    auto *target = As<Handle>(trgthndlp, trghndltyp);
    if (!target)
        return OCI_INVALID_HANDLE;
    return AttrGuard(errhp, [&]() -> sword { return SetAttr(target, trghndltyp, attributep, size, attrtype); });
}
