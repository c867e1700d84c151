#include "SqlRunner.h"

#include <QRegularExpression>

namespace cli {

// For example, "scott/tiger as SYSDBA" gives privilege SysDba, user scott and password tiger.
// Without the suffix the privilege stays as the caller set it, and "/" is accepted only when that
// privilege is not None.
bool parseLogon(const QStringList &words, Logon *logon, QString *error)
{
    // simplified() collapses runs of whitespace, so the suffix pattern and the space check below
    // see single spaces only.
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
    // slash is -1 when there is no '/' and 0 when the user name is empty, and a leftover space
    // means extra words. A password may be empty, as in "scott/".
    if (slash <= 0 || text.contains(QLatin1Char(' '))) {
        *error = QStringLiteral("malformed logon \"%1\": use user/password, user/password as sysdba or / as sysdba").arg(words.join(QLatin1Char(' ')));
        return false;
    }
    logon->user = text.left(slash);
    logon->password = text.mid(slash + 1);
    return true;
}

namespace {

// Matched against the whole buffer, so only the buffer's first word decides whether it is a block.
bool startsBlock(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\s*(begin|declare)\\b"), QRegularExpression::CaseInsensitiveOption);
    return re.match(text).hasMatch();
}

// Where a script's text stands after it: inside a string literal, a quoted
// name or a /* comment, and the last character that is neither space nor
// comment. A quote inside a comment is no quote.
struct ScanState
{
    bool inString = false;
    bool inQuoted = false;
    bool inComment = false;
    QChar last;
    qsizetype lastAt = -1; // offset of `last` in all the text scanned so far
    // The total length fed to scan so far; adding it to the index i turns a position in one line
    // into an offset in the whole buffer.
    qsizetype scanned = 0;
    bool open() const { return inString || inQuoted || inComment; }
};

ScanState scan(const QString &text, ScanState st = ScanState())
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (st.inComment) {
            if (c == QLatin1Char('*') && i + 1 < n && text[i + 1] == QLatin1Char('/')) {
                st.inComment = false;
                ++i;
            }
            continue;
        }
        if (st.inString) {
            // A doubled quote closes the string and reopens it at once, so 'it''s' ends outside
            // the string, as it should.
            if (c == QLatin1Char('\''))
                st.inString = false;
            st.last = c;
            st.lastAt = st.scanned + i;
            continue;
        }
        if (st.inQuoted) {
            if (c == QLatin1Char('"'))
                st.inQuoted = false;
            st.last = c;
            st.lastAt = st.scanned + i;
            continue;
        }
        // A -- comment runs only to the line feed and leaves no state behind, so any quote inside
        // it is ignored.
        if (c == QLatin1Char('-') && i + 1 < n && text[i + 1] == QLatin1Char('-')) {
            while (i < n && text[i] != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('*')) {
            st.inComment = true;
            ++i;
            continue;
        }
        if (c == QLatin1Char('\''))
            st.inString = true;
        else if (c == QLatin1Char('"'))
            st.inQuoted = true;
        // Spaces and comment text never become last, so a ';' followed only by them still ends the
        // statement.
        if (!c.isSpace()) {
            st.last = c;
            st.lastAt = st.scanned + i;
        }
    }
    st.scanned += n;
    return st;
}

bool endsStatement(const ScanState &st)
{
    return !st.open() && st.last == QLatin1Char(';');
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
    ScanState state; // of the buffer
    const QStringList lines = script.split(QLatin1Char('\n'));
    static const QRegularExpression execute(QStringLiteral("^\\s*(exec|execute)\\s+"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (qsizetype n = 0; n < lines.size(); ++n) {
        // A CR before the line feed ends the line (CR LF files), unless the
        // line ends inside a literal: there it is part of the value.
        QString line = lines[n];
        if (line.endsWith(QLatin1Char('\r'))) {
            // The line is scanned with the buffer's state only to test it; that state is not kept,
            // so the line is scanned again below.
            const ScanState at = scan(line, state);
            if (!at.inString && !at.inQuoted)
                line.chop(1);
        }
        const QString trimmed = line.trimmed();
        // These checks run only when no statement is pending, so a line such as "set x = 1" inside
        // an update stays part of it.
        if (buffer.trimmed().isEmpty()) {
            if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
                continue;
            // SQL*Plus's EXECUTE runs one PL/SQL statement as a block; a line
            // ending in '-' goes on in the next, as the manuals write long calls.
            if (const auto m = execute.match(line); m.hasMatch()) {
                QString call = line.mid(m.capturedEnd()).trimmed();
                // Example: "exec p(1,-" then "2);" gives "p(1," plus " 2);", then "p(1, 2)", and
                // finally "begin p(1, 2); end;".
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
        // A lone '/' flushes whatever is buffered, which is the only way a begin or declare block
        // ends; a '/' with nothing buffered is dropped.
        if (trimmed == QLatin1String("/")) {
            if (!buffer.trimmed().isEmpty())
                statements << buffer.trimmed();
            buffer.clear();
            state = ScanState();
            continue;
        }
        buffer += line + QLatin1Char('\n');
        state = scan(line + QLatin1Char('\n'), state);
        // Blocks hold inner ';' characters, so they wait for the '/' line instead.
        if (!startsBlock(buffer) && endsStatement(state)) {
            // Up to the ';': a comment after it is no part of the statement.
            statements << buffer.left(state.lastAt).trimmed();
            buffer.clear();
            state = ScanState();
        }
    }
    // Trailing text with no ';' or '/' is still returned as a final statement.
    if (!buffer.trimmed().isEmpty())
        statements << buffer.trimmed();
    return statements;
}

// Returns false only on emb::DbError; any other exception reaches the caller. A query prints a
// header row of column names and then one line per row, while other statements print nothing.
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
        // out is flushed before err is written, so rows already printed come before the error text
        // when both streams share a terminal.
        out.flush();
        err << e.text() << '\n';
        err.flush();
        return false;
    }
}

} // namespace cli
