#pragma once

// An embedded instance with a small mined history, for the log explorer's
// suites: SCOTT's tables, one archived log holding their set-up and one
// holding a workload that changes a row twice, inserts, updates and deletes
// another and changes DATE values with a time of day. Header only: the
// suites that include it link the GUI library.

#include "EmbeddedInstances.h"
#include "TestEnv.h"

#include "ScriptedPrompts.h"

#include "app/BaseFormU.h"
#include "app/MainU.h"
#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"
#include "logminer/LogminerU.h"

#include <QDir>
#include <QCheckBox>
#include <QFile>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTreeWidget>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <memory>

namespace MinedInstance {

inline const QStringList kSetup{
    QStringLiteral("create user scott identified by tiger"),
    QStringLiteral("grant connect, resource to scott"),
    QStringLiteral("create table scott.t (id number primary key, name varchar2(20), at date)"),
    QStringLiteral("create table scott.runlog (n number, txt varchar2(40))"),
    QStringLiteral("insert into scott.t values (1, 'one', to_date('2020-01-02 03:04:05', 'YYYY-MM-DD HH24:MI:SS'))"),
    QStringLiteral("insert into scott.t values (2, 'two', to_date('2021-06-07 08:09:10', 'YYYY-MM-DD HH24:MI:SS'))"),
    QStringLiteral("insert into scott.t values (3, 'it''s three', NULL)"),
    QStringLiteral("commit"),
};

// Run as SCOTT, so the workload's rows carry that user name.
inline const QStringList kWorkload{
    QStringLiteral("update t set name = 'uno' where id = 1"),
    QStringLiteral("update t set name = 'eins', at = to_date('2022-12-31 23:59:58', 'YYYY-MM-DD HH24:MI:SS') where id = 1"),
    QStringLiteral("commit"),
    QStringLiteral("insert into t values (10, 'ten', to_date('2024-02-01 10:11:12', 'YYYY-MM-DD HH24:MI:SS'))"),
    QStringLiteral("update t set name = 'zehn' where id = 10"),
    QStringLiteral("delete from t where id = 10"),
    QStringLiteral("commit"),
    QStringLiteral("update t set at = to_date('2025-03-04 05:06:07', 'YYYY-MM-DD HH24:MI:SS') where id = 2"),
    QStringLiteral("delete from t where id = 3"),
    QStringLiteral("commit"),
    // Work that was taken back: nothing for an undo script to undo.
    QStringLiteral("update t set name = 'never' where id = 2"),
    QStringLiteral("insert into t values (11, 'never', NULL)"),
    QStringLiteral("delete from t where id = 1"),
    QStringLiteral("rollback"),
};

// Runs statements through the embedded server's command line.
inline bool RunSql(const TestEnv &env, const QString &sid, const QString &logon,
                   const QStringList &statements, QString *error)
{
    QTemporaryFile script(env.root() + QStringLiteral("/script-XXXXXX.sql"));
    if (!script.open()) {
        *error = script.errorString();
        return false;
    }
    script.write(statements.join(QStringLiteral(";\n")).toUtf8() + ";\n");
    script.close();
    QString out;
    return env.runEmbedded({QStringLiteral("sql"), sid, logon, QStringLiteral("-f"), script.fileName()},
                           &out, error)
        == 0;
}

struct Logs
{
    QString setup;    // archived log of the set-up
    QString workload; // archived log of the workload
    QString empty;    // archived log with no change in it
    QString before;   // SCOTT's data before the workload (SnapshotOf)
    QString after;    // and after it
};

inline const QString kSnapshotSql = QStringLiteral(
    "select id, name, to_char(at, 'YYYY-MM-DD HH24:MI:SS') from scott.t order by id");

// SCOTT's data as the command line prints it, read in a session of its own.
inline QString SnapshotOf(const TestEnv &env, const QString &sid)
{
    QString out, error;
    env.runEmbedded({QStringLiteral("sql"), sid, QStringLiteral("/ as sysdba"), kSnapshotSql}, &out, &error);
    return out + error;
}

// Creates the instance with its history; false and the reason on failure.
inline bool Create(const TestEnv &env, const QString &sid, Logs *logs, QString *error)
{
    QString out;
    const auto run = [&](const QStringList &args) { return env.runEmbedded(args, &out, error) == 0; };
    if (!run({QStringLiteral("create"), sid}))
        return false;
    if (!RunSql(env, sid, QStringLiteral("/ as sysdba"), kSetup, error)
        || !run({QStringLiteral("switch"), sid}))
        return false;
    logs->before = SnapshotOf(env, sid);
    if (!RunSql(env, sid, QStringLiteral("scott/tiger"), kWorkload, error)
        || !run({QStringLiteral("switch"), sid}) || !run({QStringLiteral("switch"), sid}))
        return false;
    logs->after = SnapshotOf(env, sid);
    // Archived in this order: set-up, workload, nothing.
    const QString folder = env.dataHome() + QStringLiteral("/tarnwick-embedded/") + sid + QStringLiteral("/archivelog");
    QStringList names = QDir(folder).entryList({QStringLiteral("*.arc")}, QDir::Files, QDir::Name);
    if (names.size() < 3) {
        *error = QStringLiteral("expected three archived logs in %1, found %2").arg(folder).arg(names.size());
        return false;
    }
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return a.section(QLatin1Char('_'), 1, 1).toInt() < b.section(QLatin1Char('_'), 1, 1).toInt();
    });
    logs->setup = folder + QLatin1Char('/') + names.at(names.size() - 3);
    logs->workload = folder + QLatin1Char('/') + names.at(names.size() - 2);
    logs->empty = folder + QLatin1Char('/') + names.at(names.size() - 1);
    return true;
}

// The rows of a query as text, one line per row, cells joined by "|".
// One column of every row the grid's query holds (a test's result is well
// within the rows the grid keeps).
inline QStringList Column(OraQuery *query, const QString &name)
{
    QStringList values;
    const int column = query->FieldByName(name).Index();
    const int rows = query->RecordCount();
    for (int row = 0; row < rows; ++row)
        values << query->Text(row, column);
    return values;
}

inline QStringList Rows(TDBItem *item, const QString &sql)
{
    QStringList rows;
    const std::unique_ptr<OraQuery> q = OpenQuery(item, sql);
    for (; !q->Eof(); q->Next()) {
        QStringList cells;
        for (int c = 0; c < q->FieldCount(); ++c)
            cells << (q->Fields(c).IsNull() ? QStringLiteral("<null>") : q->Fields(c).AsString());
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}


// A suite's database: its private folders, scripted prompts, a main window
// whose catalogue holds the instance, connected as SYSDBA.
struct Fixture
{
    std::unique_ptr<TestEnv> env;
    std::unique_ptr<ScriptedPrompts> prompts;
    std::unique_ptr<TfmMain> main;
    TDBItem *item = nullptr;
    Logs logs;

    bool Start(const QString &sid, QString *error)
    {
        env = std::make_unique<TestEnv>();
        prompts = std::make_unique<ScriptedPrompts>();
        if (!Create(*env, sid, &logs, error))
            return false;
        main = std::make_unique<TfmMain>();
        item = main->Databases->AddItem(QStringLiteral("/"), QString(), sid, 1, ResStrs::sEmbeddedHome);
        item->Session->setConnected(true);
        return true;
    }

    void Stop()
    {
        CloseWindows();
        main.reset();
        prompts.reset();
        env.reset();
    }

    // Frees the child windows directly, so no close handler writes settings.
    static void CloseWindows()
    {
        for (TfmBaseForm *form : ChildForms())
            delete form->SubWindow();
    }
};

// The instance's archived logs, full paths.
inline QStringList Archives(const TestEnv &env, const QString &sid)
{
    const QString folder = env.dataHome() + QStringLiteral("/tarnwick-embedded/") + sid + QStringLiteral("/archivelog");
    QStringList files;
    for (const QString &name : QDir(folder).entryList({QStringLiteral("*.arc")}, QDir::Files))
        files << folder + QLatin1Char('/') + name;
    return files;
}

// Opens the database's log explorer and mines the files with the online
// catalog as dictionary; the window is left on its results.
inline TfmLogminer *Explore(const QString &sid, const QStringList &files)
{
    TfmLogminer *form = OpenLogExplorer(sid);
    if (!form)
        return nullptr;
    form->resize(1000, 700);
    form->lvExplore->clear();
    for (const QString &name : files)
        form->lvExplore->addTopLevelItem(new QTreeWidgetItem(QStringList{name, QString(), QString()}));
    form->cbDict->setChecked(false);
    form->cbDictFromOnlineCatalog->setChecked(true);
    // The suites read the script after every requery: with the script view
    // shown it is made at once, as a user looking at it sees it.
    form->pcResult->setCurrentWidget(form->tsScript);
    form->buStartClick();
    return form;
}

// The script a column gives as the server lists it: the non-blank values,
// "Unsupported" as a comment; the undo script last row first and without
// the transactions that were rolled back.
inline QStringList ExpectedScript(TDBItem *item, const QString &column, bool reversed,
                                  const QString &where = QString())
{
    QStringList lines;
    QString sql = QStringLiteral("select %1 from v$logmnr_contents %2").arg(column, where);
    if (reversed)
        sql = QStringLiteral("select * from (%1) where xid not in (select xid from v$logmnr_contents "
                             "where rollback = 1 or operation = 'ROLLBACK')")
                  .arg(QStringLiteral("select %1, xid from v$logmnr_contents %2").arg(column, where));
    const std::unique_ptr<OraQuery> q = OpenQuery(item, sql);
    for (; !q->Eof(); q->Next()) {
        const QString value = q->Fields(0).AsString();
        if (value.trimmed().isEmpty())
            continue;
        lines << (value == QLatin1String("Unsupported") ? QStringLiteral("--Unsupported") : value);
    }
    if (reversed)
        std::reverse(lines.begin(), lines.end());
    return lines;
}

} // namespace MinedInstance
