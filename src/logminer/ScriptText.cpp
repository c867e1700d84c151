#include "logminer/ScriptText.h"

#include "logminer/LogminerSql.h"
#include "oracle/OraQuery.h"
#include "platform/ErrorGuard.h"

#include <QHash>

#include <QRegularExpression>
#include <QSet>

#include <vector>

QString ScriptColumn(ScriptKind kind)
{
    return kind == ScriptKind::Undo ? QStringLiteral("SQL_UNDO") : QStringLiteral("SQL_REDO");
}

bool IsBlankScriptText(const QString &text)
{
    for (QChar ch : text) {
        if (ch.unicode() > u' ')
            return false;
    }
    return true;
}

void AddScriptLine(QString &script, const QString &statement)
{
    if (!script.isEmpty())
        script += QLatin1Char('\n');
    if (statement == QLatin1String("Unsupported"))
        script += QLatin1String("--Unsupported");
    else
        script += statement;
}

namespace {

// The same two rules on UTF-8 text: every byte of a character beyond ASCII
// is above a space.
bool IsBlankScriptBytes(QByteArrayView text)
{
    for (char ch : text) {
        if (static_cast<unsigned char>(ch) > ' ')
            return false;
    }
    return true;
}

void AddScriptLine(QByteArray &script, QByteArrayView statement)
{
    if (!script.isEmpty())
        script += '\n';
    if (statement == "Unsupported")
        script += "--Unsupported";
    else
        script += statement;
}

} // namespace

namespace {

// The columns a script walk reads beside the script's own, each possibly
// missing from an advanced query's result.
struct WalkColumns
{
    explicit WalkColumns(OraQuery &q)
        : query(q),
          xid(q.FindField(QStringLiteral("XID"))),
          rollback(q.FindField(QStringLiteral("ROLLBACK"))),
          operation(q.FindField(QStringLiteral("OPERATION"))),
          rowId(q.FindField(QStringLiteral("ROW_ID"))),
          csf(q.FindField(QStringLiteral("CSF")))
    {
    }

    // A million rows are walked: the marks are read as the bytes kept, and
    // only the script column becomes text.
    QByteArrayView Bytes(const OraField *f, int row) const
    {
        return f ? query.Bytes(row, f->Index()) : QByteArrayView();
    }
    bool Continues(int row) const { return Bytes(csf, row) == "1"; }

    static bool IsChange(QByteArrayView op) { return op == "INSERT" || op == "UPDATE" || op == "DELETE"; }
    static QByteArrayView Opposite(QByteArrayView op)
    {
        return op == "INSERT" ? QByteArrayView("DELETE") : op == "DELETE" ? QByteArrayView("INSERT") : op;
    }

    OraQuery &query;
    OraField *xid;
    OraField *rollback;
    OraField *operation;
    OraField *rowId;
    OraField *csf;
};

QByteArray Key(QByteArrayView bytes)
{
    return QByteArray::fromRawData(bytes.data(), bytes.size());
}

// A statement of one row is read from the result again when the script is
// written: a million statements held as text would double the script's
// memory. Only one joined from pieces keeps its text.
struct Statement
{
    int row; // its first row
    int joined; // index of its joined text, -1 for a statement of one row
};

} // namespace

QString BuildScriptText(OraQuery &query, ScriptKind kind)
{
    return QString::fromUtf8(BuildScriptUtf8(query, kind));
}

QByteArray BuildScriptUtf8(OraQuery &query, ScriptKind kind)
{
    query.First();
    if (query.Eof())
        return QByteArray();
    const OraField &field = query.FieldByName(ScriptColumn(kind));
    const WalkColumns cols(query);
    const bool undo = kind == ScriptKind::Undo;

    std::vector<Statement> statements;
    std::vector<QByteArray> joinedTexts;
    // Where each rollback's change stood: its row, and how many statements
    // came before it (the change it takes back is among those).
    struct Compensation
    {
        int row;
        std::size_t before;
    };
    std::vector<Compensation> compensations;
    QSet<QByteArray> rolledBack;
    QHash<QByteArray, std::size_t> firstOfTransaction;
    qsizetype size = 0;

    const auto place = [&](int row, QByteArrayView text, bool joined) {
        if (undo) {
            const QByteArrayView op = cols.Bytes(cols.operation, row);
            if (cols.xid && op == "ROLLBACK")
                rolledBack.insert(cols.Bytes(cols.xid, row).toByteArray());
            const bool tookBack = cols.Bytes(cols.rollback, row) == "1";
            if (tookBack && (!cols.xid || !cols.rowId || !cols.operation))
                    throw EAppError(QStringLiteral(
                        "Row %1 of the result is a change that a rollback made (ROLLBACK = 1), but the result lacks "
                        "the columns XID, OPERATION and ROW_ID that tell which change it took back, so no undo script "
                        "is built: add them to the query.")
                                        .arg(row + 1));
            if (tookBack && WalkColumns::IsChange(op)) {
                compensations.push_back(Compensation{row, statements.size()});
                return;
            }
        }
        if (IsBlankScriptBytes(text))
            return;
        if (undo && cols.xid) {
            const QByteArrayView xid = cols.Bytes(cols.xid, row);
            if (!firstOfTransaction.contains(Key(xid)))
                firstOfTransaction.insert(xid.toByteArray(), statements.size());
        }
        size += text.size() + 3; // room for "--" and the line break
        if (joined) {
            statements.push_back(Statement{row, int(joinedTexts.size())});
            joinedTexts.push_back(text.toByteArray());
        } else {
            statements.push_back(Statement{row, -1});
        }
    };

    int pieceRow = -1; // first row of a statement still continuing
    QByteArray pieces;
    bool joined = false;
    const int column = field.Index();
    for (; !query.Eof(); query.Next()) {
        const int row = query.RecNo();
        if (pieceRow >= 0) {
            // The pieces of one statement belong to one change.
            if (cols.Bytes(cols.xid, row) != cols.Bytes(cols.xid, pieceRow)
                || cols.Bytes(cols.rowId, row) != cols.Bytes(cols.rowId, pieceRow))
                throw EAppError(QStringLiteral("Row %1 of the result continues in the next row (CSF = 1), but row %2 "
                                               "belongs to another change: a filter may have left out a piece of a "
                                               "long statement, so no script is built.")
                                    .arg(row)
                                    .arg(row + 1));
            pieces += query.Bytes(row, column);
            joined = true;
        } else if (cols.Continues(row)) {
            pieces = query.Bytes(row, column).toByteArray();
            pieceRow = row;
        } else {
            place(row, query.Bytes(row, column), false);
            continue;
        }
        if (cols.Continues(row))
            continue;
        place(pieceRow, pieces, joined);
        pieces = QByteArray();
        pieceRow = -1;
        joined = false;
    }
    query.First();
    if (pieceRow >= 0)
        throw EAppError(QStringLiteral("The last row of the result continues in a row the result does not hold "
                                       "(CSF = 1): a filter may have left out a piece of a long statement, so no "
                                       "script is built."));

    // Each rollback cancels the latest change it can have taken back: the
    // server takes a transaction's changes back last first.
    std::vector<char> cancelled(statements.size(), 0);
    for (const Compensation &c : compensations) {
        const QByteArrayView xid = cols.Bytes(cols.xid, c.row);
        const auto first = firstOfTransaction.constFind(Key(xid));
        if (first == firstOfTransaction.cend() || rolledBack.contains(Key(xid)))
            continue;
        const QByteArrayView rowId = cols.Bytes(cols.rowId, c.row);
        const QByteArrayView changed = WalkColumns::Opposite(cols.Bytes(cols.operation, c.row));
        for (std::size_t k = c.before; k-- > *first;) {
            const int row = statements[k].row;
            if (!cancelled[k] && cols.Bytes(cols.xid, row) == xid && cols.Bytes(cols.rowId, row) == rowId
                && cols.Bytes(cols.operation, row) == changed) {
                cancelled[k] = 1;
                break;
            }
        }
    }

    // Written once, into a buffer of its final size.
    QByteArray script;
    script.reserve(size);
    const auto add = [&](const Statement &s) {
        AddScriptLine(script, s.joined >= 0 ? QByteArrayView(joinedTexts[std::size_t(s.joined)])
                                            : query.Bytes(s.row, column));
    };
    if (undo) {
        for (std::size_t k = statements.size(); k-- > 0;) {
            if (cancelled[k])
                continue;
            if (!rolledBack.isEmpty() && rolledBack.contains(Key(cols.Bytes(cols.xid, statements[k].row))))
                continue;
            add(statements[k]);
        }
    } else {
        for (const Statement &s : statements)
            add(s);
    }
    return script;
}

QStringList ScriptQueryColumns(ScriptKind kind)
{
    return {ScriptColumn(kind), QStringLiteral("XID"), QStringLiteral("ROLLBACK"), QStringLiteral("OPERATION"),
            QStringLiteral("ROW_ID"), QStringLiteral("CSF")};
}

QString ScriptQuerySql(const QString &resultSql, const QStringList &columns)
{
    return QStringLiteral("select %1 from (%2)").arg(columns.join(QStringLiteral(", ")), ResultSubquery(resultSql));
}

QStringList TextLines(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineBreak);
    // A break at the end closes the last line; it starts none.
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}
