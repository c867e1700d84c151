/*
 * Records client bind buffers on a statement and turns them into server values when it runs.
 * Placeholders lists a statement's distinct placeholder names, which BindImpl uses to resolve a
 * bind by name or by 1-based position. All four OCIBind entry points funnel into BindImpl, which
 * stores only the client's pointers and sizes in an OCIBind owned by the statement. BindRows later
 * calls ValueOf for every bind and row, reading the buffers as they are at that moment, so the
 * client must keep them valid and filled until then. A value that cannot be read raises an
 * Oracle-style error through Fail.
 */
#include "OciBinds.h"

#include "OciDateTime.h"
#include "OciNumber.h"
#include "OciSupport.h"
#include "server/Internal.h"

#include <QDateTime>

#include <algorithm>
#include <limits>

using namespace embOci;

namespace embOci {

// Scans once, skipping quoted text and both comment styles so that a colon inside them is not
// taken for a placeholder; "select :a, :B, ':c' from t where x = :a" gives A, B.
QStringList Placeholders(const QString &sql)
{
    QStringList names;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = sql[i];
        // An unterminated quote hides the rest of the text, because i jumps to the end.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype close = sql.indexOf(c, i + 1);
            i = close < 0 ? n : close;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            const qsizetype eol = sql.indexOf(QLatin1Char('\n'), i);
            i = eol < 0 ? n : eol;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            const qsizetype close = sql.indexOf(QLatin1String("*/"), i + 2);
            // close + 1 leaves i on the closing slash, so the loop's increment moves past the
            // comment.
            i = close < 0 ? n : close + 1;
        } else if (c == QLatin1Char(':') && i + 1 < n
                   && (sql[i + 1].isLetterOrNumber() || sql[i + 1] == QLatin1Char('_'))) {
            // A colon followed by '=' (as in ":=") or by a space is not a placeholder; the name
            // then runs over letters, digits, '_', '$' and '#', though it cannot start with '$' or
            // '#'.
            qsizetype j = i + 1;
            while (j < n && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_') || sql[j] == QLatin1Char('$')
                             || sql[j] == QLatin1Char('#')))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1).toUpper();
            // A repeated name keeps its first place, so position n means the n-th distinct name,
            // not the n-th occurrence.
            if (!names.contains(name))
                names << name;
            // j - 1 so that the loop's increment lands on the first character after the name.
            i = j - 1;
        }
    }
    return names;
}

namespace {

// Raises error 1458 with the detail in parentheses and never returns.
[[noreturn]] void BadBind(const QString &what)
{
    Fail(1458, QStringLiteral("invalid length inside variable character string (%1)").arg(what));
}

// An impossible date or time, such as month 13 or hour 24, raises 1858 rather than yielding an
// invalid QDateTime.
QDateTime DateOf(const OCIDate &d)
{
    const QDate date(d.OCIDateYYYY, d.OCIDateMM, d.OCIDateDD);
    const QTime time(d.OCIDateTime.OCITimeHH, d.OCIDateTime.OCITimeMI, d.OCIDateTime.OCITimeSS);
    if (!date.isValid() || !time.isValid())
        Fail(1858, QStringLiteral("a non-numeric character was found where a numeric was expected"));
    return QDateTime(date, time);
}

// Reads element row of a bind array, where element k starts at value + valueSize * k; with
// valueSize 8, row 2 starts at byte 16. A NULL indicator or a missing buffer gives SQL NULL.
// Otherwise the length comes from the ub2 array, else from the ub4 one, else it is the full
// valueSize, and it may not exceed valueSize.
emb::Value ValueOf(const OCIBind *b, ub4 row)
{
    if (b->indicators && b->indicators[row] == OCI_IND_NULL)
        return emb::Value::null();
    if (!b->value)
        return emb::Value::null();
    const char *p = b->value + size_t(b->valueSize) * row;
    qsizetype len = qsizetype(b->valueSize);
    if (b->lengths)
        len = b->lengths[row];
    else if (b->lengths4)
        len = qsizetype(b->lengths4[row]);
    if (len > b->valueSize)
        BadBind(QStringLiteral("length %1 exceeds the buffer of %2 bytes").arg(len).arg(b->valueSize));
    // Copies a fixed-size scalar with memcpy so that a misaligned buffer is read without a cast,
    // and requires the bind's size to match the scalar exactly.
    auto fixed = [&](auto sample) {
        decltype(sample) v;
        if (b->valueSize != orasb8(sizeof v))
            Fail(932, QStringLiteral("inconsistent datatypes"));
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    switch (b->dty) {
    case SQLT_STR:
        // NUL-terminated text ignores the length arrays and ends at the first NUL or at valueSize.
        return emb::Value::text(QString::fromUtf8(p, qsizetype(strnlen(p, size_t(b->valueSize)))));
    case SQLT_CHR:
    case SQLT_AFC:
    case SQLT_LNG:
        return emb::Value::text(QString::fromUtf8(p, len));
    case SQLT_BIN:
    case SQLT_LBI:
        // Raw bytes become upper-case hex text tagged Raw, so the bytes 0x0a 0xff give "0AFF".
        return emb::Value::text(QString::fromLatin1(QByteArray(p, len).toHex().toUpper()), emb::OraType::Raw);
    case SQLT_INT:
        switch (b->valueSize) {
        case 1: return emb::Value::integer(fixed(sb1()));
        case 2: return emb::Value::integer(fixed(sb2()));
        case 4: return emb::Value::integer(fixed(sb4()));
        case 8: return emb::Value::integer(fixed(orasb8()));
        default: Fail(932, QStringLiteral("inconsistent datatypes"));
        }
    case SQLT_UIN:
        switch (b->valueSize) {
        case 1: return emb::Value::integer(fixed(ub1()));
        case 2: return emb::Value::integer(fixed(ub2()));
        case 4: return emb::Value::integer(fixed(ub4()));
        case 8: {
            const oraub8 v = fixed(oraub8());
            // Unsigned values above the qint64 maximum cannot be an integer Value, so they become
            // a double and lose precision beyond 53 bits.
            if (v > oraub8(std::numeric_limits<qint64>::max()))
                return emb::Value::real(double(v));
            return emb::Value::integer(qint64(v));
        }
        default: Fail(932, QStringLiteral("inconsistent datatypes"));
        }
    case SQLT_FLT:
    case SQLT_BFLOAT:
    case SQLT_BDOUBLE:
        // Size 4 is read as a float; any other size goes to double, for which fixed demands
        // exactly 8 bytes.
        if (b->valueSize == 4)
            return emb::Value::real(double(fixed(float())));
        return emb::Value::real(fixed(double()));
    case SQLT_NUM:
    case SQLT_VNU: {
        const ub1 *bytes = reinterpret_cast<const ub1 *>(p);
        int n = int(len);
        // SQLT_VNU carries its own length in its first byte, and that byte plus the digits must
        // fit the buffer: n = 3 needs a valueSize of at least 4.
        if (b->dty == SQLT_VNU) {
            n = bytes[0];
            ++bytes;
            if (n + 1 > b->valueSize)
                BadBind(QStringLiteral("NUMBER of %1 bytes").arg(n));
        }
        // At most 21 bytes reach DecodeNumber whatever the length, and the decoded text must parse
        // as a number or 1722 is raised.
        const QString text = DecodeNumber(bytes, std::min(n, 21));
        if (const auto number = emb::numberFromText(text))
            return *number;
        Fail(1722, QStringLiteral("invalid number"));
    }
    case SQLT_ODT:
        if (b->valueSize < orasb8(sizeof(OCIDate)))
            Fail(932, QStringLiteral("inconsistent datatypes"));
        {
            OCIDate d;
            std::memcpy(&d, p, sizeof d);
            return emb::Value::dateTime(DateOf(d));
        }
    case SQLT_DAT: {
        if (b->valueSize < 7)
            Fail(932, QStringLiteral("inconsistent datatypes"));
        const auto *u = reinterpret_cast<const ub1 *>(p);
        OCIDate d{};
        // The seven bytes hold century and year, each offset by 100, then month and day, then
        // hour, minute and second, each offset by 1; an hour byte of 13 gives hour 12.
        d.OCIDateYYYY = sb2((u[0] - 100) * 100 + (u[1] - 100));
        d.OCIDateMM = u[2];
        d.OCIDateDD = u[3];
        d.OCIDateTime.OCITimeHH = ub1(u[4] - 1);
        d.OCIDateTime.OCITimeMI = ub1(u[5] - 1);
        d.OCIDateTime.OCITimeSS = ub1(u[6] - 1);
        return emb::Value::dateTime(DateOf(d));
    }
    case SQLT_TIMESTAMP:
    case SQLT_TIMESTAMP_TZ:
    case SQLT_TIMESTAMP_LTZ: {
        // The buffer holds a pointer to a datetime descriptor rather than the value itself, so its
        // size must equal a pointer's.
        if (b->valueSize != orasb8(sizeof(void *)))
            Fail(932, QStringLiteral("inconsistent datatypes"));
        void *desc = nullptr;
        std::memcpy(&desc, p, sizeof desc);
        const OCIDateTime *dt = AsDateTime(desc);
        if (!dt)
            Fail(1891, QStringLiteral("Datetime/Interval internal error"));
        return emb::Value::dateTime(DateTimeValue(dt), emb::OraType::Timestamp);
    }
    case SQLT_RDD: {
        if (b->valueSize != orasb8(sizeof(void *)))
            Fail(932, QStringLiteral("inconsistent datatypes"));
        void *desc = nullptr;
        std::memcpy(&desc, p, sizeof desc);
        // Laid out like the timestamps: a pointer to a ROWID descriptor whose stored text is
        // passed on as it is.
        const auto *rowid = As<OCIRowid>(desc, OCI_DTYPE_ROWID);
        if (!rowid || rowid->text.isEmpty())
            Fail(1410, QStringLiteral("invalid ROWID"));
        return emb::Value::text(QString::fromUtf8(rowid->text), emb::OraType::Rowid);
    }
    default:
        break;
    }
    // Reached for any type the switch does not handle.
    Fail(932, QStringLiteral("inconsistent datatypes"));
}

// Shared body of the four bind calls: either placeholder or position identifies the bind, and at
// most one of alenp and alen4p is set.
sword BindImpl(OCIStmt *stmtp, OCIBind **bindpp, OCIError *errhp, ub4 position, const OraText *placeholder,
               sb4 placeh_len, void *valuep, orasb8 value_sz, ub2 dty, void *indp, ub2 *alenp, ub4 *alen4p,
               ub4 mode)
{
    auto *stmt = As<OCIStmt>(stmtp, OCI_HTYPE_STMT);
    // Bad handles return OCI_INVALID_HANDLE before Guard runs, so no error record is written.
    if (!stmt || !bindpp || !As<OCIError>(errhp, OCI_HTYPE_ERROR))
        return OCI_INVALID_HANDLE;
    return Guard(errhp, [&]() -> sword {
        // Accepts exactly the types ValueOf can read, so an unsupported type reports 932 here
        // rather than when the statement runs.
        switch (dty) {
        case SQLT_STR: case SQLT_CHR: case SQLT_AFC: case SQLT_LNG: case SQLT_BIN: case SQLT_LBI:
        case SQLT_INT: case SQLT_UIN: case SQLT_FLT: case SQLT_BFLOAT: case SQLT_BDOUBLE:
        case SQLT_NUM: case SQLT_VNU: case SQLT_ODT: case SQLT_DAT:
        case SQLT_TIMESTAMP: case SQLT_TIMESTAMP_TZ: case SQLT_TIMESTAMP_LTZ: case SQLT_RDD:
            break;
        default:
            Fail(932, QStringLiteral("inconsistent datatypes"));
        }
        if (mode & OCI_DATA_AT_EXEC)
            Fail(3001, QStringLiteral("unimplemented feature"));
        // A zero size with a null buffer is allowed, and ValueOf reads such a bind as NULL.
        if (value_sz < 0 || (!valuep && value_sz > 0))
            Fail(1459, QStringLiteral("invalid length for variable character string"));
        // Parsed again on each bind, so the names always follow the statement's current text.
        const QStringList names = Placeholders(stmt->sql);
        QString name;
        if (placeholder) {
            // A negative placeh_len makes QByteArray read up to the terminating NUL; " :id " then
            // becomes "ID".
            QByteArray text(reinterpret_cast<const char *>(placeholder), placeh_len >= 0 ? placeh_len : -1);
            name = QString::fromUtf8(text).trimmed().toUpper();
            if (name.startsWith(QLatin1Char(':')))
                name = name.mid(1);
            if (!names.contains(name))
                Fail(1036, QStringLiteral("illegal variable name/number"));
        } else {
            // Positions are 1-based over distinct names: with names A and B, position 2 binds B
            // and position 3 fails with 1036.
            if (position < 1 || int(position) > names.size())
                Fail(1036, QStringLiteral("illegal variable name/number"));
            name = names[int(position) - 1];
        }
        // Rebinding a name reuses its OCIBind, so the client's handle stays the same and the newer
        // buffer replaces the older one.
        auto it = std::find_if(stmt->binds.begin(), stmt->binds.end(),
                               [&](const auto &b) { return b->name == name; });
        OCIBind *b = nullptr;
        if (it != stmt->binds.end()) {
            b = it->get();
        } else {
            // The statement owns the bind through a unique_ptr, and the client only ever gets a
            // raw pointer.
            stmt->binds.push_back(std::make_unique<OCIBind>(OCI_HTYPE_BIND, stmt->env));
            b = stmt->binds.back().get();
        }
        // Only pointers are kept, not copies; BindRows reads through them later.
        b->position = position;
        b->name = name;
        b->value = static_cast<char *>(valuep);
        b->valueSize = value_sz;
        b->dty = dty;
        b->indicators = static_cast<sb2 *>(indp);
        b->lengths = alenp;
        b->lengths4 = alen4p;
        *bindpp = b;
        return OCI_SUCCESS;
    });
}

} // namespace

// Gives one row per iteration, each holding every bind's name and value in the order the binds
// were first created, which need not be placeholder order. Zero rows give an empty vector, and any
// failing ValueOf aborts the whole call through Fail.
std::vector<BindRow> BindRows(OCIStmt *stmt, ub4 rows)
{
    std::vector<BindRow> out(rows);
    for (ub4 r = 0; r < rows; ++r)
        for (const auto &b : stmt->binds)
            out[r].emplace_back(b->name, ValueOf(b.get(), r));
    return out;
}

} // namespace embOci

// The ub2 alenp becomes the 16-bit length array; the array-size, current-element and return-code
// arguments are ignored.
sword OCIBindByPos(OCIStmt *stmtp, OCIBind **bindpp, OCIError *errhp, ub4 position, void *valuep, sb4 value_sz,
                   ub2 dty, void *indp, ub2 *alenp, ub2 *, ub4, ub4 *, ub4 mode)
{
    return BindImpl(stmtp, bindpp, errhp, position, nullptr, 0, valuep, value_sz, dty, indp, alenp, nullptr, mode);
}

// Works like OCIBindByPos, but with a 64-bit size and a ub4 length array.
sword OCIBindByPos2(OCIStmt *stmtp, OCIBind **bindpp, OCIError *errhp, ub4 position, void *valuep,
                    orasb8 value_sz, ub2 dty, void *indp, ub4 *alenp, ub2 *, ub4, ub4 *, ub4 mode)
{
    return BindImpl(stmtp, bindpp, errhp, position, nullptr, 0, valuep, value_sz, dty, indp, nullptr, alenp, mode);
}

sword OCIBindByName(OCIStmt *stmtp, OCIBind **bindpp, OCIError *errhp, const OraText *placeholder,
                    sb4 placeh_len, void *valuep, sb4 value_sz, ub2 dty, void *indp, ub2 *alenp, ub2 *, ub4,
                    ub4 *, ub4 mode)
{
    // Without this check a null name would reach BindImpl as position 0 and fail with 1036 instead
    // of reporting a bad handle.
    if (!placeholder)
        return OCI_INVALID_HANDLE;
    return BindImpl(stmtp, bindpp, errhp, 0, placeholder, placeh_len, valuep, value_sz, dty, indp, alenp,
                    nullptr, mode);
}

sword OCIBindByName2(OCIStmt *stmtp, OCIBind **bindpp, OCIError *errhp, const OraText *placeholder,
                     sb4 placeh_len, void *valuep, orasb8 value_sz, ub2 dty, void *indp, ub4 *alenp, ub2 *,
                     ub4, ub4 *, ub4 mode)
{
    if (!placeholder)
        return OCI_INVALID_HANDLE;
    return BindImpl(stmtp, bindpp, errhp, 0, placeholder, placeh_len, valuep, value_sz, dty, indp, nullptr,
                    alenp, mode);
}
