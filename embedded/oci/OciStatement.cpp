// Statements, describe, defines, array fetch and version calls of the
// embedded OCI library.

#include "OciSupport.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace embOci;

namespace {

OCIStmt *ExecutedQuery(OCIStmt *stmt)
{
    if (!stmt->executed)
        Fail(24338, QStringLiteral("statement handle not executed"));
    if (stmt->stmtType != OCI_STMT_SELECT)
        Fail(24374, QStringLiteral("define not done before fetch or execute and fetch"));
    return stmt;
}

// The statement's session must still be the one its service context runs.
void CheckSessionOf(OCIStmt *stmt, OCISvcCtx *svc)
{
    emb::Session &live = LiveSession(svc);
    if (&live != stmt->session.get())
        Fail(3114, QStringLiteral("not connected to ORACLE"));
}

// Copies UTF-8 text into a define element; returns false when it had to
// cut it (never inside a character).
bool PutText(const QByteArray &bytes, char *dst, sb4 size, bool terminate, ub2 *rlen)
{
    const qsizetype room = std::max<qsizetype>(0, qsizetype(size) - (terminate ? 1 : 0));
    qsizetype n = std::min(bytes.size(), room);
    const bool cut = n < bytes.size();
    if (cut)
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(dst, bytes.constData(), size_t(n));
    if (terminate && size > 0)
        dst[n] = 0;
    if (rlen)
        *rlen = ub2(std::min<qsizetype>(n, 0xFFFF));
    return !cut;
}

enum class Put { Ok, Truncated };

Put PutValue(OCIStmt *stmt, OCIDefine *d, int column, ub4 row)
{
    const emb::Value v = stmt->statement->value(column);
    char *dst = d->value + size_t(d->valueSize) * row;
    sb2 *ind = d->indicators ? d->indicators + row : nullptr;
    ub2 *rlen = d->lengths ? d->lengths + row : nullptr;
    ub2 *rcode = d->rcodes ? d->rcodes + row : nullptr;
    if (rcode)
        *rcode = 0;
    if (v.isNull()) {
        if (!ind)
            Fail(1405, QStringLiteral("fetched column value is NULL"));
        *ind = OCI_IND_NULL;
        if (rlen)
            *rlen = 0;
        if (rcode)
            *rcode = kOciRcodeNull;
        return Put::Ok;
    }
    if (ind)
        *ind = OCI_IND_NOTNULL;
    switch (d->dty) {
    case SQLT_STR:
    case SQLT_CHR:
    case SQLT_AFC: {
        const QByteArray bytes = stmt->statement->text(column).toUtf8();
        if (PutText(bytes, dst, d->valueSize, d->dty == SQLT_STR, rlen))
            return Put::Ok;
        if (ind)
            *ind = bytes.size() <= std::numeric_limits<sb2>::max() ? sb2(bytes.size()) : sb2(-2);
        if (rcode)
            *rcode = kOciRcodeTruncated;
        return Put::Truncated;
    }
    case SQLT_ODT:
    case SQLT_DAT: {
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            Fail(932, QStringLiteral("inconsistent datatypes: expected DATE got %1").arg(emb::oraTypeName(v.type())));
        const QDate date = dt.date();
        const QTime time = dt.time();
        if (d->dty == SQLT_ODT) {
            if (d->valueSize < sb4(sizeof(OCIDate)))
                Fail(1406, QStringLiteral("fetched column value was truncated"));
            OCIDate od{};
            od.OCIDateYYYY = sb2(date.year());
            od.OCIDateMM = ub1(date.month());
            od.OCIDateDD = ub1(date.day());
            od.OCIDateTime.OCITimeHH = ub1(time.hour());
            od.OCIDateTime.OCITimeMI = ub1(time.minute());
            od.OCIDateTime.OCITimeSS = ub1(time.second());
            std::memcpy(dst, &od, sizeof od);
            if (rlen)
                *rlen = sizeof od;
        } else {
            if (d->valueSize < 7)
                Fail(1406, QStringLiteral("fetched column value was truncated"));
            const ub1 b[7] = {ub1(date.year() / 100 + 100), ub1(date.year() % 100 + 100), ub1(date.month()),
                              ub1(date.day()), ub1(time.hour() + 1), ub1(time.minute() + 1), ub1(time.second() + 1)};
            std::memcpy(dst, b, 7);
            if (rlen)
                *rlen = 7;
        }
        return Put::Ok;
    }
    default:
        break;
    }
    if (d->dty == SQLT_INT) {
        const qint64 n = v.toInt();
        switch (d->valueSize) {
        case 1: { const auto x = sb1(n); if (x != n) Fail(1455, QStringLiteral("converting column overflows integer datatype")); std::memcpy(dst, &x, 1); break; }
        case 2: { const auto x = sb2(n); if (x != n) Fail(1455, QStringLiteral("converting column overflows integer datatype")); std::memcpy(dst, &x, 2); break; }
        case 4: { const auto x = sb4(n); if (x != n) Fail(1455, QStringLiteral("converting column overflows integer datatype")); std::memcpy(dst, &x, 4); break; }
        case 8: std::memcpy(dst, &n, 8); break;
        default: Fail(932, QStringLiteral("inconsistent datatypes"));
        }
        if (rlen)
            *rlen = ub2(d->valueSize);
        return Put::Ok;
    }
    if (d->dty == SQLT_FLT) {
        const double x = v.toDouble();
        if (d->valueSize == 8) {
            std::memcpy(dst, &x, 8);
        } else if (d->valueSize == 4) {
            const float f = float(x);
            std::memcpy(dst, &f, 4);
        } else {
            Fail(932, QStringLiteral("inconsistent datatypes"));
        }
        if (rlen)
            *rlen = ub2(d->valueSize);
        return Put::Ok;
    }
    Fail(932, QStringLiteral("inconsistent datatypes"));
}

// Fetches up to nrows rows into the defines; returns the call's status.
sword FetchRows(OCIStmt *stmt, OCIError *err, ub4 nrows)
{
    stmt->rowsFetched = 0;
    if (stmt->exhausted) {
        err->records.push_back(Record(1403, QStringLiteral("no data found")));
        return OCI_NO_DATA;
    }
    bool truncated = false;
    ub4 n = 0;
    while (n < nrows) {
        if (!stmt->statement->fetch()) {
            stmt->exhausted = true;
            break;
        }
        const int columns = stmt->statement->columnCount();
        for (const auto &d : stmt->defines)
            if (d && int(d->position) <= columns && d->value)
                truncated |= PutValue(stmt, d.get(), int(d->position) - 1, n) == Put::Truncated;
        ++n;
    }
    stmt->rowsFetched = n;
    stmt->rowCount += n;
    if (stmt->exhausted) {
        // The last rows come together with OCI_NO_DATA.
        err->records.push_back(Record(1403, QStringLiteral("no data found")));
        return OCI_NO_DATA;
    }
    if (truncated) {
        err->records.push_back(Record(24345, QStringLiteral("A Truncation or null fetch error occurred")));
        return OCI_SUCCESS_WITH_INFO;
    }
    return OCI_SUCCESS;
}

// Version numbers of a text such as "11.2.0.4.0" (missing parts are 0).
QList<int> VersionParts(const QString &text)
{
    QList<int> parts;
    for (const QString &p : text.split(QLatin1Char('.')))
        parts << p.toInt();
    while (parts.size() < 5)
        parts << 0;
    return parts;
}

ub4 PackedVersion(const QString &text)
{
    const QList<int> v = VersionParts(text);
    if (v[0] < 18)
        return ub4(v[0]) << 24 | ub4(v[1] & 0x0F) << 20 | ub4(v[2] & 0xFF) << 12 | ub4(v[3] & 0x0F) << 8
            | ub4(v[4] & 0xFF);
    return ub4(v[0]) << 24 | ub4(v[1] & 0xFF) << 16 | ub4(v[2] & 0x0F) << 12 | ub4(v[3] & 0xFF) << 4
        | ub4(v[4] & 0x0F);
}

// The banner the server introduces itself with, in the release's own style.
QString Banner(const QString &version)
{
    const int major = VersionParts(version)[0];
    if (major < 10)
        return QStringLiteral("Oracle%1i Enterprise Edition Release %2 - Production").arg(major).arg(version);
    if (major < 12)
        return QStringLiteral("Oracle Database %1g Enterprise Edition Release %2 - 64bit Production").arg(major).arg(version);
    if (major < 18)
        return QStringLiteral("Oracle Database %1c Enterprise Edition Release %2 - 64bit Production").arg(major).arg(version);
    return QStringLiteral("Oracle Database %1c Enterprise Edition Release %2 - Production\nVersion %2").arg(major).arg(version);
}

std::shared_ptr<emb::Instance> InstanceOf(void *hndlp, ub1 hndltype)
{
    if (hndltype == OCI_HTYPE_SVCCTX) {
        auto *svc = As<OCISvcCtx>(hndlp, OCI_HTYPE_SVCCTX);
        if (svc && svc->server && svc->server->instance)
            return svc->server->instance;
    } else if (hndltype == OCI_HTYPE_SERVER) {
        auto *srv = As<OCIServer>(hndlp, OCI_HTYPE_SERVER);
        if (srv && srv->instance)
            return srv->instance;
    }
    Fail(3114, QStringLiteral("not connected to ORACLE"));
}

sword VersionCall(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, ub1 hndltype, ub4 *version)
{
    if (!As<OCIError>(errhp, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        const auto instance = InstanceOf(hndlp, hndltype);
        if (bufp && bufsz > 0) {
            const QByteArray text = Banner(instance->version()).toUtf8();
            const size_t n = std::min<size_t>(size_t(text.size()), size_t(bufsz) - 1);
            std::memcpy(bufp, text.constData(), n);
            bufp[n] = 0;
        }
        if (version)
            *version = PackedVersion(instance->version());
        return OCI_SUCCESS;
    });
}

} // namespace

sword OCIStmtPrepare2(OCISvcCtx *svchp, OCIStmt **stmtp, OCIError *errhp, const OraText *stmt, ub4 stmt_len,
                      const OraText *, ub4, ub4 language, ub4)
{
    auto *svc = As<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX);
    if (!svc || !stmtp || !As<OCIError>(errhp, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        emb::Session &session = LiveSession(svc);
        if (language != OCI_NTV_SYNTAX)
            Fail(24315, QStringLiteral("illegal attribute type"));
        auto s = std::make_unique<OCIStmt>(OCI_HTYPE_STMT, svc->env);
        s->sql = QString::fromUtf8(reinterpret_cast<const char *>(stmt), qsizetype(stmt_len));
        s->session = svc->session->session;
        s->statement = session.prepare(s->sql);
        s->stmtType = ub2(s->statement->type());
        *stmtp = Adopt(svc->env, s.release());
        return OCI_SUCCESS;
    });
}

sword OCIStmtRelease(OCIStmt *stmtp, OCIError *errhp, const OraText *, ub4, ub4)
{
    auto *stmt = As<OCIStmt>(stmtp, OCI_HTYPE_STMT);
    if (!stmt)
        return OCI_INVALID_HANDLE;
    // The error handle keeps the records of the call before: a client may
    // release the statement first and read why it failed afterwards.
    (void)errhp;
    Release(stmt);
    return OCI_SUCCESS;
}

sword OCIStmtExecute(OCISvcCtx *svchp, OCIStmt *stmtp, OCIError *errhp, ub4 iters, ub4, const OCISnapshot *,
                     OCISnapshot *, ub4 mode)
{
    auto *svc = As<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX);
    auto *stmt = As<OCIStmt>(stmtp, OCI_HTYPE_STMT);
    if (!svc || !stmt || !As<OCIError>(errhp, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        CheckSessionOf(stmt, svc);
        sword status = OCI_SUCCESS;
        if (stmt->stmtType == OCI_STMT_SELECT) {
            if (stmt->executed)
                stmt->statement->close();
            stmt->executed = false;
            stmt->statement->execute();
            stmt->executed = true;
            stmt->exhausted = false;
            stmt->rowsFetched = 0;
            stmt->rowCount = 0;
            if (iters > 0 && !(mode & OCI_DESCRIBE_ONLY))
                status = FetchRows(stmt, errhp, iters);
        } else {
            if (iters == 0)
                Fail(24333, QStringLiteral("zero iteration count"));
            stmt->rowCount = 0;
            for (ub4 i = 0; i < iters; ++i) {
                stmt->statement->execute();
                stmt->rowCount += ub4(stmt->statement->rowCount());
            }
            stmt->executed = true;
        }
        if (mode & OCI_COMMIT_ON_SUCCESS)
            stmt->session->commit();
        return status;
    });
}

sword OCIParamGet(const void *hndlp, ub4 htype, OCIError *errhp, void **parmdpp, ub4 pos)
{
    auto *stmt = htype == OCI_HTYPE_STMT ? As<OCIStmt>(hndlp, OCI_HTYPE_STMT) : nullptr;
    if (!stmt || !parmdpp || !As<OCIError>(errhp, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        ExecutedQuery(stmt);
        if (pos < 1 || int(pos) > stmt->statement->columnCount())
            Fail(24334, QStringLiteral("no descriptor for this position"));
        auto *p = new OCIParam(OCI_DTYPE_PARAM, stmt->env);
        p->column = stmt->statement->column(int(pos) - 1);
        p->name = p->column.name.toUtf8();
        *parmdpp = Adopt(stmt->env, p);
        return OCI_SUCCESS;
    });
}

sword OCIAttrGet(const void *trgthndlp, ub4 trghndltyp, void *attributep, ub4 *sizep, ub4 attrtype,
                 OCIError *errhp)
{
    // Parameter attributes may be read with either handle type.
    const ub4 type = trghndltyp == OCI_HTYPE_DESCRIBE ? OCI_DTYPE_PARAM : trghndltyp;
    auto *target = As<Handle>(trgthndlp, type);
    if (!target || !attributep)
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        if (type == OCI_HTYPE_STMT) {
            auto *stmt = static_cast<OCIStmt *>(target);
            switch (attrtype) {
            case OCI_ATTR_STMT_TYPE: PutAttr<ub2>(attributep, sizep, stmt->stmtType); return OCI_SUCCESS;
            case OCI_ATTR_PARAM_COUNT:
                PutAttr<ub4>(attributep, sizep, stmt->executed && stmt->stmtType == OCI_STMT_SELECT
                                                    ? ub4(stmt->statement->columnCount()) : 0);
                return OCI_SUCCESS;
            case OCI_ATTR_ROWS_FETCHED: PutAttr<ub4>(attributep, sizep, stmt->rowsFetched); return OCI_SUCCESS;
            case OCI_ATTR_ROW_COUNT: PutAttr<ub4>(attributep, sizep, stmt->rowCount); return OCI_SUCCESS;
            case OCI_ATTR_PREFETCH_ROWS: PutAttr<ub4>(attributep, sizep, stmt->prefetchRows); return OCI_SUCCESS;
            case OCI_ATTR_PREFETCH_MEMORY: PutAttr<ub4>(attributep, sizep, stmt->prefetchMemory); return OCI_SUCCESS;
            default: break;
            }
        } else if (type == OCI_DTYPE_PARAM) {
            auto *p = static_cast<OCIParam *>(target);
            const emb::ColumnDesc &c = p->column;
            switch (attrtype) {
            case OCI_ATTR_DATA_TYPE: PutAttr<ub2>(attributep, sizep, ub2(c.typeCode())); return OCI_SUCCESS;
            case OCI_ATTR_DATA_SIZE: PutAttr<ub2>(attributep, sizep, ub2(std::clamp(c.byteSize, 0, 0xFFFF))); return OCI_SUCCESS;
            case OCI_ATTR_CHAR_SIZE: PutAttr<ub2>(attributep, sizep, ub2(std::clamp(c.charSize, 0, 0xFFFF))); return OCI_SUCCESS;
            case OCI_ATTR_CHAR_USED: PutAttr<ub1>(attributep, sizep, ub1(0)); return OCI_SUCCESS;
            case OCI_ATTR_PRECISION: PutAttr<sb2>(attributep, sizep, sb2(c.precision)); return OCI_SUCCESS;
            case OCI_ATTR_SCALE: PutAttr<sb1>(attributep, sizep, sb1(c.scale)); return OCI_SUCCESS;
            case OCI_ATTR_IS_NULL: PutAttr<ub1>(attributep, sizep, ub1(c.nullable ? 1 : 0)); return OCI_SUCCESS;
            case OCI_ATTR_NAME: {
                const OraText *name = reinterpret_cast<const OraText *>(p->name.constData());
                std::memcpy(attributep, &name, sizeof name);
                if (sizep)
                    *sizep = ub4(p->name.size());
                return OCI_SUCCESS;
            }
            default: break;
            }
        } else if (type == OCI_HTYPE_SVCCTX) {
            auto *svc = static_cast<OCISvcCtx *>(target);
            if (attrtype == OCI_ATTR_SERVER) { PutAttr<void *>(attributep, sizep, svc->server); return OCI_SUCCESS; }
            if (attrtype == OCI_ATTR_SESSION) { PutAttr<void *>(attributep, sizep, svc->session); return OCI_SUCCESS; }
        }
        Fail(24315, QStringLiteral("illegal attribute type"));
    });
}

sword OCIDefineByPos(OCIStmt *stmtp, OCIDefine **defnpp, OCIError *errhp, ub4 position, void *valuep,
                     sb4 value_sz, ub2 dty, void *indp, ub2 *rlenp, ub2 *rcodep, ub4)
{
    auto *stmt = As<OCIStmt>(stmtp, OCI_HTYPE_STMT);
    if (!stmt || !defnpp || !As<OCIError>(errhp, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        if (position < 1)
            Fail(24334, QStringLiteral("no descriptor for this position"));
        switch (dty) {
        case SQLT_STR: case SQLT_CHR: case SQLT_AFC: case SQLT_ODT: case SQLT_DAT: case SQLT_INT: case SQLT_FLT:
            break;
        default:
            Fail(932, QStringLiteral("inconsistent datatypes"));
        }
        if (value_sz < 0 || (!valuep && value_sz > 0))
            Fail(1406, QStringLiteral("fetched column value was truncated"));
        auto it = std::find_if(stmt->defines.begin(), stmt->defines.end(),
                               [&](const auto &d) { return d->position == position; });
        OCIDefine *d = nullptr;
        if (it != stmt->defines.end()) {
            d = it->get();
        } else {
            stmt->defines.push_back(std::make_unique<OCIDefine>(OCI_HTYPE_DEFINE, stmt->env));
            d = stmt->defines.back().get();
        }
        d->position = position;
        d->value = static_cast<char *>(valuep);
        d->valueSize = value_sz;
        d->dty = dty;
        d->indicators = static_cast<sb2 *>(indp);
        d->lengths = rlenp;
        d->rcodes = rcodep;
        *defnpp = d;
        return OCI_SUCCESS;
    });
}

sword OCIStmtFetch2(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation, sb4, ub4)
{
    auto *stmt = As<OCIStmt>(stmtp, OCI_HTYPE_STMT);
    auto *err = As<OCIError>(errhp, OCI_HTYPE_ERROR);
    if (!stmt || !err)
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        ExecutedQuery(stmt);
        if (orientation != OCI_FETCH_NEXT && orientation != 0)
            Fail(24391, QStringLiteral("invalid fetch operation"));
        if (nrows == 0) {
            // Zero rows cancels the cursor.
            stmt->statement->close();
            stmt->exhausted = true;
            stmt->rowsFetched = 0;
            return OCI_SUCCESS;
        }
        return FetchRows(stmt, err, nrows);
    });
}

sword OCIServerVersion(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, ub1 hndltype)
{
    return VersionCall(hndlp, errhp, bufp, bufsz, hndltype, nullptr);
}

sword OCIServerRelease(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, ub1 hndltype, ub4 *version)
{
    return VersionCall(hndlp, errhp, bufp, bufsz, hndltype, version);
}

sword OCIServerRelease2(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, ub1 hndltype, ub4 *version, ub4)
{
    return VersionCall(hndlp, errhp, bufp, bufsz, hndltype, version);
}

void OCIClientVersion(sword *major_version, sword *minor_version, sword *update_num, sword *patch_num,
                      sword *port_update_num)
{
    // The embedded library follows the 19c client's numbering.
    const sword v[5] = {19, 0, 0, 0, 0};
    sword *out[5] = {major_version, minor_version, update_num, patch_num, port_update_num};
    for (int i = 0; i < 5; ++i)
        if (out[i])
            *out[i] = v[i];
}
