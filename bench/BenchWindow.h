#pragma once

// The real windows for a benchmark, offscreen: settings, catalogue and
// instances in a temporary folder of their own, and the main window with one
// embedded database connected and its log explorer holding the given files.
// Header only; the programs that include it link the GUI.

#include "app/BaseFormU.h"
#include "app/MainU.h"
#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "logminer/LogminerU.h"
#include "oracle/OraSession.h"

#include <QDir>
#include <QFile>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>
#include <stdexcept>

namespace bench {

// Offscreen, with every folder the program writes in under dir; call before
// the application is made.
inline void PrivateFolders(const QTemporaryDir &dir)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    for (const char *var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const QString sub = dir.path() + QLatin1Char('/') + QLatin1String(var);
        QDir().mkpath(sub);
        qputenv(var, QFile::encodeName(sub));
    }
}

struct Explorer
{
    std::unique_ptr<TfmMain> main;
    TfmLogminer *form = nullptr;

    Explorer() = default;
    Explorer(Explorer &&) = default;
    Explorer &operator=(Explorer &&) = default;
    ~Explorer() { Close(); }

    // Frees the child windows and the main window.
    void Close()
    {
        for (TfmBaseForm *child : ChildForms())
            delete child->SubWindow();
        form = nullptr;
        main.reset();
    }
};

// The log explorer of the embedded instance sid, connected as SYSDBA, with
// files in its list and every option as the window sets it.
inline Explorer OpenExplorer(const QString &sid, const QStringList &files)
{
    Explorer e;
    e.main = std::make_unique<TfmMain>();
    TDBItem *item = e.main->Databases->AddItem(QStringLiteral("/"), QString(), sid, 1, ResStrs::sEmbeddedHome);
    item->Session->setConnected(true);
    e.form = OpenLogExplorer(sid);
    if (!e.form)
        throw std::runtime_error("the log explorer did not open");
    e.form->resize(1000, 700);
    e.form->SubWindow()->showMaximized();
    e.form->lvExplore->clear();
    for (const QString &name : files)
        e.form->lvExplore->addTopLevelItem(new QTreeWidgetItem(QStringList{name, QString(), QString()}));
    return e;
}

} // namespace bench
