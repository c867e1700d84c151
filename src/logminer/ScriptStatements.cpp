/*
 * Reads SQL script text through SqlScanner, which splits it into plain characters, quoted values
 * or names, and comments. SplitScript uses those pieces to cut statements at semicolons outside
 * quotes and comments, keeping each statement's first line and kind; PlanScriptRun then keeps the
 * DML and counts or refuses the rest. CheckedBlockText and ParseCheckFailure form a pair: the
 * block raises code -20901 with "number rows" and the parser reads those two numbers back.
 * ScriptFileBytes uses the same scanner to rewrite only the line breaks outside quotes and
 * comments as CR LF.
 */
#include "logminer/ScriptStatements.h"

#include <QRegularExpression>

namespace {

bool IsBreak(QChar ch)
{
    return ch == QLatin1Char('\n') || ch == QLatin1Char('\r');
}

// A q or n that follows one of these characters belongs to a name and does not open a quote.
bool IsIdentChar(QChar ch)
{
    return ch.isLetterOrNumber() || ch == QLatin1Char('_') || ch == QLatin1Char('$') || ch == QLatin1Char('#');
}

// The closing character of an alternative quote q'X...X'.
QChar QuoteCloser(QChar open)
{
    // Any other opening character closes itself: q'!it's!' ends at !'.
    switch (open.unicode()) {
    case '[': return QLatin1Char(']');
    case '{': return QLatin1Char('}');
    case '(': return QLatin1Char(')');
    case '<': return QLatin1Char('>');
    default: return open;
    }
}

// Walks SQL text one piece at a time and tells, for each, whether it lies
// inside a quoted value or name, a comment, or plain SQL. Shared by the
// statement cutter and the file writer, so both agree on what a value is.
class SqlScanner
{
public:
    enum class Piece { Sql, Quoted, LineComment, BlockComment };

    // Holds a reference, so the text must outlive the scanner.
    explicit SqlScanner(const QString &text) : m_text(text) {}

    bool AtEnd() const { return m_pos >= m_text.size(); }
    qsizetype Pos() const { return m_pos; }

    // The next piece: [start, end) of the text and its kind. Plain SQL comes
    // one character at a time; quotes and comments whole (to the end of the
    // text when they are not closed).
    Piece Next(qsizetype *start, qsizetype *end)
    {
        // Call only while !AtEnd(), since m_text.at(i) needs a valid position.
        const qsizetype n = m_text.size();
        const qsizetype i = m_pos;
        *start = i;
        const QChar ch = m_text.at(i);
        const QChar next = i + 1 < n ? m_text.at(i + 1) : QChar();
        if (ch == QLatin1Char('-') && next == QLatin1Char('-')) {
            qsizetype j = i + 2;
            // The break is left out of the comment, so it comes back as an Sql piece that callers
            // count or convert.
            while (j < n && !IsBreak(m_text.at(j)))
                ++j;
            return Done(j, end, Piece::LineComment);
        }
        if (ch == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype close = m_text.indexOf(QLatin1String("*/"), i + 2);
            return Done(close < 0 ? n : close + 2, end, Piece::BlockComment);
        }
        // q' opens an alternative quote only at the start of a word, or after an n or N that
        // starts one: q'[x]' and nq'[x]' open a quote, colq'[x]' and anq'[x]' do not. i + 2 < n
        // ensures that the opening character exists.
        if ((ch == QLatin1Char('q') || ch == QLatin1Char('Q')) && next == QLatin1Char('\'') && i + 2 < n
            && (i == 0 || !IsIdentChar(m_text.at(i - 1))
                || ((m_text.at(i - 1) == QLatin1Char('n') || m_text.at(i - 1) == QLatin1Char('N'))
                    && (i == 1 || !IsIdentChar(m_text.at(i - 2)))))) {
            const QChar closer = QuoteCloser(m_text.at(i + 2));
            qsizetype j = i + 3;
            // Stops only at the closer followed by a quote, so q'[it's]' is one piece despite its
            // inner quote.
            while (j + 1 < n && !(m_text.at(j) == closer && m_text.at(j + 1) == QLatin1Char('\'')))
                ++j;
            return Done(j + 1 < n ? j + 2 : n, end, Piece::Quoted);
        }
        // Double-quoted names are Quoted too, so a ; or -- inside "a;b" or 'x--y' never cuts a
        // statement or starts a comment.
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            qsizetype j = i + 1;
            while (j < n) {
                if (m_text.at(j) == ch) {
                    // A doubled quote stands for one inside the value.
                    if (j + 1 < n && m_text.at(j + 1) == ch) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            return Done(j < n ? j + 1 : n, end, Piece::Quoted);
        }
        return Done(i + 1, end, Piece::Sql);
    }

private:
    Piece Done(qsizetype to, qsizetype *end, Piece piece)
    {
        m_pos = to;
        *end = to;
        return piece;
    }

    const QString &m_text;
    qsizetype m_pos = 0;
};

// Line breaks in [from, to): CR LF counts once.
int BreaksIn(const QString &text, qsizetype from, qsizetype to)
{
    int breaks = 0;
    for (qsizetype i = from; i < to; ++i) {
        const QChar ch = text.at(i);
        // CR LF counts at its LF, which may be the next piece's.
        if (ch == QLatin1Char('\n')
            || (ch == QLatin1Char('\r') && !(i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))))
            ++breaks;
    }
    return breaks;
}

// The word that starts at or after from (letters only, upper case), and
// where it ends.
QString WordAt(const QString &text, qsizetype from, qsizetype *end)
{
    qsizetype i = from;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    const qsizetype start = i;
    while (i < text.size() && text.at(i).isLetter())
        ++i;
    *end = i;
    return text.mid(start, i - start).toUpper();
}

ScriptStatementKind KindOf(const QString &statement)
{
    qsizetype end = 0;
    const QString first = WordAt(statement, 0, &end);
    if (first == QLatin1String("INSERT") || first == QLatin1String("UPDATE") || first == QLatin1String("DELETE"))
        return ScriptStatementKind::Dml;
    if (first == QLatin1String("COMMIT") || first == QLatin1String("ROLLBACK") || first == QLatin1String("SAVEPOINT"))
        return ScriptStatementKind::TransactionControl;
    // end has moved past SET, so the second word is read from there: "SET TRANSACTION READ ONLY"
    // is transaction control, while "SET ROLE" is Other.
    if (first == QLatin1String("SET") && WordAt(statement, end, &end) == QLatin1String("TRANSACTION"))
        return ScriptStatementKind::TransactionControl;
    return ScriptStatementKind::Other;
}

} // namespace

ScriptStatements SplitScript(const QString &text, int firstLine)
{
    ScriptStatements out;
    SqlScanner scan(text);
    int line = firstLine;
    qsizetype statementStart = -1;
    int statementLine = 0;
    const auto finish = [&](qsizetype end) {
        ScriptStatement s;
        // end includes the semicolon, so the statement's text keeps it; StatementForCall and
        // CheckedBlockText handle it.
        s.text = text.mid(statementStart, end - statementStart);
        s.line = statementLine;
        s.kind = KindOf(s.text);
        out.statements.push_back(std::move(s));
        statementStart = -1;
    };
    while (!scan.AtEnd()) {
        qsizetype start = 0, end = 0;
        const SqlScanner::Piece piece = scan.Next(&start, &end);
        const QChar ch = text.at(start);
        if (statementStart < 0) {
            // Counted only between statements, and only when the trimmed comment is exactly
            // --Unsupported; inside a statement such a comment stays part of its text.
            if (piece == SqlScanner::Piece::LineComment
                && QStringView(text).mid(start, end - start).trimmed() == QLatin1String("--Unsupported"))
                ++out.unsupported;
            // Between statements: blanks, comments and stray semicolons.
            const bool starts = piece == SqlScanner::Piece::Quoted
                || (piece == SqlScanner::Piece::Sql && !ch.isSpace() && ch != QLatin1Char(';'));
            if (starts) {
                statementStart = start;
                statementLine = line;
            }
        } else if (piece == SqlScanner::Piece::Sql && ch == QLatin1Char(';')) {
            finish(end);
        }
        line += BreaksIn(text, start, end);
    }
    if (statementStart >= 0 && !QStringView(text).mid(statementStart).trimmed().isEmpty())
        finish(text.size());
    return out;
}

ScriptRunPlan PlanScriptRun(const ScriptStatements &script)
{
    ScriptRunPlan plan;
    plan.unsupported = script.unsupported;
    for (const ScriptStatement &s : script.statements) {
        switch (s.kind) {
        case ScriptStatementKind::Dml:
            plan.dml.push_back(s);
            break;
        case ScriptStatementKind::TransactionControl:
            ++plan.transactionControl;
            break;
        case ScriptStatementKind::Other:
            // Only the first statement of another kind is named; later ones are left out of dml
            // just the same.
            if (plan.refusal.isEmpty())
                plan.refusal = QStringLiteral("Line %1 is not an INSERT, UPDATE or DELETE statement. A script run runs "
                                              "only those, each checked to change exactly one row, so nothing was "
                                              "run:\n%2")
                                   .arg(s.line)
                                   .arg(StatementExcerpt(s.text));
            break;
        }
    }
    return plan;
}

QString StatementForCall(const QString &statement)
{
    // Only one closing semicolon is removed: "UPDATE t SET a=1 ;" becomes "UPDATE t SET a=1".
    QString text = statement.trimmed();
    if (text.endsWith(QLatin1Char(';')))
        text.chop(1);
    return text.trimmed();
}

QString CheckedBlockText(const std::vector<ScriptStatement> &dml, std::size_t first, std::size_t count)
{
    QString block = QStringLiteral("begin\n");
    // Also stops at dml.size(), so a count that reaches past the end runs only the statements that
    // exist.
    for (std::size_t k = first; k < first + count && k < dml.size(); ++k) {
        const QString &text = dml[k].text;
        block += text;
        // A last statement cut without its semicolon gets one, or the block would not parse.
        if (!text.trimmed().endsWith(QLatin1Char(';')))
            block += QLatin1Char(';');
        // k + 1 is the statement's place in the whole plan, not in the block. ParseCheckFailure
        // matches the code -20901 and the "number count" text, so the two must change together.
        block += QStringLiteral("\nif sql%rowcount <> 1 then raise_application_error(-20901, '%1 ' || sql%rowcount); "
                                "end if;\n")
                     .arg(k + 1);
    }
    block += QStringLiteral("end;");
    return block;
}

bool ParseCheckFailure(const QString &error, int *statement, qint64 *rows)
{
    // MultilineOption lets ^ and $ match at any line, so the check's line is found even when other
    // lines come before or after it: "ORA-20901: 103 0" gives statement 103 and rows 0.
    static const QRegularExpression check(QStringLiteral("^ORA-20901: (\\d+) (\\d+)\\s*$"),
                                          QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = check.match(error);
    if (!m.hasMatch())
        return false;
    *statement = m.captured(1).toInt();
    *rows = m.captured(2).toLongLong();
    return true;
}

QString StatementExcerpt(const QString &statement)
{
    constexpr qsizetype kShown = 300;
    const QString text = statement.trimmed();
    // A text longer than 300 characters after trimming keeps its first 300 plus "...".
    return text.size() <= kShown ? text : text.left(kShown) + QStringLiteral("...");
}

QByteArray ScriptFileBytes(const QString &script)
{
    QString out;
    // The extra sixteenth leaves room for the CRs added in front of LFs.
    out.reserve(script.size() + script.size() / 16);
    SqlScanner scan(script);
    bool lineOpen = false; // text written since the last break between lines
    while (!scan.AtEnd()) {
        qsizetype start = 0, end = 0;
        const SqlScanner::Piece piece = scan.Next(&start, &end);
        const QChar ch = script.at(start);
        // Only breaks in plain SQL are rewritten; a line comment stops before its break, so the
        // break after a comment is rewritten too.
        if (piece == SqlScanner::Piece::Sql && IsBreak(ch)) {
            // CR LF is one break; a lone CR or LF is one too.
            if (ch == QLatin1Char('\r') && end < script.size() && script.at(end) == QLatin1Char('\n'))
                scan.Next(&start, &end);
            out += QLatin1String("\r\n");
            lineOpen = false;
            continue;
        }
        // Quoted values and comments go out as they are, breaks and all.
        out += QStringView(script).mid(start, end - start);
        lineOpen = true;
    }
    // Ends the last line unless the text already ended with a break: "a" and "a\n" both give
    // "a\r\n", and an empty script gives nothing.
    if (lineOpen)
        out += QLatin1String("\r\n");
    return out.toUtf8();
}
