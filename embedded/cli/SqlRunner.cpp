#include "SqlRunner.h"

#include <QRegularExpression>

namespace cli {

bool parseLogon(const QStringList &words, Logon *logon, QString *error)
{
    QString text = words.join(QLatin1Char(' ')).simplified();
    static const QRegularExpression asPriv(QStringLiteral("\\s+as\\s+(sysdba|sysoper)$"), QRegularExpression::CaseInsensitiveOption);
    const auto m = asPriv.match(text);
    if (m.hasMatch()) {
        logon->privilege = m.captured(1).compare(QLatin1String("sysdba"), Qt::CaseInsensitive) == 0 ? emb::Privilege::SysDba
                                                                                                   : emb::Privilege::SysOper;
        text = text.left(m.capturedStart()).trimmed();
    }
    if (text == QLatin1String("/")) {
        if (logon->privilege == emb::Privilege::None) {
            *error = QStringLiteral("ORA-01017: invalid username/password; logon denied");
            return false;
        }
        logon->user = QStringLiteral("/");
        return true;
    }
    const int slash = int(text.indexOf(QLatin1Char('/')));
    if (slash <= 0 || text.contains(QLatin1Char(' '))) {
        *error = QStringLiteral("malformed logon \"%1\": use user/password, user/password as sysdba or / as sysdba").arg(words.join(QLatin1Char(' ')));
        return false;
    }
    logon->user = text.left(slash);
    logon->password = text.mid(slash + 1);
    return true;
}

namespace {

bool startsBlock(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(begin|declare)\\b"), QRegularExpression::CaseInsensitiveOption);
    return re.match(text).hasMatch();
}

// True when the text ends outside any quoted string with ';'.
bool endsStatement(const QString &text)
{
    bool inString = false, inQuoted = false;
    QChar last;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!inQuoted && c == QLatin1Char('\''))
            inString = !inString;
        else if (!inString && c == QLatin1Char('"'))
            inQuoted = !inQuoted;
        else if (!inString && !inQuoted && c == QLatin1Char('-') && i + 1 < text.size() && text[i + 1] == QLatin1Char('-')) {
            while (i < text.size() && text[i] != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (!c.isSpace())
            last = c;
    }
    return !inString && !inQuoted && last == QLatin1Char(';');
}

bool isPlusCommand(const QString &line)
{
    static const QRegularExpression re(
        QStringLiteral("^(rem|remark|prompt|set|spool|whenever|column|col|ttitle|btitle|break|clear|show|define|undefine|host|exit|quit)(\\s|$)"),
        QRegularExpression::CaseInsensitiveOption);
    return re.match(line.trimmed()).hasMatch();
}

} // namespace

QStringList splitScript(const QString &script)
{
    QStringList statements;
    QString buffer;
    QStringList lines = script.split(QLatin1Char('\n'));
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    static const QRegularExpression execute(QStringLiteral("^\\s*(exec|execute)\\s+"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString &line = lines[n];
        const QString trimmed = line.trimmed();
        if (buffer.trimmed().isEmpty()) {
            if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
                continue;
            // SQL*Plus's EXECUTE runs one PL/SQL statement as a block; a line
            // ending in '-' goes on in the next, as the manuals write long calls.
            if (const auto m = execute.match(line); m.hasMatch()) {
                QString call = line.mid(m.capturedEnd()).trimmed();
                while (call.endsWith(QLatin1Char('-')) && n + 1 < lines.size()) {
                    call.chop(1);
                    call += QLatin1Char(' ') + lines[++n].trimmed();
                }
                call = call.trimmed();
                while (call.endsWith(QLatin1Char(';')))
                    call.chop(1);
                statements << QStringLiteral("begin ") + call.trimmed() + QStringLiteral("; end;");
                continue;
            }
            if (isPlusCommand(trimmed)) {
                if (trimmed.startsWith(QLatin1String("exit"), Qt::CaseInsensitive)
                    || trimmed.startsWith(QLatin1String("quit"), Qt::CaseInsensitive))
                    break;
                continue;
            }
        }
        if (trimmed == QLatin1String("/")) {
            if (!buffer.trimmed().isEmpty())
                statements << buffer.trimmed();
            buffer.clear();
            continue;
        }
        buffer += line + QLatin1Char('\n');
        if (!startsBlock(buffer) && endsStatement(buffer)) {
            QString sql = buffer.trimmed();
            sql.chop(1);
            statements << sql.trimmed();
            buffer.clear();
        }
    }
    if (!buffer.trimmed().isEmpty())
        statements << buffer.trimmed();
    return statements;
}

bool runStatement(emb::Session &session, const QString &sql, QTextStream &out, QTextStream &err)
{
    try {
        auto st = session.prepare(sql);
        st->execute();
        if (st->isQuery()) {
            QStringList names;
            for (int i = 0; i < st->columnCount(); ++i)
                names << st->column(i).name;
            out << names.join(QLatin1Char('\t')) << '\n';
            while (st->fetch()) {
                QStringList fields;
                for (int i = 0; i < st->columnCount(); ++i)
                    fields << st->text(i);
                out << fields.join(QLatin1Char('\t')) << '\n';
            }
        }
        out.flush();
        return true;
    } catch (const emb::DbError &e) {
        out.flush();
        err << e.text() << '\n';
        err.flush();
        return false;
    }
}

} // namespace cli
