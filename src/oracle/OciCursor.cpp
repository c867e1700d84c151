#include "OciCursor.h"

#include "OraError.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cstring>

namespace {

// Text of a NUMBER: 40 digits, sign, point and exponent fit with room.
constexpr sb4 kNumberText = 64;
// LONG columns, read as text through the largest buffer a 16-bit return
// length can describe.
constexpr sb4 kLongText = 65535;
// Characters (CLOB) or bytes (BLOB) asked for per LOB read.
constexpr oraub8 kLobChunk = 32768;

// What a column of a kind the layer does not fetch shows.
QString Placeholder(ub2 type)
{
    switch (type) {
    case SQLT_NTY: return QStringLiteral("(OBJECT)");
    case SQLT_REF: return QStringLiteral("(REF)");
    case SQLT_RSET: return QStringLiteral("(REF CURSOR)");
    case SQLT_BFILE: return QStringLiteral("(BFILE)");
    default: return QStringLiteral("(type %1)").arg(type);
    }
}

template <typename T>
T GetParamAttr(OciConnection &conn, void *param, ub4 attr, const char *what)
{
    T value{};
    conn.Check(conn.Lib().OCIAttrGet(param, OCI_DTYPE_PARAM, &value, nullptr, attr, conn.Err()), what);
    return value;
}

} // namespace

OciCursor::OciCursor(OciConnection &conn, const QString &sql) : m_conn(conn), m_hold(conn.weak_from_this().lock())
{
    // Preparing touches the session that the call in flight is using.
    conn.RequireIdle();
    const QByteArray text = sql.toUtf8();
    ub2 type = 0;
    try {
        conn.Check(conn.Lib().OCIStmtPrepare2(conn.SvcCtx(), &m_stmt, conn.Err(),
                                              reinterpret_cast<const OraText *>(text.constData()),
                                              ub4(text.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT),
                   "OCIStmtPrepare2");
        conn.Check(conn.Lib().OCIAttrGet(m_stmt, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, conn.Err()),
                   "OCIAttrGet(OCI_ATTR_STMT_TYPE)");
    } catch (...) {
        // A constructor that throws gets no destructor: a statement it was
        // given must go back here or it stays with the session.
        Release();
        throw;
    }
    m_type = type;
}

OciCursor::~OciCursor() { Release(); }

void OciCursor::FreeLocators() noexcept
{
    for (OciColumn &c : m_columns) {
        for (void *locator : c.locators)
            if (locator)
                m_conn.Lib().OCIDescriptorFree(locator, OCI_DTYPE_LOB);
        c.locators.clear();
    }
}

void OciCursor::Release() noexcept
{
    FreeLocators();
    // Statements from OCIStmtPrepare2 go back through OCIStmtRelease; their
    // defines go with them.
    m_conn.ReleaseStatement(m_stmt);
    m_stmt = nullptr;
}

ub4 OciCursor::Execute(bool commit)
{
    auto &lib = m_conn.Lib();
    if (!IsQuery()) {
        m_conn.Check(m_conn.Blocking([&] {
                         return lib.OCIStmtExecute(m_conn.SvcCtx(), m_stmt, m_conn.Err(), 1, 0, nullptr, nullptr,
                                                   commit ? OCI_COMMIT_ON_SUCCESS : OCI_DEFAULT);
                     }),
                     "OCIStmtExecute");
        ub4 count = 0;
        m_conn.Check(lib.OCIAttrGet(m_stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_ROW_COUNT, m_conn.Err()),
                     "OCIAttrGet(OCI_ATTR_ROW_COUNT)");
        m_exhausted = true;
        return count;
    }
    ub4 prefetch = ub4(m_arraySize);
    m_conn.Check(lib.OCIAttrSet(m_stmt, OCI_HTYPE_STMT, &prefetch, sizeof prefetch, OCI_ATTR_PREFETCH_ROWS,
                                m_conn.Err()),
                 "OCIAttrSet(OCI_ATTR_PREFETCH_ROWS)");
    // Iterations 0: a query is executed, its rows come by fetch.
    m_conn.Check(m_conn.Blocking([&] {
                     return lib.OCIStmtExecute(m_conn.SvcCtx(), m_stmt, m_conn.Err(), 0, 0, nullptr, nullptr,
                                               OCI_DEFAULT);
                 }),
                 "OCIStmtExecute");
    Describe();
    Define();
    return 0;
}

void OciCursor::Describe()
{
    auto &lib = m_conn.Lib();
    ub4 count = 0;
    m_conn.Check(lib.OCIAttrGet(m_stmt, OCI_HTYPE_STMT, &count, nullptr, OCI_ATTR_PARAM_COUNT, m_conn.Err()),
                 "OCIAttrGet(OCI_ATTR_PARAM_COUNT)");
    m_columns.clear();
    m_columns.resize(count);
    for (ub4 pos = 1; pos <= count; ++pos) {
        void *param = nullptr;
        m_conn.Check(lib.OCIParamGet(m_stmt, OCI_HTYPE_STMT, m_conn.Err(), &param, pos), "OCIParamGet");
        struct ParamGuard
        {
            OciLibrary &lib;
            void *p;
            ~ParamGuard() { lib.OCIDescriptorFree(p, OCI_DTYPE_PARAM); }
        } guard{lib, param};
        OciColumn &c = m_columns[pos - 1];
        c.dataType = GetParamAttr<ub2>(m_conn, param, OCI_ATTR_DATA_TYPE, "OCIAttrGet(OCI_ATTR_DATA_TYPE)");
        c.dataSize = GetParamAttr<ub2>(m_conn, param, OCI_ATTR_DATA_SIZE, "OCIAttrGet(OCI_ATTR_DATA_SIZE)");
        c.charSize = GetParamAttr<ub2>(m_conn, param, OCI_ATTR_CHAR_SIZE, "OCIAttrGet(OCI_ATTR_CHAR_SIZE)");
        c.precision = GetParamAttr<sb2>(m_conn, param, OCI_ATTR_PRECISION, "OCIAttrGet(OCI_ATTR_PRECISION)");
        c.scale = GetParamAttr<sb1>(m_conn, param, OCI_ATTR_SCALE, "OCIAttrGet(OCI_ATTR_SCALE)");
        c.nullable = GetParamAttr<ub1>(m_conn, param, OCI_ATTR_IS_NULL, "OCIAttrGet(OCI_ATTR_IS_NULL)") != 0;
        OraText *name = nullptr;
        ub4 nameLen = 0;
        m_conn.Check(lib.OCIAttrGet(param, OCI_DTYPE_PARAM, &name, &nameLen, OCI_ATTR_NAME, m_conn.Err()),
                     "OCIAttrGet(OCI_ATTR_NAME)");
        c.name = QString::fromUtf8(reinterpret_cast<const char *>(name), qsizetype(nameLen));
    }
}

void OciCursor::Define()
{
    qint64 rowBytes = 0;
    for (OciColumn &c : m_columns) {
        switch (c.dataType) {
        case SQLT_DAT:
        case SQLT_ODT:
            c.defineType = SQLT_ODT;
            c.elemSize = sb4(sizeof(OCIDate));
            break;
        case SQLT_CHR:
        case SQLT_AFC:
        case SQLT_VCS: {
            // DATA_SIZE counts bytes of the database character set; in UTF-8
            // each character may need up to four, so a 4000-byte SQL_REDO of
            // a single-byte database never truncates.
            const qint64 chars = c.charSize ? c.charSize : c.dataSize;
            c.defineType = SQLT_STR;
            c.elemSize = sb4(std::min<qint64>(std::max<qint64>(chars * kOciAL32UTF8MaxBytesPerChar, c.dataSize) + 1, kLongText));
            break;
        }
        case SQLT_NUM:
        case SQLT_VNU:
        case SQLT_INT:
        case SQLT_FLT:
            c.defineType = SQLT_STR;
            c.elemSize = kNumberText + 1;
            break;
        case SQLT_IBFLOAT:
        case SQLT_IBDOUBLE:
        case SQLT_BFLOAT:
        case SQLT_BDOUBLE:
            c.defineType = SQLT_BDOUBLE;
            c.elemSize = sb4(sizeof(double));
            break;
        case SQLT_BIN:
            c.defineType = SQLT_BIN;
            c.elemSize = sb4(std::max<int>(c.dataSize, 1));
            break;
        case SQLT_LNG:
            c.defineType = SQLT_STR;
            c.elemSize = kLongText;
            break;
        case SQLT_CLOB:
        case SQLT_BLOB:
            c.defineType = c.dataType;
            c.elemSize = sb4(sizeof(void *));
            break;
        case SQLT_NTY:
        case SQLT_REF:
        case SQLT_RSET:
        case SQLT_BFILE:
            c.defined = false;
            c.placeholder = Placeholder(c.dataType);
            c.elemSize = 0;
            break;
        default:
            // Timestamps, intervals, row ids: the server's own text form.
            c.defineType = SQLT_STR;
            c.elemSize = sb4(std::max<int>(c.dataSize * kOciAL32UTF8MaxBytesPerChar, 128) + 1);
            break;
        }
        rowBytes += c.elemSize;
    }
    m_batchRows = ub4(std::clamp<qint64>(rowBytes ? m_batchBytes / rowBytes : m_arraySize, 1, m_arraySize));
    auto &lib = m_conn.Lib();
    FreeLocators();
    for (ub4 i = 0; i < m_columns.size(); ++i) {
        OciColumn &c = m_columns[i];
        if (!c.defined)
            continue;
        c.buffer.assign(size_t(c.elemSize) * m_batchRows, 0);
        c.indicators.assign(m_batchRows, 0);
        c.lengths.assign(m_batchRows, 0);
        c.rcodes.assign(m_batchRows, 0);
        if (c.defineType == SQLT_CLOB || c.defineType == SQLT_BLOB) {
            c.locators.assign(m_batchRows, nullptr);
            for (void *&locator : c.locators)
                m_conn.Check(lib.OCIDescriptorAlloc(m_conn.Env(), &locator, OCI_DTYPE_LOB, 0, nullptr),
                             "OCIDescriptorAlloc(OCI_DTYPE_LOB)");
            std::memcpy(c.buffer.data(), c.locators.data(), c.buffer.size());
        }
        OCIDefine *define = nullptr;
        m_conn.Check(lib.OCIDefineByPos(m_stmt, &define, m_conn.Err(), i + 1, c.buffer.data(), c.elemSize,
                                        c.defineType, c.indicators.data(), c.lengths.data(), c.rcodes.data(),
                                        OCI_DEFAULT),
                     "OCIDefineByPos");
    }
}

void OciCursor::WidenBatch(int rows, qint64 bytes)
{
    if (m_exhausted || m_columns.empty() || rows <= m_arraySize)
        return;
    m_arraySize = rows;
    m_batchBytes = std::max(bytes, m_batchBytes);
    Define();
}

sword OciCursor::FetchCall()
{
    if (m_exhausted)
        return OCI_NO_DATA;
    // Every fetch goes to the call thread, however quick the last ones
    // were: a server may stop between two batches to scan or sort, and the
    // user must be able to cancel it then.
    auto &lib = m_conn.Lib();
    const sword rc = m_conn.Blocking(
        [&] { return lib.OCIStmtFetch2(m_stmt, m_conn.Err(), m_batchRows, OCI_FETCH_NEXT, 0, OCI_DEFAULT); });
    // A failure (a cancel among them) is told now, while the error handle
    // still holds it; a warning waits for the batch it belongs to.
    if (rc != OCI_SUCCESS_WITH_INFO)
        m_conn.Check(rc, "OCIStmtFetch2");
    return rc;
}

bool OciCursor::TakeBatch(sword rc, RowStore &rows)
{
    if (m_exhausted)
        return false;
    auto &lib = m_conn.Lib();
    QString info;
    if (rc == OCI_SUCCESS_WITH_INFO)
        info = OciConnection::ErrorText(lib, m_conn.Err(), OCI_HTYPE_ERROR, nullptr);
    // The last batch arrives together with OCI_NO_DATA: count first.
    ub4 fetched = 0;
    m_conn.Check(lib.OCIAttrGet(m_stmt, OCI_HTYPE_STMT, &fetched, nullptr, OCI_ATTR_ROWS_FETCHED, m_conn.Err()),
                 "OCIAttrGet(OCI_ATTR_ROWS_FETCHED)");
    fetched = std::min(fetched, m_batchRows);
    // The batch's cells measured once, then copied into one allocation.
    // Cells converted on the way (LOBs read whole, RAW as hexadecimal)
    // live in owned until they are copied.
    std::vector<QByteArrayView> cells;
    std::vector<QByteArray> owned;
    cells.reserve(size_t(fetched) * m_columns.size());
    qsizetype room = 0;
    for (ub4 r = 0; r < fetched; ++r) {
        for (const OciColumn &c : m_columns) {
            cells.push_back(CellBytes(c, r, owned));
            room += RowStore::CellRoom(cells.back().isNull() ? -1 : cells.back().size());
        }
    }
    rows.BeginBatch(int(fetched), room);
    for (const QByteArrayView &cell : cells) {
        if (cell.isNull())
            rows.AppendNull();
        else
            rows.AppendCell(cell.data(), cell.size());
    }
    rows.EndBatch();
    // The column codes tell of a cut value even when the status does not:
    // the last batch reports OCI_NO_DATA whatever happened in it.
    QStringList cut;
    for (const OciColumn &c : m_columns)
        for (ub4 r = 0; r < fetched && c.defined; ++r)
            if (c.rcodes[r] == kOciRcodeTruncated) {
                cut << QStringLiteral("ORA-01406: fetched column value was truncated (column %1, kept %2 bytes)")
                           .arg(c.name).arg(c.lengths[r]);
                break;
            }
    if (!cut.isEmpty() && !info.startsWith(QLatin1String("ORA-24345")))
        info.prepend(QStringLiteral("ORA-24345: A Truncation or null fetch error occurred\n"));
    if (!cut.isEmpty() || !info.isEmpty())
        m_conn.Warn((info.trimmed() + QLatin1Char('\n') + cut.join(QLatin1Char('\n'))).trimmed());
    if (rc == OCI_NO_DATA)
        m_exhausted = true;
    return !m_exhausted;
}

QString OciCursor::ReadLob(const OciColumn &c, void *locator)
{
    auto &lib = m_conn.Lib();
    auto *lob = static_cast<OCILobLocator *>(locator);
    oraub8 length = 0;
    m_conn.Check(lib.OCILobGetLength2(m_conn.SvcCtx(), m_conn.Err(), lob, &length), "OCILobGetLength2");
    const bool isClob = c.defineType == SQLT_CLOB;
    // A CLOB's length and offsets count characters; a chunk of them takes
    // at most four bytes each in UTF-8.
    std::vector<char> chunk(size_t(kLobChunk) * (isClob ? kOciAL32UTF8MaxBytesPerChar : 1));
    QByteArray bytes;
    oraub8 offset = 1;
    while (offset <= length) {
        oraub8 chars = isClob ? std::min(kLobChunk, length - offset + 1) : 0;
        oraub8 amount = isClob ? 0 : std::min(kLobChunk, length - offset + 1);
        m_conn.Check(lib.OCILobRead2(m_conn.SvcCtx(), m_conn.Err(), lob, &amount, &chars, offset, chunk.data(),
                                     oraub8(chunk.size()), OCI_ONE_PIECE, nullptr, nullptr, 0, SQLCS_IMPLICIT),
                     "OCILobRead2");
        const oraub8 step = isClob ? chars : amount;
        if (step == 0)
            break;
        bytes.append(chunk.data(), qsizetype(amount));
        offset += step;
    }
    return isClob ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes.toHex().toUpper());
}

namespace {

// A non-null empty view: NULL and empty text stay apart.
QByteArrayView TextView(const char *data, qsizetype size)
{
    static const char empty = 0;
    return size == 0 ? QByteArrayView(&empty, 0) : QByteArrayView(data, size);
}

QByteArrayView Keep(std::vector<QByteArray> &owned, QByteArray bytes)
{
    owned.push_back(std::move(bytes));
    return TextView(owned.back().constData(), owned.back().size());
}

} // namespace

QByteArrayView OciCursor::CellBytes(const OciColumn &c, ub4 row, std::vector<QByteArray> &owned)
{
    if (!c.defined)
        return Keep(owned, c.placeholder.toUtf8());
    if (c.indicators[row] == OCI_IND_NULL)
        return QByteArrayView();
    const char *p = c.buffer.data() + size_t(c.elemSize) * row;
    if (c.defineType == SQLT_CLOB || c.defineType == SQLT_BLOB)
        return Keep(owned, ReadLob(c, c.locators[row]).toUtf8());
    if (c.defineType == SQLT_BIN)
        return Keep(owned, QByteArray(p, c.lengths[row]).toHex().toUpper());
    if (c.defineType == SQLT_BDOUBLE) {
        double x = 0;
        std::memcpy(&x, p, sizeof x);
        return Keep(owned, QString::number(x, 'g', QLocale::FloatingPointShortest).toUtf8());
    }
    if (c.defineType == SQLT_ODT)
        return QByteArrayView(p, qsizetype(sizeof(OCIDate)));
    return TextView(p, qsizetype(strnlen(p, size_t(c.elemSize))));
}

QDateTime OciCursor::DateFromBytes(QByteArrayView bytes)
{
    if (bytes.size() != qsizetype(sizeof(OCIDate)))
        return QDateTime();
    OCIDate d;
    std::memcpy(&d, bytes.data(), sizeof d);
    // A DATE has no time zone: its wall-clock value is kept as UTC so no
    // daylight-saving gap can move it.
    return QDateTime(QDate(d.OCIDateYYYY, d.OCIDateMM, d.OCIDateDD),
                     QTime(d.OCIDateTime.OCITimeHH, d.OCIDateTime.OCITimeMI, d.OCIDateTime.OCITimeSS), Qt::UTC);
}
