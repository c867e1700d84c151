#pragma once

#include "logminer/ScriptStatements.h"

#include <functional>

class OraSession;

// Called before each step of a run with the statements done and the total.
using ScriptRunProgress = std::function<void(std::size_t done, std::size_t total)>;

// Runs a script's DML statements on the session as one transaction, in
// blocks of at most kBlockStatements statements, each statement checked to
// change exactly one row. Commits only when every statement did; otherwise
// (a row changed or removed since it was mined, a statement that changed
// several rows, a server error, a cancel) the transaction is rolled back and
// EAppError says which line failed, its text and why, and that nothing was
// kept. A block that fails on an error of its own is run again one statement
// at a time to name the statement.
void RunScriptPlan(OraSession &session, const ScriptRunPlan &plan, const ScriptRunProgress &progress);

// The success message: the time taken, how many statements ran and what the
// run left out.
QString ScriptRunSummary(const ScriptRunPlan &plan, qint64 elapsedMs);
