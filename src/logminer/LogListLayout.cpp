#include "logminer/LogListLayout.h"

#include "oracle/OraFormat.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QStyle>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>

LogColumnWidths FitLogColumns(int available, int timeNeed, int changeNeed)
{
    LogColumnWidths widths;
    available = std::max(available, 0);
    timeNeed = std::max(timeNeed, 0);
    changeNeed = std::max(changeNeed, 0);
    const int narrowRoom = available - available / 3;
    if (timeNeed + changeNeed <= narrowRoom) {
        widths.time = timeNeed;
        widths.change = changeNeed;
    } else {
        const qint64 needs = qint64(timeNeed) + changeNeed;
        widths.time = int(qint64(narrowRoom) * timeNeed / needs);
        widths.change = narrowRoom - widths.time;
    }
    widths.name = available - widths.time - widths.change;
    return widths;
}

namespace {

// What a column needs for the widest text it can hold: its header and a
// sample of the widest value of its kind (rows come and go after a resize).
int ColumnNeed(QTreeWidget *list, int column, const QString &sample)
{
    const int padding = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1) + 8;
    const int text = list->fontMetrics().horizontalAdvance(sample) + padding;
    return std::max(text, list->header()->sectionSizeHint(column));
}

} // namespace

void SizeLogColumns(QTreeWidget *list)
{
    if (!list || list->columnCount() < 3)
        return;
    // From the list's own size, not its viewport's: on a resize the viewport
    // follows only after the list has been told.
    const int available = list->contentsRect().width()
        - list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list->verticalScrollBar());
    // The widest moment: two-digit day, month and hour, an afternoon.
    const QString time = FormatDateTime(QDateTime(QDate(2026, 12, 28), QTime(22, 58, 58)));
    const QString change = QStringLiteral("99999999999999");
    const LogColumnWidths widths =
        FitLogColumns(available, ColumnNeed(list, 1, time), ColumnNeed(list, 2, change));
    list->header()->resizeSection(0, widths.name);
    list->header()->resizeSection(1, widths.time);
    list->header()->resizeSection(2, widths.change);
}

namespace {

// Sizes a list's columns whenever the list changes its size.
class ColumnSizer : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize)
            SizeLogColumns(qobject_cast<QTreeWidget *>(watched));
        return false;
    }
};

} // namespace

void SetUpLogList(QTreeWidget *list)
{
    list->setTextElideMode(Qt::ElideMiddle);
    list->setItemDelegate(new FullTextTipDelegate(list));
    list->installEventFilter(new ColumnSizer(list));
}

bool FullTextTipDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                    const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event && view && index.isValid() && event->type() == QEvent::ToolTip
        && index.data(Qt::ToolTipRole).toString().isEmpty()) {
        const QString text = index.data(Qt::DisplayRole).toString();
        if (!text.isEmpty()) {
            QToolTip::showText(event->globalPos(), text, view->viewport(), option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
