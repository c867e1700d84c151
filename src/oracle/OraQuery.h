#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "OraSession.h"
#include "RowStore.h"

#include <memory>
#include <vector>

class OraQuery;
class OciCursor;

// The SQL text of a query, as a list of lines.
class OraStrings
{
public:
    // The lines joined by "\n".
    QString Text() const { return m_lines.join(QLatin1Char('\n')); }
    // Replaces the whole text (split at LF; a CR stays where it was, so the
    // text sent is the text given).
    void setText(const QString &text);
    // Appends one line at the end.
    void Add(const QString &line);
    void Clear();
    int Count() const { return int(m_lines.size()); }
    const QStringList &Lines() const { return m_lines; }

private:
    friend class OraQuery;
    explicit OraStrings(OraQuery *owner) : m_owner(owner) {}
    void Changed();

    OraQuery *m_owner;
    QStringList m_lines;
};

enum class OraCommit { OnSuccess, No };

enum class OraFieldType { String, Number, Date, Timestamp, Raw, Lob, Other };

// One column of an open query. Its value is that of the query's current row.
class OraField
{
public:
    QString Name() const { return m_name; }
    int Index() const { return m_index; }
    OraFieldType DataType() const { return m_type; }
    // Declared size: characters for text columns, bytes otherwise.
    int Size() const { return m_size; }

    bool IsNull() const;
    // NULL gives empty text; a DATE gives the user's short date and long time.
    QString AsString() const;
    // The value as a 32-bit integer; NULL gives 0. Throws EOraError when the
    // value is not an integer.
    int AsInteger() const;
    double AsFloat() const;
    // DATE columns: the wall-clock value, as a QDateTime in Qt::UTC so that
    // no daylight-saving gap of the machine can move it (a DATE has no zone).
    // Invalid for NULL and for other columns (timestamps come as text).
    QDateTime AsDateTime() const;
    // Text for text, numbers and timestamps, QDateTime for DATE, null QVariant
    // for NULL.
    QVariant Value() const;

private:
    friend class OraQuery;
    OraField(const OraQuery *query, int index, QString name, OraFieldType type, int size)
        : m_query(query), m_index(index), m_name(std::move(name)), m_type(type), m_size(size) {}

    const OraQuery *m_query;
    int m_index;
    QString m_name;
    OraFieldType m_type;
    int m_size;
};

// A query of the access layer: SQL text, and while open a result set with a
// current row. Rows are fetched from the server on demand, one array fetch
// of FetchRows() rows at a time, and kept, so First() goes back without a
// second round trip. Opening a result of a million rows fetches one batch;
// RecordCount() must fetch to the end to know, so it costs the whole result.
//
// Signals tell a bound view what changed; while display is suspended
// (DisableControls) they are held back and one catch-up signal is sent on
// the matching EnableControls.
class OraQuery : public QObject
{
    Q_OBJECT

public:
    explicit OraQuery(OraSession *session = nullptr);
    ~OraQuery() override;

    OraQuery(const OraQuery &) = delete;
    OraQuery &operator=(const OraQuery &) = delete;

    OraSession *Session() const { return m_session; }
    // Binds the query to a session (closing it first if it is open).
    void setSession(OraSession *session);

    OraStrings &SQL() { return m_sql; }
    const OraStrings &SQL() const { return m_sql; }

    // Runs the SQL text once, as one statement or anonymous block, and
    // commits on success unless told not to (the statement then joins the
    // session's open transaction, see OraTransaction). A query text is
    // opened instead.
    void Execute(OraCommit commit = OraCommit::OnSuccess);
    // Runs the query and makes its first row current.
    void Open();
    // Releases the result set; the SQL text stays. Never throws. From an
    // event handled while a call of this query waits, it cancels the call,
    // which then ends with an error and drops what it brought.
    void Close() noexcept;
    bool Active() const { return m_active; }

    // True when there is no current row: after the last, and at once for an
    // empty result.
    bool Eof() const;
    void First();
    void Next();
    // Number of rows of the open result. Fetches every remaining row.
    int RecordCount();
    // True when the open result holds at least count rows; fetches only as
    // far as it must to know.
    bool HasRows(int count);
    // 0-based index of the current row, -1 when none.
    int RecNo() const { return m_recNo; }

    int FieldCount() const { return int(m_fields.size()); }
    OraField &Fields(int index);
    // Throws EOraError "Field 'NAME' not found" for an unknown name; names
    // are compared without regard to letter case.
    OraField &FieldByName(const QString &name);
    OraField *FindField(const QString &name);

    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // A walk (Next, RecordCount, HasRows) that has made this many fetches
    // goes on in batches of kWalkBatchRows: a million rows then cost a
    // thousand calls, not ten thousand.
    static constexpr int kWalkAfterFetches = 3;
    static constexpr int kWalkBatchRows = 1000;

    // Rows per array fetch (default 100).
    int FetchRows() const { return m_fetchRows; }
    void setFetchRows(int rows);

    // A walk that only goes forward (Next to the end: an export) lets go of
    // the rows behind the current batch as it fetches: a million rows
    // stream through in the memory of one batch. Rows left behind read as
    // NULL; First() fails once the first has gone.
    bool ForwardOnly() const { return m_forwardOnly; }
    void setForwardOnly(bool on) { m_forwardOnly = on; }
    // Rows kept around the last fetched or filled (0: every fetched row).
    // A grid that scrolls a million rows keeps this many; rows let go read
    // as NULL until RefillRows brings them back.
    int KeptRows() const { return m_keptRows; }
    void setKeptRows(int rows) { m_keptRows = rows > 0 ? rows : 0; }
    // False for a fetched row that was let go.
    bool Held(int row) const { return m_rows.Held(row); }
    // Brings back the rows let go among first..last by running the SQL text
    // again and reading it as far as last; the rows must come back as they
    // were, else EOraError (the result changed on the server since).
    void RefillRows(int first, int last);

    // Rows processed by the last Execute (DML), 0 otherwise.
    int RowsAffected() const { return m_rowsAffected; }

    // --- Row cache, used by the grid model and by diagnostics ---
    int FetchedCount() const { return m_rows.Rows(); }
    bool FetchedAll() const { return m_fetchedAll; }
    // Number of fetch calls made since the last Open.
    int FetchCalls() const { return m_fetchCalls; }
    // Fetches one more batch; returns the number of rows added.
    int FetchMore();
    // Value of a fetched row (0 <= row < FetchedCount()).
    QVariant Value(int row, int column) const;
    QString Text(int row, int column) const;
    bool IsNull(int row, int column) const;
    // A fetched cell's bytes as kept, without making text: UTF-8 for every
    // column but DATE (an OCIDate); empty for NULL. Valid until Close.
    QByteArrayView Bytes(int row, int column) const;

signals:
    // Opened, closed, or the columns changed: any bound view starts over.
    void StructureChanged();
    // Rows first..last (inclusive) were added to the cache.
    void RowsAppended(int first, int last);
    // Rows first..last (inclusive), let go before, hold their values again.
    void RowsRefilled(int first, int last);
    void CurrentRowChanged(int row);

private:
    friend class OraSession;
    friend class OraStrings;
    friend class OraField;
    void SessionDestroyed() noexcept;
    void RequireSession() const;
    void OpenCursor();
    // Runs one call of cursor on behalf of this query; throws when the
    // query was closed or destroyed while the call waited (nothing of it
    // may then be touched).
    template <typename Call>
    auto CallOn(const std::shared_ptr<OciCursor> &cursor, Call &&call);
    bool EnsureRow(int row);
    void NotifyStructure();
    void NotifyRows();
    void NotifyCurrent();

    QPointer<OraSession> m_session;
    OraStrings m_sql{this};
    // Shared with the frame of a call in flight, which keeps it until the
    // call returns.
    std::shared_ptr<OciCursor> m_cursor;
    // The cursor that reads the result again for RefillRows.
    std::shared_ptr<OciCursor> m_refillCursor;
    std::vector<OraField> m_fields;
    RowStore m_rows;
    // The last DATE text of each column: mined rows come many to a second,
    // and formatting a date costs more than the rest of a row.
    struct DateText
    {
        QByteArray bytes;
        QLocale locale;
        QString text;
    };
    mutable std::vector<DateText> m_dateTexts;
    bool m_active = false;
    bool m_fetchedAll = false;
    int m_recNo = -1;
    int m_fetchRows = 100;
    int m_keptRows = 0;
    int m_fetchCalls = 0;
    int m_rowsAffected = 0;
    int m_disableCount = 0;
    int m_announcedRows = 0;
    bool m_structurePending = false;
    bool m_opening = false;
    bool m_currentPending = false;
    bool m_calling = false;
    bool m_forwardOnly = false;
};
