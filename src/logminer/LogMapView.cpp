/*
 * Draws the log map as one horizontal lane per thread, over a time axis that runs from the map's
 * start to ViewEnd. Each span is a bar coloured by its kind, and each gap is a hatched box. XOf
 * and TimeAt convert between times and x positions inside PlotRect, and painting, tips and the
 * mouse handlers all use them, so bars, tips and the chosen window agree. A left-button drag keeps
 * pixel positions in m_dragFrom and m_dragTo, shows them as a band, and on release emits
 * WindowChosen with the two times. LogMapPanel puts the view above a legend, a refresh button and
 * a read-only status box, and hides the view when the map carries a problem.
 */
#include "logminer/LogMapView.h"

#include "oracle/OraFormat.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QPainter>
#include <QStyle>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Each lane takes kLaneHeight plus kLaneGap; minimumSizeHint and LaneRect use the same sum, so
// every lane fits.
constexpr int kLaneHeight = 26;
constexpr int kLaneGap = 6;
constexpr int kMargin = 6;

// A window colour with lightness under 128 (of 255) counts as dark.
bool IsDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

// One colour per kind of bar, readable on the light and the dark palette.
enum class Kind { Archived, Online, Current, Missing, Gap };

// Each kind has one colour for a dark palette and one for a light one; the last return covers a
// value outside the enumeration.
QColor KindColour(Kind kind, const QPalette &palette)
{
    const bool dark = IsDark(palette);
    switch (kind) {
    case Kind::Archived: return dark ? QColor(0x5b, 0x9b, 0xe6) : QColor(0x2f, 0x6d, 0xb5);
    case Kind::Online: return dark ? QColor(0x5c, 0xc0, 0x7a) : QColor(0x2e, 0x8b, 0x4f);
    case Kind::Current: return dark ? QColor(0x9a, 0xe0, 0xae) : QColor(0x7f, 0xc8, 0x94);
    case Kind::Missing: return dark ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc6, 0x28, 0x28);
    case Kind::Gap: return dark ? QColor(0xff, 0xb3, 0x47) : QColor(0xe0, 0x8a, 0x00);
    }
    return palette.color(QPalette::Text);
}

// Missing wins over current, and current wins over online. A current span without a readable file
// is drawn as missing. Online means the chosen file is an online member, because no archived copy
// is on disk.
Kind SpanKind(const LogMapSpan &span)
{
    if (span.missing())
        return Kind::Missing;
    if (span.current)
        return Kind::Current;
    const auto file = span.usableFile();
    return file && file->online ? Kind::Online : Kind::Archived;
}

// One line per file in the span's order, e.g. "archived: <name> - missing (deleted)".
QString FileLines(const LogMapSpan &span)
{
    QStringList lines;
    for (const LogMapRecord &file : span.files) {
        QString line = (file.online ? QStringLiteral("online: ") : QStringLiteral("archived: "))
                       + (file.fileName.isEmpty() ? QStringLiteral("(no name)") : file.fileName);
        if (file.fileMissing)
            line += QStringLiteral(" - missing (%1)").arg(file.missingReason);
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

LogMapView::LogMapView(QWidget *parent) : QWidget(parent)
{
    // Without tracking, move events arrive only while a button is held, which is all the drag
    // needs.
    setMouseTracking(false);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void LogMapView::SetData(const LogMapData &map)
{
    // New data ends any drag in progress, because its pixels belong to the old axis.
    m_data = map;
    m_dragFrom.reset();
    updateGeometry();
    update();
}

QSize LogMapView::minimumSizeHint() const
{
    // The view keeps room for at least one lane, so an empty map still has some height; the axis
    // labels take one text line plus the margins.
    const int lanes = std::max<int>(1, int(m_data.threads.size()));
    return {200, fontMetrics().height() + 3 * kMargin + lanes * (kLaneHeight + kLaneGap)};
}

QSize LogMapView::sizeHint() const
{
    return {600, minimumSizeHint().height()};
}

QRect LogMapView::PlotRect() const
{
    // The label column fits "Thread 99", so two-digit thread numbers fit.
    const int labelWidth = fontMetrics().horizontalAdvance(QStringLiteral("Thread 99")) + kMargin;
    const int axis = fontMetrics().height() + kMargin;
    // Width and height never fall below 10, so even a tiny widget still has a plot.
    return QRect(labelWidth + kMargin, kMargin, std::max(10, width() - labelWidth - 3 * kMargin),
                 std::max(10, height() - axis - 2 * kMargin));
}

QRect LogMapView::LaneRect(int lane) const
{
    const QRect plot = PlotRect();
    return {plot.left(), plot.top() + lane * (kLaneHeight + kLaneGap), plot.width(), kLaneHeight};
}

// A log still being written runs to the right edge: the axis leaves it a
// tenth of the span, so its start never sits on the edge.
QDateTime LogMapView::ViewEnd() const
{
    // The span is at least 60 seconds. Start 10:00 and end 11:40 give 6000 s, and when any log is
    // open the end moves 601 s further. A map whose start equals its end gets another 60 s, so the
    // axis has a length.
    const qint64 span = std::max<qint64>(60, m_data.start.secsTo(m_data.end));
    bool open = false;
    for (const LogMapSpan &s : m_data.spans)
        open = open || !s.next.isValid();
    return m_data.end.addSecs(open ? span / 10 + 1 : 0).addSecs(m_data.start == m_data.end ? 60 : 0);
}

int LogMapView::XOf(const QDateTime &t) const
{
    const QRect plot = PlotRect();
    // Times outside the axis clamp to the plot's edges, and the total is at least 1 ms. With the
    // plot starting at x 80 and 500 wide, a time half-way along gives 330.
    const double total = double(m_data.start.msecsTo(ViewEnd()));
    const double at = double(m_data.start.msecsTo(t));
    return plot.left() + int(std::lround(plot.width() * std::clamp(at / std::max(1.0, total), 0.0, 1.0)));
}

QDateTime LogMapView::TimeAt(int x) const
{
    const QRect plot = PlotRect();
    // This is the inverse of XOf; an x outside the plot clamps to the start or to ViewEnd.
    const double share = std::clamp(double(x - plot.left()) / std::max(1, plot.width()), 0.0, 1.0);
    return m_data.start.addMSecs(qint64(std::llround(share * double(m_data.start.msecsTo(ViewEnd())))));
}

QString LogMapView::TipAt(const QPoint &pos) const
{
    if (!m_data.drawable())
        return QString();
    // Only the lane under the pointer is searched. Gaps are tested before spans, so a gap's tip
    // wins where they overlap. One pixel either side makes thin marks easier to hit.
    for (int lane = 0; lane < m_data.threads.size(); ++lane) {
        if (!LaneRect(lane).contains(pos))
            continue;
        const int thread = m_data.threads.at(lane);
        for (const LogMapGap &g : m_data.gaps) {
            if (g.thread == thread && pos.x() >= XOf(g.from) - 1 && pos.x() <= XOf(g.to) + 1)
                return QStringLiteral("Thread %1, %2 not listed by the server\nFrom %3 to %4")
                    .arg(thread)
                    .arg(g.fromSequence == g.toSequence ? QStringLiteral("sequence %1").arg(g.fromSequence)
                                                        : QStringLiteral("sequences %1 to %2").arg(g.fromSequence).arg(g.toSequence),
                         FormatDateTime(g.from), FormatDateTime(g.to));
        }
        for (const LogMapSpan &s : m_data.spans) {
            // An open span runs to the plot's right edge, and it can be hit at least 2 pixels
            // wide, matching the drawn minimum.
            const int right = s.next.isValid() ? XOf(s.next) : PlotRect().right();
            if (s.thread != thread || pos.x() < XOf(s.first) - 1 || pos.x() > std::max(right, XOf(s.first) + 2))
                continue;
            return QStringLiteral("Thread %1, sequence %2%3\nFirst time: %4\nNext time: %5\nFirst change: %6\n"
                                  "Next change: %7\n%8")
                .arg(s.thread)
                .arg(s.sequence)
                .arg(s.current ? QStringLiteral(" (current)") : QString(),
                     FormatDateTime(s.first), s.next.isValid() ? FormatDateTime(s.next) : QStringLiteral("-"),
                     s.firstChange, s.nextChange, FileLines(s));
        }
    }
    return QString();
}

bool LogMapView::event(QEvent *event)
{
    // Tips are built here for each position. An empty tip hides any tip already shown, and
    // returning true keeps the base class from showing the widget's own tooltip.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = TipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    return QWidget::event(event);
}

void LogMapView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette pal = palette();
    // An undrawable map leaves the widget blank in the base colour.
    p.fillRect(rect(), pal.color(QPalette::Base));
    if (!m_data.drawable())
        return;
    const QRect plot = PlotRect();
    QColor grid = pal.color(QPalette::Text);
    grid.setAlpha(60);
    for (int lane = 0; lane < m_data.threads.size(); ++lane) {
        const QRect r = LaneRect(lane);
        p.setPen(pal.color(QPalette::Text));
        p.drawText(QRect(kMargin, r.top(), plot.left() - 2 * kMargin, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Thread %1").arg(m_data.threads.at(lane)));
        p.setPen(grid);
        p.drawLine(r.left(), r.center().y(), r.right(), r.center().y());
        for (const LogMapSpan &s : m_data.spans) {
            if (s.thread != m_data.threads.at(lane))
                continue;
            const int x1 = XOf(s.first);
            const int x2 = s.next.isValid() ? XOf(s.next) : plot.right();
            // At least 2 pixels wide so a short log still shows; inset 3 pixels top and bottom.
            const QRect bar(x1, r.top() + 3, std::max(2, x2 - x1), r.height() - 6);
            const QColor colour = KindColour(SpanKind(s), pal);
            p.fillRect(bar, colour);
            p.setPen(pal.color(QPalette::Base));
            // A line in the base colour at each bar's left edge separates neighbouring sequences
            // in one lane.
            p.drawLine(bar.topLeft(), bar.bottomLeft());
            if (s.missing()) {
                // A cross-hatch in the base colour over the bar marks a span whose files are all
                // missing.
                p.fillRect(bar, QBrush(pal.color(QPalette::Base), Qt::DiagCrossPattern));
            }
        }
        // Gaps are drawn after the spans, so their hatched box and 2-pixel frame stay on top.
        for (const LogMapGap &g : m_data.gaps) {
            if (g.thread != m_data.threads.at(lane))
                continue;
            const int x1 = XOf(g.from);
            const QRect bar(x1, r.top(), std::max(3, XOf(g.to) - x1), r.height());
            const QColor colour = KindColour(Kind::Gap, pal);
            p.fillRect(bar, QBrush(colour, Qt::BDiagPattern));
            p.setPen(QPen(colour, 2));
            p.drawRect(bar.adjusted(1, 1, -1, -1));
        }
    }
    // The axis: its two ends and its middle.
    const int axisTop = LaneRect(int(m_data.threads.size()) - 1).bottom() + kLaneGap;
    // The axis sits one lane gap below the last lane.
    p.setPen(pal.color(QPalette::Text));
    p.drawLine(plot.left(), axisTop, plot.right(), axisTop);
    const QDateTime end = ViewEnd();
    const QDateTime middle = m_data.start.addMSecs(m_data.start.msecsTo(end) / 2);
    const int textTop = axisTop + 2;
    const int h = fontMetrics().height();
    p.drawText(QRect(plot.left(), textTop, plot.width() / 3, h), Qt::AlignLeft, FormatDateTime(m_data.start));
    // The middle label shows only when the plot is wider than three of its widths plus 30 pixels,
    // which leaves room beside the end labels.
    if (plot.width() > fontMetrics().horizontalAdvance(FormatDateTime(middle)) * 3 + 30)
        p.drawText(QRect(plot.left() + plot.width() / 3, textTop, plot.width() / 3, h), Qt::AlignHCenter,
                   FormatDateTime(middle));
    p.drawText(QRect(plot.right() - plot.width() / 3, textTop, plot.width() / 3, h), Qt::AlignRight,
               FormatDateTime(end));
    if (m_dragFrom) {
        QColor band = pal.color(QPalette::Highlight);
        band.setAlpha(90);
        const int a = std::min(*m_dragFrom, m_dragTo), b = std::max(*m_dragFrom, m_dragTo);
        // The band covers the lanes from the plot's top down to the axis.
        p.fillRect(QRect(a, plot.top(), std::max(1, b - a), axisTop - plot.top()), band);
    }
}

void LogMapView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons, and presses on a map that cannot be drawn, go to QWidget.
    if (event->button() != Qt::LeftButton || !m_data.drawable())
        return QWidget::mousePressEvent(event);
    // Both ends start at the press point, so a plain click draws a one-pixel band.
    m_dragFrom = m_dragTo = int(event->position().x());
    update();
}

void LogMapView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragFrom)
        return QWidget::mouseMoveEvent(event);
    m_dragTo = int(event->position().x());
    update();
}

void LogMapView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragFrom || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    m_dragTo = int(event->position().x());
    // TimeAt clamps, so a drag beyond the plot gives the map's start or ViewEnd.
    const int a = std::min(*m_dragFrom, m_dragTo), b = std::max(*m_dragFrom, m_dragTo);
    update();
    // A click without a drag is no window.
    if (b - a >= 3)
        emit WindowChosen(TimeAt(a), TimeAt(b));
}

LogMapPanel::LogMapPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("paLogMap"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    gvLogMap = new LogMapView(this);
    gvLogMap->setObjectName(QStringLiteral("gvLogMap"));
    // The view's tips come from LogMapView::event, not from a fixed tooltip.
    gvLogMap->setToolTip(QString());
    layout->addWidget(gvLogMap, 1);

    auto *bottom = new QHBoxLayout;
    // One wrapping line of text, so a narrow window folds it instead of
    // widening the page.
    auto *legend = new QLabel(this);
    legend->setObjectName(QStringLiteral("laLegend"));
    legend->setWordWrap(true);
    paLegend = legend;
    // Legend colours come from the panel's palette at construction, by the same rule the bars use.
    const QPalette pal = palette();
    QStringList parts;
    const std::pair<Kind, const char *> entries[] = {{Kind::Archived, "archived"},
                                                     {Kind::Online, "online"},
                                                     {Kind::Current, "current"},
                                                     {Kind::Missing, "file missing"},
                                                     {Kind::Gap, "sequence gap"}};
    // Each entry is a mark in the kind's colour followed by its name with non-breaking spaces, so
    // wrapping falls only between entries.
    for (const auto &[kind, text] : entries)
        parts << QStringLiteral("<span style=\"color:%1\">&#9632;</span>&nbsp;%2")
                     .arg(KindColour(kind, pal).name(), QString::fromLatin1(text).replace(QLatin1Char(' '), QLatin1String("&nbsp;")));
    legend->setText(parts.join(QStringLiteral(" &nbsp; ")));
    bottom->addWidget(paLegend, 1);
    buLogMapRefresh = new QToolButton(this);
    buLogMapRefresh->setObjectName(QStringLiteral("buLogMapRefresh"));
    buLogMapRefresh->setToolTip(QStringLiteral("Read the logs again"));
    buLogMapRefresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload, nullptr, this));
    buLogMapRefresh->setAutoRaise(true);
    bottom->addWidget(buLogMapRefresh);
    layout->addLayout(bottom);

    // A few lines with a scroll bar: the reasons a window is not covered
    // may be many, and they stay readable whatever the window's size.
    meLogMap = new QPlainTextEdit(this);
    meLogMap->setObjectName(QStringLiteral("meLogMap"));
    meLogMap->setReadOnly(true);
    meLogMap->setFrameShape(QFrame::NoFrame);
    meLogMap->setBackgroundRole(QPalette::Window);
    // Three text lines plus the document margin at the top and bottom.
    meLogMap->setFixedHeight(fontMetrics().lineSpacing() * 3 + 2 * int(meLogMap->document()->documentMargin()) + 2);
    layout->addWidget(meLogMap);
    ShowStatus(QStringLiteral("Drag across the map to choose a time window: its logs go to \"Logs for explore\"."));
}

void LogMapPanel::SetData(const LogMapData &map)
{
    // The view gets the data first; when there is a problem, ShowProblem then replaces it.
    gvLogMap->SetData(map);
    if (!map.problem.isEmpty()) {
        ShowProblem(map.problem);
        return;
    }
    // Shown again in case an earlier problem hid them.
    gvLogMap->setVisible(true);
    paLegend->setVisible(true);
    // A map with no problem but no spans is still reported as a problem.
    if (map.spans.isEmpty())
        ShowProblem(QStringLiteral("The server lists no redo logs."));
    else
        ShowStatus(QStringLiteral("%1 logs, %2 gaps, %3 with the file missing. Drag across the map to choose a "
                                  "time window: its logs go to \"Logs for explore\".")
                       .arg(map.spans.size())
                       .arg(map.gaps.size())
                       .arg(std::count_if(map.spans.begin(), map.spans.end(),
                                          [](const LogMapSpan &s) { return s.missing(); })));
}

void LogMapPanel::ShowProblem(const QString &text)
{
    // An empty map that carries only the text, so the view treats it as undrawable and paints it
    // blank.
    gvLogMap->SetData(LogMapData{{}, {}, {}, {}, {}, text});
    gvLogMap->setVisible(false);
    paLegend->setVisible(false);
    ShowStatus(text);
}

void LogMapPanel::ShowStatus(const QString &text)
{
    // Replaces the whole previous text.
    meLogMap->setPlainText(text);
}

QString LogMapPanel::StatusText() const
{
    return meLogMap->toPlainText();
}
