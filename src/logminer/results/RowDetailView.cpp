/*
 * Builds a vertical splitter holding a two-column name/value table above read-only SQL_REDO and
 * SQL_UNDO editors with the Oracle lexer, with a copy button beneath. SetRow fills all three from
 * parallel name and value lists and keeps those lists, so Text and CopyRow render the row last
 * set.
 */
#include "logminer/results/RowDetailView.h"

#include "logminer/OracleSqlLexer.h"
#include "logminer/results/ResultColumns.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

namespace {

// Margins 0 and 1 get zero width so only the text shows; the lexer is parented to the editor.
QsciScintilla *StatementEditor(QWidget *parent, const char *name)
{
    auto *editor = new QsciScintilla(parent);
    editor->setObjectName(QLatin1String(name));
    auto *lexer = new OracleSqlLexer(editor);
    editor->setLexer(lexer);
    editor->setUtf8(true);
    editor->setMarginWidth(0, 0);
    editor->setMarginWidth(1, 0);
    editor->setWrapMode(QsciScintilla::WrapWord);
    editor->setReadOnly(true);
    return editor;
}

// A captioned editor: the caption names the column it shows.
QWidget *Captioned(QWidget *parent, const QString &caption, QsciScintilla *&editor, const char *name)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(new QLabel(caption, box));
    // The editor pointer goes back through the reference, so the constructor's member is set while
    // the box itself goes into the splitter.
    editor = StatementEditor(box, name);
    layout->addWidget(editor, 1);
    return box;
}

} // namespace

RowDetailView::RowDetailView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("paRowDetail"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *parts = new QSplitter(Qt::Vertical, this);
    parts->setObjectName(QStringLiteral("spRowDetail"));
    // With collapsing off, dragging a handle can't shrink a part away entirely.
    parts->setChildrenCollapsible(false);
    tvRowDetail = new QTableWidget(0, 2, parts);
    tvRowDetail->setObjectName(QStringLiteral("tvRowDetail"));
    tvRowDetail->setHorizontalHeaderLabels({QStringLiteral("Column"), QStringLiteral("Value")});
    tvRowDetail->horizontalHeader()->setStretchLastSection(true);
    tvRowDetail->verticalHeader()->hide();
    tvRowDetail->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvRowDetail->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvRowDetail->setWordWrap(false);
    // Minimum and default row heights are both one text line plus 2 pixels; with wrapping off a
    // cell needs no more.
    tvRowDetail->verticalHeader()->setMinimumSectionSize(tvRowDetail->fontMetrics().height() + 2);
    tvRowDetail->verticalHeader()->setDefaultSectionSize(tvRowDetail->fontMetrics().height() + 2);
    parts->addWidget(tvRowDetail);
    parts->addWidget(Captioned(parts, QStringLiteral("SQL_REDO"), seRowRedo, "seRowRedo"));
    parts->addWidget(Captioned(parts, QStringLiteral("SQL_UNDO"), seRowUndo, "seRowUndo"));
    // The columns get as much room as the two statements together.
    parts->setStretchFactor(0, 2);
    parts->setStretchFactor(1, 1);
    parts->setStretchFactor(2, 1);
    layout->addWidget(parts, 1);
    auto *strip = new QHBoxLayout;
    strip->addStretch(1);
    buCopyRow = new QToolButton(this);
    buCopyRow->setObjectName(QStringLiteral("buCopyRow"));
    buCopyRow->setText(QStringLiteral("Copy row"));
    buCopyRow->setToolTip(QStringLiteral("Copy every column of the row as text"));
    buCopyRow->setToolButtonStyle(Qt::ToolButtonTextOnly);
    strip->addWidget(buCopyRow);
    layout->addLayout(strip);
    connect(buCopyRow, &QToolButton::clicked, this, [this] { CopyRow(); });
}

void RowDetailView::SetRow(const QStringList &names, const QStringList &values)
{
    m_names = names;
    m_values = values;
    // One table row per name; when there are fewer values than names, values.value gives the
    // missing ones as empty.
    tvRowDetail->setRowCount(int(names.size()));
    QString redo;
    QString undo;
    for (int i = 0; i < names.size(); ++i) {
        const QString value = values.value(i);
        auto *name = new QTableWidgetItem(names.at(i));
        auto *cell = new QTableWidgetItem(value);
        // The tooltip carries the whole value, which a non-wrapping cell may cut off.
        cell->setToolTip(value);
        tvRowDetail->setItem(i, 0, name);
        tvRowDetail->setItem(i, 1, cell);
        // The statements are found by column name, ignoring case; if several columns match, the
        // last one wins, and a row without them empties the editors.
        if (names.at(i).compare(QLatin1String("SQL_REDO"), Qt::CaseInsensitive) == 0)
            redo = value;
        else if (names.at(i).compare(QLatin1String("SQL_UNDO"), Qt::CaseInsensitive) == 0)
            undo = value;
    }
    // Only the name column is fitted; the value column stretches into the rest.
    tvRowDetail->resizeColumnToContents(0);
    seRowRedo->setText(redo);
    seRowUndo->setText(undo);
}

QString RowDetailView::Text() const
{
    // The text comes from the stored lists, not from the table's items.
    return RowDetailText(m_names, m_values);
}

void RowDetailView::CopyRow() const
{
    QApplication::clipboard()->setText(Text());
}
