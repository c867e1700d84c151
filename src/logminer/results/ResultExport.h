#pragma once

// Widget-free writers of a result to a file: CSV (RFC 4180, UTF-8), JSON
// lines and an HTML report. A writer is fed one row at a time, straight from
// the walk of the query, and keeps nothing of a row once it is written, so a
// million rows go to the file in the memory of one fetched batch.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <span>
#include <vector>

class OraQuery;
class QIODevice;

enum class ExportFormat { Csv, JsonLines, Html };

// How a column's values are written.
enum class ExportType { Text, Number, Date, Timestamp };

struct ExportColumn
{
    QString name;
    ExportType type = ExportType::Text;
};

// One value of a row: NULL, or the server's text in UTF-8 (every type but
// DATE), or a DATE's wall-clock moment.
struct ExportCell
{
    bool null = true;
    QByteArrayView text;
    QDateTime moment;
};

// What an HTML report tells about the result besides its rows.
struct ExportFacts
{
    QString database;
    QStringList files;
    QString sql;
    QString exportedAt;
};

class ResultWriter
{
public:
    virtual ~ResultWriter();
    ResultWriter(const ResultWriter &) = delete;
    ResultWriter &operator=(const ResultWriter &) = delete;

    // Each throws EAppError, with the device's reason, when a write fails.
    void Begin(const QList<ExportColumn> &columns);
    void Row(std::span<const ExportCell> cells);
    // Writes what follows the rows and hands every byte to the device.
    void End(qint64 rows);

protected:
    explicit ResultWriter(QIODevice *out) : m_out(out) {}
    virtual void WriteHeader() = 0;
    virtual void WriteRow(std::span<const ExportCell> cells) = 0;
    virtual void WriteFooter(qint64 rows) = 0;

    // The ISO 8601 text of a cell of a date-time column; empty when a
    // timestamp's text has a shape this program does not read (it is then
    // written as the server gave it). Repeated values cost nothing: mined
    // rows come many to a second.
    QByteArrayView IsoText(int column, const ExportCell &cell);
    // The same moment in the program's one date-time format.
    QString ShownText(int column, const ExportCell &cell);

    QList<ExportColumn> m_columns;
    QByteArray m_buffer;

private:
    void Drain(qsizetype above);

    QIODevice *m_out;
    struct Cache
    {
        QByteArray key;
        QDateTime moment;
        QByteArray iso;
        QString shown;
        bool shownValid = false;
    };
    std::vector<Cache> m_cache;
};

std::unique_ptr<ResultWriter> MakeResultWriter(ExportFormat format, QIODevice *out,
                                               const ExportFacts &facts = ExportFacts());

// The file chooser's filter and the default suffix of a format.
QString ExportFileFilter(ExportFormat format);
QString ExportSuffix(ExportFormat format);

// A TIMESTAMP as the session gives it ("DD-MON-YYYY HH24:MI:SS.FF", English
// month names) read into its moment and the digits of its fraction; false for
// any other shape (a time zone, another language).
bool ParseTimestamp(QByteArrayView text, QDateTime *moment, QByteArray *fraction);

// The columns of an open query, typed for export.
QList<ExportColumn> ExportColumns(OraQuery &query);

// Writes the open query from its current row to its last. progress gets the
// rows written so far after each fetched batch (the step's chance to show
// them and to take a "Cancel"). Returns the number of rows written.
qint64 ExportQuery(OraQuery &query, ResultWriter &writer, const std::function<void(qint64)> &progress);

// Rows for the clipboard: cells separated by tabs, rows by line breaks; a
// cell holding a tab, a line break or a quote is quoted as CSV quotes it,
// which spreadsheets read back as one cell.
QString TabSeparatedRows(const QList<QStringList> &rows);
