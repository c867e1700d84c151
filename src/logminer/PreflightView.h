#pragma once

#include "logminer/Preflight.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// The pre-flight's items as a list (passed, failed, not checked) and the
// statements that fix the failing ones, selectable for the DBA to copy.
class PreflightView : public QWidget
{
    Q_OBJECT

public:
    explicit PreflightView(QWidget *parent = nullptr);

    void SetItems(const QList<PreflightItem> &items);
    // The check could not run at all.
    void ShowFailure(const QString &text);
    const QList<PreflightItem> &Items() const { return m_items; }
    bool AllPassed() const;

    QLabel *laPreflight = nullptr;
    QTreeWidget *tvPreflight = nullptr;
    QPlainTextEdit *meFix = nullptr;
    QPushButton *buPreflight = nullptr;

private:
    QList<PreflightItem> m_items;
};
