/*
 * Splits SQL text into a flat token list in one pass, keeping a running line number and the offset
 * where that line starts so each token gets a 1-based line and column. Whitespace and comments are
 * dropped, and the list always ends with an End token. Malformed input throws a DbError at the
 * first bad character. Parentheses are counted as they are met so that nesting is capped before
 * any parser recurses. checkIdentifierLengths runs separately over the finished tokens and applies
 * the length limit of a given release.
 */
#include "Lexer.h"
#include "Server.h"

namespace emb {

bool Token::is(const char *word) const
{
    // Only unquoted identifiers match, and tokenize upper-cases them, so word must be upper-case.
    // A quoted "select" never matches is("SELECT").
    return kind == Ident && text == QLatin1String(word);
}

bool Token::isOp(const char *symbol) const
{
    return kind == Op && text == QLatin1String(symbol);
}

namespace {
bool identStart(QChar c)
{
    // Only a letter can start an identifier. A leading '_', '$' or '#' matches no other branch and
    // ends in ORA-00911.
    return c.isLetter();
}
bool identPart(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('#');
}
}

QList<Token> tokenize(const QString &sql)
{
    QList<Token> out;
    int i = 0, line = 1, lineStart = 0;
    // The parsers descend once per parenthesis: nesting deeper than Oracle's
    // own limit of nested subqueries would only exhaust the thread's stack.
    constexpr int kMaxNesting = 255;
    int depth = 0;
    const int n = int(sql.size());
    // Uses the current line, which is right only for tokens that cannot span lines. String
    // literals build their token separately for that reason.
    auto make = [&](Token::Kind kind, const QString &text, int start) {
        Token t;
        t.kind = kind;
        t.text = text;
        t.pos = start;
        t.line = line;
        t.column = start - lineStart + 1;
        out.append(t);
    };
    while (i < n) {
        const QChar c = sql[i];
        // Newlines are handled before isSpace so that the line count and lineStart advance.
        if (c == QLatin1Char('\n')) {
            ++i;
            ++line;
            lineStart = i;
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql[i + 1] == QLatin1Char('-')) {
            // Stops at the newline without consuming it, so the next iteration counts that line.
            while (i < n && sql[i] != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql[i + 1] == QLatin1Char('*')) {
            // An open comment must not quietly end the statement: what it
            // swallows (a WHERE clause, say) would change what runs.
            const int end = sql.indexOf(QStringLiteral("*/"), i + 2);
            if (end < 0)
                throw DbError(1742, QStringLiteral("comment not properly terminated"));
            const int stop = end + 2;
            // Newlines inside a block comment are still counted, so tokens after it keep correct
            // line and column values.
            for (int k = i; k < stop; ++k)
                if (sql[k] == QLatin1Char('\n')) {
                    ++line;
                    lineStart = k + 1;
                }
            i = stop;
            continue;
        }
        const int start = i;
        if (identStart(c)) {
            while (i < n && identPart(sql[i]))
                ++i;
            make(Token::Ident, sql.mid(start, i - start).toUpper(), start);
            continue;
        }
        if (c == QLatin1Char('"')) {
            // The identifier ends at the next double quote and has no escape. Its text is kept as
            // written, not upper-cased.
            const int end = sql.indexOf(QLatin1Char('"'), i + 1);
            if (end < 0)
                throw DbError(1740, QStringLiteral("missing double quote in identifier"));
            if (end == i + 1)
                throw DbError(1741, QStringLiteral("illegal zero-length identifier"));
            const QString name = sql.mid(i + 1, end - i - 1);
            if (name.contains(QChar(0)))
                throw DbError(911, QStringLiteral("invalid character"));
            make(Token::QuotedIdent, name, start);
            i = end + 1;
            continue;
        }
        if (c == QLatin1Char('\'')) {
            QString value;
            ++i;
            // Position is captured up front because the literal may run over several lines and
            // line moves while it is read.
            const int startLine = line, startCol = start - lineStart + 1;
            bool closed = false;
            while (i < n) {
                if (sql[i] == QLatin1Char('\'')) {
                    // A doubled quote inside the literal yields one quote: 'it''s' becomes it's.
                    if (i + 1 < n && sql[i + 1] == QLatin1Char('\'')) {
                        value += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                if (sql[i] == QLatin1Char('\n')) {
                    ++line;
                    lineStart = i + 1;
                }
                value += sql[i++];
            }
            if (!closed)
                throw DbError(1756, QStringLiteral("quoted string not properly terminated"));
            if (value.contains(QChar(0)))
                throw DbError(911, QStringLiteral("invalid character"));
            Token t;
            t.kind = Token::String;
            t.text = value;
            t.pos = start;
            t.line = startLine;
            t.column = startCol;
            out.append(t);
            continue;
        }
        if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && sql[i + 1].isDigit())) {
            while (i < n && sql[i].isDigit())
                ++i;
            // A '.' followed by another '.' is left alone, so 1..10 lexes as Number 1, Op ..,
            // Number 10.
            if (i < n && sql[i] == QLatin1Char('.') && !(i + 1 < n && sql[i + 1] == QLatin1Char('.'))) {
                ++i;
                while (i < n && sql[i].isDigit())
                    ++i;
            }
            if (i < n && (sql[i] == QLatin1Char('e') || sql[i] == QLatin1Char('E'))) {
                int k = i + 1;
                if (k < n && (sql[k] == QLatin1Char('+') || sql[k] == QLatin1Char('-')))
                    ++k;
                // The exponent is taken only when a digit follows, so 1e+5 is one Number but 1e
                // lexes as Number 1 followed by Ident E.
                if (k < n && sql[k].isDigit()) {
                    i = k;
                    while (i < n && sql[i].isDigit())
                        ++i;
                }
            }
            make(Token::Number, sql.mid(start, i - start), start);
            continue;
        }
        // ':=' is not caught here because '=' is no identPart, so it reaches the operator table.
        // The bind's text drops the colon and is upper-cased, so :1 gives "1" and :x gives "X".
        if (c == QLatin1Char(':') && i + 1 < n && (identPart(sql[i + 1]))) {
            ++i;
            while (i < n && identPart(sql[i]))
                ++i;
            make(Token::Bind, sql.mid(start + 1, i - start - 1).toUpper(), start);
            continue;
        }
        static const char *const twoChar[] = {"||", "<>", "!=", "^=", "<=", ">=", "=>", ":=", ".."};
        bool done = false;
        // Two-character operators are tried before single characters, so <= is not split into <
        // and =.
        for (const char *op : twoChar) {
            if (sql.mid(i, 2) == QLatin1String(op)) {
                make(Token::Op, QLatin1String(op), start);
                i += 2;
                done = true;
                break;
            }
        }
        if (done)
            continue;
        // depth is the net count of '(' minus ')' seen so far. Only an opening parenthesis is
        // checked, so the 256th unclosed '(' throws.
        if (c == QLatin1Char('(') && ++depth > kMaxNesting)
            throw DbError(3001, QStringLiteral("unimplemented feature"));
        if (c == QLatin1Char(')'))
            --depth;
        if (QStringLiteral("(),;.+-*/=<>%@").contains(c)) {
            make(Token::Op, QString(c), start);
            ++i;
            continue;
        }
        throw DbError(911, QStringLiteral("invalid character"));
    }
    // The End token is placed just past the last character, which gives errors at end of input a
    // position.
    Token end;
    end.kind = Token::End;
    end.pos = n;
    end.line = line;
    end.column = n - lineStart + 1;
    out.append(end);
    return out;
}

int identifierLimit(const QString &version)
{
    const int major = version.section(QLatin1Char('.'), 0, 0).toInt();
    const int minor = version.section(QLatin1Char('.'), 1, 1).toInt();
    return major > 12 || (major == 12 && minor >= 2) ? 128 : 30;
}

void checkIdentifierLengths(const QList<Token> &tokens, const QString &version)
{
    const int limit = identifierLimit(version);
    for (int i = 0; i < tokens.size(); ++i) {
        const Token &t = tokens[i];
        if (t.kind != Token::Ident && t.kind != Token::QuotedIdent)
            continue;
        // A password after IDENTIFIED BY is no identifier and has its own rules.
        if (i >= 2 && tokens[i - 1].is("BY") && tokens[i - 2].is("IDENTIFIED"))
            continue;
        // Both characters and UTF-8 bytes are checked. Under a limit of 30, a 30-character name
        // containing one 'é' is 31 bytes and fails.
        if (t.text.size() > limit || t.text.toUtf8().size() > limit)
            throw DbError(972, QStringLiteral("identifier is too long"));
    }
}

} // namespace emb
