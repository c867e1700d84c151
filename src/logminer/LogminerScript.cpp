// The log explorer's script view: the undo or redo script of the result
// rows, saved to a file or run against the window's own database as one
// checked transaction. Also the result query's binding to the grid and the
// message area below the filters, which the script run shares.

#include "logminer/LogminerU.h"
#include "logminer/ScriptRun.h"
#include "logminer/ScriptStatements.h"

#include "app/Operation.h"
#include "app/WaitF.h"
#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "oracle/OraError.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"
#include "platform/ErrorGuard.h"
#include "platform/ProgramFolder.h"
#include "platform/Prompts.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableView>

#include <Qsci/qsciscintilla.h>

namespace {

const QColor kFailureColour(Qt::red);
const QColor kProgressColour(Qt::black);

} // namespace

void TfmLogminer::SetResultQuery(std::unique_ptr<OraQuery> query)
{
    FreeResultQuery();
    ResultQuery = std::move(query);
    // Scrolling a million mined rows keeps the rows near the view, not all.
    ResultQuery->setKeptRows(GridKeptRows);
    connect(ResultQuery.get(), &OraQuery::CurrentRowChanged, this, &TfmLogminer::FollowCurrentRow);
    DataSource->setDataSet(ResultQuery.get());
    FollowCurrentRow(ResultQuery->RecNo());
}

void TfmLogminer::FreeResultQuery()
{
    if (!ResultQuery)
        return;
    // The grid lets go of the query before the query goes.
    DataSource->setDataSet(nullptr);
    ResultQuery.reset();
}

void TfmLogminer::FollowCurrentRow(int row)
{
    if (row < 0 || row >= DataSource->rowCount()) {
        Grid->setCurrentIndex(QModelIndex());
        return;
    }
    Grid->setCurrentIndex(DataSource->index(row, 0));
}

void TfmLogminer::ShowMessage(const QString &text, bool failure)
{
    QPalette palette = meError->palette();
    palette.setColor(QPalette::Text, failure ? kFailureColour : kProgressColour);
    meError->setPalette(palette);
    meError->setPlainText(text);
}

bool TfmLogminer::MessageIsFailure() const
{
    return meError->palette().color(QPalette::Text) == kFailureColour;
}

ScriptKind TfmLogminer::ChosenScript() const
{
    return rbUndoScript->isChecked() ? ScriptKind::Undo : ScriptKind::Redo;
}

void TfmLogminer::BuildScript()
{
    if (!ResultQuery)
        return;
    m_scriptStale = false;
    seScript->clear();
    if (!ResultQuery->Active())
        return;
    // A run cancelled before its script: the narrow select would read the
    // whole result the user asked to stop.
    if (RunCancelled())
        throw EOraError(QStringLiteral("ORA-01013: user requested cancel of current operation"), 1013);
    const ScriptKind kind = ChosenScript();
    // No rows, no script, and no complaint about a missing column.
    ResultQuery->First();
    if (ResultQuery->Eof())
        return;
    ResultQuery->FieldByName(ScriptColumn(kind));
    // The editor cannot be typed into while the script is made.
    seScript->setEnabled(false);
    SetWaitText(ResStrs::sWaitBuildingScript);
    struct Reattach
    {
        TfmLogminer *form;
        ~Reattach() { form->seScript->setEnabled(true); }
    } reattach{this};
    // The script's rows come from a narrow select of the same result on the
    // server: the grid's result stays as lazy as the user left it.
    QStringList columns;
    for (const QString &name : ScriptQueryColumns(kind)) {
        if (ResultQuery->FindField(name))
            columns << name;
    }
    OraQuery rows(ResultQuery->Session());
    rows.setFetchRows(1000);
    rows.SQL().setText(ScriptQuerySql(ResultQuery->SQL().Text(), columns));
    rows.Open();
    QByteArray text = BuildScriptUtf8(rows, kind);
    // The rows are read: let them go before the editor takes its copy.
    rows.Close();
    // One hand-over to the editor, in the UTF-8 it keeps: appending line by
    // line costs minutes on a large result, and a UTF-16 copy on the way
    // would double the memory. Kept out of the editor's undo, which would
    // hold one more copy of a script there is nothing to undo to.
    seScript->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
    seScript->SendScintilla(QsciScintillaBase::SCI_SETTEXT, text.constData());
    text = QByteArray();
    seScript->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    seScript->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1UL);
}

void TfmLogminer::ScriptResultChanged()
{
    // Built when it is looked at, saved or run, not after every requery.
    m_scriptStale = true;
    seScript->clear();
    if (pcResult->currentWidget() == tsScript)
        ScriptNeeded();
}

void TfmLogminer::ScriptNeeded()
{
    if (!m_scriptStale || !ResultQuery)
        return;
    TOperation operation(DbSession());
    BuildScript();
}

void TfmLogminer::rbUndoScriptClick()
{
    TOperation operation(DbSession());
    BuildScript();
}

void TfmLogminer::stRunScriptClick()
{
    if (m_scriptRunning || m_running)
        return;
    ScriptNeeded();
    const QString script = seScript->text();
    if (IsBlankScriptText(script))
        return;
    TDBItem *item = GetDBItem();
    if (!item || !item->Session)
        return;
    if (!confirm(ResStrs::sConfirmRunScript))
        return;
    QElapsedTimer timer;
    timer.start();
    // A selection runs alone; its lines keep their numbers in the script.
    const QString selection = seScript->selectedText();
    int firstLine = 1;
    if (!selection.isEmpty()) {
        int lineFrom = 0, indexFrom = 0, lineTo = 0, indexTo = 0;
        seScript->getSelection(&lineFrom, &indexFrom, &lineTo, &indexTo);
        firstLine = lineFrom + 1;
    }
    const ScriptRunPlan plan = PlanScriptRun(SplitScript(selection.isEmpty() ? script : selection, firstLine));
    if (!plan.refusal.isEmpty()) {
        ShowMessage(plan.refusal, true);
        return;
    }

    m_scriptRunning = true;
    struct RunEnd
    {
        bool &flag;
        ~RunEnd() { flag = false; }
    } runEnd{m_scriptRunning};
    ShowMessage(ResStrs::sScriptRunning, false);
    try {
        TOperation operation(item->Session);
        SetWaitText(ResStrs::sWaitRunningScript);
        RunScriptPlan(*item->Session, plan, [](std::size_t done, std::size_t total) {
            SetWaitText(FormatRes(ResStrs::sWaitRunningStatement,
                                  {QString::number(std::min(done + 1, total)), QString::number(total)}));
        });
        ShowMessage(ScriptRunSummary(plan, timer.elapsed()), false);
    } catch (const std::exception &e) {
        ShowMessage(ErrorMessage(e), true);
    }
}

void TfmLogminer::spSaveClick()
{
    ScriptNeeded();
    const QString name = saveFileName(QStringLiteral("Save script to file"), ProgramFolder(),
                                      QStringLiteral("SQL (*.sql)"), QStringLiteral("sql"));
    if (name.isEmpty())
        return;
    // A failed write leaves the file that was there whole.
    QString error;
    if (!WriteWholeFile(name, ScriptFileBytes(seScript->text()), &error))
        throw EAppError(QStringLiteral("Cannot save the script to %1: %2").arg(QDir::toNativeSeparators(name), error));
}
