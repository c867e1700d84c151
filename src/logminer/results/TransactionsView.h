#pragma once

#include "logminer/results/TransactionDependencies.h"

#include <QWidget>

#include <memory>

class OraQuery;
class OraQueryModel;
class OraSession;
class QComboBox;
class QLabel;
class QTableView;
class QToolButton;
class QTreeWidget;

// The Results page's "Transactions" view: one line per transaction of the
// result, grouped on the server; a choice of them narrows the grid and the
// scripts (the window runs the narrowing select through its filters' path),
// with the later transactions that depend on the choice listed below.
class TransactionsView : public QWidget
{
    Q_OBJECT
public:
    // How the undo of a choice treats rows that later transactions changed.
    enum class UndoWay {
        ChosenOnly,         // the chosen alone: the run stops on a row changed since
        WithDependents,     // the chosen and every dependent, newest first
        LeaveChangedRows,   // the chosen, without their changes of rows changed since
    };

    explicit TransactionsView(QWidget *parent = nullptr);
    ~TransactionsView() override;

    // Lists the transactions of the result's select (the base the choices
    // narrow); errors go to the caller.
    void Refresh(OraSession *session, const QString &resultSql);
    void Clear();
    QString BaseSql() const { return m_baseSql; }
    QStringList ChosenXids() const;
    UndoWay Way() const;
    // Works out the choice's dependencies, lists them, and gives the select
    // that narrows the result for the way chosen; empty when nothing is
    // chosen.
    QString NarrowingSql(OraSession &session);
    const TransactionDependencies &Dependencies() const { return m_deps; }

    QTableView *tvTransactions = nullptr;
    QLabel *laTransactions = nullptr;
    QComboBox *cbUndoWay = nullptr;
    QToolButton *buShowChosen = nullptr;
    QToolButton *buShowAll = nullptr;
    QLabel *laDependents = nullptr;
    QTreeWidget *tvDependents = nullptr;

signals:
    void ShowChosenClicked();
    void ShowAllClicked();
    void Failed(const QString &message);

private:
    void SortBy(int section);
    void Requery();
    void ShowDependencies();
    void UpdateCount();

    std::unique_ptr<OraQuery> m_query;
    OraQueryModel *m_model = nullptr;
    QWidget *m_lower = nullptr;
    QString m_baseSql;
    int m_orderBy = 0;
    TransactionDependencies m_deps;
};
