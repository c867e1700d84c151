#pragma once

// A picture of the log selection page with its checks in view, saved when
// TARNWICK_SCREENSHOT names a file (the pictures' scripts set it). Header
// only.

#include "app/MainU.h"
#include "logminer/LogminerU.h"

#include <QGuiApplication>
#include <QMdiSubWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest/QtTest>

// With TARNWICK_SCREENSHOT naming a file, the main window is shown
// maximized and saved there (the suffix before ".png" tells the pictures
// apart).
inline void Shot(TfmMain *main, TfmLogminer *form, const QString &suffix)
{
    QString shot = qEnvironmentVariable("TARNWICK_SCREENSHOT");
    if (shot.isEmpty())
        return;
    shot.replace(QStringLiteral(".png"), suffix + QStringLiteral(".png"));
    main->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    main->showMaximized();
    form->SubWindow()->showMaximized();
    if (auto *page = form->findChild<QScrollArea *>(QStringLiteral("paPropertiesScroll"))) {
        page->ensureWidgetVisible(form->pcLogChecks);
        page->horizontalScrollBar()->setValue(0);
    }
    QTest::qWait(300);
    QVERIFY2(main->grab().save(shot, "PNG"), qPrintable(shot));
}
