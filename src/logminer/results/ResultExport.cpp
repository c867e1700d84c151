/*
 * Streams a query's rows to a device as CSV, JSON lines or an HTML report. ExportQuery reads each
 * record into one reused vector of ExportCell and passes it to ResultWriter::Row. The base class
 * drives each format through WriteHeader, WriteRow and WriteFooter, which append to a shared
 * buffer, and Drain writes that buffer out once it passes kChunk. Begin must come first, since it
 * sets the columns and the per-column caches; End writes the footer and flushes the remainder.
 * Date and timestamp cells become ISO text through IsoText's per-column cache, which converts
 * again only when a column's value changes.
 */
#include "logminer/results/ResultExport.h"

#include "oracle/OraFormat.h"
#include "oracle/OraQuery.h"
#include "platform/ErrorGuard.h"

#include <QIODevice>
#include <QLocale>

#include <array>
#include <cstring>

namespace {

// Bytes gathered before they go to the device: large enough that a million
// rows make few writes, small enough to be nothing beside a fetched batch.
constexpr qsizetype kChunk = 1 << 20;

// Writes exactly width digits, zero-padded, from the least significant end. 7 at width 2 gives
// "07"; higher digits are dropped, so 12345 at width 4 gives "2345".
void AppendDigits(QByteArray &out, int value, int width)
{
    char digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(digits, width);
}

// "2024-02-01T10:11:12": no zone, for a DATE has none.
QByteArray IsoMoment(const QDateTime &moment, QByteArrayView fraction = {})
{
    QByteArray out;
    // 19 characters for the date and time, plus one for the dot.
    out.reserve(20 + fraction.size());
    const QDate d = moment.date();
    const QTime t = moment.time();
    AppendDigits(out, d.year(), 4);
    out += '-';
    AppendDigits(out, d.month(), 2);
    out += '-';
    AppendDigits(out, d.day(), 2);
    out += 'T';
    AppendDigits(out, t.hour(), 2);
    out += ':';
    AppendDigits(out, t.minute(), 2);
    out += ':';
    AppendDigits(out, t.second(), 2);
    // The fraction is appended as given: a fraction of "123456" yields
    // "2024-02-01T10:11:12.123456".
    if (!fraction.isEmpty()) {
        out += '.';
        out += fraction;
    }
    return out;
}

// The program's one date-time format, with a timestamp's fraction after the
// seconds where the locale puts them.
QString ShownMoment(const QDateTime &moment, const QByteArray &fraction)
{
    if (fraction.isEmpty())
        return FormatDateTime(moment);
    // Walks the shared format pattern, skipping quoted literal text. After the first unquoted run
    // of 's' (the seconds), the fraction is inserted as a quoted literal. "HH:mm:ss" with fraction
    // "5" becomes "HH:mm:ss'.5'". A pattern without seconds stays as it is, and then the fraction
    // is not shown.
    QString pattern = DateTimeFormat();
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) == QLatin1Char('\'')) {
            quoted = !quoted;
        } else if (!quoted && pattern.at(i) == QLatin1Char('s')) {
            qsizetype end = i;
            while (end < pattern.size() && pattern.at(end) == QLatin1Char('s'))
                ++end;
            pattern.insert(end, QStringLiteral("'.") + QString::fromLatin1(fraction) + QLatin1Char('\''));
            break;
        }
    }
    return QLocale().toString(moment, pattern);
}

// ---------------------------------------------------------------------- CSV

bool CsvNeedsQuotes(QByteArrayView text)
{
    // A comma, quote, CR or LF would break the field apart, so any of these forces quotes.
    for (const char c : text) {
        if (c == ',' || c == '"' || c == '\n' || c == '\r')
            return true;
    }
    return false;
}

void AppendQuoted(QByteArray &out, QByteArrayView text)
{
    // Copies up to and including each quote, then adds a second one. a"b becomes "a""b".
    out += '"';
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            out.append(text.data() + from, i + 1 - from);
            out += '"';
            from = i + 1;
        }
    }
    out.append(text.data() + from, text.size() - from);
    out += '"';
}

// A NULL writes nothing at all between its commas, which is why an empty non-NULL text must come
// out as "".
void AppendCsvField(QByteArray &out, QByteArrayView text)
{
    // An empty value that is not NULL is told apart from NULL by its quotes.
    if (text.isEmpty() || CsvNeedsQuotes(text))
        AppendQuoted(out, text);
    else
        out.append(text.data(), text.size());
}

// Header and rows end in CRLF; no footer follows the last row.
class CsvWriter : public ResultWriter
{
public:
    explicit CsvWriter(QIODevice *out) : ResultWriter(out) {}

protected:
    void WriteHeader() override
    {
        for (qsizetype c = 0; c < m_columns.size(); ++c) {
            if (c > 0)
                m_buffer += ',';
            AppendCsvField(m_buffer, m_columns[c].name.toUtf8());
        }
        m_buffer += "\r\n";
    }

    void WriteRow(std::span<const ExportCell> cells) override
    {
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c > 0)
                m_buffer += ',';
            const ExportCell &cell = cells[c];
            // The comma before a NULL is already written, so a NULL leaves an empty field.
            if (cell.null)
                continue;
            const ExportType type = m_columns[qsizetype(c)].type;
            // A date or timestamp that converts goes out as ISO text, which needs no quotes. One
            // that does not convert falls through to its raw text.
            if (type == ExportType::Date || type == ExportType::Timestamp) {
                const QByteArrayView iso = IsoText(int(c), cell);
                if (!iso.isEmpty()) {
                    m_buffer.append(iso.data(), iso.size());
                    continue;
                }
            }
            AppendCsvField(m_buffer, cell.text);
        }
        m_buffer += "\r\n";
    }

    void WriteFooter(qint64) override {}
};

// --------------------------------------------------------------- JSON lines

void AppendJsonString(QByteArray &out, QByteArrayView text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.data() + from, i - from);
        from = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    out.append(text.data() + from, text.size() - from);
    out += '"';
}

// A number's text as JSON's grammar takes it: Oracle writes ".5" and "-.5",
// JSON wants the zero. The digits stay the server's, all of them, so a
// reader with exact decimals loses nothing. False for text that is no
// number at all (a BINARY_DOUBLE's "Inf", "Nan").
bool AppendJsonNumber(QByteArray &out, QByteArrayView text)
{
    // Validates the text against JSON's number grammar before copying it. ".5" gives "0.5", "-.5"
    // gives "-0.5" and "1e5" stays. "007", "5." and "-" are rejected, and the caller then writes
    // the text as a string.
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto digits = [&] {
        const qsizetype start = i;
        while (i < n && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < n && text[i] == '-')
        ++i;
    const qsizetype signEnd = i;
    const qsizetype whole = digits();
    // JSON allows no leading zero before more digits ("007").
    if (whole > 1 && text[signEnd] == '0')
        return false;
    qsizetype fraction = 0;
    if (i < n && text[i] == '.') {
        ++i;
        fraction = digits();
        if (fraction == 0)
            return false;
    }
    if (whole == 0 && fraction == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    // Any trailing character left over after the grammar rejects the whole text.
    if (i != n)
        return false;
    // Copies the sign, adds the missing zero when there is no whole part, then copies the rest
    // unchanged.
    out.append(text.data(), signEnd);
    if (whole == 0)
        out += '0';
    out.append(text.data() + signEnd, n - signEnd);
    return true;
}

// One JSON object per row, one row per line.
class JsonLinesWriter : public ResultWriter
{
public:
    explicit JsonLinesWriter(QIODevice *out) : ResultWriter(out) {}

protected:
    void WriteHeader() override
    {
        // Each key is escaped once per export and stored with its colon; m_keys is indexed like
        // the cells.
        m_keys.clear();
        for (const ExportColumn &column : m_columns) {
            QByteArray key;
            AppendJsonString(key, column.name.toUtf8());
            m_keys.push_back(key + ':');
        }
    }

    void WriteRow(std::span<const ExportCell> cells) override
    {
        m_buffer += '{';
        for (size_t c = 0; c < cells.size(); ++c) {
            if (c > 0)
                m_buffer += ',';
            m_buffer += m_keys[c];
            const ExportCell &cell = cells[c];
            if (cell.null) {
                m_buffer += "null";
                continue;
            }
            // A Number that passes AppendJsonNumber goes out bare, and a date with ISO text goes
            // out as that string. Every other value, and every failed case, breaks out to a plain
            // string of the raw text.
            switch (m_columns[qsizetype(c)].type) {
            case ExportType::Number:
                if (AppendJsonNumber(m_buffer, cell.text))
                    continue;
                break;
            case ExportType::Date:
            case ExportType::Timestamp:
                if (const QByteArrayView iso = IsoText(int(c), cell); !iso.isEmpty()) {
                    AppendJsonString(m_buffer, iso);
                    continue;
                }
                break;
            case ExportType::Text: break;
            }
            AppendJsonString(m_buffer, cell.text);
        }
        m_buffer += "}\n";
    }

    void WriteFooter(qint64) override {}

private:
    std::vector<QByteArray> m_keys;
};

// --------------------------------------------------------------------- HTML

void AppendHtml(QByteArray &out, QByteArrayView text)
{
    // Copies runs between the five characters HTML needs escaped, replacing each with its entity.
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char *entity = nullptr;
        switch (text[i]) {
        case '&': entity = "&amp;"; break;
        case '<': entity = "&lt;"; break;
        case '>': entity = "&gt;"; break;
        case '"': entity = "&quot;"; break;
        case '\'': entity = "&#39;"; break;
        default: continue;
        }
        out.append(text.data() + from, i - from);
        out += entity;
        from = i + 1;
    }
    out.append(text.data() + from, text.size() - from);
}

void AppendHtml(QByteArray &out, const QString &text)
{
    AppendHtml(out, QByteArrayView(text.toUtf8()));
}

class HtmlWriter : public ResultWriter
{
public:
    // The facts are kept for WriteHeader, which puts them in the title, the heading and the facts
    // table.
    HtmlWriter(QIODevice *out, ExportFacts facts) : ResultWriter(out), m_facts(std::move(facts)) {}

protected:
    void WriteHeader() override
    {
        QByteArray &out = m_buffer;
        out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>";
        AppendHtml(out, QStringLiteral("Mined changes of %1").arg(m_facts.database));
        out += "</title>\n<style>\n"
               "body { font-family: sans-serif; font-size: 10pt; }\n"
               "table { border-collapse: collapse; }\n"
               "th, td { border: 1px solid #bbb; padding: 2px 4px; vertical-align: top; text-align: left; }\n"
               "td { white-space: pre-wrap; }\n"
               "td.number { text-align: right; }\n"
               "td.null { background: #f2f2f2; }\n"
               "table.facts th { background: #eee; }\n"
               "pre { margin: 0; white-space: pre-wrap; }\n"
               "</style>\n</head>\n<body>\n<h1>";
        AppendHtml(out, QStringLiteral("Mined changes of %1").arg(m_facts.database));
        out += "</h1>\n<table class=\"facts\">\n<tr><th>Database</th><td id=\"database\">";
        AppendHtml(out, m_facts.database);
        out += "</td></tr>\n<tr><th>Files mined</th><td id=\"files\">";
        // The mined files go one per line in a single cell.
        for (qsizetype i = 0; i < m_facts.files.size(); ++i) {
            if (i > 0)
                out += "<br>\n";
            AppendHtml(out, m_facts.files[i]);
        }
        out += "</td></tr>\n<tr><th>Filter</th><td id=\"filter\"><pre>";
        // The filter's SQL sits in pre so its line breaks and indentation show.
        AppendHtml(out, m_facts.sql);
        out += "</pre></td></tr>\n<tr><th>Exported at</th><td id=\"exported\">";
        AppendHtml(out, m_facts.exportedAt);
        out += "</td></tr>\n</table>\n<table class=\"rows\">\n<thead>\n<tr>";
        for (const ExportColumn &column : m_columns) {
            out += "<th>";
            AppendHtml(out, column.name);
            out += "</th>";
        }
        out += "</tr>\n</thead>\n<tbody>\n";
    }

    void WriteRow(std::span<const ExportCell> cells) override
    {
        m_buffer += "<tr>";
        for (size_t c = 0; c < cells.size(); ++c) {
            const ExportCell &cell = cells[c];
            // A NULL is an empty cell with the grey "null" class, so it stays apart from an empty
            // text.
            if (cell.null) {
                m_buffer += "<td class=\"null\"></td>";
                continue;
            }
            const ExportType type = m_columns[qsizetype(c)].type;
            // Numbers are right-aligned through the "number" class.
            m_buffer += type == ExportType::Number ? "<td class=\"number\">" : "<td>";
            if (type == ExportType::Date || type == ExportType::Timestamp) {
                // A date or timestamp shows in the program's locale format; the raw text is the
                // fallback when it does not convert.
                const QString shown = ShownText(int(c), cell);
                if (!shown.isEmpty())
                    AppendHtml(m_buffer, shown);
                else
                    AppendHtml(m_buffer, cell.text);
            } else {
                AppendHtml(m_buffer, cell.text);
            }
            m_buffer += "</td>";
        }
        m_buffer += "</tr>\n";
    }

    void WriteFooter(qint64 rows) override
    {
        // The count is known once the last row is written; the rows are not
        // held back for it.
        m_buffer += "</tbody>\n</table>\n<p id=\"rowcount\">Rows: ";
        m_buffer += QByteArray::number(rows);
        m_buffer += "</p>\n</body>\n</html>\n";
    }

private:
    ExportFacts m_facts;
};

} // namespace

// -------------------------------------------------------------- ResultWriter

ResultWriter::~ResultWriter() = default;

// One Cache per column, reset on each Begin. The extra quarter of reserve lets the row that
// crosses kChunk append without growing the buffer.
void ResultWriter::Begin(const QList<ExportColumn> &columns)
{
    m_columns = columns;
    m_cache.assign(size_t(columns.size()), Cache());
    m_buffer.reserve(kChunk + kChunk / 4);
    WriteHeader();
    Drain(kChunk);
}

// Writes buffer up until they pass kChunk, so a device write happens about once per megabyte
// rather than once per row.
void ResultWriter::Row(std::span<const ExportCell> cells)
{
    WriteRow(cells);
    Drain(kChunk);
}

// Drain(0) writes whatever remains, however small.
void ResultWriter::End(qint64 rows)
{
    WriteFooter(rows);
    Drain(0);
}

// Returns while the buffer is empty or below the threshold. Otherwise it loops, since a device may
// take only part of a write. A write that takes nothing or fails throws EAppError with the
// device's error text, or a plain sentence in place of an empty or unknown one. Bytes already
// written stay on the device.
void ResultWriter::Drain(qsizetype above)
{
    if (m_buffer.isEmpty() || m_buffer.size() < above)
        return;
    qint64 done = 0;
    while (done < m_buffer.size()) {
        const qint64 n = m_out->write(m_buffer.constData() + done, m_buffer.size() - done);
        if (n <= 0) {
            const QString why = m_out->errorString();
            throw EAppError(why.isEmpty() || why == QLatin1String("Unknown error")
                                ? QStringLiteral("the file could not be written whole")
                                : why);
        }
        done += n;
    }
    m_buffer.resize(0);
}

// Returns a view into this column's cache, valid until the next conversion for the same column. A
// Date converts the moment that ExportQuery read. A Timestamp is keyed on its raw text and parsed
// by ParseTimestamp. Each new conversion marks the shown text stale.
QByteArrayView ResultWriter::IsoText(int column, const ExportCell &cell)
{
    Cache &cache = m_cache[size_t(column)];
    if (m_columns[column].type == ExportType::Date) {
        if (cache.moment != cell.moment || cache.iso.isEmpty()) {
            cache.moment = cell.moment;
            // An invalid moment yields an empty ISO text, which callers treat as "write the raw
            // text".
            cache.iso = cell.moment.isValid() ? IsoMoment(cell.moment) : QByteArray();
            cache.shownValid = false;
        }
        return cache.iso;
    }
    if (cache.key != cell.text) {
        cache.key = cell.text.toByteArray();
        QByteArray fraction;
        cache.iso = ParseTimestamp(cell.text, &cache.moment, &fraction) ? IsoMoment(cache.moment, fraction)
                                                                       : QByteArray();
        cache.shownValid = false;
    }
    return cache.iso;
}

// The locale text is built only after IsoText converts a new value, so rows that repeat a moment
// reuse it. The fraction is whatever follows the dot in the ISO text.
QString ResultWriter::ShownText(int column, const ExportCell &cell)
{
    Cache &cache = m_cache[size_t(column)];
    const QByteArrayView iso = IsoText(column, cell);
    if (!cache.shownValid) {
        const qsizetype dot = iso.indexOf('.');
        cache.shown = iso.isEmpty() ? QString()
                                    : ShownMoment(cache.moment, dot < 0 ? QByteArray() : iso.sliced(dot + 1).toByteArray());
        cache.shownValid = true;
    }
    return cache.shown;
}

// ------------------------------------------------------------------ helpers

std::unique_ptr<ResultWriter> MakeResultWriter(ExportFormat format, QIODevice *out, const ExportFacts &facts)
{
    // Only the HTML writer takes the facts. An enum value outside the three cases yields nullptr.
    switch (format) {
    case ExportFormat::Csv: return std::make_unique<CsvWriter>(out);
    case ExportFormat::JsonLines: return std::make_unique<JsonLinesWriter>(out);
    case ExportFormat::Html: return std::make_unique<HtmlWriter>(out, facts);
    }
    return nullptr;
}

// The text a file dialog uses as its filter for the format.
QString ExportFileFilter(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Csv: return QStringLiteral("CSV (*.csv)");
    case ExportFormat::JsonLines: return QStringLiteral("JSON lines (*.jsonl)");
    case ExportFormat::Html: return QStringLiteral("HTML report (*.html)");
    }
    return QString();
}

QString ExportSuffix(ExportFormat format)
{
    switch (format) {
    case ExportFormat::Csv: return QStringLiteral("csv");
    case ExportFormat::JsonLines: return QStringLiteral("jsonl");
    case ExportFormat::Html: return QStringLiteral("html");
    }
    return QString();
}

// Reads fixed positions, as in "01-FEB-2024 10:11:12.123456". Day is at 0–1, month at 3–5, year at
// 7–10, hour at 12–13, minute at 15–16 and second at 18–19, then an optional dot and digits.
// Twenty characters is the shortest form, the one without a fraction. Anything else after the
// seconds, such as a zone, is rejected, while a lone dot gives an empty fraction.
bool ParseTimestamp(QByteArrayView text, QDateTime *moment, QByteArray *fraction)
{
    // DD-MON-YYYY HH24:MI:SS, then an optional fraction.
    if (text.size() < 20 || text[2] != '-' || text[6] != '-' || text[11] != ' ' || text[14] != ':'
        || text[17] != ':')
        return false;
    // Reads width decimal digits at a fixed place; any non-digit fails the parse.
    const auto number = [&](qsizetype at, qsizetype width, int *value) {
        *value = 0;
        for (qsizetype i = at; i < at + width; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            *value = *value * 10 + (text[i] - '0');
        }
        return true;
    };
    static constexpr std::array<const char *, 12> kMonths{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    int month = 0;
    for (int m = 0; m < 12; ++m) {
        // Month names compare without case; the twelve names differ, so at most one matches.
        if (qstrnicmp(text.data() + 3, kMonths[size_t(m)], 3) == 0)
            month = m + 1;
    }
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (month == 0 || !number(0, 2, &day) || !number(7, 4, &year) || !number(12, 2, &hour)
        || !number(15, 2, &minute) || !number(18, 2, &second))
        return false;
    qsizetype i = 20;
    QByteArray digits;
    if (i < text.size()) {
        if (text[i] != '.')
            return false;
        for (++i; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            digits += text[i];
        }
    }
    // QDate and QTime reject values that fit the layout but not the calendar, such as 31-FEB or
    // hour 25.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return false;
    *moment = QDateTime(date, time, Qt::UTC);
    *fraction = digits;
    return true;
}

// NUMBER, DATE and TIMESTAMP fields get their own handling; every other field type is exported as
// text.
QList<ExportColumn> ExportColumns(OraQuery &query)
{
    QList<ExportColumn> columns;
    for (int c = 0; c < query.FieldCount(); ++c) {
        const OraField &field = query.Fields(c);
        ExportType type = ExportType::Text;
        switch (field.DataType()) {
        case OraFieldType::Number: type = ExportType::Number; break;
        case OraFieldType::Date: type = ExportType::Date; break;
        case OraFieldType::Timestamp: type = ExportType::Timestamp; break;
        default: break;
        }
        columns << ExportColumn{field.Name(), type};
    }
    return columns;
}

// Exports from the query's current record to Eof and returns the rows written. The cell vector is
// reused for every row. Non-Date cells point at the query's bytes for the current row, and Date
// cells carry a moment. The null flag is set before anything else, and every writer checks it
// first.
qint64 ExportQuery(OraQuery &query, ResultWriter &writer, const std::function<void(qint64)> &progress)
{
    const QList<ExportColumn> columns = ExportColumns(query);
    std::vector<ExportCell> cells(size_t(columns.size()));
    // A DATE's moment is made once per distinct value of its column.
    std::vector<QByteArray> lastDate(cells.size());
    qint64 rows = 0;
    for (; !query.Eof(); query.Next()) {
        const int row = query.RecNo();
        for (size_t c = 0; c < cells.size(); ++c) {
            ExportCell &cell = cells[c];
            const QByteArrayView bytes = query.Bytes(row, int(c));
            cell.null = query.IsNull(row, int(c));
            if (columns[qsizetype(c)].type != ExportType::Date) {
                cell.text = bytes;
                continue;
            }
            // The moment is read again only when a Date column's raw bytes differ from its
            // previous non-NULL value. Runs of equal dates cost one conversion, and IsoText's
            // cache then also sees an equal moment.
            if (!cell.null && lastDate[c] != bytes) {
                lastDate[c] = bytes.toByteArray();
                cell.moment = query.Value(row, int(c)).toDateTime();
            }
        }
        writer.Row(cells);
        ++rows;
        // Progress is reported when the current record is the last one fetched so far, that is,
        // about once per batch, with the rows written up to then.
        if (progress && row + 1 == query.FetchedCount())
            progress(rows);
    }
    return rows;
}

// Cells are joined by tabs and rows end in LF. A cell holding a tab, CR, LF or quote is quoted
// with its quotes doubled, so a"b becomes "a""b".
QString TabSeparatedRows(const QList<QStringList> &rows)
{
    QString out;
    for (const QStringList &row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0)
                out += QLatin1Char('\t');
            const QString &cell = row[c];
            if (cell.contains(QLatin1Char('\t')) || cell.contains(QLatin1Char('\n'))
                || cell.contains(QLatin1Char('\r')) || cell.contains(QLatin1Char('"'))) {
                out += QLatin1Char('"');
                out += QString(cell).replace(QLatin1Char('"'), QStringLiteral("\"\""));
                out += QLatin1Char('"');
            } else {
                out += cell;
            }
        }
        out += QLatin1Char('\n');
    }
    return out;
}
