// The log explorer in a small window and at large font sizes: every control
// can be reached, the lists give up their height first, file names are cut
// in the middle and shown whole as a tip, and no horizontal scroll bar.
// With TARNWICK_SHOTS naming a folder, each case saves a picture there.

#include "app/BaseFormU.h"
#include "app/MainU.h"
#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "logminer/LogListLayout.h"
#include "logminer/LogminerU.h"
#include "logminer/OracleSqlLexer.h"
#include "oracle/OraFormat.h"
#include "oracle/OraSession.h"

#include "ScriptedPrompts.h"
#include "TestEnv.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QtTest/QtTest>

#include <memory>

class TestLogLayout : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<ScriptedPrompts> m_prompts;
    const QString m_sid = QStringLiteral("LAYOUT");

    // Whether the widget can be seen whole inside the main window, after its
    // page has scrolled it into view if the page scrolls.
    static bool Reachable(QWidget *widget, QWidget *window)
    {
        for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(w)) {
                // Scrolled as a user would, to bring its top left corner in.
                const QPoint at = widget->mapTo(area->widget(), QPoint(0, 0));
                area->horizontalScrollBar()->setValue(at.x() - 8);
                area->verticalScrollBar()->setValue(at.y() - 8);
                break;
            }
        }
        QCoreApplication::processEvents();
        const QRect seen = widget->visibleRegion().boundingRect();
        const QRect inWindow(widget->mapTo(window, QPoint(0, 0)), widget->size());
        if (widget->isVisible() && seen.size() == widget->size() && window->rect().contains(inWindow))
            return true;
        qWarning() << widget->objectName() << "seen" << seen << "size" << widget->size() << "in window" << inWindow;
        return false;
    }

private slots:
    void initTestCase()
    {
        m_env = std::make_unique<TestEnv>();
        m_prompts = std::make_unique<ScriptedPrompts>();
        QString out, err;
        QVERIFY2(m_env->runEmbedded({QStringLiteral("create"), m_sid, QStringLiteral("--members"),
                                     QStringLiteral("2")}, &out, &err) == 0, qPrintable(err));
        QVERIFY2(m_env->runEmbedded({QStringLiteral("switch"), m_sid}, &out, &err) == 0, qPrintable(err));
    }
    void cleanupTestCase()
    {
        m_prompts.reset();
        m_env.reset();
    }

    void columnsShareTheWidth_data()
    {
        QTest::addColumn<int>("available");
        QTest::addColumn<int>("timeNeed");
        QTest::addColumn<int>("changeNeed");
        QTest::addColumn<QList<int>>("widths"); // name, time, change
        QTest::newRow("room for all") << 600 << 150 << 100 << QList<int>{350, 150, 100};
        QTest::newRow("name keeps a third") << 300 << 150 << 100 << QList<int>{100, 120, 80};
        QTest::newRow("odd width") << 301 << 300 << 1 << QList<int>{100, 200, 1};
        QTest::newRow("nothing") << 0 << 150 << 100 << QList<int>{0, 0, 0};
        QTest::newRow("negative") << -5 << 10 << 10 << QList<int>{0, 0, 0};
    }
    void columnsShareTheWidth()
    {
        QFETCH(int, available);
        QFETCH(int, timeNeed);
        QFETCH(int, changeNeed);
        QFETCH(QList<int>, widths);
        const LogColumnWidths w = FitLogColumns(available, timeNeed, changeNeed);
        QCOMPARE((QList<int>{w.name, w.time, w.change}), widths);
    }

    // The main window at 800x600, the size of a small screen, and again with
    // the fonts at 150%: the explorer opened from it has every control within
    // reach and lists without a horizontal scroll bar.
    void smallWindowAndLargeFonts_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("800x600") << 1.0;
        QTest::newRow("800x600, 150% font") << 1.5;
    }
    void smallWindowAndLargeFonts()
    {
        QFETCH(qreal, scale);
        const QFont original = QApplication::font();
        QFont font = original;
        font.setPointSizeF(original.pointSizeF() * scale);
        QApplication::setFont(font);

        auto main = std::make_unique<TfmMain>();
        main->setWindowState(Qt::WindowNoState);
        main->resize(800, 600);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        TDBItem *item = main->Databases->AddItem(QStringLiteral("/"), QString(), m_sid, 1,
                                                 ResStrs::sEmbeddedHome);
        item->Session->setConnected(true);
        TfmLogminer *form = OpenLogExplorer(m_sid);
        QVERIFY(form);
        QCoreApplication::processEvents();
        QVERIFY(m_prompts->errors.isEmpty());
        QCOMPARE(main->size(), QSize(800, 600));

        // The archived logs, and one row more than fits, so that the vertical
        // scroll bar shows.
        form->rbArch->setChecked(true);
        QVERIFY(form->lvAvail->topLevelItemCount() > 0);
        const QString longest = form->lvAvail->topLevelItem(0)->text(0);
        form->buAllDown->click();
        QCOMPARE(form->lvExplore->topLevelItemCount(), form->lvAvail->topLevelItemCount());
        for (int i = 0; i < 40; ++i)
            form->lvAvail->addTopLevelItem(new QTreeWidgetItem(*form->lvAvail->topLevelItem(0)));
        QCoreApplication::processEvents();

        // The picture shows the window as it opens, before anything scrolls.
        const QString shots = qEnvironmentVariable("TARNWICK_SHOTS");
        if (!shots.isEmpty())
            QVERIFY(main->grab().save(QStringLiteral("%1/explorer-%2.png").arg(shots).arg(qRound(scale * 100))));

        for (QWidget *w : std::initializer_list<QWidget *>{
                 form->buStart, form->cbNoDictResetOnSelect, form->cbDictFromRedologs, form->sbFilter,
                 form->sbReset, form->dtpTimestamp, form->edDictFile, form->buAllDown, form->buAllUp,
                 form->rbArch, form->rbLess})
            QVERIFY2(Reachable(w, main.get()), qPrintable(w->objectName()));
        // The options stand in two columns: four in the first, top to bottom,
        // the two dictionary sources in the second.
        const QList<QCheckBox *> first{form->cbCommitedData, form->cbSkipCorruption, form->cbDDLDictTracking,
                                       form->cbNoDictResetOnSelect};
        for (int i = 1; i < first.size(); ++i) {
            QCOMPARE(first[i]->x(), first[0]->x());
            QVERIFY2(first[i]->y() > first[i - 1]->y(), qPrintable(first[i]->objectName()));
        }
        QVERIFY(form->cbDictFromOnlineCatalog->x() > first[0]->x());
        QCOMPARE(form->cbDictFromOnlineCatalog->y(), first[0]->y());
        QCOMPARE(form->cbDictFromRedologs->x(), form->cbDictFromOnlineCatalog->x());
        QCOMPARE(form->cbDictFromRedologs->y(), first[1]->y());
        // The lists give up height, but still show a few rows.
        for (QTreeWidget *list : {form->lvAvail, form->lvExplore})
            QVERIFY2(list->viewport()->height() >= 3 * list->fontMetrics().height(),
                     qPrintable(list->objectName()));

        for (QTreeWidget *list : {form->lvAvail, form->lvExplore}) {
            QVERIFY2(!list->horizontalScrollBar()->isVisible(), qPrintable(list->objectName()));
            QCOMPARE(list->textElideMode(), Qt::ElideMiddle);
            QVERIFY(list->header()->length() <= list->viewport()->width());
        }
        QVERIFY(form->lvAvail->verticalScrollBar()->isVisible());

        // A cut name shows whole as a tip; its end, which tells the files
        // apart, is in sight.
        QTreeWidget *list = form->lvExplore;
        const QRect cell = list->visualItemRect(list->topLevelItem(0));
        const QPoint at(cell.left() + 10, cell.center().y());
        QHelpEvent tip(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &tip);
        QTRY_COMPARE(QToolTip::text(), longest);
        QToolTip::hideText();

        // Dates: one shape everywhere, four-digit year and seconds.
        const QString firstTime = list->topLevelItem(0)->text(1);
        QVERIFY2(QRegularExpression(QStringLiteral("\\d{4}")).match(firstTime).hasMatch(), qPrintable(firstTime));
        QCOMPARE(QLocale().toDateTime(firstTime, DateTimeFormat()).isValid(), true);
        QCOMPARE(form->dtpTimestamp->displayFormat(), DateTimeFormat());
        QCOMPARE(form->dtTimeFrom->displayFormat(), DateTimeFormat());

        for (TfmBaseForm *child : ChildForms())
            delete child->SubWindow();
        main.reset();
        QApplication::setFont(original);
    }

    // Every kind of word in the SQL editors is drawn in the one family (the
    // base lexer draws comments and some word lists in other faces, so that
    // TO_DATE stood out in a serif).
    void sqlEditorsDrawOneFamily()
    {
        OracleSqlLexer lexer;
        const QString family = lexer.font(0).family();
        for (int style = 0; style < 128; ++style) {
            if (!lexer.description(style).isEmpty())
                QVERIFY2(lexer.font(style).family() == family,
                         qPrintable(QStringLiteral("%1: %2").arg(lexer.description(style), lexer.font(style).family())));
        }
    }

    // The two kinds of log file have pictures of their own, apart from each
    // other and from the explorer's, drawn from their SVG at every size.
    void logPicturesAtTwoScales()
    {
        for (int size : {16, 32}) {
            const QImage online = ImageListIcon(iiOnlineLog).pixmap(QSize(size, size), 1.0).toImage();
            const QImage archived = ImageListIcon(iiArchivedLog).pixmap(QSize(size, size), 1.0).toImage();
            const QImage explorer = ImageListIcon(iiExploreLogs).pixmap(QSize(size, size), 1.0).toImage();
            QCOMPARE(online.size(), QSize(size, size));
            QCOMPARE(archived.size(), QSize(size, size));
            QVERIFY(online != archived && online != explorer && archived != explorer);
            const QString shots = qEnvironmentVariable("TARNWICK_SHOTS");
            if (shots.isEmpty())
                continue;
            QImage sheet(size * 3 + 8, size + 4, QImage::Format_ARGB32);
            sheet.fill(Qt::white);
            QPainter painter(&sheet);
            painter.drawImage(2, 2, online);
            painter.drawImage(size + 4, 2, archived);
            painter.drawImage(2 * size + 6, 2, explorer);
            painter.end();
            QVERIFY(sheet.scaled(sheet.size() * (64 / size)).save(QStringLiteral("%1/log-pictures-%2px.png").arg(shots).arg(size)));
        }
    }
};

QTEST_MAIN(TestLogLayout)
#include "tst_loglayout.moc"
