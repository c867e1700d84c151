/*
 * Runs a plan's DML inside one OraTransaction. RunBlocks sends each slice chosen by BlockSize as a
 * CheckedBlockText block without committing, and turns each failure into a StatementFailure that
 * names the line. A failed row check is read back with ParseCheckFailure; any other server error
 * makes LocateFailure run the block's statements one at a time. RunScriptPlan commits only after
 * every block passes; otherwise it rolls back and throws EAppError with the reason and the outcome
 * of the rollback.
 */
#include "logminer/ScriptRun.h"

#include "catalogue/ResStrs.h"
#include "oracle/OraError.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"
#include "platform/ErrorGuard.h"

namespace {

// Compared with EOraError::ErrorCode(): an error with this code is always passed on as it is,
// never blamed on a statement, and RunScriptPlan words it as a cancel.
constexpr int kCancelled = 1013;

// Empty only for exactly one, so both 0 and 2 give "statements".
QString Plural(std::size_t count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

// Why a statement stopped the run; the caller adds what became of the rest.
class StatementFailure : public std::runtime_error
{
public:
    // Keeps the QString beside the std::string copy, so Text() returns it without converting back.
    explicit StatementFailure(const QString &text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString &Text() const { return m_text; }

private:
    QString m_text;
};

[[noreturn]] void FailOnRows(const ScriptStatement &s, qint64 rows)
{
    // rows is any count other than one, as reported by the check or by RowsAffected; zero gets its
    // own wording because it means the mined row is gone or differs.
    const QString why = rows == 0 ? QStringLiteral("the row was changed or removed since it was mined, so the "
                                                   "statement changed no row")
                                  : QStringLiteral("the statement changed %1 rows, not one").arg(rows);
    throw StatementFailure(
        QStringLiteral("Script stopped at line %1: %2.\n%3").arg(s.line).arg(why, StatementExcerpt(s.text)));
}

[[noreturn]] void FailOnError(const ScriptStatement &s, const std::exception &error)
{
    throw StatementFailure(QStringLiteral("Script stopped at line %1: %2\n%3")
                               .arg(s.line)
                               .arg(ErrorMessage(error), StatementExcerpt(s.text)));
}

// How many statements from first go in one block.
std::size_t BlockSize(const std::vector<ScriptStatement> &dml, std::size_t first)
{
    std::size_t count = 0;
    qsizetype chars = 0;
    while (first + count < dml.size() && count < std::size_t(kBlockStatements)) {
        chars += dml[first + count].text.size();
        // The first statement always goes in, however long it is, so a block holds at least one
        // statement and RunBlocks always advances; texts of 200K and 100K characters give a block
        // of one, since together they pass kBlockChars.
        if (count > 0 && chars > kBlockChars)
            break;
        ++count;
    }
    return count;
}

// The block failed on an error of the server's: its own work is gone (a
// failed call takes back what it did), so its statements run again one at
// a time, in the same transaction, until the one that fails.
[[noreturn]] void LocateFailure(OraQuery &query, const std::vector<ScriptStatement> &dml, std::size_t first,
                                std::size_t count, const EOraError &blockError)
{
    // Statements that pass here stay in the open transaction; the rollback in RunScriptPlan takes
    // them back.
    for (std::size_t k = first; k < first + count; ++k) {
        query.SQL().setText(StatementForCall(dml[k].text));
        try {
            query.Execute(OraCommit::No);
        } catch (const EOraError &e) {
            // A cancel during the search stays a cancel and is not reported as this statement's
            // failure.
            if (e.ErrorCode() == kCancelled)
                throw;
            FailOnError(dml[k], e);
        }
        if (query.RowsAffected() != 1)
            FailOnRows(dml[k], query.RowsAffected());
    }
    // Each statement ran alone: the block as a whole was refused.
    throw StatementFailure(QStringLiteral("Script stopped in the statements of lines %1 to %2: %3")
                               .arg(dml[first].line)
                               .arg(dml[first + count - 1].line)
                               .arg(blockError.Message()));
}

void RunBlocks(OraSession &session, const ScriptRunPlan &plan, const ScriptRunProgress &progress)
{
    OraQuery query(&session);
    const std::size_t total = plan.dml.size();
    std::size_t done = 0;
    while (done < total) {
        // Called before each block with the count done so far, and once more at the end with
        // total, total.
        if (progress)
            progress(done, total);
        const std::size_t count = BlockSize(plan.dml, done);
        query.SQL().setText(CheckedBlockText(plan.dml, done, count));
        try {
            query.Execute(OraCommit::No);
        } catch (const EOraError &e) {
            int statement = 0;
            qint64 rows = 0;
            // The check's number counts from 1 over the whole plan, not the block: the third
            // statement of a block that starts at done = 100 reports 103 and maps to
            // plan.dml[102]. A number out of range falls through to the other cases.
            if (ParseCheckFailure(e.Message(), &statement, &rows) && statement >= 1 && std::size_t(statement) <= total)
                FailOnRows(plan.dml[std::size_t(statement) - 1], rows);
            if (e.ErrorCode() == kCancelled)
                throw;
            // LocateFailure always throws, so done never moves past a failed block.
            LocateFailure(query, plan.dml, done, count, e);
        }
        done += count;
    }
    if (progress)
        progress(total, total);
}

} // namespace

void RunScriptPlan(OraSession &session, const ScriptRunPlan &plan, const ScriptRunProgress &progress)
{
    // Every block runs uncommitted inside this one transaction, and only a run without a failure
    // reaches Commit.
    OraTransaction transaction(session);
    QString failure;
    try {
        RunBlocks(session, plan, progress);
        transaction.Commit();
        return;
    } catch (const StatementFailure &f) {
        failure = f.Text();
    } catch (const EOraError &e) {
        failure = e.ErrorCode() == kCancelled ? QStringLiteral("Script cancelled.\n") + e.Message()
                                              : QStringLiteral("Script stopped: ") + e.Message();
    }
    // A failed rollback is added to the first failure rather than replacing it, and the message
    // asks the user to disconnect.
    try {
        transaction.Rollback();
        failure += QStringLiteral("\nNothing of the script was kept: its transaction was rolled back.");
    } catch (const std::exception &e) {
        failure += QStringLiteral("\nThe rollback of the script's transaction failed too: %1\nDisconnect to end "
                                  "the transaction.")
                       .arg(ErrorMessage(e));
    }
    throw EAppError(failure);
}

QString ScriptRunSummary(const ScriptRunPlan &plan, qint64 elapsedMs)
{
    QString text = FormatRes(ResStrs::sScriptExecuted, {QString::number(elapsedMs)});
    text += QStringLiteral(": %1 statement%2 ran").arg(plan.dml.size()).arg(Plural(plan.dml.size()));
    // Each left-out group is named only when its count is above zero: 3 statements and 1
    // unsupported line give ": 3 statements ran, 1 "--Unsupported" line not run (...).".
    if (plan.unsupported > 0)
        text += QStringLiteral(", %1 \"--Unsupported\" line%2 not run (changes LogMiner could not write as SQL)")
                    .arg(plan.unsupported)
                    .arg(Plural(std::size_t(plan.unsupported)));
    if (plan.transactionControl > 0)
        text += QStringLiteral(", %1 transaction statement%2 (COMMIT, ROLLBACK, SAVEPOINT, SET TRANSACTION) left "
                               "out: the script ran as one transaction")
                    .arg(plan.transactionControl)
                    .arg(Plural(std::size_t(plan.transactionControl)));
    return text + QLatin1Char('.');
}
