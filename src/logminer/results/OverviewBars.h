#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

// One top list of the Overview drawn as rows: each name on a line of its
// own, its count at the line's end, and its bar beneath across the whole
// width. A name never shares its line with a bar, so even a 16-character
// XID stays readable in a narrow column; the widget asks for the width its
// longest name needs (up to a cap), and a name beyond the cap is shortened
// with its full text in the tooltip.
class OverviewBars : public QWidget
{
    Q_OBJECT
public:
    explicit OverviewBars(QWidget *parent = nullptr);

    void SetTitle(const QString &title);
    // names and counts of equal length, most first.
    void SetBars(const QStringList &names, const QList<qint64> &counts);
    void Clear() { SetBars({}, {}); }

    int Count() const { return int(m_names.size()); }
    QString Name(int index) const { return m_names.value(index); }
    // The row of a name (its line and its bar), where a click chooses it.
    QRect RowRect(int index) const;
    // The name as drawn: shortened only when the widget is narrower than the
    // name needs.
    QString ShownName(int index) const;
    // The tooltip over a point: the row's full name and count.
    QString ToolTipAt(const QPoint &pos) const;
    // The row under a point, or -1.
    int RowAt(const QPoint &pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void Clicked(int index);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    int Margin() const;
    int TitleHeight() const;
    int RowHeight() const;
    int BarHeight() const;
    QString CountText(int index) const;
    // The room a name gets on its line beside its count.
    int NameWidth(int index) const;
    int WidthFor(const QString &name, int index) const;

    QString m_title;
    QStringList m_names;
    QList<qint64> m_counts;
    int m_hover = -1;
};
