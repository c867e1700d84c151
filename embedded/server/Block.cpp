#include "Internal.h"

// Anonymous PL/SQL blocks: BEGIN ... END; holding DML, NULL, COMMIT,
// ROLLBACK, EXECUTE IMMEDIATE and calls of registered procedures. The block
// is checked as a whole first (compile errors ORA-06550), then runs; a
// runtime error undoes what the block did since its last commit and adds
// "ORA-06512: at line N".

namespace emb {

namespace {

struct Arg
{
    QString formal;     // upper-case formal name
    QString sql;        // SQLite expression
    OraType type = OraType::Varchar2;
};

struct BlockStatement
{
    enum Kind { Null, Commit, Rollback, Dml, Exec, Call } kind = Null;
    int b = 0, e = 0;
    int line = 1, column = 1;
    QString text;                      // EXECUTE IMMEDIATE text
    const Procedure *procedure = nullptr;
    QList<Arg> args;
};

QString at(const Token &t)
{
    return QStringLiteral("ORA-06550: line %1, column %2:").arg(t.line).arg(t.column);
}

QStringList compileError(const Token &t, const QString &error, const QString &ignored)
{
    return {at(t), error, at(t), ignored};
}

QString pls00103(const Token &t)
{
    const QString symbol = t.kind == Token::End ? QStringLiteral("end-of-file") : t.text;
    return QStringLiteral("PLS-00103: Encountered the symbol \"%1\" when expecting one of the following:").arg(symbol);
}

} // namespace

void SessionPrivate::executeBlock(const QList<Token> &t, const QString &sql)
{
    Q_UNUSED(sql);
    const int last = int(t.size()) - 1; // End token
    int i = 0;
    if (t[i].is("DECLARE")) {
        ++i;
        if (!t[i].is("BEGIN"))
            throw DbError(compileError(t[i], QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(t[i].text),
                                       QStringLiteral("PL/SQL: Item ignored")));
    }
    const int bodyStart = i + 1;
    int end = last;
    if (end > 0 && t[end - 1].isOp("/"))
        --end;
    if (end > 0 && t[end - 1].isOp(";"))
        --end;
    if (end <= bodyStart || !t[end - 1].is("END"))
        throw DbError({at(t[end]), pls00103(t[end])});
    const int bodyEnd = end - 1;

    // Split the body into statements; nested BEGIN/END only group, as there are no handlers.
    QList<BlockStatement> body;
    QStringList errors;
    int start = bodyStart, depth = 0;
    for (int k = bodyStart; k <= bodyEnd; ++k) {
        if (t[k].isOp("("))
            ++depth;
        else if (t[k].isOp(")"))
            --depth;
        if (k < bodyEnd && !(t[k].isOp(";") && depth == 0))
            continue;
        int b = start, e = k;
        start = k + 1;
        while (b < e && t[b].is("BEGIN"))
            ++b;
        if (b >= e || (e - b == 1 && t[b].is("END")))
            continue;
        BlockStatement st;
        st.b = b;
        st.e = e;
        st.line = t[b].line;
        st.column = t[b].column;
        const Token &first = t[b];
        if (first.is("NULL") && e - b == 1) {
            st.kind = BlockStatement::Null;
        } else if ((first.is("COMMIT") || first.is("ROLLBACK")) && (e - b == 1 || (e - b == 2 && t[b + 1].is("WORK")))) {
            st.kind = first.is("COMMIT") ? BlockStatement::Commit : BlockStatement::Rollback;
        } else if (first.is("INSERT") || first.is("UPDATE") || first.is("DELETE")) {
            st.kind = BlockStatement::Dml;
            try {
                viewsUsed.clear();
                translateSql(t, b, e, *this);
            } catch (const DbError &err) {
                errors << compileError(first, QStringLiteral("PL/SQL: ") + err.lines().first(), QStringLiteral("PL/SQL: SQL Statement ignored"));
            }
        } else if (first.is("SELECT")) {
            errors << compileError(first, QStringLiteral("PLS-00428: an INTO clause is expected in this SELECT statement"),
                                   QStringLiteral("PL/SQL: Statement ignored"));
        } else if (first.is("EXECUTE") && e - b == 3 && t[b + 1].is("IMMEDIATE") && t[b + 2].kind == Token::String) {
            st.kind = BlockStatement::Exec;
            st.text = t[b + 2].text;
        } else if (first.kind == Token::Ident || first.kind == Token::QuotedIdent) {
            st.kind = BlockStatement::Call;
            QStringList chain{first.text};
            int p = b + 1;
            while (p + 1 < e && t[p].isOp(".") && (t[p + 1].kind == Token::Ident || t[p + 1].kind == Token::QuotedIdent)) {
                chain << t[p + 1].text;
                p += 2;
            }
            const QString name = chain.join(QLatin1Char('.'));
            const Procedure *proc = Extensions::instance().procedure(name.toLower());
            if (!proc || !sessionHasAccess(*q, proc->access)) {
                errors << compileError(first, QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(name),
                                       QStringLiteral("PL/SQL: Statement ignored"));
                continue;
            }
            st.procedure = proc;
            const QString shortName = chain.last();
            const QString wrongArgs = QStringLiteral("PLS-00306: wrong number or types of arguments in call to '%1'").arg(shortName);
            bool bad = false;
            QHash<QString, bool> seen;
            if (p < e) {
                if (!t[p].isOp("(") || !t[e - 1].isOp(")")) {
                    errors << QStringList{at(t[p]), pls00103(t[p])};
                    continue;
                }
                int argStart = p + 1, nest = 0, position = 0;
                bool named = false;
                for (int k2 = p + 1; k2 < e; ++k2) {
                    if (t[k2].isOp("("))
                        ++nest;
                    else if (t[k2].isOp(")") && nest > 0 && k2 != e - 1)
                        --nest;
                    const bool endArg = (k2 == e - 1) || (t[k2].isOp(",") && nest == 0);
                    if (!endArg)
                        continue;
                    int ab = argStart, ae = k2;
                    argStart = k2 + 1;
                    if (ab >= ae) {
                        if (k2 == e - 1 && position == 0 && !named)
                            break; // "name()" with no arguments
                        bad = true;
                        break;
                    }
                    Arg arg;
                    if (ae - ab >= 3 && t[ab + 1].isOp("=>")) {
                        arg.formal = t[ab].text.toUpper();
                        ab += 2;
                        named = true;
                    } else if (named) {
                        bad = true; // positional after named
                        break;
                    } else if (position < proc->params.size()) {
                        arg.formal = proc->params[position].name.toUpper();
                    } else {
                        bad = true;
                        break;
                    }
                    ++position;
                    const ProcParam *param = nullptr;
                    for (const ProcParam &pp : proc->params)
                        if (pp.name.toUpper() == arg.formal)
                            param = &pp;
                    if (!param || seen.contains(arg.formal)) {
                        bad = true;
                        break;
                    }
                    seen.insert(arg.formal, true);
                    arg.type = param->type;
                    try {
                        arg.sql = translateExpression(t, ab, ae, *this);
                    } catch (const DbError &err) {
                        QString ident = err.lines().first();
                        if (err.code() == 904) {
                            const int q1 = int(ident.indexOf(QLatin1Char('"'))), q2 = int(ident.lastIndexOf(QLatin1Char('"')));
                            ident = ident.mid(q1 + 1, q2 - q1 - 1).remove(QLatin1Char('"'));
                            errors << compileError(t[ab], QStringLiteral("PLS-00201: identifier '%1' must be declared").arg(ident),
                                                   QStringLiteral("PL/SQL: Statement ignored"));
                        } else {
                            errors << compileError(t[ab], QStringLiteral("PL/SQL: ") + ident, QStringLiteral("PL/SQL: Statement ignored"));
                        }
                        bad = false;
                        st.procedure = nullptr;
                        break;
                    }
                    st.args << arg;
                }
                if (!st.procedure)
                    continue;
            }
            for (const ProcParam &pp : proc->params)
                if (!pp.defaultValue && !seen.contains(pp.name.toUpper()))
                    bad = true;
            if (bad) {
                errors << compileError(first, wrongArgs, QStringLiteral("PL/SQL: Statement ignored"));
                continue;
            }
        } else {
            errors << QStringList{at(first), pls00103(first)};
            continue;
        }
        body << st;
    }
    if (!errors.isEmpty())
        throw DbError(errors);

    bool savepointOpen = false;
    int mark = 0;
    auto openSavepoint = [&] {
        if (savepointOpen)
            return;
        beginWrite();
        mark = int(txn.changes.size());
        savepoint(QStringLiteral("blk"));
        savepointOpen = true;
    };
    for (const BlockStatement &st : body) {
        try {
            q->checkBreak();
            switch (st.kind) {
            case BlockStatement::Null:
                break;
            case BlockStatement::Commit:
                savepointOpen = false;
                commitTxn();
                break;
            case BlockStatement::Rollback:
                savepointOpen = false;
                rollbackTxn();
                break;
            case BlockStatement::Dml: {
                viewsUsed.clear();
                const Translation tr = translateSql(t, st.b, st.e, *this);
                refreshViews();
                openSavepoint();
                sqlite3_stmt *stmt = acquire(tr.sql);
                assignedColumns = tr.assigned;
                beginDmlStep();
                const int rc = sqlite3_step(stmt);
                const DbError err = rc == SQLITE_DONE ? DbError(0, QString()) : sqliteError(db, rc);
                release(tr.sql, stmt);
                if (rc != SQLITE_DONE)
                    throw err;
                settleDmlStep();
                break;
            }
            case BlockStatement::Exec:
                openSavepoint();
                q->execute(st.text);
                break;
            case BlockStatement::Call: {
                ProcArgs args;
                for (const ProcParam &pp : st.procedure->params) {
                    args.values.insert(pp.name.toUpper(), pp.defaultValue.value_or(Value::null(pp.type)));
                    args.passed.insert(pp.name.toUpper(), false);
                }
                for (const Arg &a : st.args) {
                    const QString select = QStringLiteral("SELECT ") + a.sql;
                    sqlite3_stmt *stmt = acquire(select);
                    const int rc = sqlite3_step(stmt);
                    Value v = rc == SQLITE_ROW ? valueFromSqlite(sqlite3_column_value(stmt, 0), a.type) : Value();
                    const DbError err = rc == SQLITE_ROW ? DbError(0, QString()) : sqliteError(db, rc);
                    release(select, stmt);
                    if (rc != SQLITE_ROW)
                        throw err;
                    if (a.type == OraType::Number && v.kind() == Value::Kind::Text) {
                        const auto n = numberFromText(v.toText());
                        if (!n)
                            throw DbError(6502, QStringLiteral("PL/SQL: numeric or value error: character to number conversion error"));
                        v = *n;
                    }
                    args.values.insert(a.formal, v);
                    args.passed.insert(a.formal, true);
                }
                st.procedure->run(*q, args);
                break;
            }
            }
            if (savepointOpen && sqlite3_get_autocommit(db))
                savepointOpen = false; // committed inside a call or EXECUTE IMMEDIATE
        } catch (const DbError &e) {
            if (savepointOpen)
                rollbackTo(QStringLiteral("blk"), mark);
            DbError stack = e;
            stack.addLine(QStringLiteral("ORA-06512: at line %1").arg(st.line));
            throw stack;
        } catch (const std::exception &e) {
            if (savepointOpen)
                rollbackTo(QStringLiteral("blk"), mark);
            DbError stack(600, QStringLiteral("internal error code, arguments: [%1]").arg(QString::fromLocal8Bit(e.what())));
            stack.addLine(QStringLiteral("ORA-06512: at line %1").arg(st.line));
            throw stack;
        }
    }
    if (savepointOpen)
        releaseSavepoint(QStringLiteral("blk"));
}

} // namespace emb
