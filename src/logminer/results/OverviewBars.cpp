/*
 * Draws one ranked list as stacked rows under a bold title: each row holds a name and its count on
 * one text line, with a bar beneath scaled to the largest count. Every size comes from the font
 * metrics, and RowRect is the one geometry that painting, hit-testing, tooltips and the size hints
 * all share. SetBars replaces the rows and resets the hover state. Mouse moves track the hovered
 * row for its highlight and cursor, and a left-button release over a row emits Clicked with that
 * row's index.
 */
#include "logminer/results/OverviewBars.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

// Past this many average characters a name is shortened rather than
// widening its column further: owner and table may be 128 each.
constexpr int kNameCap = 40;

} // namespace

// Mouse tracking lets mouseMoveEvent see moves with no button held, which the hover highlight
// needs; the opaque attribute holds because paintEvent fills the whole rect with Base.
OverviewBars::OverviewBars(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void OverviewBars::SetTitle(const QString &title)
{
    m_title = title;
    updateGeometry();
    update();
}

void OverviewBars::SetBars(const QStringList &names, const QList<qint64> &counts)
{
    // Lists of unequal length are cut to the shorter one, so every row index has both a name and a
    // count: 3 names with 2 counts give 2 rows.
    const qsizetype n = std::min(names.size(), counts.size());
    m_names = names.mid(0, n);
    m_counts = counts.mid(0, n);
    // The old hover index may point past the new rows.
    m_hover = -1;
    unsetCursor();
    updateGeometry();
    update();
}

int OverviewBars::Margin() const
{
    // A quarter of a text line, at least 2 px: a 16 px line gives 4.
    return std::max(2, fontMetrics().height() / 4);
}

int OverviewBars::TitleHeight() const
{
    QFont bold = font();
    bold.setBold(true);
    // Measured in bold, the font paintEvent draws the title in.
    return QFontMetrics(bold).height() + Margin();
}

int OverviewBars::BarHeight() const
{
    return std::max(4, fontMetrics().height() / 2);
}

int OverviewBars::RowHeight() const
{
    // One text line, the bar beneath it, and a margin before the next row.
    return fontMetrics().height() + BarHeight() + Margin();
}

QString OverviewBars::CountText(int index) const
{
    // value() gives 0 for an index outside the list.
    return QString::number(m_counts.value(index));
}

int OverviewBars::WidthFor(const QString &name, int index) const
{
    // Shortening measures in fractions of a pixel: whole pixels rounded
    // down would shorten a name that just fits.
    const QFontMetricsF fm(font());
    // Mirrors NameWidth: the name rounded up plus one pixel, the two-character gap and the count,
    // so a row this wide leaves the name room for all of itself.
    return int(std::ceil(fm.horizontalAdvance(name))) + 1 + fontMetrics().averageCharWidth() * 2
           + fontMetrics().horizontalAdvance(CountText(index));
}

QRect OverviewBars::RowRect(int index) const
{
    // A null rect contains no point, so RowAt skips such an index.
    if (index < 0 || index >= m_names.size())
        return {};
    const int m = Margin();
    // Rows stack below the title from the top margin: with margin 4, title 20 and row 30, row 2
    // starts at y = 4 + 20 + 60 = 84; the width stays at least 1 in a very narrow widget.
    return QRect(m, m + TitleHeight() + index * RowHeight(), std::max(1, width() - 2 * m), RowHeight());
}

int OverviewBars::RowAt(const QPoint &pos) const
{
    for (int i = 0; i < m_names.size(); ++i) {
        if (RowRect(i).contains(pos))
            return i;
    }
    return -1;
}

int OverviewBars::NameWidth(int index) const
{
    const QFontMetrics fm = fontMetrics();
    // Goes negative when the widget is narrower than the gap and count; ShownName clamps it to 0.
    return RowRect(index).width() - fm.averageCharWidth() * 2 - fm.horizontalAdvance(CountText(index));
}

QString OverviewBars::ShownName(int index) const
{
    if (index < 0 || index >= m_names.size())
        return {};
    // Middle elision keeps both ends of the name, such as owner and table.
    return fontMetrics().elidedText(m_names[index], Qt::ElideMiddle, std::max(0, NameWidth(index)));
}

QString OverviewBars::ToolTipAt(const QPoint &pos) const
{
    const int row = RowAt(pos);
    if (row < 0)
        return {};
    return QStringLiteral("%1: %2 changes").arg(m_names[row]).arg(m_counts[row]);
}

QSize OverviewBars::minimumSizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int m = Margin();
    // Each name's need is capped at kNameCap average characters (280 px at 7 px a character), so a
    // long name is elided rather than widening the column.
    int widest = fm.horizontalAdvance(m_title);
    for (int i = 0; i < m_names.size(); ++i)
        widest = std::max(widest, std::min(WidthFor(m_names[i], i), fm.averageCharWidth() * kNameCap));
    return {widest + 2 * m, 2 * m + TitleHeight() + int(m_names.size()) * RowHeight()};
}

QSize OverviewBars::sizeHint() const
{
    const QSize least = minimumSizeHint();
    // Eight more average characters than the minimum, as room for the bars.
    return {least.width() + fontMetrics().averageCharWidth() * 8, least.height()};
}

bool OverviewBars::event(QEvent *event)
{
    // Without a tip the tooltip is hidden; with one, the row's rect is passed so the tip goes away
    // once the pointer leaves that row. The event counts as handled either way.
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = ToolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this, RowRect(RowAt(help->pos())));
        }
        return true;
    }
    return QWidget::event(event);
}

void OverviewBars::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette pal = palette();
    painter.fillRect(rect(), pal.color(QPalette::Base));
    const QFontMetrics fm = fontMetrics();
    const int m = Margin();

    QFont bold = font();
    bold.setBold(true);
    painter.setFont(bold);
    painter.setPen(pal.color(QPalette::Text));
    painter.drawText(QRect(m, m, width() - 2 * m, TitleHeight() - m), Qt::AlignCenter | Qt::TextSingleLine,
                     QFontMetrics(bold).elidedText(m_title, Qt::ElideRight, width() - 2 * m));
    painter.setFont(font());

    // Never below 1, so the division below cannot be by zero, even for an empty list.
    const qint64 most = std::max<qint64>(1, m_counts.isEmpty() ? 1 : *std::max_element(m_counts.begin(), m_counts.end()));
    QColor hover = pal.color(QPalette::Highlight);
    hover.setAlpha(40);
    for (int i = 0; i < m_names.size(); ++i) {
        const QRect row = RowRect(i);
        if (i == m_hover)
            painter.fillRect(row, hover);
        // The name is left-aligned and the count right-aligned in this same rect, the top text
        // line of the row.
        const QRect line(row.left(), row.top(), row.width(), fm.height());
        painter.setPen(pal.color(QPalette::Text));
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, ShownName(i));
        painter.drawText(line, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, CountText(i));
        // A count of one in millions still shows a sliver of a bar.
        const int length = std::max(1, int(double(row.width()) * double(m_counts[i]) / double(most)));
        // The bar starts just below the text line: in a 200 px row, a count of 50 against a
        // largest of 200 gives a 50 px bar.
        painter.fillRect(QRect(row.left(), line.bottom() + 1, length, BarHeight()), pal.color(QPalette::Highlight));
    }
}

void OverviewBars::mouseMoveEvent(QMouseEvent *event)
{
    const int row = RowAt(event->position().toPoint());
    // Only a change of row repaints and sets the cursor, not every move.
    if (row != m_hover) {
        m_hover = row;
        if (row < 0)
            unsetCursor();
        else
            setCursor(Qt::PointingHandCursor);
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void OverviewBars::mouseReleaseEvent(QMouseEvent *event)
{
    // The row is taken from a left-button release only, and the signal goes out after the base
    // handling.
    const int row = event->button() == Qt::LeftButton ? RowAt(event->position().toPoint()) : -1;
    QWidget::mouseReleaseEvent(event);
    if (row >= 0)
        emit Clicked(row);
}

void OverviewBars::leaveEvent(QEvent *event)
{
    // Leaving the widget clears any hover highlight and cursor.
    if (m_hover >= 0) {
        m_hover = -1;
        unsetCursor();
        update();
    }
    QWidget::leaveEvent(event);
}
