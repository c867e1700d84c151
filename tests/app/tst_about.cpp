/*
 * Tests the About dialog: its five lines of text, its layout and pictures, closing with OK or
 * Escape, the link opening through the https URL handler, and the pointer turning into a hand over
 * the link and back. Mouse moves are sent straight to widgets with sendEvent, and the pointer is
 * read from the application's override cursor.
 */
#include "app/AboutF.h"
#include "catalogue/ResStrs.h"

#include "ModalDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QTimer>
#include <QtTest/QtTest>

#include <optional>

namespace {

// Stands in for the desktop's browser: records what the link asked to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // Called by name through QDesktopServices::setUrlHandler, so it must stay a slot named open.
    void open(const QUrl &url) { opened << url; }
};

void moveOver(QWidget *w)
{
    // A move to the widget's centre with no button down, delivered synchronously, so the widget's
    // handlers have run when sendEvent returns.
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent move(QEvent::MouseMove, local, w->mapToGlobal(local), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

std::optional<Qt::CursorShape> appCursor()
{
    // nullopt when no override cursor is set, which tells an empty stack from one holding an
    // arrow.
    if (const QCursor *c = QGuiApplication::overrideCursor())
        return c->shape();
    return std::nullopt;
}

QStringList aboutLines(const TfmAbout &dlg)
{
    // The text is one block; splitting at newlines gives one entry per line, empty lines included.
    return dlg.meAbout->toPlainText().split(QLatin1Char('\n'));
}

} // namespace

class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // A failed test can leave cursors pushed; popping them all keeps the next test's starting
        // cursor as that test sets it.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

    void showsFiveLinesEveryTime()
    {
        TfmAbout dlg;
        // Showing the same dialog twice checks that the second showing still has exactly five
        // lines.
        for (int shown = 0; shown < 2; ++shown) {
            dlg.show();
            const QStringList lines = aboutLines(dlg);
            QCOMPARE(lines.size(), 5);
            QCOMPARE(lines[0], QStringLiteral("Tarnwick for Oracle"));
            QCOMPARE(lines[1], QStringLiteral("version 1.0.7"));
            QVERIFY(lines[2].contains(QStringLiteral("Quennark")));
            QVERIFY(lines[3].isEmpty());
            QCOMPARE(lines[4], QStringLiteral("Please visit us at"));
            dlg.hide();
        }
        QCOMPARE(dlg.windowTitle(), QStringLiteral("About"));
        QVERIFY(dlg.meAbout->isReadOnly());
        QVERIFY(!dlg.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        // Equal minimum and maximum sizes keep the dialog from being resized.
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
    }

    void layoutPutsTheLinkUnderTheText()
    {
        TfmAbout dlg;
        dlg.laURL->setText(ResStrs::sAboutUrl);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        for (const char *name : {"Image1", "Panel1", "Panel2", "Panel3", "meAbout", "laURL", "Image2",
                                 "paBottom", "paRight", "buOk"})
            QVERIFY2(dlg.findChild<QWidget *>(QLatin1String(name)), name);

        const QRect text = dlg.meAbout->geometry();
        const QRect link = dlg.laURL->geometry();
        QVERIFY(link.top() >= text.bottom());
        // The link starts at or below the text's bottom edge, with a gap smaller than one link
        // height.
        QVERIFY(link.top() - text.bottom() < dlg.laURL->height());
        QVERIFY(dlg.laURL->font().underline());
        QCOMPARE(dlg.laURL->palette().color(QPalette::WindowText), QColor(Qt::blue));
        // The text box shows all five lines without scrolling.
        QVERIFY(dlg.meAbout->verticalScrollBar()->maximum() == 0);
        // The left picture runs the full height above the bottom strip.
        QVERIFY(dlg.Image1->height() >= dlg.height() - dlg.paBottom->height() - 1);
        QCOMPARE(dlg.buOk->text(), QStringLiteral("OK"));
        // Both pictures are linked into the program and are valid drawings.
        for (const char *picture : {":/about/side.svg", ":/about/banner.svg"})
            QVERIFY2(QSvgRenderer(QString::fromLatin1(picture)).isValid(), picture);
        QVERIFY(dlg.paRight->isAncestorOf(dlg.buOk));
    }

    void closesWithOkOrWithout_data()
    {
        QTest::addColumn<bool>("pressOk");
        QTest::newRow("OK") << true;
        QTest::newRow("Escape") << false;
    }

    void closesWithOkOrWithout()
    {
        QFETCH(bool, pressOk);
        QString urlShown;
        bool wasModal = false;
        // The callback sees the open dialog, records whether it is modal and what link it shows,
        // then closes it the row's way.
        WhenModalMustOpen<TfmAbout>([&](TfmAbout *dlg) {
            wasModal = dlg->isModal();
            urlShown = dlg->laURL->text();
            if (pressOk)
                QTest::mouseClick(dlg->buOk, Qt::LeftButton);
            else
                QTest::keyClick(dlg, Qt::Key_Escape);
        });
        const bool result = ShowAboutDialog();
        // OK makes ShowAboutDialog return true and Escape makes it return false.
        QCOMPARE(result, pressOk);
        QVERIFY(wasModal);
        QCOMPARE(urlShown, ResStrs::sAboutUrl);
        QVERIFY(QUrl(urlShown).isValid());
        // The dialog is freed when ShowAboutDialog returns.
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<TfmAbout *>(w));
    }

    void linkOpensTheMakersPage()
    {
        UrlCatcher browser;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        // The guard removes the handler even when a check below fails and returns early.
        auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
        TfmAbout dlg;
        dlg.laURL->setText(ResStrs::sAboutUrl);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));

        // A click on the text must open nothing; only the link opens the page, and the dialog
        // stays open after it.
        QTest::mouseClick(dlg.meAbout->viewport(), Qt::LeftButton);
        QVERIFY(browser.opened.isEmpty());
        QTest::mouseClick(dlg.laURL, Qt::LeftButton);
        QCOMPARE(browser.opened, QList<QUrl>{QUrl(ResStrs::sAboutUrl)});
        QVERIFY(dlg.isVisible());
    }

    void pointerTurnsToAHandOverTheLink_data()
    {
        QTest::addColumn<bool>("busyBefore");
        QTest::addColumn<QString>("leaveOver");
        // Two cursor states times four ways of leaving give eight rows, tagged for example "busy
        // cursor, meAbout".
        for (bool busy : {false, true}) {
            const char *tag = busy ? "busy cursor" : "no cursor";
            for (const char *leave : {"Panel2", "Panel3", "meAbout", "closing"})
                QTest::addRow("%s, %s", tag, leave) << busy << QString::fromLatin1(leave);
        }
    }

    void pointerTurnsToAHandOverTheLink()
    {
        QFETCH(bool, busyBefore);
        QFETCH(QString, leaveOver);
        // A wait cursor pushed beforehand checks that the hand goes on top of it and that leaving
        // brings the wait cursor back.
        if (busyBefore)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        const std::optional<Qt::CursorShape> before = appCursor();

        TfmAbout dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        moveOver(dlg.laURL);
        QCOMPARE(appCursor(), std::optional<Qt::CursorShape>(Qt::PointingHandCursor));
        moveOver(dlg.laURL); // moving along the link keeps one hand, not a stack of them
        QCOMPARE(appCursor(), std::optional<Qt::CursorShape>(Qt::PointingHandCursor));

        if (leaveOver == QLatin1String("Panel2"))
            moveOver(dlg.Panel2);
        else if (leaveOver == QLatin1String("Panel3"))
            moveOver(dlg.Panel3);
        else if (leaveOver == QLatin1String("meAbout"))
            moveOver(dlg.meAbout->viewport());
        else
            dlg.close();
        // Each way of leaving must give back exactly the cursor from before: none, or the wait
        // cursor.
        QCOMPARE(appCursor(), before);
    }
};

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
