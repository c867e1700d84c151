/*
 * Compiles an anonymous PL/SQL block, given as a token list, into a PlsqlBlock and then runs it.
 * Compiler walks the tokens by index: an optional DECLARE section fills the variables and a name
 * index, then the body between BEGIN and END is read by the recursive list, which hands off to
 * nested blocks, IF statements and single statements. Variables and SQL% attributes become bind
 * tokens, and DML and expressions are translated on trial so that wrong names fail at compile
 * time. Recoverable errors pile up in m_errors while the walk goes on; structural errors throw at
 * once with those lines first, and executeBlock runs only a block that compiled without any error.
 */
#include "Internal.h"
#include "Plsql.h"

// Compiling anonymous PL/SQL blocks (the language is in Plsql.h). The block
// is checked as a whole first: compile errors come as ORA-06550 with the
// PLS- or ORA- line of each faulty statement, before anything runs.

namespace emb {

namespace {

struct CompileFailure
{
    QStringList lines;
};

// The position header that goes before each error line.
QString at(const Token &t)
{
    return QStringLiteral("ORA-06550: line %1, column %2:").arg(t.line).arg(t.column);
}

// Four lines: the header and the error, then the header again and the consequence line (for
// example "PL/SQL: Statement ignored"), both at the same token.
QStringList compileError(const Token &t, const QString &error, const QString &ignored)
{
    return {at(t), error, at(t), ignored};
}

QString pls00103(const Token &t)
{
    // At the End token the symbol is reported as end-of-file rather than as its text.
    const QString symbol = t.kind == Token::End ? QStringLiteral("end-of-file") : t.text;
    return QStringLiteral("PLS-00103: Encountered the symbol \"%1\" when expecting one of the following:").arg(symbol);
}

// Names an expression may use besides variables: SQL words and pseudo-columns.
bool expressionWord(const QString &word)
{
    // Used by checkExpression: after piece has turned variables into binds, any bare identifier
    // not in this set is reported as undeclared.
    static const QSet<QString> words = {"AND", "OR", "NOT", "IS", "NULL", "LIKE", "IN", "BETWEEN", "CASE", "WHEN",
                                        "THEN", "ELSE", "END", "ESCAPE", "SYSDATE", "SYSTIMESTAMP", "USER"};
    return words.contains(word);
}

// Holds the session and the token list by reference, so both must outlive it. compile moves
// m_block out, so an instance compiles only once.
class Compiler
{
public:
    Compiler(SessionPrivate &s, const QList<Token> &t) : m_s(s), m_t(t) {}

    PlsqlBlock compile()
    {
        // The walk below relies on the token list ending in an End token. Example: BEGIN NULL ;
        // END ; / End gives last = 6; list stops at END (3), and the optional ';' and '/' bring p
        // to 6 == last.
        const int last = int(m_t.size()) - 1; // End token
        int p = 0;
        if (m_t[p].is("DECLARE")) {
            ++p;
            declarations(p);
        }
        if (!m_t[p].is("BEGIN"))
            fail({at(m_t[p]), pls00103(m_t[p])});
        ++p;
        m_block.body = list(p);
        if (!m_t[p].is("END"))
            fail({at(m_t[p]), pls00103(m_t[p])});
        ++p;
        if (m_t[p].isOp(";"))
            ++p;
        if (m_t[p].isOp("/"))
            ++p;
        // Anything after the optional ';' and '/' is a syntax error.
        if (p != last)
            fail({at(m_t[p]), pls00103(m_t[p])});
        // Errors noted along the way are only reported once the whole block has been parsed, so
        // one run reports all of them.
        if (!m_errors.isEmpty())
            throw DbError(m_errors);
        return std::move(m_block);
    }

private:
    // Stops the walk. The lines noted so far come before the new ones.
    [[noreturn]] void fail(const QStringList &lines) const
    {
        throw DbError(m_errors + lines);
    }

    // The statement end: the next ';' outside parentheses (strings are single tokens).
    int statementEnd(int p) const
    {
        // A depth of zero or less ends the statement, so a stray ')' does not hide later
        // semicolons. Example: in "x := f(a; b);" the first ';' is at depth 1 and is skipped. With
        // no ';' before the End token, the error is reported at End.
        int depth = 0;
        for (int k = p; k < m_t.size() - 1; ++k) {
            if (m_t[k].isOp("("))
                ++depth;
            else if (m_t[k].isOp(")"))
                --depth;
            else if (m_t[k].isOp(";") && depth <= 0)
                return k;
        }
        fail({at(m_t.last()), pls00103(m_t.last())});
    }

    // First occurrence of word at depth 0 in [p, e), or -1. Used for THEN, so a THEN inside
    // parentheses is skipped.
    int findWord(int p, int e, const char *word) const
    {
        int depth = 0;
        for (int k = p; k < e; ++k) {
            if (m_t[k].isOp("("))
                ++depth;
            else if (m_t[k].isOp(")"))
                --depth;
            else if (depth == 0 && m_t[k].is(word))
                return k;
        }
        return -1;
    }

    // Columns of the table named at p (owner.name or name); none when it is unknown.
    QSet<QString> columnsAt(int p, int e) const
    {
        // Only identifiers are taken. An unqualified name passes an empty owner to m_s.table.
        if (p >= e || (m_t[p].kind != Token::Ident && m_t[p].kind != Token::QuotedIdent))
            return {};
        QString owner, name = m_t[p].text;
        if (p + 2 < e && m_t[p + 1].isOp(".") && (m_t[p + 2].kind == Token::Ident || m_t[p + 2].kind == Token::QuotedIdent)) {
            owner = name;
            name = m_t[p + 2].text;
        }
        QSet<QString> out;
        try {
            // A lookup error gives an empty set, so the names stay variables and the later trial
            // translation reports the table.
            for (const ColumnDesc &c : m_s.table(owner, name).columns)
                out.insert(c.name);
        } catch (const DbError &) {
            // An unknown table is the translator's error to report.
        }
        return out;
    }

    // Where a DML statement [b, e) has rows in scope, their columns hide variables
    // of the same names, as PL/SQL resolves names: the changed table's in UPDATE and
    // DELETE, those after FROM and JOIN, and an INSERT's column list (*listFrom to
    // *listTo), whose names are columns whatever the variables.
    QSet<QString> hidingColumns(int b, int e, int *listFrom, int *listTo) const
    {
        QSet<QString> out;
        *listFrom = *listTo = -1;
        if (m_t[b].is("UPDATE"))
            out += columnsAt(b + 1, e);
        // Steps over owner.name (3 tokens) or name (1 token) to reach the column list. Example:
        // INSERT INTO SCOTT.EMP (EMPNO) sets listFrom at the '(' and listTo at the ')'.
        if (m_t[b].is("INSERT") && b + 2 < e && m_t[b + 1].is("INTO")) {
            int p = b + 2;
            p += p + 2 < e && m_t[p + 1].isOp(".") ? 3 : 1;
            if (p < e && m_t[p].isOp("(")) {
                *listFrom = p;
                while (p < e && !m_t[p].isOp(")"))
                    ++p;
                *listTo = p;
            }
        }
        // A table after any FROM or JOIN, subqueries included, hides its columns across the whole
        // statement.
        for (int k = b; k < e; ++k)
            if (m_t[k].is("FROM") || m_t[k].is("JOIN"))
                out += columnsAt(k + 1, e);
        return out;
    }

    // Tokens [b, e) with variables and SQL% attributes as binds, an End token last.
    QList<Token> piece(int b, int e, const QSet<QString> &columns = {}, int keepFrom = -1, int keepTo = -1) const
    {
        QList<Token> out;
        for (int k = b; k < e; ++k) {
            Token tok = m_t[k];
            const bool qualified = (k > b && m_t[k - 1].isOp(".")) || (k + 1 < e && (m_t[k + 1].isOp(".") || m_t[k + 1].isOp("(")));
            // The three tokens SQL % ROWCOUNT collapse into one bind token. Any other attribute is
            // copied as it stands.
            if (tok.is("SQL") && k + 2 < e && m_t[k + 1].isOp("%") && m_t[k + 2].kind == Token::Ident) {
                const QString attr = m_t[k + 2].text;
                if (attr == QLatin1String("ROWCOUNT") || attr == QLatin1String("FOUND") || attr == QLatin1String("NOTFOUND")) {
                    tok.kind = Token::Bind;
                    tok.text = QStringLiteral("PL") + attr;
                    out << tok;
                    k += 2;
                    continue;
                }
            }
            const bool column = columns.contains(tok.text) || (k >= keepFrom && k <= keepTo);
            // Only plain identifiers are rewritten; a quoted identifier is never made a bind.
            if (tok.kind == Token::Ident && !qualified && !column) {
                const int v = m_varIndex.value(tok.text, -1);
                if (v >= 0) {
                    tok.kind = Token::Bind;
                    tok.text = QStringLiteral("PLV%1").arg(v);
                } else if (tok.is("TRUE") || tok.is("FALSE")) {
                    tok.kind = Token::Number;
                    tok.text = tok.is("TRUE") ? QStringLiteral("1") : QStringLiteral("0");
                }
            }
            out << tok;
        }
        // The End token takes the position of m_t[e], usually the ';', so errors about an empty
        // piece point there.
        Token end = m_t[e];
        end.kind = Token::End;
        end.text.clear();
        out << end;
        return out;
    }

    // An expression checked now, so a wrong name is a compile error as in PL/SQL.
    bool checkExpression(const QList<Token> &x, const char *ignored)
    {
        const int e = int(x.size()) - 1;
        // Only the End token is left: an empty expression. Example: "x := ;" reports PLS-00103 at
        // the ';'.
        if (e <= 0) {
            m_errors << QStringList{at(x[0]), pls00103(x[0])};
            return false;
        }
        for (int k = 0; k < e; ++k) {
            const Token &tok = x[k];
            // x[k + 1] is always valid because k < e and x[e] is the End token.
            const bool qualified = (k > 0 && x[k - 1].isOp(".")) || x[k + 1].isOp(".") || x[k + 1].isOp("(");
            if (tok.kind == Token::Ident && !qualified && !expressionWord(tok.text)) {
                m_errors << compileError(tok, QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(tok.text),
                                         QString::fromLatin1(ignored));
                return false;
            }
        }
        try {
            translateExpression(x, 0, e, m_s);
        } catch (const DbError &err) {
            m_errors << compileError(x[0], QStringLiteral("PL/SQL: ") + err.lines().first(), QString::fromLatin1(ignored));
            return false;
        }
        return true;
    }

    void declarations(int &p)
    {
        // Ends at BEGIN or at the End token. In the second case compile then fails on the missing
        // BEGIN.
        while (!m_t[p].is("BEGIN") && m_t[p].kind != Token::End) {
            const int e = statementEnd(p);
            const Token &name = m_t[p];
            if (name.kind != Token::Ident && name.kind != Token::QuotedIdent)
                fail({at(name), pls00103(name)});
            PlsqlVar v;
            v.name = name.text;
            int k = p + 1;
            if (k < e && m_t[k].is("CONSTANT")) {
                v.constant = true;
                ++k;
            }
            const Token &type = m_t[k];
            // Number types skip a precision or scale in parentheses without checking it. Example:
            // NUMBER(7,2).
            if (type.is("NUMBER") || type.is("INTEGER") || type.is("PLS_INTEGER") || type.is("BINARY_INTEGER")) {
                v.number = true;
                ++k;
                if (k < e && m_t[k].isOp("(")) {
                    while (k < e && !m_t[k].isOp(")"))
                        ++k;
                    ++k;
                }
            } else if (type.is("VARCHAR2") || type.is("VARCHAR")) {
                v.number = false;
                // Example: VARCHAR2(20 CHAR). k + 2 is 20, k += 3 lands on CHAR, which is skipped,
                // and the ')' must follow.
                if (!(k + 3 < e && m_t[k + 1].isOp("(") && m_t[k + 2].kind == Token::Number)) {
                    m_errors << compileError(type, QStringLiteral("PLS-00215: String length constraints must be in range (1 .. 32767)"),
                                             QStringLiteral("PL/SQL: Item ignored"));
                    // The declaration is skipped without entering m_varIndex, so later uses of the
                    // name get PLS-00201.
                    p = e + 1;
                    continue;
                }
                v.length = m_t[k + 2].text.toInt();
                k += 3;
                if (k < e && (m_t[k].is("BYTE") || m_t[k].is("CHAR")))
                    ++k;
                // Lengths outside 1..32767, such as 0 or 40000, are rejected here.
                if (k >= e || !m_t[k].isOp(")") || v.length < 1 || v.length > 32767) {
                    m_errors << compileError(type, QStringLiteral("PLS-00215: String length constraints must be in range (1 .. 32767)"),
                                             QStringLiteral("PL/SQL: Item ignored"));
                    p = e + 1;
                    continue;
                }
                ++k;
            } else {
                m_errors << compileError(type, QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(type.text),
                                         QStringLiteral("PL/SQL: Item ignored"));
                p = e + 1;
                continue;
            }
            if (k + 1 < e && m_t[k].is("NOT") && m_t[k + 1].is("NULL")) {
                v.notNull = true;
                k += 2;
            }
            if (k < e && (m_t[k].isOp(":=") || m_t[k].is("DEFAULT"))) {
                // The initializer sees only variables declared before it; a later one is still
                // missing from m_varIndex and gets PLS-00201.
                v.init = piece(k + 1, e);
                checkExpression(v.init, "PL/SQL: Item ignored");
                k = e;
            }
            // Tokens left between the type and the ';', as in "x NUMBER 5;", are a fatal syntax
            // error.
            if (k != e)
                fail({at(m_t[k]), pls00103(m_t[k])});
            // init is empty only when there is no := or DEFAULT clause, because piece always adds
            // an End token. A CONSTANT without an initializer gets the same message.
            if ((v.notNull || v.constant) && v.init.isEmpty())
                m_errors << compileError(name, QStringLiteral("PLS-00218: a variable declared NOT NULL must have an initialization assignment"),
                                         QStringLiteral("PL/SQL: Item ignored"));
            // The duplicate is still added, and the name then maps to the newest index.
            if (m_varIndex.contains(v.name))
                m_errors << compileError(name, QStringLiteral("PLS-00371: at most one declaration for '%1' is permitted").arg(v.name),
                                         QStringLiteral("PL/SQL: Item ignored"));
            m_varIndex.insert(v.name, int(m_block.vars.size()));
            m_block.vars << v;
            p = e + 1;
        }
    }

    // Statements up to END, ELSIF or ELSE (left at p); as in PL/SQL, at least one.
    std::vector<PlsqlNode> list(int &p)
    {
        std::vector<PlsqlNode> out;
        // The increment also runs on continue, so a lone ';' and a statement with errors both
        // count toward the at-least-one rule. An erroneous statement therefore gets no extra
        // PLS-00103.
        for (bool any = false;; any = true) {
            const Token &first = m_t[p];
            // The terminator is left at p for the caller's check. If the End token comes after
            // some statements, the caller's END check fails.
            if (first.kind == Token::End || first.is("END") || first.is("ELSIF") || first.is("ELSE")) {
                if (!any)
                    fail({at(first), pls00103(first)});
                return out;
            }
            // An EXCEPTION section is a fatal syntax error.
            if (first.is("EXCEPTION"))
                fail({at(first), pls00103(first)});
            if (first.isOp(";")) {
                ++p;
                continue;
            }
            PlsqlNode n;
            n.line = first.line;
            if (first.is("BEGIN")) {
                ++p;
                n.kind = PlsqlNode::Block;
                n.body = list(p);
                // A nested block ends with END ';' and has no label.
                expectEnd(p, nullptr);
            } else if (first.is("IF")) {
                n.kind = PlsqlNode::If;
                ifStatement(p, n);
            } else {
                const int e = statementEnd(p);
                const bool ok = simple(p, e, n);
                // The next statement starts after the ';', even when this one failed.
                p = e + 1;
                if (!ok)
                    continue;
            }
            out.push_back(std::move(n));
        }
    }

    // END, then the given word if there is one, then ';'. A missing token at any of these points
    // is fatal.
    void expectEnd(int &p, const char *word)
    {
        if (!m_t[p].is("END"))
            fail({at(m_t[p]), pls00103(m_t[p])});
        ++p;
        if (word) {
            if (!m_t[p].is(word))
                fail({at(m_t[p]), pls00103(m_t[p])});
            ++p;
        }
        if (!m_t[p].isOp(";"))
            fail({at(m_t[p]), pls00103(m_t[p])});
        ++p;
    }

    void ifStatement(int &p, PlsqlNode &n)
    {
        // Each pass reads IF or ELSIF at p; conditions and branches grow together, and an ELSE
        // adds one branch without a condition. Example: IF a THEN x; ELSIF b THEN y; ELSE z; END
        // IF; gives 2 conditions and 3 branches.
        for (;;) {
            // THEN must come before the first ';' after IF or ELSIF, since the branch body follows
            // it.
            const int e = statementEnd(p);
            const int then = findWord(p + 1, e, "THEN");
            if (then < 0)
                fail({at(m_t[e]), pls00103(m_t[e])});
            n.conditions << piece(p + 1, then);
            checkExpression(n.conditions.last(), "PL/SQL: Statement ignored");
            p = then + 1;
            n.branches.push_back(list(p));
            if (m_t[p].is("ELSIF"))
                continue;
            if (m_t[p].is("ELSE")) {
                ++p;
                n.branches.push_back(list(p));
            }
            expectEnd(p, "IF");
            return;
        }
    }

    // One statement [b, e) without its ';'; false when it had errors (already noted).
    bool simple(int b, int e, PlsqlNode &n)
    {
        const Token &first = m_t[b];
        QString name;
        SavepointVerb verb = SavepointVerb::None;
        try {
            verb = savepointStatement(m_t, b, e, &name);
        } catch (const DbError &err) {
            m_errors << compileError(first, QStringLiteral("PL/SQL: ") + err.lines().first(), QStringLiteral("PL/SQL: SQL Statement ignored"));
            return false;
        }
        if (verb != SavepointVerb::None) {
            n.kind = verb == SavepointVerb::Set ? PlsqlNode::Savepoint : PlsqlNode::RollbackTo;
            n.text = name;
        } else if (first.is("NULL") && e - b == 1) {
            n.kind = PlsqlNode::Null;
        } else if ((first.is("COMMIT") || first.is("ROLLBACK")) && (e - b == 1 || (e - b == 2 && m_t[b + 1].is("WORK")))) {
            n.kind = first.is("COMMIT") ? PlsqlNode::Commit : PlsqlNode::Rollback;
        } else if (first.is("INSERT") || first.is("UPDATE") || first.is("DELETE")) {
            n.kind = PlsqlNode::Dml;
            // With no variables nothing can be hidden, so the table lookups in hidingColumns are
            // skipped.
            if (m_varIndex.isEmpty()) {
                n.tokens = piece(b, e);
            } else {
                int listFrom = -1, listTo = -1;
                const QSet<QString> hiding = hidingColumns(b, e, &listFrom, &listTo);
                n.tokens = piece(b, e, hiding, listFrom, listTo);
            }
            try {
                m_s.viewsUsed.clear();
                // The translation is only a trial; the bind-rewritten tokens are kept in the node
                // and only an error is used here.
                translateSql(n.tokens, 0, int(n.tokens.size()) - 1, m_s);
            } catch (const DbError &err) {
                m_errors << compileError(first, QStringLiteral("PL/SQL: ") + err.lines().first(), QStringLiteral("PL/SQL: SQL Statement ignored"));
                return false;
            }
        } else if (first.is("SELECT")) {
            m_errors << compileError(first, QStringLiteral("PLS-00428: an INTO clause is expected in this SELECT statement"),
                                     QStringLiteral("PL/SQL: Statement ignored"));
            return false;
        } else if (first.is("EXECUTE") && e - b == 3 && m_t[b + 1].is("IMMEDIATE") && m_t[b + 2].kind == Token::String) {
            n.kind = PlsqlNode::Exec;
            n.text = m_t[b + 2].text;
        } else if (first.is("RAISE_APPLICATION_ERROR")) {
            return raise(b, e, n);
        } else if ((first.kind == Token::Ident || first.kind == Token::QuotedIdent) && e - b >= 2 && m_t[b + 1].isOp(":=")) {
            // The target must be a declared variable that is not a constant; the expression after
            // := is checked like any other.
            n.kind = PlsqlNode::Assign;
            n.var = m_varIndex.value(first.text, -1);
            if (n.var < 0) {
                m_errors << compileError(first, QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(first.text),
                                         QStringLiteral("PL/SQL: Statement ignored"));
                return false;
            }
            if (m_block.vars[n.var].constant) {
                m_errors << compileError(first, QStringLiteral("PLS-00363: expression '%1' cannot be used as an assignment target").arg(first.text),
                                         QStringLiteral("PL/SQL: Statement ignored"));
                return false;
            }
            n.tokens = piece(b + 2, e);
            return checkExpression(n.tokens, "PL/SQL: Statement ignored");
        } else if (first.kind == Token::Ident || first.kind == Token::QuotedIdent) {
            return call(b, e, n);
        } else {
            m_errors << QStringList{at(first), pls00103(first)};
            return false;
        }
        return true;
    }

    bool raise(int b, int e, PlsqlNode &n)
    {
        const Token &first = m_t[b];
        const QString wrongArgs = QStringLiteral("PLS-00306: wrong number or types of arguments in call to 'RAISE_APPLICATION_ERROR'");
        int comma = -1, depth = 0;
        // Finds the first top-level comma between the outer parentheses. The tokens before it are
        // the first argument, and the rest up to the closing ')' are the second.
        for (int k = b + 2; k < e - 1; ++k) {
            if (m_t[k].isOp("("))
                ++depth;
            else if (m_t[k].isOp(")"))
                --depth;
            else if (depth == 0 && m_t[k].isOp(",") && comma < 0)
                comma = k;
        }
        // Missing parentheses or a missing comma give PLS-00306.
        if (b + 1 >= e || !m_t[b + 1].isOp("(") || !m_t[e - 1].isOp(")") || comma < 0) {
            m_errors << compileError(first, wrongArgs, QStringLiteral("PL/SQL: Statement ignored"));
            return false;
        }
        n.kind = PlsqlNode::Raise;
        n.tokens = piece(b + 2, comma);
        n.tokens2 = piece(comma + 1, e - 1);
        return checkExpression(n.tokens, "PL/SQL: Statement ignored")
            && checkExpression(n.tokens2, "PL/SQL: Statement ignored");
    }

    // A call of a registered procedure, its arguments matched to the formals.
    bool call(int b, int e, PlsqlNode &n)
    {
        const Token &first = m_t[b];
        n.kind = PlsqlNode::Call;
        QStringList chain{first.text};
        int p = b + 1;
        while (p + 1 < e && m_t[p].isOp(".") && (m_t[p + 1].kind == Token::Ident || m_t[p + 1].kind == Token::QuotedIdent)) {
            chain << m_t[p + 1].text;
            p += 2;
        }
        const QString name = chain.join(QLatin1Char('.'));
        // Procedures are looked up by the lower-cased dotted name. A procedure the session may not
        // use is reported as undeclared, like an unknown one.
        const Procedure *proc = Extensions::instance().procedure(name.toLower());
        if (!proc || !sessionHasAccess(*m_s.q, proc->access)) {
            m_errors << compileError(first, QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(name),
                                     QStringLiteral("PL/SQL: Statement ignored"));
            return false;
        }
        n.procedure = proc;
        const QString wrongArgs = QStringLiteral("PLS-00306: wrong number or types of arguments in call to '%1'").arg(chain.last());
        bool bad = false;
        QSet<QString> seen;
        if (p < e) {
            if (!m_t[p].isOp("(") || !m_t[e - 1].isOp(")")) {
                m_errors << QStringList{at(m_t[p]), pls00103(m_t[p])};
                return false;
            }
            int argStart = p + 1, nest = 0, position = 0;
            bool named = false;
            // Arguments are split on top-level commas. A ')' at e - 1 closes the list and does not
            // change nest. Example: P(a, f(b, c)) gives the arguments a and f(b, c).
            for (int k = p + 1; k < e; ++k) {
                if (m_t[k].isOp("("))
                    ++nest;
                else if (m_t[k].isOp(")") && nest > 0 && k != e - 1)
                    --nest;
                const bool endArg = (k == e - 1) || (m_t[k].isOp(",") && nest == 0);
                if (!endArg)
                    continue;
                int ab = argStart;
                const int ae = k;
                argStart = k + 1;
                // An empty argument is allowed only as "name()". "P(a,)" and "P(,a)" are wrong.
                if (ab >= ae) {
                    if (k == e - 1 && position == 0 && !named)
                        break; // "name()" with no arguments
                    bad = true;
                    break;
                }
                PlsqlArg arg;
                // Named notation, formal => expr. Once a named argument appears, any positional
                // argument after it is rejected.
                if (ae - ab >= 3 && m_t[ab + 1].isOp("=>")) {
                    arg.formal = m_t[ab].text.toUpper();
                    ab += 2;
                    named = true;
                } else if (named || position >= proc->params.size()) {
                    bad = true; // positional after named, or too many
                    break;
                } else {
                    arg.formal = proc->params[position].name.toUpper();
                }
                // position counts every argument, named ones included; only positional ones use it
                // to find their formal.
                ++position;
                const ProcParam *param = nullptr;
                for (const ProcParam &pp : proc->params)
                    if (pp.name.toUpper() == arg.formal)
                        param = &pp;
                // An unknown formal, or the same formal given twice, is an error.
                if (!param || seen.contains(arg.formal)) {
                    bad = true;
                    break;
                }
                seen.insert(arg.formal);
                arg.type = param->type;
                const QList<Token> x = piece(ab, ae);
                try {
                    // Unlike DML, an argument keeps its translated SQL, not its tokens.
                    arg.sql = translateExpression(x, 0, int(x.size()) - 1, m_s);
                } catch (const DbError &err) {
                    QString ident = err.lines().first();
                    // For ORA-00904, the text between the first and the last double quote, with
                    // inner quotes removed, is reported as the name. Example: "SCOTT"."X" becomes
                    // SCOTT.X.
                    if (err.code() == 904) {
                        const int q1 = int(ident.indexOf(QLatin1Char('"'))), q2 = int(ident.lastIndexOf(QLatin1Char('"')));
                        ident = ident.mid(q1 + 1, q2 - q1 - 1).remove(QLatin1Char('"'));
                        m_errors << compileError(m_t[ab], QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(ident),
                                                 QStringLiteral("PL/SQL: Statement ignored"));
                    } else {
                        m_errors << compileError(m_t[ab], QStringLiteral("PL/SQL: ") + ident, QStringLiteral("PL/SQL: Statement ignored"));
                    }
                    // A translation error ends the call here, without the later PLS-00306 check.
                    return false;
                }
                n.args << arg;
            }
        }
        // Every parameter without a default must have been given.
        for (const ProcParam &pp : proc->params)
            if (!pp.defaultValue && !seen.contains(pp.name.toUpper()))
                bad = true;
        // All argument problems are reported as a single PLS-00306 at the call's first token.
        if (bad) {
            m_errors << compileError(first, wrongArgs, QStringLiteral("PL/SQL: Statement ignored"));
            return false;
        }
        return true;
    }

    SessionPrivate &m_s;
    const QList<Token> &m_t;
    PlsqlBlock m_block;
    // Maps a variable name to its index in m_block.vars, the same number that follows PLV in its
    // bind.
    QHash<QString, int> m_varIndex;
    // Lines of the recoverable errors, in the order they were found.
    QStringList m_errors;
};

} // namespace

void SessionPrivate::executeBlock(const QList<Token> &t, const QString &sql)
{
    Q_UNUSED(sql);
    // compile throws DbError on any error, so runBlock is only reached with a block that compiled
    // cleanly.
    Compiler compiler(*this, t);
    const PlsqlBlock block = compiler.compile();
    runBlock(block);
}

} // namespace emb
