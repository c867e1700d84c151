#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;
class QTableWidget;
class QToolButton;
class QsciScintilla;

// One row of the result read whole: every column with its full value, and
// the row's SQL_REDO and SQL_UNDO in editors with the Oracle highlighter,
// read-only but selectable; "Copy row" puts the whole row on the clipboard.
class RowDetailView : public QWidget
{
    Q_OBJECT

public:
    explicit RowDetailView(QWidget *parent = nullptr);

    // Shows the row: names and values by column. Empty lists show nothing.
    void SetRow(const QStringList &names, const QStringList &values);
    void Clear() { SetRow({}, {}); }
    // The row as "NAME: value" lines, as "Copy row" copies it.
    QString Text() const;
    void CopyRow() const;

    QTableWidget *tvRowDetail = nullptr;
    QsciScintilla *seRowRedo = nullptr;
    QsciScintilla *seRowUndo = nullptr;
    QToolButton *buCopyRow = nullptr;

private:
    QStringList m_names;
    QStringList m_values;
};
