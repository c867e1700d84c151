/*
 * Shows pre-flight items in a widget: a summary label and a "Check again" button above a splitter.
 * The splitter holds a two-column tree of checks and a read-only, fixed-font pane of fix
 * statements. SetItems keeps a copy of the items, rebuilds the tree, collects the fixes of every
 * item not passed and writes the summary. ShowFailure empties all of it. AllPassed reads only the
 * stored copy, so it reflects the last SetItems or ShowFailure call.
 */
#include "logminer/PreflightView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString StateText(PreflightState state)
{
    // Unknown is shown as "Not checked". The return after the switch covers values outside the
    // enum.
    switch (state) {
    case PreflightState::Passed: return QStringLiteral("Passed");
    case PreflightState::Failed: return QStringLiteral("Failed");
    case PreflightState::Unknown: return QStringLiteral("Not checked");
    }
    return QString();
}

QColor StateColour(PreflightState state, const QPalette &palette)
{
    // Lightness runs from 0 to 255. A window colour below 128 counts as dark and selects the
    // dark-background colour of each pair.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    switch (state) {
    case PreflightState::Passed: return dark ? QColor(0x5c, 0xc0, 0x7a) : QColor(0x1e, 0x7b, 0x3f);
    case PreflightState::Failed: return dark ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc6, 0x28, 0x28);
    case PreflightState::Unknown: return dark ? QColor(0xff, 0xb3, 0x47) : QColor(0xa8, 0x5f, 0x00);
    }
    return palette.color(QPalette::Text);
}

} // namespace

PreflightView::PreflightView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("paPreflight"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *top = new QHBoxLayout;
    laPreflight = new QLabel(this);
    laPreflight->setObjectName(QStringLiteral("laPreflight"));
    laPreflight->setWordWrap(true);
    buPreflight = new QPushButton(QStringLiteral("Check again"), this);
    buPreflight->setObjectName(QStringLiteral("buPreflight"));
    top->addWidget(laPreflight, 1);
    top->addWidget(buPreflight, 0, Qt::AlignTop);
    layout->addLayout(top);

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(QStringLiteral("spPreflight"));
    // Neither pane can be collapsed to zero width. The 2:3 stretch factors give the fix pane more
    // of any extra width.
    split->setChildrenCollapsible(false);
    tvPreflight = new QTreeWidget(split);
    tvPreflight->setObjectName(QStringLiteral("tvPreflight"));
    // What the server said goes to each row's tip and beside the fix, so
    // the list stays two narrow columns in a small window.
    tvPreflight->setColumnCount(2);
    tvPreflight->setHeaderLabels({QStringLiteral("Check"), QStringLiteral("Result")});
    tvPreflight->setRootIsDecorated(false);
    // The Check column takes the spare width, and the Result column stays as wide as its longest
    // state text.
    tvPreflight->header()->setStretchLastSection(false);
    tvPreflight->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    tvPreflight->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    meFix = new QPlainTextEdit(split);
    meFix->setObjectName(QStringLiteral("meFix"));
    meFix->setReadOnly(true);
    meFix->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    meFix->setPlaceholderText(QStringLiteral("Statements that fix a failed check appear here."));
    // Without wrapping, each statement line stays whole when selected and copied.
    meFix->setLineWrapMode(QPlainTextEdit::NoWrap);
    split->addWidget(tvPreflight);
    split->addWidget(meFix);
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    layout->addWidget(split, 1);
}

void PreflightView::SetItems(const QList<PreflightItem> &items)
{
    m_items = items;
    tvPreflight->clear();
    QStringList fixes;
    int failed = 0;
    for (const PreflightItem &item : items) {
        auto *row = new QTreeWidgetItem(tvPreflight, {item.title, StateText(item.state)});
        // The stable key is stored under Qt::UserRole on column 0, so a row can be mapped back to
        // its check.
        row->setData(0, Qt::UserRole, item.key);
        // The colour is chosen from the palette at call time; a later palette change only takes
        // effect on the next SetItems.
        row->setForeground(1, StateColour(item.state, palette()));
        row->setToolTip(0, item.detail);
        row->setToolTip(1, item.detail);
        // Both Failed and Unknown items count as not passed and contribute a fix block. Each block
        // is "-- title: detail" followed by the fix, and blocks are separated by a blank line.
        if (item.state != PreflightState::Passed) {
            ++failed;
            fixes << QStringLiteral("-- %1: %2\n%3").arg(item.title, item.detail, item.fix);
        }
    }
    meFix->setPlainText(fixes.join(QStringLiteral("\n\n")));
    // For example, 6 items with 2 not passed produce "2 of 6 checks did not pass…". An empty list
    // produces "All 0 checks passed.".
    laPreflight->setText(failed == 0 ? QStringLiteral("All %1 checks passed.").arg(items.size())
                                     : QStringLiteral("%1 of %2 checks did not pass: the statements on the right "
                                                      "fix them, run by a DBA.")
                                           .arg(failed)
                                           .arg(items.size()));
}

void PreflightView::ShowFailure(const QString &text)
{
    // Clearing the stored items makes AllPassed return false until the next SetItems.
    m_items.clear();
    tvPreflight->clear();
    meFix->clear();
    laPreflight->setText(QStringLiteral("The check could not run: %1").arg(text));
}

bool PreflightView::AllPassed() const
{
    // std::all_of is true on an empty range, so the isEmpty test keeps an empty or failed check
    // from counting as passed.
    return !m_items.isEmpty() && std::all_of(m_items.begin(), m_items.end(), [](const PreflightItem &i) {
        return i.state == PreflightState::Passed;
    });
}
