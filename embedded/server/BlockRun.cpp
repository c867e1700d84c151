/*
 * Runs a compiled PL/SQL block one statement at a time over the session's SQLite connection. Each
 * expression, condition, DML statement and call argument is translated to SQL, and the block's
 * variables and SQL%ROWCOUNT are bound into it as named parameters. Before the first write, the
 * runner opens a savepoint "blk" and records the transaction's change count and user savepoint
 * count. m_open tracks whether that savepoint still belongs to the block. COMMIT, ROLLBACK, a
 * rollback past it, or SQLite falling back to autocommit clear m_open, so the undo never targets a
 * savepoint that is gone.
 */
#include "Internal.h"
#include "Plsql.h"

// Running a compiled PL/SQL block. As on Oracle, a block that fails is rolled
// back alone: its work since it began (or since its last COMMIT) is taken
// back to an implicit savepoint, the transaction's earlier work stays, and
// the error gets "ORA-06512: at line N" of the statement that failed.

namespace emb {

namespace {

// Maps a result by its SQLite storage class; text and blob are read as UTF-8 text, and empty text
// becomes NULL, so an expression yielding '' evaluates to NULL.
Value fromSqlite(sqlite3_value *v)
{
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return Value::null();
    case SQLITE_INTEGER:
        return Value::integer(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
        return Value::real(sqlite3_value_double(v));
    default: {
        const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
        return text.isEmpty() ? Value::null() : Value::text(text);
    }
    }
}

// Builds ORA-06502; the suffix is appended as is, so callers pass it with its leading ": " or pass
// an empty string.
DbError valueError(const QString &what)
{
    return DbError(6502, QStringLiteral("PL/SQL: numeric or value error") + what);
}

class Runner
{
public:
    // Keeps references only, so the session and block must outlive run().
    Runner(SessionPrivate &s, const PlsqlBlock &block) : m_s(s), m_block(block) {}

    void run()
    {
        try {
            // Slots are added in declaration order, so while variable i is initialized only slots
            // 0..i exist; a PLVn parameter beyond them makes bind() throw ORA-01008.
            for (qsizetype i = 0; i < m_block.vars.size(); ++i) {
                const PlsqlVar &v = m_block.vars[i];
                // A variable without an initializer leaves m_line at the previous line, since
                // nothing on its own line can fail.
                m_line = v.init.isEmpty() ? m_line : v.init.first().line;
                m_values << Value::null(v.number ? OraType::Number : OraType::Varchar2);
                if (!v.init.isEmpty())
                    m_values[i] = converted(v, evaluate(v.init, false));
            }
            list(m_block.body);
        } catch (const DbError &e) {
            // The undo comes first; the original error stays on top, and the ORA-06512 line under
            // it names the last statement or condition reached.
            undoBlock();
            DbError stack = e;
            stack.addLine(QStringLiteral("ORA-06512: at line %1").arg(m_line));
            throw stack;
        } catch (const std::exception &e) {
            undoBlock();
            DbError stack(600, QStringLiteral("internal error code, arguments: [%1]").arg(QString::fromLocal8Bit(e.what())));
            stack.addLine(QStringLiteral("ORA-06512: at line %1").arg(m_line));
            throw stack;
        }
        // Savepoints the block set stay usable after it, so the implicit one under them stays too.
        if (m_open && m_s.userSavepoints.size() <= m_savepoints)
            m_s.releaseSavepoint(QStringLiteral("blk"));
    }

private:
    // Rolls back to "blk" with the counts taken when it was opened, only while the block still
    // owns it; m_open is cleared either way, so a second call does nothing.
    void undoBlock()
    {
        if (m_open)
            m_s.rollbackTo(QStringLiteral("blk"), m_mark, m_savepoints);
        m_open = false;
    }

    // Opened lazily on the first DML, EXECUTE IMMEDIATE or SAVEPOINT, and once until m_open is
    // cleared, so a block that only reads sets no savepoint; m_mark is e.g. 3 when the transaction
    // already has 3 captured changes.
    void openSavepoint()
    {
        if (m_open)
            return;
        m_s.beginWrite();
        m_mark = int(m_s.txn.changes.size());
        m_savepoints = m_s.userSavepoints.size();
        m_s.savepoint(QStringLiteral("blk"));
        m_open = true;
    }

    void list(const std::vector<PlsqlNode> &nodes)
    {
        for (const PlsqlNode &n : nodes)
            node(n);
    }

    void node(const PlsqlNode &n)
    {
        // Blocks and IFs keep the line before them; an IF sets m_line per condition as it tests
        // it, and nested statements set their own.
        if (n.kind != PlsqlNode::Block && n.kind != PlsqlNode::If)
            m_line = n.line;
        m_s.q->checkBreak();
        switch (n.kind) {
        case PlsqlNode::Null:
            break;
        case PlsqlNode::Block:
            list(n.body);
            break;
        case PlsqlNode::If:
            // conditions[i] guards branches[i]; a false or NULL condition gives 0 and the next is
            // tried. One branch more than conditions is the ELSE: with 2 conditions and 3
            // branches, the third runs when neither holds.
            for (qsizetype i = 0; i < n.conditions.size(); ++i) {
                m_line = n.conditions[i].first().line;
                if (evaluate(n.conditions[i], true).toInt() == 1) {
                    list(n.branches[size_t(i)]);
                    return;
                }
            }
            if (n.branches.size() > size_t(n.conditions.size()))
                list(n.branches.back());
            break;
        case PlsqlNode::Assign:
            // The value is converted to the variable's declared type, which raises ORA-06502 for
            // NOT NULL, non-numeric text or over-long text.
            m_values[n.var] = converted(m_block.vars[n.var], evaluate(n.tokens, false));
            break;
        case PlsqlNode::Raise:
            raise(n);
            break;
        case PlsqlNode::Commit:
            // The commit ends the transaction that held "blk", so a later failure must not roll
            // back to it; the next write opens a new one.
            m_open = false;
            m_s.commitTxn();
            break;
        case PlsqlNode::Rollback:
            m_open = false;
            m_s.rollbackTxn();
            break;
        case PlsqlNode::Savepoint:
            // A SAVEPOINT counts as a write, so the implicit savepoint is opened beneath the
            // user's one first.
            openSavepoint();
            m_s.setUserSavepoint(n.text);
            break;
        case PlsqlNode::RollbackTo: {
            // Back to a savepoint set before the block: the block's own implicit one goes with the work.
            const qsizetype index = m_s.userSavepointIndex(n.text);
            m_s.rollbackToUserSavepoint(n.text);
            if (m_open && index < m_savepoints)
                m_open = false;
            break;
        }
        case PlsqlNode::Dml:
            dml(n);
            break;
        case PlsqlNode::Exec: {
            openSavepoint();
            // Only INSERT, UPDATE and DELETE set SQL%ROWCOUNT here; other statements leave its
            // previous value.
            auto st = m_s.q->prepare(n.text);
            st->execute();
            const StatementType type = st->type();
            if (type == StatementType::Insert || type == StatementType::Update || type == StatementType::Delete)
                m_rowCount = Value::integer(st->rowCount());
            break;
        }
        case PlsqlNode::Call:
            call(n);
            break;
        }
        if (m_open && sqlite3_get_autocommit(m_s.db))
            m_open = false; // committed inside a call or EXECUTE IMMEDIATE
    }

    void bind(sqlite3_stmt *st)
    {
        // The name's first character (its prefix) is dropped before matching; an unnamed parameter
        // or any name other than PLVn, PLROWCOUNT, PLFOUND or PLNOTFOUND throws ORA-01008.
        const int count = sqlite3_bind_parameter_count(st);
        for (int i = 1; i <= count; ++i) {
            const char *raw = sqlite3_bind_parameter_name(st, i);
            const QString name = raw ? QString::fromUtf8(raw + 1) : QString();
            if (name.startsWith(QLatin1String("PLV"))) {
                bool ok = false;
                const int v = name.mid(3).toInt(&ok);
                if (!ok || v < 0 || v >= m_values.size())
                    throw DbError(1008, QStringLiteral("not all variables bound"));
                bindValue(st, i, m_values[v]);
            } else if (name == QLatin1String("PLROWCOUNT")) {
                bindValue(st, i, m_rowCount);
            } else if (name == QLatin1String("PLFOUND") || name == QLatin1String("PLNOTFOUND")) {
                // Both are NULL before any DML; with a row count of 0, PLFOUND binds 0 and
                // PLNOTFOUND 1, and with 2 rows the reverse.
                const bool found = !m_rowCount.isNull() && m_rowCount.toInt() > 0;
                bindValue(st, i, m_rowCount.isNull() ? Value::null(OraType::Number)
                                                     : Value::integer((name == QLatin1String("PLFOUND")) == found ? 1 : 0));
            } else {
                throw DbError(1008, QStringLiteral("not all variables bound"));
            }
        }
    }

    // An expression's value; a condition as 1 (true) or 0 (false or NULL).
    Value evaluate(const QList<Token> &x, bool condition)
    {
        m_s.viewsUsed.clear();
        const QString expr = translateExpression(x, 0, int(x.size()) - 1, m_s);
        const QString sql = condition ? QStringLiteral("SELECT CASE WHEN (") + expr + QStringLiteral(") THEN 1 ELSE 0 END")
                                      : QStringLiteral("SELECT ") + expr;
        return select(sql);
    }

    // The first column of a one-row query; read as `type` when given (dates from ISO text).
    Value select(const QString &sql, std::optional<OraType> type = std::nullopt)
    {
        // The statement comes from the session's cache and goes back on every path, including a
        // failed bind. A query that ends without a row throws too, so callers always get a value.
        sqlite3_stmt *st = m_s.acquire(sql);
        try {
            bind(st);
        } catch (...) {
            m_s.release(sql, st);
            throw;
        }
        const int rc = sqlite3_step(st);
        Value v;
        if (rc == SQLITE_ROW)
            v = type ? valueFromSqlite(sqlite3_column_value(st, 0), *type) : fromSqlite(sqlite3_column_value(st, 0));
        const DbError err = rc == SQLITE_ROW ? DbError(0, QString()) : sqliteError(m_s.db, rc);
        m_s.release(sql, st);
        if (rc != SQLITE_ROW)
            throw err;
        return v;
    }

    static Value converted(const PlsqlVar &var, const Value &v)
    {
        // NULL takes the variable's type unless it is NOT NULL. Numbers pass unchanged; text is
        // trimmed and parsed, so ' 42 ' becomes 42 and 'abc' fails. Text length is counted in
        // characters: 'abcdef' into a length of 5 is too small.
        if (v.isNull()) {
            if (var.notNull)
                throw valueError(QString());
            return Value::null(var.number ? OraType::Number : OraType::Varchar2);
        }
        if (var.number) {
            if (v.kind() == Value::Kind::Integer || v.kind() == Value::Kind::Double)
                return v;
            const auto n = numberFromText(v.toText().trimmed());
            if (!n)
                throw valueError(QStringLiteral(": character to number conversion error"));
            return *n;
        }
        const QString text = v.toText();
        if (text.size() > var.length)
            throw valueError(QStringLiteral(": character string buffer too small"));
        return Value::text(text);
    }

    void raise(const PlsqlNode &n)
    {
        const Value code = evaluate(n.tokens, false);
        const Value message = evaluate(n.tokens2, false);
        // Text codes are parsed as double and NULL counts as 0, which is out of range. Only whole
        // numbers from -20999 to -20000 pass: -20001 raises ORA-20001 with the message, while
        // -20001.5 or -19999 raise ORA-21000.
        const double number = code.isNull() ? 0 : code.kind() == Value::Kind::Text ? code.toText().toDouble() : code.toDouble();
        if (number < -20999 || number > -20000 || number != double(qint64(number)))
            throw DbError(21000, QStringLiteral("error number argument to raise_application_error of %1 is out of range")
                                     .arg(code.isNull() ? QStringLiteral("0") : code.toText()));
        throw DbError(int(-number), message.isNull() ? QString() : message.toText());
    }

    void dml(const PlsqlNode &n)
    {
        // Translation runs before the savepoint, so a statement that fails to translate starts no
        // write.
        m_s.viewsUsed.clear();
        const Translation tr = translateSql(n.tokens, 0, int(n.tokens.size()) - 1, m_s);
        m_s.refreshViews();
        openSavepoint();
        sqlite3_stmt *st = m_s.acquire(tr.sql);
        try {
            bind(st);
        } catch (...) {
            m_s.release(tr.sql, st);
            throw;
        }
        // Change capture uses this list to log exactly the columns the UPDATE assigns, even when a
        // value stays the same.
        m_s.assignedColumns = tr.assigned;
        m_s.beginDmlStep();
        const int rc = sqlite3_step(st);
        const DbError err = rc == SQLITE_DONE ? DbError(0, QString()) : sqliteError(m_s.db, rc);
        m_s.release(tr.sql, st);
        if (rc != SQLITE_DONE)
            throw err;
        // After SQLITE_DONE, the rows changed by this statement become SQL%ROWCOUNT.
        m_rowCount = Value::integer(sqlite3_changes64(m_s.db));
        m_s.settleDmlStep();
    }

    void call(const PlsqlNode &n)
    {
        // Each parameter starts at its default, or a NULL of its type, marked as not passed. Each
        // actual argument is then evaluated with its own SELECT, read as its type and stored under
        // its formal name, overriding the default.
        ProcArgs args;
        for (const ProcParam &pp : n.procedure->params) {
            args.values.insert(pp.name.toUpper(), pp.defaultValue.value_or(Value::null(pp.type)));
            args.passed.insert(pp.name.toUpper(), false);
        }
        for (const PlsqlArg &a : n.args) {
            Value v = select(QStringLiteral("SELECT ") + a.sql, a.type);
            if (a.type == OraType::Number && v.kind() == Value::Kind::Text) {
                const auto number = numberFromText(v.toText());
                if (!number)
                    throw valueError(QStringLiteral(": character to number conversion error"));
                v = *number;
            }
            args.values.insert(a.formal, v);
            args.passed.insert(a.formal, true);
        }
        n.procedure->run(*m_s.q, args);
    }

    SessionPrivate &m_s;
    const PlsqlBlock &m_block;
    // One slot per entry of m_block.vars at the same index; PLVn binds slot n.
    QList<Value> m_values;
    // SQL%ROWCOUNT: NULL until the first DML, or DML run by EXECUTE IMMEDIATE.
    Value m_rowCount = Value::null(OraType::Number);
    // Line reported in ORA-06512; stays 1 if failure comes before any statement sets it.
    int m_line = 1;
    // True while "blk" exists and belongs to this block.
    bool m_open = false;
    int m_mark = 0;
    // User savepoint count when "blk" opened; run() releases "blk" only if no user savepoint was
    // added past it.
    qsizetype m_savepoints = 0;
};

} // namespace

void SessionPrivate::runBlock(const PlsqlBlock &block)
{
    // A fresh Runner per execution, so variables and SQL%ROWCOUNT start empty each time.
    Runner(*this, block).run();
}

} // namespace emb
