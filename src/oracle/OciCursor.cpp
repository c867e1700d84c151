#include "OciCursor.h"

#include "OraError.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace {

// Upper bound of one batch's define buffers; wide rows fetch fewer at once.
constexpr qint64 kBatchBytes = 8 * 1024 * 1024;
// Text of a NUMBER: 40 digits, sign, point and exponent fit with room.
constexpr sb4 kNumberText = 64;
// LONG and CLOB columns, read as text through the largest buffer a 16-bit
// return length can describe.
constexpr sb4 kLongText = 65535;

template <typename T>
T GetParamAttr(OciConnection &conn, void *param, ub4 attr, const char *what)
{
    T value{};
    conn.Check(conn.Lib().OCIAttrGet(param, OCI_DTYPE_PARAM, &value, nullptr, attr, conn.Err()), what);
    return value;
}

} // namespace

OciCursor::OciCursor(OciConnection &conn, const QString &sql) : m_conn(conn)
{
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

void OciCursor::Release() noexcept
{
    // Statements from OCIStmtPrepare2 go back through OCIStmtRelease; their
    // defines go with them.
    if (m_stmt)
        m_conn.Lib().OCIStmtRelease(m_stmt, m_conn.Err(), nullptr, 0, OCI_DEFAULT);
    m_stmt = nullptr;
}

ub4 OciCursor::Execute(bool commit)
{
    auto &lib = m_conn.Lib();
    if (!IsQuery()) {
        m_conn.Check(lib.OCIStmtExecute(m_conn.SvcCtx(), m_stmt, m_conn.Err(), 1, 0, nullptr, nullptr,
                                        commit ? OCI_COMMIT_ON_SUCCESS : OCI_DEFAULT),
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
    m_conn.Check(lib.OCIStmtExecute(m_conn.SvcCtx(), m_stmt, m_conn.Err(), 0, 0, nullptr, nullptr, OCI_DEFAULT),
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
        case SQLT_BIN:
            c.defineType = SQLT_STR; // as hexadecimal text
            c.elemSize = sb4(std::max<int>(c.dataSize, 1) * 2 + 1);
            break;
        case SQLT_LNG:
        case SQLT_CLOB:
            c.defineType = SQLT_STR;
            c.elemSize = kLongText;
            break;
        default:
            // Timestamps, intervals, row ids: the server's own text form.
            c.defineType = SQLT_STR;
            c.elemSize = sb4(std::max<int>(c.dataSize * kOciAL32UTF8MaxBytesPerChar, 128) + 1);
            break;
        }
        rowBytes += c.elemSize;
    }
    m_batchRows = ub4(std::clamp<qint64>(rowBytes ? kBatchBytes / rowBytes : m_arraySize, 1, m_arraySize));
    auto &lib = m_conn.Lib();
    for (ub4 i = 0; i < m_columns.size(); ++i) {
        OciColumn &c = m_columns[i];
        c.buffer.assign(size_t(c.elemSize) * m_batchRows, 0);
        c.indicators.assign(m_batchRows, 0);
        c.lengths.assign(m_batchRows, 0);
        c.rcodes.assign(m_batchRows, 0);
        OCIDefine *define = nullptr;
        m_conn.Check(lib.OCIDefineByPos(m_stmt, &define, m_conn.Err(), i + 1, c.buffer.data(), c.elemSize,
                                        c.defineType, c.indicators.data(), c.lengths.data(), c.rcodes.data(),
                                        OCI_DEFAULT),
                     "OCIDefineByPos");
    }
}

bool OciCursor::Fetch(RowStore &rows)
{
    if (m_exhausted)
        return false;
    auto &lib = m_conn.Lib();
    const sword rc = lib.OCIStmtFetch2(m_stmt, m_conn.Err(), m_batchRows, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    QString info;
    if (rc == OCI_SUCCESS_WITH_INFO)
        info = OciConnection::ErrorText(lib, m_conn.Err(), OCI_HTYPE_ERROR, nullptr);
    else
        m_conn.Check(rc, "OCIStmtFetch2");
    // The last batch arrives together with OCI_NO_DATA: count first.
    ub4 fetched = 0;
    m_conn.Check(lib.OCIAttrGet(m_stmt, OCI_HTYPE_STMT, &fetched, nullptr, OCI_ATTR_ROWS_FETCHED, m_conn.Err()),
                 "OCIAttrGet(OCI_ATTR_ROWS_FETCHED)");
    fetched = std::min(fetched, m_batchRows);
    // The batch's cells measured once, then copied into one allocation.
    std::vector<QByteArrayView> cells;
    cells.reserve(size_t(fetched) * m_columns.size());
    qsizetype bytes = 0;
    for (ub4 r = 0; r < fetched; ++r) {
        for (const OciColumn &c : m_columns) {
            cells.push_back(CellBytes(c, r));
            bytes += cells.back().size();
        }
    }
    rows.BeginBatch(int(fetched), bytes);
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
        for (ub4 r = 0; r < fetched; ++r)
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

QByteArrayView OciCursor::CellBytes(const OciColumn &c, ub4 row) const
{
    if (c.indicators[row] == OCI_IND_NULL)
        return QByteArrayView();
    const char *p = c.buffer.data() + size_t(c.elemSize) * row;
    if (c.defineType == SQLT_ODT)
        return QByteArrayView(p, qsizetype(sizeof(OCIDate)));
    // A non-null empty view: NULL and empty text stay apart.
    static const char empty = 0;
    const qsizetype size = qsizetype(strnlen(p, size_t(c.elemSize)));
    return size == 0 ? QByteArrayView(&empty, 0) : QByteArrayView(p, size);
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
