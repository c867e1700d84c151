#include "logminer/ScriptText.h"

#include "oracle/OraQuery.h"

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

QString BuildScriptText(OraQuery &query, ScriptKind kind)
{
    query.First();
    if (query.Eof())
        return QString();
    const OraField &field = query.FieldByName(ScriptColumn(kind));
    // A transaction that was rolled back changed nothing: its changes stand
    // in the result beside the rows that took them back (ROLLBACK = 1, and a
    // closing ROLLBACK row), whose SQL_UNDO is empty. Undoing its changes
    // alone would apply what never stood, so the undo script leaves such a
    // transaction out wherever the result names transactions and rollbacks.
    OraField *xid = nullptr;
    OraField *rollback = nullptr;
    OraField *operation = nullptr;
    if (kind == ScriptKind::Undo) {
        xid = query.FindField(QStringLiteral("XID"));
        rollback = query.FindField(QStringLiteral("ROLLBACK"));
        operation = query.FindField(QStringLiteral("OPERATION"));
        if (!rollback && !operation)
            xid = nullptr;
    }
    // Walked a million rows at a time: the marks of a rollback and the
    // transaction of a line are read as the bytes kept, and only the script
    // column becomes text.
    const auto bytes = [&query](const OraField *f) {
        return f ? query.Bytes(query.RecNo(), f->Index()) : QByteArrayView();
    };
    struct Line
    {
        QString text;
        int row;
    };
    std::vector<Line> lines;
    QSet<QByteArray> rolledBack;
    qsizetype size = 0;
    for (; !query.Eof(); query.Next()) {
        if (xid && (bytes(rollback) == "1" || bytes(operation) == "ROLLBACK"))
            rolledBack.insert(bytes(xid).toByteArray());
        QString value = field.AsString();
        if (IsBlankScriptText(value))
            continue;
        size += value.size() + 3; // room for "--" and the line break
        lines.push_back(Line{std::move(value), query.RecNo()});
    }
    query.First();

    // Written once, into a buffer of its final size.
    QString script;
    script.reserve(size);
    const auto keep = [&](const Line &line) {
        if (rolledBack.isEmpty())
            return true;
        const QByteArrayView transaction = query.Bytes(line.row, xid->Index());
        return transaction.isEmpty()
            || !rolledBack.contains(QByteArray::fromRawData(transaction.data(), transaction.size()));
    };
    if (kind == ScriptKind::Undo) {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (keep(*it))
                AddScriptLine(script, it->text);
        }
    } else {
        for (const Line &line : lines)
            AddScriptLine(script, line.text);
    }
    return script;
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

QStringList ChosenScriptLines(const QString &script, const QString &selection)
{
    return TextLines(selection.isEmpty() ? script : selection);
}

QStringList ScriptBlockLines(const QStringList &chosen)
{
    QStringList block;
    block.reserve(chosen.size() + 2);
    block << QStringLiteral("begin ") << chosen << QStringLiteral("end; ");
    return block;
}

QByteArray ScriptFileBytes(const QString &script)
{
    QByteArray bytes;
    for (const QString &line : TextLines(script)) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}
