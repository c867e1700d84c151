/*
 * Shows the figures as a stacked bar chart of changes per bucket above three top lists, or a text
 * in their place. A stacked widget switches between the figures page and a text label: ShowText
 * resets the figures and empties every view, ShowFigures keeps a copy in m_figures that the click
 * handlers and restyling read later. A click on a bar emits that bucket's time range, and a click
 * on a name emits conditions made from that list's keys. Palette and font changes rebuild the
 * chart from the kept figures.
 */
#include "logminer/results/OverviewView.h"

#include "logminer/results/OverviewBars.h"

#include "oracle/OraFormat.h"

#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedBarSeries>
#include <QStackedWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

namespace {

template <class T>
T *Named(T *widget, const char *name)
{
    // Returns the widget so it can be built, named and stored in one expression.
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// About this many labels fit under the bars of a small window.
constexpr int kAxisLabels = 6;

// Each operation keeps its colour in every picture; mid tones read on a
// light and on a dark background alike.
QColor OperationColour(const QString &operation, int position)
{
    // Four operations have fixed colours; any other cycles through four by its place in the stack
    // order, so the operation at index 5 gets others[1].
    if (operation == QLatin1String("INSERT"))
        return QColor(0x2e, 0x9e, 0x4f);
    if (operation == QLatin1String("UPDATE"))
        return QColor(0x3c, 0x7d, 0xd9);
    if (operation == QLatin1String("DELETE"))
        return QColor(0xd9, 0x48, 0x3b);
    if (operation == QLatin1String("DDL"))
        return QColor(0x9b, 0x59, 0xb6);
    static const QColor others[] = {QColor(0xe0, 0x9a, 0x2b), QColor(0x8a, 0x8a, 0x8a), QColor(0x1f, 0xa8, 0xa8),
                                    QColor(0xb5, 0x8a, 0x5a)};
    return others[position % 4];
}

QString BucketName(OverviewBucket bucket)
{
    switch (bucket) {
    case OverviewBucket::Minute:
        return QStringLiteral("minute");
    case OverviewBucket::Hour:
        return QStringLiteral("hour");
    case OverviewBucket::Day:
        break;
    }
    return QStringLiteral("day");
}

QChartView *ChartView(QWidget *parent, const char *name)
{
    auto *view = Named(new QChartView(parent), name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(120, 90);
    return view;
}

// The view lets go of its old chart without freeing it; it may be the one
// whose click is being handled, so it goes once the event is done.
void SetChart(QChartView *view, QChart *chart)
{
    QChart *old = view->chart();
    view->setChart(chart);
    if (old)
        old->deleteLater();
}

QLabel *TextLabel(QWidget *parent, const char *name)
{
    auto *label = Named(new QLabel(parent), name);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setMargin(8);
    return label;
}

} // namespace

QString OverviewNeedsColumnText(const QString &column)
{
    return QStringLiteral("The Overview needs the column %1 in the result: add it to the select.").arg(column);
}

QString OverviewEmptyText()
{
    return QStringLiteral("The result holds no changes: there is nothing to draw.");
}

OverviewView::OverviewView(QWidget *parent) : QWidget(parent)
{
    // Each child gets an object name, so it can be found by name.
    setObjectName(QStringLiteral("tsOverview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    laOverview = Named(new QLabel(this), "laOverview");
    laOverview->setWordWrap(true);
    laOverview->setContentsMargins(4, 2, 4, 0);
    layout->addWidget(laOverview);

    paOverview = Named(new QStackedWidget(this), "paOverview");
    auto *figures = new QWidget(paOverview);
    auto *figuresLayout = new QVBoxLayout(figures);
    figuresLayout->setContentsMargins(0, 0, 0, 0);
    figuresLayout->setSpacing(2);
    cvChanges = ChartView(figures, "cvChanges");
    // The chart takes three parts of the height to the top lists' two.
    figuresLayout->addWidget(cvChanges, 3);
    auto *tops = new QHBoxLayout;
    tops->setSpacing(2);
    const char *views[] = {"bvTables", "bvUsers", "bvTransactions"};
    const char *pages[] = {"paTopTables", "paTopUsers", "paTopTransactions"};
    const char *texts[] = {"laTopTables", "laTopUsers", "laTopTransactions"};
    // The index i follows OverviewTop's order (Tables, Users, Transactions), which m_figures.tops
    // also uses; the lambda carries it so a click knows its list. Each page holds its bars at
    // index 0 and its text label after them.
    for (int i = 0; i < 3; ++i) {
        m_topPages[i] = Named(new QStackedWidget(figures), pages[i]);
        m_topViews[i] = Named(new OverviewBars(m_topPages[i]), views[i]);
        connect(m_topViews[i], &OverviewBars::Clicked, this,
                [this, i](int index) { TopClicked(static_cast<OverviewTop>(i), index); });
        m_topTexts[i] = TextLabel(m_topPages[i], texts[i]);
        m_topPages[i]->addWidget(m_topViews[i]);
        m_topPages[i]->addWidget(m_topTexts[i]);
        tops->addWidget(m_topPages[i], 1);
    }
    bvTables = m_topViews[0];
    bvUsers = m_topViews[1];
    bvTransactions = m_topViews[2];
    // The top lists ask for the room their names need; a small window
    // scrolls the page rather than cutting them short.
    cvChanges->setMinimumHeight(fontMetrics().height() * 11);
    figuresLayout->addLayout(tops, 2);
    paOverview->addWidget(figures);
    laOverviewText = TextLabel(paOverview, "laOverviewText");
    paOverview->addWidget(laOverviewText);
    layout->addWidget(paOverview, 1);
    // The view starts on the text page with no text.
    Clear();
}

void OverviewView::Clear()
{
    ShowText(QString());
}

QString OverviewView::Text() const
{
    // Empty unless the text page is the one shown.
    return paOverview->currentWidget() == laOverviewText ? laOverviewText->text() : QString();
}

void OverviewView::ShowText(const QString &text)
{
    // No picture of an earlier result stays behind the text.
    m_figures = OverviewFigures();
    // The old chart is freed later rather than now, so a chart handling a click is not deleted
    // under it.
    SetChart(cvChanges, new QChart);
    for (OverviewBars *bars : m_topViews)
        bars->Clear();
    laOverview->clear();
    laOverviewText->setText(text);
    paOverview->setCurrentWidget(laOverviewText);
}

void OverviewView::ShowFigures(const OverviewFigures &figures)
{
    // DrawChanges needs at least one bucket; with none the empty text is shown instead.
    if (figures.changes == 0 || figures.starts.isEmpty()) {
        ShowText(OverviewEmptyText());
        return;
    }
    m_figures = figures;
    laOverview->setText(QStringLiteral("%1 changes from %2 to %3, one bar per %4. A click on a bar or a name narrows "
                                       "the result to it.")
                            .arg(figures.changes)
                            .arg(FormatDateTime(figures.first), FormatDateTime(figures.last),
                                 BucketName(figures.bucket)));
    DrawChanges();
    for (OverviewTop top : {OverviewTop::Tables, OverviewTop::Users, OverviewTop::Transactions})
        DrawTop(top);
    // Index 0 is the figures page.
    paOverview->setCurrentIndex(0);
}

void OverviewView::Style(QChart *chart) const
{
    const QPalette pal = palette();
    // The theme is set first because setting a theme overrides earlier colour settings; a window
    // lightness under 128 counts as dark.
    const bool dark = pal.color(QPalette::Window).lightness() < 128;
    chart->setTheme(dark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    chart->setBackgroundBrush(pal.color(QPalette::Base));
    chart->setBackgroundRoundness(0);
    chart->setTitleBrush(pal.color(QPalette::WindowText));
    chart->legend()->setLabelColor(pal.color(QPalette::WindowText));
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->setAnimationOptions(QChart::NoAnimation);
    QFont title = font();
    title.setBold(true);
    chart->setTitleFont(title);
    chart->legend()->setFont(font());
}

namespace {

void StyleAxis(QAbstractAxis *axis, const QPalette &pal, const QFont &font)
{
    axis->setLabelsBrush(pal.color(QPalette::WindowText));
    axis->setLabelsFont(font);
    axis->setLinePenColor(pal.color(QPalette::Mid));
    axis->setGridLineColor(pal.color(QPalette::Midlight));
}

} // namespace

void OverviewView::DrawChanges()
{
    auto *chart = new QChart;
    Style(chart);
    auto *series = new QStackedBarSeries(chart);
    series->setObjectName(QStringLiteral("seChanges"));
    series->setBarWidth(0.9);
    const qsizetype buckets = m_figures.starts.size();
    // Per bucket, the sum over all operations, the height of the stack that sets the value axis's
    // top.
    QList<qint64> totals(buckets, 0);
    for (qsizetype o = 0; o < m_figures.operations.size(); ++o) {
        auto *set = new QBarSet(m_figures.operations[o]);
        const QColor colour = OperationColour(m_figures.operations[o], int(o));
        set->setColor(colour);
        set->setBorderColor(colour);
        for (qsizetype b = 0; b < buckets; ++b) {
            set->append(qreal(m_figures.counts[o][b]));
            totals[b] += m_figures.counts[o][b];
        }
        series->append(set);
    }
    chart->addSeries(series);
    const QPalette pal = palette();
    QFont labelFont = font();
    labelFont.setPointSizeF(labelFont.pointSizeF() * 0.85);

    // Labels at every step-th bucket on a value axis: a category axis
    // would write a label under every one of hundreds of bars.
    auto *x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // Bar b is centred on value b, so the range runs half a bar beyond each end. The step is the
    // bucket count divided by kAxisLabels, rounded up: 240 buckets give a step of 40 and labels at
    // 0, 40, …, 200.
    x->setRange(-0.5, qreal(buckets) - 0.5);
    const qsizetype step = std::max<qsizetype>(1, (buckets + kAxisLabels - 1) / kAxisLabels);
    for (qsizetype b = 0; b < buckets; b += step)
        x->append(BucketLabel(m_figures.starts[b], m_figures.bucket), qreal(b));
    x->setGridLineVisible(false);
    StyleAxis(x, pal, labelFont);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto *y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%d"));
    // totals is never empty here, since ShowFigures and Restyle both need starts; the top is at
    // least 1 and then rounded to nice numbers.
    y->setRange(0, qreal(std::max<qint64>(1, *std::max_element(totals.begin(), totals.end()))));
    y->setTickCount(3);
    y->applyNiceNumbers();
    StyleAxis(y, pal, labelFont);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    chart->setTitle(QStringLiteral("Changes per %1").arg(BucketName(m_figures.bucket)));
    chart->legend()->setAlignment(Qt::AlignTop);
    // The clicked index is the bucket's index in starts, whichever set was hit.
    connect(series, &QAbstractBarSeries::clicked, this, [this](int index, QBarSet *) { BucketClicked(index); });
    SetChart(cvChanges, chart);
}

void OverviewView::DrawTop(OverviewTop top)
{
    const int i = static_cast<int>(top);
    static const char *titles[] = {"Tables", "Users", "Transactions"};
    const OverviewTopList &list = m_figures.tops[i];
    m_topViews[i]->SetTitle(QStringLiteral("Top %1").arg(QString::fromLatin1(titles[i]).toLower()));
    // The bars are set even when the text page will be shown, so Count and Name match the list.
    m_topViews[i]->SetBars(list.names, list.changes);
    // A missing column takes precedence over an empty list in the text shown.
    if (!list.missingColumn.isEmpty() || list.names.isEmpty()) {
        m_topTexts[i]->setText(list.missingColumn.isEmpty()
                                   ? QStringLiteral("No change of the result names one of the %1.")
                                         .arg(QString::fromLatin1(titles[i]).toLower())
                                   : OverviewNeedsColumnText(list.missingColumn));
        m_topPages[i]->setCurrentWidget(m_topTexts[i]);
        return;
    }
    m_topPages[i]->setCurrentWidget(m_topViews[i]);
}

void OverviewView::BucketClicked(int index)
{
    if (index < 0 || index >= m_figures.starts.size())
        return;
    const QDateTime from = m_figures.starts[index];
    // The range is [start, start + bucket length): an hourly bar at 10:00 gives 10:00 to 11:00,
    // the half-open range TimeRangeLine writes.
    emit TimeRangeChosen(from, from.addSecs(BucketSeconds(m_figures.bucket)));
}

void OverviewView::TopClicked(OverviewTop top, int index)
{
    const OverviewTopList &list = m_figures.tops[static_cast<int>(top)];
    if (index < 0 || index >= list.names.size())
        return;
    const QStringList columns = TopColumns(top);
    QList<ResultCondition> conditions;
    // Column and key are paired by position; value(c) gives an empty value where a key is short.
    // For transactions the XID value is the hex key, which ConditionLine compares through
    // hextoraw.
    for (qsizetype c = 0; c < columns.size(); ++c)
        conditions.append({columns[c], list.keys[index].value(c)});
    emit ConditionsChosen(conditions);
}

void OverviewView::changeEvent(QEvent *event)
{
    // The base handling runs first, so the chart is rebuilt from the new palette and font.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange)
        Restyle();
}

void OverviewView::Restyle()
{
    // Only a shown figures page with buckets is rebuilt, and only its chart.
    if (!paOverview || paOverview->currentIndex() != 0 || m_figures.starts.isEmpty())
        return;
    // The top lists paint from the palette and font as they are.
    DrawChanges();
}
