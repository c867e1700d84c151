// Export of the result and copy of the chosen rows, through the real window
// over a mined result: the files read back as their readers read them (CSV
// by a small RFC 4180 reader, JSON lines by QJsonDocument, the HTML report as
// a rich text document), every row of the grid's select and not only those
// fetched, a failure or a "Cancel" that keeps the earlier file, and the
// clipboard's text of the chosen rows.

#include "app/WaitF.h"
#include "catalogue/Services.h"
#include "logminer/LogminerU.h"
#include "logminer/results/ResultExport.h"
#include "oracle/OraFormat.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"

#include "FileSizeLimit.h"
#include "LockedFolder.h"
#include "MinedInstance.h"
#include "ScriptedPrompts.h"
#include "TestEnv.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>
#include <QtTest/QtTest>

#include <Qsci/qsciscintilla.h>

#include <optional>

namespace {

// The instance name passed to `m_db.Start` and `Explore`; the HTML report must also show it.
const QString kSid = QStringLiteral("EXPORTS");

using Cell = std::optional<QString>;
using Row = QList<Cell>;

// An RFC 4180 reader: quoted fields may hold commas, quotes (doubled) and
// line breaks; records end with CRLF. An unquoted empty field is NULL, a
// quoted one is empty text.
QList<Row> ReadCsv(const QByteArray &bytes, QString *error)
{
    // The bytes are taken as UTF-8, so the non-ASCII values must round-trip through that encoding.
    const QString text = QString::fromUtf8(bytes);
    QList<Row> rows;
    Row row;
    qsizetype i = 0;
    // Each pass reads one field. A row is kept only once its CRLF is read, so a final record
    // without CRLF is an error. On any error the reason goes to `*error` and no rows are returned;
    // success leaves `*error` untouched.
    while (i < text.size()) {
        Cell cell;
        if (text[i] == QLatin1Char('"')) {
            QString value;
            for (++i;; ++i) {
                if (i >= text.size()) {
                    *error = QStringLiteral("a quoted field is not closed");
                    return {};
                }
                if (text[i] == QLatin1Char('"')) {
                    // A doubled quote inside a quoted field stands for one quote character.
                    if (i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                        value += QLatin1Char('"');
                        ++i;
                        continue;
                    }
                    // After the closing quote, only a comma or CRLF may follow; anything else
                    // fails the CRLF check below.
                    ++i;
                    break;
                }
                value += text[i];
            }
            cell = value;
        } else {
            QString value;
            // An unquoted field stops at a comma or CR; a line feed or quote inside it is
            // malformed.
            while (i < text.size() && text[i] != QLatin1Char(',') && text[i] != QLatin1Char('\r')) {
                if (text[i] == QLatin1Char('\n') || text[i] == QLatin1Char('"')) {
                    *error = QStringLiteral("a bare line feed or quote at %1").arg(i);
                    return {};
                }
                value += text[i++];
            }
            // An empty unquoted field stays nullopt, which is how NULL differs from a quoted "".
            if (!value.isEmpty())
                cell = value;
        }
        row << cell;
        // After a comma the loop reads another field. A comma right before CRLF therefore yields a
        // trailing NULL cell.
        if (i < text.size() && text[i] == QLatin1Char(',')) {
            ++i;
            continue;
        }
        if (text.mid(i, 2) != QLatin1String("\r\n")) {
            *error = QStringLiteral("a record does not end with CRLF at %1").arg(i);
            return {};
        }
        i += 2;
        rows << row;
        row.clear();
    }
    return rows;
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    // An unreadable or missing file reads as an empty array, so comparisons fail instead of
    // crashing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // QVERIFY returns only from this helper; the calling test records the failure but runs on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}


// Rows whose values a file must carry whole: a comma, quotes and a line
// break in one, text beyond ASCII, markup, a blank, NULL, a number with a
// fraction and a DATE with a time of day.
const QString kAwkwardSelect = QStringLiteral(
    "select 'a,b \"quoted\"\nsecond line' txt, 7 n, "
    "to_date('2024-02-01 10:11:12', 'YYYY-MM-DD HH24:MI:SS') d, NULL nul from dual "
    "union all select 'Grüße, €; 日本', 2.5, to_date('1999-12-31 23:59:58', 'YYYY-MM-DD HH24:MI:SS'), "
    "'x' from dual "
    "union all select '<b>&amp;</b>', -3, NULL, ' ' from dual");

// The same rows as a program reads them back: dates in ISO 8601.
const QList<Row> kAwkwardRows{
    {QStringLiteral("a,b \"quoted\"\nsecond line"), QStringLiteral("7"), QStringLiteral("2024-02-01T10:11:12"),
     std::nullopt},
    {QStringLiteral("Grüße, €; 日本"), QStringLiteral("2.5"), QStringLiteral("1999-12-31T23:59:58"),
     QStringLiteral("x")},
    {QStringLiteral("<b>&amp;</b>"), QStringLiteral("-3"), std::nullopt, QStringLiteral(" ")},
};
// Oracle upper-cases unquoted aliases, so txt, n, d and nul come back as these names.
const QStringList kAwkwardColumns{"TXT", "N", "D", "NUL"};

// Clicks "Cancel" in the wait window once it says `progress`.
class CancelWhen : public QObject
{
public:
    // A zero-interval timer checks on every turn of the event loop. It clicks only when the wait
    // window exists, shows exactly `m_progress`, and has Cancel enabled. It then stops so that it
    // clicks once. The test expects the click by the time `Export` returns, so the export must
    // turn the event loop while it runs.
    explicit CancelWhen(const QString &progress) : m_progress(progress)
    {
        m_watch.setInterval(0);
        connect(&m_watch, &QTimer::timeout, this, [this] {
            if (!WaitWindow || WaitWindow->laProgress->text() != m_progress || !WaitWindow->buCancel->isEnabled())
                return;
            m_watch.stop();
            WaitWindow->buCancel->click();
            m_clicked = true;
        });
        m_watch.start();
    }
    bool Clicked() const { return m_clicked; }

private:
    QString m_progress;
    QTimer m_watch;
    bool m_clicked = false;
};

} // namespace

class TestResultExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void controlsOfTheGridStrip();
    void awkwardValuesReadBack_data();
    void awkwardValuesReadBack();
    void everyRowOfTheGridSelect();
    void htmlReportNamesTheResult();
    void writersTellNullFromEmpty_data();
    void writersTellNullFromEmpty();
    void failedExportKeepsTheOldFile_data();
    void failedExportKeepsTheOldFile();
    void cancelKeepsTheOldFile_data();
    void cancelKeepsTheOldFile();
    void copyOfTheChosenRows();

private:
    // Runs the select as the grid's result, through the advanced editor.
    void Requery(const QString &sql);
    // Exports the result through the menu entry to the path.
    void Export(const char *action, const QString &path);

    // One mined instance serves the whole run: it starts in `initTestCase` and stops in
    // `cleanupTestCase`.
    MinedInstance::Fixture m_db;
    // Each test gets a fresh window from `init`; `cleanup` closes it and resets this pointer.
    TfmLogminer *m_form = nullptr;
};

void TestResultExport::initTestCase()
{
    QString error;
    QVERIFY2(m_db.Start(kSid, &error), qPrintable(error));
}

void TestResultExport::cleanupTestCase()
{
    m_db.Stop();
}

void TestResultExport::init()
{
    // The window explores the instance with both the setup and workload logs; the HTML report
    // later has to list both.
    m_form = MinedInstance::Explore(kSid, {m_db.logs.setup, m_db.logs.workload});
    QVERIFY(m_form);
    QVERIFY(m_form->ResultQuery && m_form->ResultQuery->Active());
    // The grid's page is brought forward before any test uses the export strip or the grid.
    m_form->pcResult->setCurrentWidget(m_form->tsGrid);
}

void TestResultExport::cleanup()
{
    MinedInstance::Fixture::CloseWindows();
    m_form = nullptr;
    // Unused file answers and recorded errors are dropped so none carries over into the next test.
    m_db.prompts->fileAnswers.clear();
    m_db.prompts->errors.clear();
    // No wait window may outlive a test, for example after a cancelled export.
    QVERIFY(!WaitWindow);
}

void TestResultExport::Requery(const QString &sql)
{
    m_form->seLogSQL->setText(sql);
    m_form->spRunSelect->click();
    // The message text shows the select ran before any export reads the result.
    QCOMPARE(m_form->meError->toPlainText(), QStringLiteral("Statement proceeded"));
}

void TestResultExport::Export(const char *action, const QString &path)
{
    // The path is queued as the only answer for the file chooser.
    m_db.prompts->fileAnswers = {path};
    // The menu entry is found by its object name, so a renamed action fails here with its name
    // printed.
    auto *entry = m_form->buExport->menu()->findChild<QAction *>(QLatin1String(action));
    QVERIFY2(entry, action);
    entry->trigger();
    // An empty queue proves the chooser was asked and took the path.
    QVERIFY(m_db.prompts->fileAnswers.isEmpty());
}

void TestResultExport::controlsOfTheGridStrip()
{
    QVERIFY(m_form->findChild<QToolButton *>(QStringLiteral("buExport")) == m_form->buExport);
    QVERIFY(m_form->buExport->isVisibleTo(m_form->tsGrid));
    QStringList entries;
    for (QAction *action : m_form->buExport->menu()->actions()) {
        if (!action->isSeparator())
            entries << action->objectName();
    }
    // Separators are skipped, so this checks the entries and their order only.
    QCOMPARE(entries, (QStringList{"acExportCsv", "acExportJson", "acExportHtml", "acCopyRows"}));
    // The chooser offers the format's own kind of file.
    const QString path = m_db.env->root() + QStringLiteral("/strip.jsonl");
    Export("acExportJson", path);
    // The filter offered last must be the one `ExportFileFilter` gives for JSON lines.
    QCOMPARE(m_db.prompts->fileFilters.last(), ExportFileFilter(ExportFormat::JsonLines));
    QVERIFY(QFile::exists(path));
}

void TestResultExport::awkwardValuesReadBack_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("csv") << QStringLiteral("acExportCsv");
    QTest::newRow("json lines") << QStringLiteral("acExportJson");
}

void TestResultExport::awkwardValuesReadBack()
{
    QFETCH(QString, action);
    Requery(kAwkwardSelect);
    const QString path = m_db.env->root() + QStringLiteral("/awkward.out");
    Export(action.toLatin1().constData(), path);
    QVERIFY2(!m_form->MessageIsFailure(), qPrintable(m_form->meError->toPlainText()));
    const QByteArray bytes = FileBytes(path);
    QList<Row> rows;
    if (action == QLatin1String("acExportCsv")) {
        QString error;
        rows = ReadCsv(bytes, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY(!rows.isEmpty());
        Row header;
        for (const QString &name : kAwkwardColumns)
            header << name;
        // The CSV's first record is the header, with every name present as a cell.
        QCOMPARE(rows.takeFirst(), header);
    } else {
        // Every record ends with "\n", so splitting leaves one empty element at the end, which is
        // checked and then skipped.
        const QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.last(), QByteArray());
        for (const QByteArray &line : lines.first(lines.size() - 1)) {
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString() + line));
            const QJsonObject object = doc.object();
            // The key count must equal the column count, so no extra keys may appear.
            QCOMPARE(object.keys().size(), kAwkwardColumns.size());
            Row row;
            for (const QString &name : kAwkwardColumns) {
                QVERIFY2(object.contains(name), qPrintable(name));
                const QJsonValue value = object.value(name);
                // Nulls map to nullopt and numbers go through `QString::number`, so 7, 2.5 and -3
                // compare as "7", "2.5" and "-3".
                if (value.isNull())
                    row << std::nullopt;
                else if (value.isDouble())
                    row << QString::number(value.toDouble());
                else
                    row << value.toString();
            }
            rows << row;
        }
        // Numbers are numbers to a program.
        QVERIFY(QJsonDocument::fromJson(lines[1]).object().value(QStringLiteral("N")).isDouble());
    }
    QCOMPARE(rows, kAwkwardRows);
}

void TestResultExport::everyRowOfTheGridSelect()
{
    // The grid has fetched one batch of a larger result; the file holds all
    // of it, as the grid's select (its filter included) gives it.
    const QString sql = QStringLiteral("select a.scn, a.operation, b.seg_name from v$logmnr_contents a, "
                                       "v$logmnr_contents b where a.operation in ('INSERT', 'UPDATE')");
    Requery(sql);
    // The expected count comes from a separate count over the same select, not from the grid.
    const int expected = MinedInstance::Rows(m_db.item, QStringLiteral("select count(*) from (%1)").arg(sql))
                             .value(0).toInt();
    // Requiring more than twice the fetched rows means a file holding only fetched rows cannot
    // pass.
    QVERIFY2(expected > 2 * m_form->ResultQuery->FetchedCount(), qPrintable(QString::number(expected)));
    const QString path = m_db.env->root() + QStringLiteral("/all.csv");
    Export("acExportCsv", path);
    QString error;
    QList<Row> rows = ReadCsv(FileBytes(path), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(rows.takeFirst(), (Row{QStringLiteral("SCN"), QStringLiteral("OPERATION"), QStringLiteral("SEG_NAME")}));
    QCOMPARE(rows.size(), expected);
    // Every row must carry INSERT or UPDATE, so the select's own where clause was applied to the
    // file.
    for (const Row &row : rows)
        QVERIFY2(row.value(1) == QStringLiteral("INSERT") || row.value(1) == QStringLiteral("UPDATE"),
                 qPrintable(row.value(1).value_or(QStringLiteral("<null>"))));
    // The status message must report the row count.
    QVERIFY(m_form->meError->toPlainText().contains(QString::number(expected)));
    // The grid is left as it was.
    QVERIFY(m_form->ResultQuery->Active());
    // Exporting must not replace or close the grid's own query.
    QCOMPARE(m_form->ResultQuery->SQL().Text(), sql);
}

void TestResultExport::htmlReportNamesTheResult()
{
    Requery(kAwkwardSelect);
    const QString path = m_db.env->root() + QStringLiteral("/report.html");
    Export("acExportHtml", path);
    QVERIFY2(!m_form->MessageIsFailure(), qPrintable(m_form->meError->toPlainText()));
    const QByteArray bytes = FileBytes(path);
    QVERIFY(bytes.startsWith("<!DOCTYPE html>"));
    // A value's markup is text, never markup of the report.
    QVERIFY(!bytes.contains("<b>"));
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(bytes));
    const QString text = doc.toPlainText();
    // `has` reports which part is missing along with the whole text, then returns the result for
    // QVERIFY to stop the test.
    const auto has = [&](const QString &part) {
        if (!text.contains(part))
            QTest::qFail(qPrintable(QStringLiteral("the report lacks \"%1\":\n%2").arg(part, text)), __FILE__, __LINE__);
        return text.contains(part);
    };
    QVERIFY(has(QStringLiteral("Database")) && has(kSid));
    QVERIFY(has(QStringLiteral("Files mined")) && has(m_db.logs.setup) && has(m_db.logs.workload));
    // The Filter section shows the select's text, including the part with markup in it.
    QVERIFY(has(QStringLiteral("Filter")) && has(QStringLiteral("union all select '<b>&amp;</b>', -3")));
    QVERIFY(has(QStringLiteral("Exported at")));
    QVERIFY(has(QStringLiteral("Rows: 3")));
    // Values as the rows hold them; dates in the program's own format.
    QVERIFY(has(QStringLiteral("Grüße, €; 日本")));
    QVERIFY(has(QStringLiteral("<b>&amp;</b>")));
    // Dates appear as `FormatDateTime` writes the value read as UTC.
    QVERIFY(has(FormatDateTime(QDateTime(QDate(2024, 2, 1), QTime(10, 11, 12), Qt::UTC))));
    QVERIFY(has(FormatDateTime(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58), Qt::UTC))));
}

void TestResultExport::writersTellNullFromEmpty_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QByteArray>("expected");
    // Columns: text NULL, text empty, number ".5", timestamp, timestamp in
    // a shape not read (kept as given), number that is no number.
    QTest::newRow("csv") << int(ExportFormat::Csv)
                         << QByteArray("T,E,N,TS,TZ,X\r\n"
                                       ",\"\",.5,2024-02-01T10:11:12.250000,01-FEB-24 10.11.12 +02:00,Inf\r\n");
    // The same cells as JSON: NULL is null, ".5" becomes the number 0.5, and "Inf", which is not a
    // JSON number, is kept as a string; each object ends with "\n".
    QTest::newRow("json lines")
        << int(ExportFormat::JsonLines)
        << QByteArray("{\"T\":null,\"E\":\"\",\"N\":0.5,\"TS\":\"2024-02-01T10:11:12.250000\","
                      "\"TZ\":\"01-FEB-24 10.11.12 +02:00\",\"X\":\"Inf\"}\n");
}

void TestResultExport::writersTellNullFromEmpty()
{
    QFETCH(int, format);
    QFETCH(QByteArray, expected);
    QBuffer out;
    QVERIFY(out.open(QIODevice::WriteOnly));
    // The writer goes straight to a buffer with no window. It takes the typed columns in `Begin`,
    // each row in `Row`, and the row count in `End`.
    const std::unique_ptr<ResultWriter> writer = MakeResultWriter(ExportFormat(format), &out);
    writer->Begin({{QStringLiteral("T"), ExportType::Text},
                   {QStringLiteral("E"), ExportType::Text},
                   {QStringLiteral("N"), ExportType::Number},
                   {QStringLiteral("TS"), ExportType::Timestamp},
                   {QStringLiteral("TZ"), ExportType::Timestamp},
                   {QStringLiteral("X"), ExportType::Number}});
    // Each cell's `null` flag, not its text, decides between NULL and empty text.
    std::vector<ExportCell> cells(6);
    cells[0].null = true;
    cells[1].null = false;
    cells[1].text = QByteArrayView("");
    cells[2].null = false;
    cells[2].text = QByteArrayView(".5");
    cells[3].null = false;
    cells[3].text = QByteArrayView("01-FEB-2024 10:11:12.250000");
    cells[4].null = false;
    cells[4].text = QByteArrayView("01-FEB-24 10.11.12 +02:00");
    cells[5].null = false;
    cells[5].text = QByteArrayView("Inf");
    writer->Row(cells);
    writer->End(1);
    QCOMPARE(out.data(), expected);
}

void TestResultExport::failedExportKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("fullDisk");
    QTest::newRow("read-only folder") << false;
    QTest::newRow("full disk") << true;
}

void TestResultExport::failedExportKeepsTheOldFile()
{
    QFETCH(bool, fullDisk);
    // Each case uses its own folder, so the file listing below sees only that case's files.
    const QString folder = m_db.env->root() + (fullDisk ? QStringLiteral("/full") : QStringLiteral("/locked"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/old.csv");
    WriteFile(path, "old export\r\n");
    // Far more than the limit: every row of the result, many times over.
    Requery(QStringLiteral("select a.* from v$logmnr_contents a, v$logmnr_contents b"));
    {
        // The limit lives only in this block, so the retry below runs without it.
        std::unique_ptr<FileSizeLimit> limit;
        if (fullDisk)
            limit = std::make_unique<FileSizeLimit>(16384);
        else if (!LockFolder(folder, true))
            QSKIP("this file system cannot refuse new files in a folder");
        Export("acExportCsv", path);
    }
    if (!fullDisk)
        LockFolder(folder, false);
    QVERIFY(m_form->MessageIsFailure());
    QVERIFY2(m_form->meError->toPlainText().startsWith(QStringLiteral("Cannot export the result to ") + path),
             qPrintable(m_form->meError->toPlainText()));
    QCOMPARE(FileBytes(path), QByteArray("old export\r\n"));
    // The listing includes hidden files, so no leftover temporary file may remain beside the old
    // one.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("old.csv")});
    // The window works on: the next export succeeds.
    Export("acExportCsv", path);
    QVERIFY2(!m_form->MessageIsFailure(), qPrintable(m_form->meError->toPlainText()));
    // The retry exceeds 16384 bytes, which shows the first attempt failed on the limit and not on
    // the data.
    QVERIFY(FileBytes(path).size() > 16384);
}

void TestResultExport::cancelKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("oldFile");
    QTest::newRow("over an old file") << true;
    QTest::newRow("new file") << false;
}

void TestResultExport::cancelKeepsTheOldFile()
{
    QFETCH(bool, oldFile);
    const QString folder = m_db.env->root() + (oldFile ? QStringLiteral("/cancel-old") : QStringLiteral("/cancel-new"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/result.jsonl");
    if (oldFile)
        WriteFile(path, "{\"old\":1}\n");
    // The three-way cross join gives enough rows that the export is still running when it reaches
    // 1000.
    Requery(QStringLiteral("select a.scn, b.operation from v$logmnr_contents a, v$logmnr_contents b, "
                           "v$logmnr_contents c"));
    CancelWhen cancel(QStringLiteral("Exporting: 1000 rows"));
    Export("acExportJson", path);
    QVERIFY(cancel.Clicked());
    QVERIFY(m_form->MessageIsFailure());
    // The message carries ORA-01013, Oracle's error for a cancelled call.
    QVERIFY2(m_form->meError->toPlainText().contains(QStringLiteral("ORA-01013")),
             qPrintable(m_form->meError->toPlainText()));
    // A cancelled export leaves the old file alone, and with no old file the folder stays empty,
    // so no partial file remains.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
             oldFile ? QStringList{QStringLiteral("result.jsonl")} : QStringList());
    if (oldFile)
        QCOMPARE(FileBytes(path), QByteArray("{\"old\":1}\n"));
    QVERIFY(!WaitWindow);
}

void TestResultExport::copyOfTheChosenRows()
{
    // A fourth row holds a tab inside a value.
    Requery(kAwkwardSelect + QStringLiteral(" union all select 'tab\there', 9, NULL, 'y' from dual"));
    QTableView *grid = m_form->findChild<QTableView *>(QStringLiteral("Grid"));
    QVERIFY(grid);
    QCOMPARE(m_form->DataSource->rowCount(), 4);
    // Rows 4 and 2 chosen, the date column hidden.
    grid->horizontalHeader()->hideSection(2);
    grid->clearSelection();
    // Rows are picked bottom first; the clipboard still lists them in grid order, with the hidden
    // column D left out of both the header and the cells.
    grid->selectionModel()->select(m_form->DataSource->index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid->selectionModel()->select(m_form->DataSource->index(1, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QApplication::clipboard()->clear();
    // Ctrl+C on the grid copies the header and the chosen rows. A cell containing a tab is quoted,
    // and every line ends with "\n".
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("TXT\tN\tNUL\n"
                            "Grüße, €; 日本\t2.5\tx\n"
                            "\"tab\there\"\t9\ty\n"));

    // With no row chosen, the current one; its line break keeps it one cell.
    grid->clearSelection();
    grid->horizontalHeader()->showSection(2);
    grid->setCurrentIndex(m_form->DataSource->index(0, 1));
    // `setCurrentIndex` may select the row, so the selection is cleared again to test the
    // no-selection path.
    grid->clearSelection();
    m_form->CopyChosenRows();
    // With nothing selected, only the current row is copied. Its quotes are doubled and its line
    // break stays inside the quotes, so it remains one cell. The NULL cell is empty after the last
    // tab.
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("TXT\tN\tD\tNUL\n\"a,b \"\"quoted\"\"\nsecond line\"\t7\t%1\t\n")
                 .arg(FormatDateTime(QDateTime(QDate(2024, 2, 1), QTime(10, 11, 12), Qt::UTC))));
}

// Widgets and the clipboard need a full application object.
QTEST_MAIN(TestResultExport)
#include "tst_resultexport.moc"
