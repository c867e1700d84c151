#pragma once

#include "logminer/LogMap.h"

#include <QWidget>

#include <optional>

class QPlainTextEdit;
class QToolButton;

// The picture of the server's redo: one lane per thread on a time axis, each
// log a bar from its first to its next time, sequences the server does not
// list and logs whose file is gone in colours of their own. Dragging across
// the picture chooses a time window.
class LogMapView : public QWidget
{
    Q_OBJECT

public:
    explicit LogMapView(QWidget *parent = nullptr);

    void SetData(const LogMapData &data);
    const LogMapData &Data() const { return m_data; }
    // The moment under a horizontal position of the picture.
    QDateTime TimeAt(int x) const;
    // The log or gap under a point, as its tip text; empty over nothing.
    QString TipAt(const QPoint &pos) const;

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

signals:
    void WindowChosen(const QDateTime &from, const QDateTime &to);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRect PlotRect() const;
    QRect LaneRect(int lane) const;
    int XOf(const QDateTime &t) const;
    QDateTime ViewEnd() const;

    LogMapData m_data;
    std::optional<int> m_dragFrom;
    int m_dragTo = 0;
};

// The map with its legend, its state line and a refresh button. When the
// server's answer cannot make a true picture, the state line says why and
// no picture is shown.
class LogMapPanel : public QWidget
{
    Q_OBJECT

public:
    explicit LogMapPanel(QWidget *parent = nullptr);

    void SetData(const LogMapData &data);
    // Shows a text in place of the picture (the map could not be read).
    void ShowProblem(const QString &text);
    void ShowStatus(const QString &text);
    QString StatusText() const;

    LogMapView *gvLogMap = nullptr;
    QPlainTextEdit *meLogMap = nullptr;
    QWidget *paLegend = nullptr;
    QToolButton *buLogMapRefresh = nullptr;
};
