#pragma once

#include <QStyledItemDelegate>

class QTreeWidget;

// How the two log lists of the log explorer (file name, first time, first
// change) share their width. File names of one folder differ only at their
// end, so they are cut in the middle and shown whole as a tip.

struct LogColumnWidths
{
    int name = 0;
    int time = 0;
    int change = 0;
};

// The narrow columns get the width their text needs and the file name the
// rest, but never less than a third of the whole; when the narrow columns
// need more than the two thirds left, they share them in proportion. The
// three always add up to the available width exactly (none below zero).
LogColumnWidths FitLogColumns(int available, int timeNeed, int changeNeed);

// Sizes the list's columns to the width its viewport has with the vertical
// scroll bar shown (whether it is shown yet or not), so that rows added later
// never bring a horizontal scroll bar.
void SizeLogColumns(QTreeWidget *list);

// Sets up a log list: names cut in the middle, a tip with the whole text of
// any cell, columns sized to the list whenever it changes its size.
void SetUpLogList(QTreeWidget *list);

// Shows the whole text of a cell as its tip when the cell has no tip of its own.
class FullTextTipDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};
