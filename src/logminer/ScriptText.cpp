#include "logminer/ScriptText.h"

#include "oracle/OraQuery.h"

#include <QRegularExpression>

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
    // The values share their text with the query's rows: collecting them
    // costs one pointer per line, and the script is written once at the end
    // into a buffer of its final size.
    std::vector<QString> lines;
    qsizetype size = 0;
    for (; !query.Eof(); query.Next()) {
        const QString value = field.AsString();
        if (IsBlankScriptText(value))
            continue;
        size += value.size() + 3; // room for "--" and the line break
        lines.push_back(value);
    }
    query.First();

    QString script;
    script.reserve(size);
    if (kind == ScriptKind::Undo) {
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            AddScriptLine(script, *it);
    } else {
        for (const QString &line : lines)
            AddScriptLine(script, line);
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
