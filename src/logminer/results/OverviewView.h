#pragma once

#include "logminer/results/OverviewFigures.h"

#include <QWidget>

class OverviewBars;
class QChart;
class QChartView;
class QLabel;
class QStackedWidget;

// The Results page's "Overview": the changes of the result over time,
// stacked by operation, and the ten tables, users and transactions with the
// most changes. The window reads the figures on the server and hands them
// over; a click on a bar, a table, a user or a transaction asks the window
// to narrow the result through its filters' path.
class OverviewView : public QWidget
{
    Q_OBJECT
public:
    explicit OverviewView(QWidget *parent = nullptr);

    // Draws the figures; an empty result gets its text instead.
    void ShowFigures(const OverviewFigures &figures);
    // A text in place of every picture (a result the Overview cannot draw).
    void ShowText(const QString &text);
    void Clear();
    const OverviewFigures &Figures() const { return m_figures; }

    // The text in place of the pictures, empty while they are drawn.
    QString Text() const;

    QLabel *laOverview = nullptr;
    QStackedWidget *paOverview = nullptr;
    QLabel *laOverviewText = nullptr;
    QChartView *cvChanges = nullptr;
    OverviewBars *bvTables = nullptr;
    OverviewBars *bvUsers = nullptr;
    OverviewBars *bvTransactions = nullptr;

    // The figures' texts, one per top list, when it cannot be drawn.
    QLabel *TopText(OverviewTop top) const { return m_topTexts[static_cast<int>(top)]; }

    // What a click on the figures asks for; the window's slots call these
    // too, so a test clicks as the user does.
    void BucketClicked(int index);
    void TopClicked(OverviewTop top, int index);

signals:
    // The changes in [from, to).
    void TimeRangeChosen(const QDateTime &from, const QDateTime &to);
    void ConditionsChosen(const QList<ResultCondition> &conditions);

protected:
    void changeEvent(QEvent *event) override;

private:
    void DrawChanges();
    void DrawTop(OverviewTop top);
    // Colours from the palette, light or dark.
    void Style(QChart *chart) const;
    void Restyle();

    OverviewFigures m_figures;
    QStackedWidget *m_topPages[3] = {};
    QLabel *m_topTexts[3] = {};
    OverviewBars *m_topViews[3] = {};
};

// The text the Overview shows for a result that lacks a column it needs.
QString OverviewNeedsColumnText(const QString &column);
// The text for a result without changes.
QString OverviewEmptyText();
