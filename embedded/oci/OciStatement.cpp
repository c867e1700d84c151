// Statements, describe, defines, array fetch and version calls of the
// embedded OCI library.

#include "OciSupport.h"
#include "server/Internal.h"
#include "server/Version.h"

#include "OciBinds.h"
#include "OciDateTime.h"
#include "OciNumber.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace embOci;

namespace {

// Gates the describe and fetch calls. A statement that has never executed successfully fails with
// ORA-24338 before its type is checked, and an executed non-SELECT fails with ORA-24374. Otherwise
// it returns the same handle, so callers can use it inline.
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
    // LiveSession fails with ORA-3114 when the service context has no session. Otherwise the
    // addresses are compared: a statement prepared on one session and executed through a context
    // now holding another is refused rather than run there.
    emb::Session &live = LiveSession(svc);
    if (&live != stmt->session.get())
        Fail(3114, QStringLiteral("not connected to ORACLE"));
}

// PutValue and FetchRows only distinguish a cut text or binary value; every other problem is
// thrown through Fail instead.
enum class Put { Ok, Truncated };

// The 4-byte length array wins when both were given. A 2-byte length saturates, so a 70000-byte
// value reports 65535 rather than wrapping to 4464.
void SetLength(OCIDefine *d, ub4 row, qsizetype n)
{
    if (d->lengths4)
        d->lengths4[row] = ub4(n);
    else if (d->lengths)
        d->lengths[row] = ub2(std::min<qsizetype>(n, 0xFFFF));
}

// Bytes of a RAW value, which the server keeps as hexadecimal text.
QByteArray RawBytes(const emb::Value &v)
{
    // A RAW cell is held as hex text, and fromHex turns it back into bytes: "0AFF" gives the two
    // bytes 0x0A and 0xFF.
    return QByteArray::fromHex(v.toText().toLatin1());
}

// Writes one element of a define array at row times valueSize. It cuts the value to the room left,
// zero-terminating for SQLT_STR, and records the length written plus the untruncated length in the
// indicator.
Put PutBytes(OCIDefine *d, ub4 row, QByteArrayView bytes, bool terminate)
{
    char *dst = d->value + size_t(d->valueSize) * row;
    // For a terminated define one byte is reserved for the zero, so valueSize 5 leaves room for 4
    // bytes; a zero-size buffer gets 0 and no terminator.
    const qsizetype room = std::max<qsizetype>(0, qsizetype(d->valueSize) - (terminate ? 1 : 0));
    qsizetype n = std::min(bytes.size(), room);
    const bool cut = n < bytes.size();
    // Backs the cut up over UTF-8 continuation bytes so no character is split. With room 4, "abc"
    // followed by the two-byte é has its fifth byte 0xA9 as a continuation, so n drops from 4 to 3
    // and "abc\0" is written with length 3.
    if (cut && terminate)
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
            --n;
    if (n > 0)
        std::memcpy(dst, bytes.data(), size_t(n));
    if (terminate && d->valueSize > 0)
        dst[n] = 0;
    SetLength(d, row, n);
    if (!cut)
        return Put::Ok;
    // On a cut the indicator carries the full source length (5 in the example above), or -2 when
    // that length does not fit an sb2.
    if (d->indicators)
        d->indicators[row] = bytes.size() <= std::numeric_limits<sb2>::max() ? sb2(bytes.size()) : sb2(-2);
    if (d->rcodes)
        d->rcodes[row] = kOciRcodeTruncated;
    return Put::Truncated;
}

template <typename T>
void PutFixed(OCIDefine *d, ub4 row, T value)
{
    // Fixed-width targets must match the define's element size exactly; a 4-byte buffer for a
    // double is ORA-932 rather than a partial write.
    if (d->valueSize != sb4(sizeof value))
        Fail(932, QStringLiteral("inconsistent datatypes"));
    std::memcpy(d->value + size_t(d->valueSize) * row, &value, sizeof value);
    SetLength(d, row, sizeof value);
}

[[noreturn]] void IntegerOverflow()
{
    Fail(1455, QStringLiteral("converting column overflows integer datatype"));
}

void PutInteger(OCIDefine *d, ub4 row, const emb::Value &v, bool isSigned)
{
    // Goes through the decimal text, so NUMBER, integer and double values all take one path; trunc
    // drops the fraction toward zero, -3.7 becoming -3.
    const long double x = std::trunc(std::strtold(NumberText(v).toLatin1().constData(), nullptr));
    auto put = [&](auto sample) {
        using T = decltype(sample);
        // The range check is done in long double before the cast, so 300 into a 1-byte unsigned
        // buffer raises ORA-1455 instead of storing 44.
        if (x < static_cast<long double>(std::numeric_limits<T>::min())
            || x > static_cast<long double>(std::numeric_limits<T>::max()))
            IntegerOverflow();
        PutFixed<T>(d, row, static_cast<T>(x));
    };
    // The element size picks the integer width; sizes other than 1, 2, 4 and 8 are ORA-932.
    switch (d->valueSize) {
    case 1: isSigned ? put(sb1()) : put(ub1()); break;
    case 2: isSigned ? put(sb2()) : put(ub2()); break;
    case 4: isSigned ? put(sb4()) : put(ub4()); break;
    case 8: isSigned ? put(orasb8()) : put(oraub8()); break;
    default: Fail(932, QStringLiteral("inconsistent datatypes"));
    }
}

void PutDateParts(OCIDefine *d, ub4 row, const emb::Statement::DateParts &t)
{
    char *dst = d->value + size_t(d->valueSize) * row;
    // SQLT_ODT takes the client's OCIDate struct, zero-initialised first so its padding is
    // defined, and needs at least sizeof(OCIDate) bytes.
    if (d->dty == SQLT_ODT) {
        if (d->valueSize < sb4(sizeof(OCIDate)))
            Fail(1406, QStringLiteral("fetched column value was truncated"));
        OCIDate od{};
        od.OCIDateYYYY = sb2(t.year);
        od.OCIDateMM = ub1(t.month);
        od.OCIDateDD = ub1(t.day);
        od.OCIDateTime.OCITimeHH = ub1(t.hour);
        od.OCIDateTime.OCITimeMI = ub1(t.minute);
        od.OCIDateTime.OCITimeSS = ub1(t.second);
        std::memcpy(dst, &od, sizeof od);
        SetLength(d, row, sizeof od);
        return;
    }
    if (d->valueSize < 7)
        Fail(1406, QStringLiteral("fetched column value was truncated"));
    // Oracle's 7-byte DATE form: century and year of century each plus 100, then month and day as
    // they are, and hour, minute and second each plus 1. For 2024-03-05 13:45:00 this gives 120,
    // 124, 3, 5, 14, 46, 1.
    const ub1 b[7] = {ub1(t.year / 100 + 100), ub1(t.year % 100 + 100), ub1(t.month),
                      ub1(t.day), ub1(t.hour + 1), ub1(t.minute + 1), ub1(t.second + 1)};
    std::memcpy(dst, b, 7);
    SetLength(d, row, 7);
}

void PutDate(OCIDefine *d, ub4 row, const emb::Value &v)
{
    const QDateTime dt = v.toDateTime();
    // An invalid QDateTime means the value had no date reading, so it is reported as a type
    // mismatch naming the value's Oracle type.
    if (!dt.isValid())
        Fail(932, QStringLiteral("inconsistent datatypes: expected DATE got %1").arg(emb::oraTypeName(v.type())));
    const QDate date = dt.date();
    const QTime time = dt.time();
    PutDateParts(d, row, {date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()});
}

// A LOB locator the client allocated, whose pointer sits in the define's
// element.
void PutLob(OCIDefine *d, ub4 row, const emb::Value &v)
{
    if (d->valueSize != sb4(sizeof(void *)))
        Fail(932, QStringLiteral("inconsistent datatypes"));
    void *p = nullptr;
    // The element holds the client's locator pointer; memcpy reads it without assuming the buffer
    // is aligned for a pointer.
    std::memcpy(&p, d->value + size_t(d->valueSize) * row, sizeof p);
    // As checks the pointer is a live LOB locator handle, so a stale or wrong pointer gives
    // ORA-22275 rather than a write through it.
    auto *lob = As<OCILobLocator>(p, OCI_DTYPE_LOB);
    if (!lob)
        Fail(22275, QStringLiteral("invalid LOB locator specified"));
    lob->isClob = d->dty == SQLT_CLOB;
    // A CLOB receives the text as UTF-8 and a BLOB the bytes decoded from the hex RAW form; the
    // locator keeps its own copy.
    lob->data = lob->isClob ? v.toText().toUtf8() : RawBytes(v);
    lob->hasValue = true;
    SetLength(d, row, sizeof p);
}

// A TIMESTAMP descriptor the client allocated, whose pointer sits in the
// define's element, like a LOB locator's.
void PutTimestamp(OCIDefine *d, ub4 row, const emb::Value &v)
{
    if (d->valueSize != sb4(sizeof(void *)))
        Fail(932, QStringLiteral("inconsistent datatypes"));
    void *p = nullptr;
    std::memcpy(&p, d->value + size_t(d->valueSize) * row, sizeof p);
    OCIDateTime *dt = AsDateTime(p);
    if (!dt)
        Fail(1891, QStringLiteral("Datetime/Interval internal error"));
    const QDateTime value = v.toDateTime();
    if (!value.isValid())
        Fail(932, QStringLiteral("inconsistent datatypes: expected TIMESTAMP got %1").arg(emb::oraTypeName(v.type())));
    SetDateTime(dt, value);
    SetLength(d, row, sizeof p);
}

// A ROWID descriptor the client allocated, likewise.
void PutRowid(OCIDefine *d, ub4 row, const emb::Value &v)
{
    // Only a value the server typed as ROWID may fill a ROWID descriptor; any other type is
    // ORA-932 even if it is text.
    if (d->valueSize != sb4(sizeof(void *)) || v.type() != emb::OraType::Rowid)
        Fail(932, QStringLiteral("inconsistent datatypes"));
    void *p = nullptr;
    std::memcpy(&p, d->value + size_t(d->valueSize) * row, sizeof p);
    auto *rowid = As<OCIRowid>(p, OCI_DTYPE_ROWID);
    if (!rowid)
        Fail(1410, QStringLiteral("invalid ROWID"));
    rowid->text = v.toText().toUtf8();
    SetLength(d, row, sizeof p);
}

void PutNull(OCIDefine *d, ub4 row)
{
    // Without an indicator array a NULL cannot be reported, which the OCI convention makes
    // ORA-1405.
    if (!d->indicators)
        Fail(1405, QStringLiteral("fetched column value is NULL"));
    d->indicators[row] = OCI_IND_NULL;
    SetLength(d, row, 0);
    if (d->rcodes)
        d->rcodes[row] = kOciRcodeNull;
}

bool IsTextDefine(ub2 dty)
{
    return dty == SQLT_STR || dty == SQLT_CHR || dty == SQLT_AFC || dty == SQLT_LNG;
}

Put PutValue(OCIStmt *stmt, OCIDefine *d, int column, ub4 row)
{
    // ind points at this row's indicator; it is set to NOTNULL only after a value proves non-null,
    // and left to PutNull otherwise.
    sb2 *ind = d->indicators ? d->indicators + row : nullptr;
    // The return code starts at 0 for every row, so a code left from an earlier fetch into the
    // same element never survives.
    if (d->rcodes)
        d->rcodes[row] = 0;
    // Most cells of a result are text as SQLite keeps it: those bytes go
    // into the buffer as they are, without a value or a QString between.
    if (QByteArrayView bytes; IsTextDefine(d->dty) && stmt->statement->utf8Text(column, &bytes)) {
        // A null view from utf8Text marks a NULL cell, as opposed to an empty string, which is
        // non-null with size 0.
        if (bytes.isNull()) {
            PutNull(d, row);
            return Put::Ok;
        }
        if (ind)
            *ind = OCI_IND_NOTNULL;
        return PutBytes(d, row, bytes, d->dty == SQLT_STR);
    }
    // DATE cells kept as ISO text likewise go into the buffer from their
    // bytes.
    if (d->dty == SQLT_ODT || d->dty == SQLT_DAT) {
        emb::Statement::DateParts parts;
        bool isNull = false;
        // dateParts returns false when the cell is not in a form it can read directly; the code
        // then falls through to the general value path below.
        if (stmt->statement->dateParts(column, &parts, &isNull)) {
            if (isNull) {
                PutNull(d, row);
                return Put::Ok;
            }
            if (ind)
                *ind = OCI_IND_NOTNULL;
            PutDateParts(d, row, parts);
            return Put::Ok;
        }
    }
    const emb::Value v = stmt->statement->value(column);
    if (v.isNull()) {
        PutNull(d, row);
        return Put::Ok;
    }
    if (ind)
        *ind = OCI_IND_NOTNULL;
    // Text, binary and date defines may reach the switch again when the fast paths above declined
    // the cell; here formatValue gives the session's text form.
    const bool isNumber = v.type() == emb::OraType::Number;
    switch (d->dty) {
    case SQLT_STR:
    case SQLT_CHR:
    case SQLT_AFC:
    case SQLT_LNG:
        return PutBytes(d, row, stmt->statement->d()->session->formatValue(v).toUtf8(), d->dty == SQLT_STR);
    case SQLT_BIN:
    case SQLT_LBI:
        if (v.type() != emb::OraType::Raw)
            Fail(932, QStringLiteral("inconsistent datatypes: expected BINARY got %1").arg(emb::oraTypeName(v.type())));
        return PutBytes(d, row, RawBytes(v), false);
    case SQLT_ODT:
    case SQLT_DAT:
        PutDate(d, row, v);
        return Put::Ok;
    case SQLT_INT:
    case SQLT_UIN:
        PutInteger(d, row, v, d->dty == SQLT_INT);
        return Put::Ok;
    case SQLT_FLT:
    case SQLT_BFLOAT:
    case SQLT_BDOUBLE:
        // A text cell is only accepted for a float define when the server typed it as NUMBER;
        // other text is ORA-932 rather than a silent 0.
        if (!isNumber && v.kind() == emb::Value::Kind::Text)
            Fail(932, QStringLiteral("inconsistent datatypes: expected NUMBER got %1").arg(emb::oraTypeName(v.type())));
        // A 4-byte buffer gets a float unless the define asked for BINARY_DOUBLE, where PutFixed
        // then rejects the size mismatch. An 8-byte SQLT_BFLOAT buffer receives a double.
        if (d->valueSize == 4 && d->dty != SQLT_BDOUBLE)
            PutFixed<float>(d, row, float(v.toDouble()));
        else
            PutFixed<double>(d, row, v.toDouble());
        return Put::Ok;
    case SQLT_NUM:
    case SQLT_VNU: {
        const QByteArray bytes = EncodeNumber(NumberText(v));
        char *dst = d->value + size_t(d->valueSize) * row;
        // SQLT_VNU prefixes a length byte, so a 21-byte number needs 22 bytes of buffer; a short
        // buffer fails with ORA-1406 instead of being truncated.
        const qsizetype need = bytes.size() + (d->dty == SQLT_VNU ? 1 : 0);
        if (d->valueSize < need)
            Fail(1406, QStringLiteral("fetched column value was truncated"));
        if (d->dty == SQLT_VNU)
            *dst++ = char(bytes.size());
        std::memcpy(dst, bytes.constData(), size_t(bytes.size()));
        SetLength(d, row, need);
        return Put::Ok;
    }
    case SQLT_CLOB:
    case SQLT_BLOB:
        PutLob(d, row, v);
        return Put::Ok;
    case SQLT_TIMESTAMP:
    case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ:
        PutTimestamp(d, row, v);
        return Put::Ok;
    case SQLT_RDD:
        PutRowid(d, row, v);
        return Put::Ok;
    default:
        break;
    }
    Fail(932, QStringLiteral("inconsistent datatypes"));
}


// Fetches up to nrows rows into the defines; returns the call's status.
sword FetchRows(OCIStmt *stmt, OCIError *err, ub4 nrows)
{
    // rowsFetched is reset up front so a call that fails or finds nothing left reports 0 rows.
    stmt->rowsFetched = 0;
    // Once the cursor has run out, each further fetch is ORA-1403 without touching the statement
    // again.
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
        // Row n of the fetch goes to element n of every define. A define whose position is past
        // the result's columns, or that has no buffer, is skipped without error.
        for (const auto &d : stmt->defines)
            if (d && int(d->position) <= columns && d->value)
                truncated |= PutValue(stmt, d.get(), int(d->position) - 1, n) == Put::Truncated;
        ++n;
    }
    stmt->rowsFetched = n;
    stmt->rowCount += n;
    // When the end is reached mid-batch, the rows already written are counted and OCI_NO_DATA is
    // returned; this status takes precedence over a truncation warning from the same call.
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
    // Parts that are not numbers read as 0 through toInt, and the list is padded so indices 0 to 4
    // always exist.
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
    // Before 18 the packing is major 8 bits, minor 4, update 8, port 4, patch 8: "11.2.0.4.0"
    // packs to 0x0B200400. From 18 on it is major 8, release update 8, revision 4, increment 8,
    // ext 4: "19.3.0.0.0" packs to 0x13030000.
    if (v[0] < 18)
        return ub4(v[0]) << 24 | ub4(v[1] & 0x0F) << 20 | ub4(v[2] & 0xFF) << 12 | ub4(v[3] & 0x0F) << 8
            | ub4(v[4] & 0xFF);
    return ub4(v[0]) << 24 | ub4(v[1] & 0xFF) << 16 | ub4(v[2] & 0x0F) << 12 | ub4(v[3] & 0xFF) << 4
        | ub4(v[4] & 0x0F);
}

// The banner the server introduces itself with, in the release's own style.
QString Banner(const QString &version)
{
    // The major number picks the suffix letter: i below 10, g below 12, c from 12. From 18 the
    // text drops "64bit" and gains a second line with the full version.
    const int major = VersionParts(version)[0];
    if (major < 10)
        return QStringLiteral("Oracle%1i Enterprise Edition Release %2 - Production").arg(major).arg(version);
    if (major < 12)
        return QStringLiteral("Oracle Database %1g Enterprise Edition Release %2 - 64bit Production").arg(major).arg(version);
    if (major < 18)
        return QStringLiteral("Oracle Database %1c Enterprise Edition Release %2 - 64bit Production").arg(major).arg(version);
    return QStringLiteral("Oracle Database %1c Enterprise Edition Release %2 - Production\nVersion %3")
        .arg(major)
        .arg(version, emb::fullVersion(version));
}

std::shared_ptr<emb::Instance> InstanceOf(void *hndlp, ub1 hndltype)
{
    // Both a service context and a server handle lead to the instance; a handle of either type not
    // attached to one, or any other type, is ORA-3114.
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
        // The banner is written only when a buffer of at least one byte exists. It is cut to bufsz
        // - 1 bytes and always zero-terminated; the cut may split a UTF-8 character.
        if (bufp && bufsz > 0) {
            const QByteArray text = Banner(instance->version()).toUtf8();
            const size_t n = std::min<size_t>(size_t(text.size()), size_t(bufsz) - 1);
            std::memcpy(bufp, text.constData(), n);
            bufp[n] = 0;
        }
        // The packed number is built from fullVersion, while the banner uses the instance's
        // version text.
        if (version)
            *version = PackedVersion(emb::fullVersion(instance->version()));
        return OCI_SUCCESS;
    });
}

sword DefineColumn(OCIStmt *stmtp, OCIDefine **defnpp, OCIError *errhp, ub4 position, void *valuep,
                   orasb8 value_sz, ub2 dty, void *indp, ub2 *rlenp, ub4 *rlen4p, ub2 *rcodep, ub4 mode)
{
    auto *stmt = As<OCIStmt>(stmtp, OCI_HTYPE_STMT);
    if (!stmt || !defnpp || !As<OCIError>(errhp, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        // The accepted types are the ones PutValue's switch handles; any other is refused here
        // with ORA-932 rather than at fetch time.
        if (position < 1)
            Fail(24334, QStringLiteral("no descriptor for this position"));
        if (mode & OCI_DYNAMIC_FETCH)
            Fail(3001, QStringLiteral("unimplemented feature"));
        switch (dty) {
        case SQLT_STR: case SQLT_CHR: case SQLT_AFC: case SQLT_LNG: case SQLT_BIN: case SQLT_LBI:
        case SQLT_ODT: case SQLT_DAT: case SQLT_INT: case SQLT_UIN: case SQLT_FLT: case SQLT_BFLOAT:
        case SQLT_BDOUBLE: case SQLT_NUM: case SQLT_VNU: case SQLT_CLOB: case SQLT_BLOB:
        case SQLT_TIMESTAMP: case SQLT_TIMESTAMP_TZ: case SQLT_TIMESTAMP_LTZ: case SQLT_RDD:
            break;
        default:
            Fail(932, QStringLiteral("inconsistent datatypes"));
        }
        // Sizes are checked against sb4 because OCIDefineByPos2 passes an orasb8; a positive size
        // with no buffer is refused too.
        if (value_sz < 0 || value_sz > std::numeric_limits<sb4>::max() || (!valuep && value_sz > 0))
            Fail(1406, QStringLiteral("fetched column value was truncated"));
        // Defining the same position again reuses the existing define, so the handle the client
        // already holds stays valid and only its buffers change.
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
        // The define keeps only the client's pointers; those arrays must stay alive and sized for
        // the largest batch until the define is replaced or the statement released.
        d->indicators = static_cast<sb2 *>(indp);
        d->lengths = rlenp;
        d->lengths4 = rlen4p;
        d->rcodes = rcodep;
        *defnpp = d;
        return OCI_SUCCESS;
    });
}

// Oracle's SQL_ID form: 13 characters of a 64-bit hash of the text, in its
// own base-32 alphabet.
QByteArray SqlIdOf(const QString &sql)
{
    static const char alphabet[] = "0123456789abcdfghjkmnpqrstuvwxyz";
    // The MD5 input includes a terminating zero byte after the UTF-8 text. Only the last 8 digest
    // bytes are used, read most significant first into h.
    const QByteArray digest = QCryptographicHash::hash(sql.toUtf8() + '\0', QCryptographicHash::Md5);
    quint64 h = 0;
    for (int i = 8; i < 16; ++i)
        h = (h << 8) | static_cast<unsigned char>(digest[i]);
    QByteArray id(13, '0');
    // Five bits per character are taken from the low end, filling from the right. 13 × 5 is 65
    // bits, so the first character gets only the 4 bits left and is always one of the first 16
    // letters.
    for (int i = 12; i >= 0; --i) {
        id[i] = alphabet[h & 31];
        h >>= 5;
    }
    return id;
}

bool IsReturning(const QString &sql, ub2 type)
{
    // Only INSERT, UPDATE and DELETE can return; the pattern needs RETURNING followed later by
    // INTO as whole words, in any case and across lines.
    if (type != OCI_STMT_INSERT && type != OCI_STMT_UPDATE && type != OCI_STMT_DELETE)
        return false;
    static const QRegularExpression re(QStringLiteral("\\bRETURNING\\b.+\\bINTO\\b"),
                                       QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::DotMatchesEverythingOption);
    return re.match(sql).hasMatch();
}

} // namespace

sword OCIStmtPrepare2(OCISvcCtx *svchp, OCIStmt **stmtp, OCIError *errhp, const OraText *stmt, ub4 stmt_len,
                      const OraText *, ub4, ub4 language, ub4 mode)
{
    auto *svc = As<OCISvcCtx>(svchp, OCI_HTYPE_SVCCTX);
    if (!svc || !stmtp || !As<OCIError>(errhp, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        emb::Session &session = LiveSession(svc);
        // Only native syntax is accepted; any other language value is ORA-24315.
        if (language != OCI_NTV_SYNTAX)
            Fail(24315, QStringLiteral("illegal attribute type"));
        auto s = std::make_unique<OCIStmt>(OCI_HTYPE_STMT, svc->env);
        // The text is read as exactly stmt_len bytes of UTF-8, so it need not be zero-terminated.
        s->sql = QString::fromUtf8(reinterpret_cast<const char *>(stmt), qsizetype(stmt_len));
        s->session = svc->session->session;
        // prepare runs on the live session, so a parse error throws here, and the unique_ptr frees
        // the half-built handle.
        s->statement = session.prepare(s->sql);
        s->stmtType = ub2(s->statement->type());
        s->returning = IsReturning(s->sql, s->stmtType);
        if (mode & OCI_PREP2_GET_SQL_ID)
            s->sqlId = SqlIdOf(s->sql);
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
    // Release takes the statement out of its environment's children before deleting it.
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
        // A query binds a single row whatever iters is; for a query, iters is instead the number
        // of rows fetched into the defines right after execution.
        const bool query = stmt->stmtType == OCI_STMT_SELECT;
        if (!query && iters == 0)
            Fail(24333, QStringLiteral("zero iteration count"));
        // Every bind value is read before anything runs: a value that cannot
        // be read fails the call with nothing done.
        const std::vector<BindRow> rows = BindRows(stmt, query ? 1 : iters);
        if (mode & OCI_PARSE_ONLY)
            return OCI_SUCCESS;
        auto bindRow = [&](const BindRow &row) {
            for (const auto &[name, value] : row)
                stmt->statement->bind(name, value);
        };
        sword status = OCI_SUCCESS;
        if (query) {
            // Re-executing a query closes the previous cursor first. executed stays false until
            // execute returns, so a failing execute leaves the handle unusable for fetch and
            // describe.
            if (stmt->executed)
                stmt->statement->close();
            stmt->executed = false;
            bindRow(rows.front());
            stmt->statement->execute();
            stmt->executed = true;
            stmt->exhausted = false;
            stmt->rowsFetched = 0;
            stmt->rowCount = 0;
            // iters 0 or OCI_DESCRIBE_ONLY runs the query without fetching, leaving the rows for
            // OCIStmtFetch2.
            if (iters > 0 && !(mode & OCI_DESCRIBE_ONLY))
                status = FetchRows(stmt, errhp, iters);
        } else {
            stmt->rowCount = 0;
            stmt->lastRowid.clear();
            // Each bind row executes once, and rowCount sums the affected rows over all
            // iterations.
            for (const BindRow &row : rows) {
                bindRow(row);
                stmt->statement->execute();
                stmt->rowCount += oraub8(stmt->statement->rowCount());
            }
            stmt->executed = true;
            const auto &changes = stmt->session->d()->txn.changes;
            // The last ROWID is taken from the transaction's latest change, and only when this
            // execution touched rows.
            if (stmt->rowCount > 0 && !changes.isEmpty())
                stmt->lastRowid = changes.back().rowid.toUtf8();
        }
        // The commit happens after the fetch, even when that fetch returned OCI_NO_DATA.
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
        const QByteArray name = p->column.name.toUtf8();
        // Column names are kept per position in shared buffers. When a re-executed query renames a
        // column, the old bytes move to retiredNames rather than being dropped, so they live as
        // long as the statement.
        std::shared_ptr<const QByteArray> &kept = stmt->columnNames[int(pos)];
        if (!kept || *kept != name) {
            if (kept)
                stmt->retiredNames.push_back(kept);
            kept = std::make_shared<const QByteArray>(name);
        }
        p->name = kept;
        *parmdpp = Adopt(stmt->env, p);
        return OCI_SUCCESS;
    });
}

sword OCIDefineByPos(OCIStmt *stmtp, OCIDefine **defnpp, OCIError *errhp, ub4 position, void *valuep,
                     sb4 value_sz, ub2 dty, void *indp, ub2 *rlenp, ub2 *rcodep, ub4 mode)
{
    // The classic call takes 2-byte lengths and an sb4 size; DefineColumn widens the size.
    return DefineColumn(stmtp, defnpp, errhp, position, valuep, value_sz, dty, indp, rlenp, nullptr, rcodep, mode);
}

sword OCIDefineByPos2(OCIStmt *stmtp, OCIDefine **defnpp, OCIError *errhp, ub4 position, void *valuep,
                      orasb8 value_sz, ub2 dty, void *indp, ub4 *rlenp, ub2 *rcodep, ub4 mode)
{
    // The 2 variant differs only in taking an orasb8 size and 4-byte lengths.
    return DefineColumn(stmtp, defnpp, errhp, position, valuep, value_sz, dty, indp, nullptr, rlenp, rcodep, mode);
}

sword OCIStmtFetch2(OCIStmt *stmtp, OCIError *errhp, ub4 nrows, ub2 orientation, sb4, ub4)
{
    auto *stmt = As<OCIStmt>(stmtp, OCI_HTYPE_STMT);
    auto *err = As<OCIError>(errhp, OCI_HTYPE_ERROR);
    if (!stmt || !err)
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        ExecutedQuery(stmt);
        // Only forward fetching is served; 0 is accepted as the default orientation.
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
    // Without the version pointer only the banner is produced.
    return VersionCall(hndlp, errhp, bufp, bufsz, hndltype, nullptr);
}

sword OCIServerRelease(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, ub1 hndltype, ub4 *version)
{
    return VersionCall(hndlp, errhp, bufp, bufsz, hndltype, version);
}

sword OCIServerRelease2(void *hndlp, OCIError *errhp, OraText *bufp, ub4 bufsz, ub1 hndltype, ub4 *version, ub4)
{
    // The trailing mode argument is ignored, so this behaves like OCIServerRelease.
    return VersionCall(hndlp, errhp, bufp, bufsz, hndltype, version);
}

void OCIClientVersion(sword *major_version, sword *minor_version, sword *update_num, sword *patch_num,
                      sword *port_update_num)
{
    // The embedded library reports itself as the 19c client's first release
    // update, the release drivers that need a 19c client accept.
    const sword v[5] = {19, 3, 0, 0, 0};
    // Each output pointer is optional; null ones are skipped.
    sword *out[5] = {major_version, minor_version, update_num, patch_num, port_update_num};
    for (int i = 0; i < 5; ++i)
        if (out[i])
            *out[i] = v[i];
}
