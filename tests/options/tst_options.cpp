/*
 * Tests the options dialog against a fresh settings store in each test. It covers what the dialog
 * loads into its check boxes and path box, when the SQL log controls are enabled, viewing and
 * deleting the shown log file, and the file chooser. It also checks what OK or Cancel leave in the
 * settings file, and that the log explorer and the mining run read what OK stored. init builds a
 * new TestEnv and ScriptedPrompts and sends desktop opens into the opened list; cleanup undoes
 * these and fails any test that leaves an options dialog alive. Values are planted before a dialog
 * is built, because LoadOptions reads them when it is called.
 */
#include "ModalDialogs.h"
#include "ScriptedPrompts.h"
#include "SettingsFile.h"
#include "TestEnv.h"
#include "app/BaseFormU.h"
#include "app/MainU.h"
#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "catalogue/SettingsStore.h"
#include "catalogue/SqlLogFile.h"
#include "logminer/LogminerU.h"
#include "options/OptionsU.h"
#include "oracle/OraSession.h"
#include "platform/DesktopOpener.h"
#include "platform/ProgramFolder.h"
#include "platform/SecretStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QtTest/QtTest>

#include <memory>

namespace {

// Stands for the stored path the tests compare with "SQLLog.sql" in the
// program folder, which depends on the test's private data folder.
const QString kDefault = QStringLiteral("<default>");
// Stands for "the path box is left as it was loaded".
const QString kKeep = QStringLiteral("<keep>");

// Swaps the kDefault marker for the real default log path only at compare time, because that path
// depends on the test's data folder; any other string passes through unchanged.
QString Expand(const QString &path)
{
    return path == kDefault ? DefaultSqlLogFile() : path;
}

// Plants values under the options key as stored values of the given types
// (an int as a number, a QString as text).
void Plant(const QVariantMap &values)
{
    // sync pushes the planted values to the file before any dialog is built, so later readers see
    // them.
    auto settings = OpenSettings();
    settings->beginGroup(QStringLiteral("Options/Logminer"));
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings->setValue(it.key(), it.value());
    settings->sync();
}

// Enabled states of the path box, "...", "View log" and "Delete log", as
// "+" and "-".
QString PathControls(const TfmOptions &dlg)
{
    // Fixed order: path box, chooser, View log, Delete log; on first start with the log off this
    // gives "--++", since only the first two follow the check box.
    QString states;
    for (const QWidget *w : {static_cast<const QWidget *>(dlg.edSQLLog),
                             static_cast<const QWidget *>(dlg.buOpen),
                             static_cast<const QWidget *>(dlg.buViewLog),
                             static_cast<const QWidget *>(dlg.buDeleteLog)})
        states += w->isEnabled() ? QLatin1Char('+') : QLatin1Char('-');
    return states;
}

bool WriteFile(const QString &path, const QByteArray &data)
{
    // Creates missing parent folders, so files under new subfolders such as "logs/" can be
    // written.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // True only when the open succeeds and every byte is written.
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

bool NoOptionsDialogLeft()
{
    // Any TfmOptions still among the top-level widgets means a test let a dialog outlive it.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<TfmOptions *>(w))
            return false;
    return true;
}

} // namespace

// The options dialog: what it shows from the stored settings, the SQL log
// file's controls, what OK stores (and that it is what the log explorer and
// the mining run read), and the main window's "Options" command.
class TestOptions : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Records confirmations, messages, errors and chooser requests, and answers them from scripted
    // queues; it is rebuilt per test so every count starts at zero.
    std::unique_ptr<ScriptedPrompts> prompts;
    // URLs handed to the desktop opener, in order; the opener installed in init records them and
    // reports success without launching anything.
    QList<QUrl> opened;

private slots:
    // Forces Qt's own file dialog, so realChooserTakesANewName can find its name box by object
    // name.
    void initTestCase() { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs); }
    void init()
    {
        env = std::make_unique<TestEnv>();
        prompts = std::make_unique<ScriptedPrompts>();
        opened.clear();
        // The opener captures this, so cleanup clears it before the prompts and environment are
        // torn down.
        SetDesktopOpener([this](const QUrl &url) {
            opened << url;
            return true;
        });
    }
    void cleanup()
    {
        SetDesktopOpener({});
        prompts.reset();
        env.reset();
        // Runs after teardown, so a stray dialog fails the very test that left it.
        QVERIFY(NoOptionsDialogLeft());
    }

    // With nothing stored, the dictionary default is ticked, the log is off and the path box is
    // empty.
    void firstStartShowsDefaults()
    {
        TfmOptions dlg;
        dlg.LoadOptions();

        QVERIFY(dlg.cbCreateDictAsDefault->isChecked());
        QVERIFY(!dlg.cbSQLLog->isChecked());
        QVERIFY(dlg.edSQLLog->text().isEmpty());
        // View and Delete stay enabled while the path box and chooser follow the unticked check
        // box.
        QCOMPARE(PathControls(dlg), QStringLiteral("--++"));
        QCOMPARE(dlg.OpenDialogInitialDir, ProgramFolder());
        // Loading creates nothing.
        QVERIFY(!QFile::exists(SettingsFile(*env).path()));

        // With no file named, both buttons do nothing and say nothing.
        dlg.buViewLog->click();
        dlg.buDeleteLog->click();
        // With an empty path box, View opens nothing and Delete asks nothing.
        QVERIFY(opened.isEmpty());
        QVERIFY(prompts->confirms.isEmpty());

        QCOMPARE(dlg.cbCreateDictAsDefault->text(), QStringLiteral("Create dictionary file as default"));
        QCOMPARE(dlg.cbSQLLog->text(), QStringLiteral("SQL log file"));
        QCOMPARE(dlg.buOpen->text(), QStringLiteral("..."));
        QCOMPARE(dlg.buViewLog->text(), QStringLiteral("View log"));
        QCOMPARE(dlg.buDeleteLog->text(), QStringLiteral("Delete log"));
        QCOMPARE(dlg.buOk->text(), QStringLiteral("OK"));
        QCOMPARE(dlg.buCancel->text(), QStringLiteral("Cancel"));
        // One tree node, tied to page 0 through PageIndexRole; the tab bar itself is hidden.
        QCOMPARE(dlg.tvOptions->topLevelItemCount(), 1);
        const QTreeWidgetItem *node = dlg.tvOptions->topLevelItem(0);
        QCOMPARE(node->text(0), QStringLiteral("Log explorer"));
        QCOMPARE(node->data(0, TfmOptions::PageIndexRole).toInt(), 0);
        QVERIFY(!node->icon(0).isNull());
        QCOMPARE(dlg.pcOptions->currentWidget(), dlg.tsLogminer);
        QCOMPARE(dlg.pcOptions->tabText(0), QStringLiteral("Log explorer"));
        QVERIFY(!dlg.pcOptions->tabBar()->isVisibleTo(&dlg));
        QVERIFY(dlg.windowTitle().isEmpty());
        QVERIFY(!dlg.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        // Equal minimum and maximum sizes fix the dialog's size.
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
        for (const char *name : {"tvOptions", "pcOptions", "tsLogminer", "Panel1", "Panel2"})
            QVERIFY2(dlg.findChild<QWidget *>(QLatin1String(name)), name);
    }

    // Each row gives the planted values, then the expected check states, path box text (kDefault
    // for the default file) and control states. Unlike first start, any planted value makes the
    // path box show the default file even with the log off, and a stored path is ignored while the
    // log is off ("stored path unused while off").
    void loadsStoredSettings_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("createDict");
        QTest::addColumn<bool>("sqlLog");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("controls");
        const QString mine = QStringLiteral("/var/log/tarnwick/mining.sql");
        QTest::newRow("key present, log off")
            << QVariantMap{{"UseSQLLog", 0}} << true << false << kDefault << "--++";
        QTest::newRow("stored path unused while off")
            << QVariantMap{{"UseSQLLog", 0}, {"SQLLog", mine}} << true << false << kDefault << "--++";
        QTest::newRow("dictionary default off")
            << QVariantMap{{"CreateDict", 0}} << false << false << kDefault << "--++";
        QTest::newRow("log on with its path")
            << QVariantMap{{"UseSQLLog", 1}, {"SQLLog", mine}} << true << true << mine << "++++";
        QTest::newRow("log on, no path") << QVariantMap{{"UseSQLLog", 1}} << true << true << kDefault << "++++";
        QTest::newRow("log on, empty path")
            << QVariantMap{{"UseSQLLog", 1}, {"SQLLog", QString()}} << true << true << kDefault << "++++";
        QTest::newRow("any non-zero is on")
            << QVariantMap{{"CreateDict", 0}, {"UseSQLLog", 2}} << false << true << kDefault << "++++";
        // A text value where a number is expected falls back as if absent: ticked dictionary
        // default, log off.
        QTest::newRow("wrong-typed CreateDict reads as absent")
            << QVariantMap{{"CreateDict", QStringLiteral("no")}} << true << false << kDefault << "--++";
        QTest::newRow("wrong-typed UseSQLLog reads as absent")
            << QVariantMap{{"UseSQLLog", QStringLiteral("yes")}, {"SQLLog", mine}} << true << false
            << kDefault << "--++";
    }
    void loadsStoredSettings()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, createDict);
        QFETCH(bool, sqlLog);
        QFETCH(QString, path);
        QFETCH(QString, controls);
        // Planted before the dialog is built, because LoadOptions reads the store when it is
        // called.
        Plant(stored);

        TfmOptions dlg;
        dlg.LoadOptions();
        QCOMPARE(dlg.cbCreateDictAsDefault->isChecked(), createDict);
        QCOMPARE(dlg.cbSQLLog->isChecked(), sqlLog);
        QCOMPARE(dlg.edSQLLog->text(), Expand(path));
        QCOMPARE(PathControls(dlg), controls);
    }

    // From the first-start "--++", ticking enables all four, and clearing disables all four,
    // including the two buttons that began enabled.
    void tickThenClearDisablesAllFour()
    {
        TfmOptions dlg;
        dlg.LoadOptions();
        dlg.cbSQLLog->click();
        QCOMPARE(PathControls(dlg), QStringLiteral("++++"));
        dlg.cbSQLLog->click();
        QCOMPARE(PathControls(dlg), QStringLiteral("----"));
    }

    void viewAndDeleteActOnTheShownFile_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("file");
        QTest::newRow("log off: the default file") << QVariantMap{{"UseSQLLog", 0}} << kDefault;
        QTest::newRow("log on: the stored file")
            << QVariantMap{{"UseSQLLog", 1}} << QStringLiteral("logs/it's a log #1.sql");
    }
    void viewAndDeleteActOnTheShownFile()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, file);
        // With the log on, the file sits under the test root and its name has a space, an
        // apostrophe and "#", so the compared URL covers characters that need encoding.
        const QString path = file == kDefault ? DefaultSqlLogFile() : env->root() + QLatin1Char('/') + file;
        if (file != kDefault)
            stored.insert(QStringLiteral("SQLLog"), path);
        Plant(stored);
        QVERIFY(WriteFile(path, "----\nselect 1 from dual\n"));

        TfmOptions dlg;
        dlg.LoadOptions();
        QCOMPARE(dlg.edSQLLog->text(), path);

        dlg.buViewLog->click();
        // View hands the file to the desktop opener as a local-file URL and leaves the file in
        // place.
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        QVERIFY(QFile::exists(path));

        // A refused confirmation keeps the file; the accepted one at the next click deletes it.
        prompts->confirmAnswers = {false};
        dlg.buDeleteLog->click();
        QCOMPARE(prompts->confirms, QStringList{QStringLiteral("Do you really wish to delete log?")});
        QVERIFY(QFile::exists(path));

        prompts->confirmAnswers = {true};
        dlg.buDeleteLog->click();
        QCOMPARE(prompts->confirms.size(), 2);
        QVERIFY(!QFile::exists(path));

        // Gone: neither button acts any more, and neither says why.
        dlg.buViewLog->click();
        dlg.buDeleteLog->click();
        // The counts do not move once the file is gone: no second open, no third confirmation, and
        // no message or error.
        QCOMPARE(opened.size(), 1);
        QCOMPARE(prompts->confirms.size(), 2);
        QVERIFY(prompts->messages.isEmpty() && prompts->errors.isEmpty());
    }

    void chooserFillsThePathBox()
    {
        TfmOptions dlg;
        dlg.LoadOptions();
        // The log is ticked first, because the chooser button is disabled while it is off.
        dlg.cbSQLLog->click();
        const QString chosen = env->root() + QStringLiteral("/new folder/tarnwick.sql");
        prompts->fileAnswers = {chosen};
        dlg.buOpen->click();
        // The chosen path comes back with native separators; the chooser starts in ProgramFolder
        // and offers only the SQL filter.
        QCOMPARE(dlg.edSQLLog->text(), QDir::toNativeSeparators(chosen));
        QCOMPARE(prompts->fileDirs, QStringList{ProgramFolder()});
        QCOMPARE(prompts->fileFilters, QStringList{QStringLiteral("SQL (*.sql)")});

        // Cancelling the chooser keeps the path.
        dlg.buOpen->click();
        // The second click finds no answer queued, which acts as a cancel: the chooser is still
        // asked (two captions), and the path box keeps its text.
        QCOMPARE(prompts->fileCaptions.size(), 2);
        QCOMPARE(dlg.edSQLLog->text(), QDir::toNativeSeparators(chosen));
    }

    void realChooserTakesANewName()
    {
        // The desktop's chooser must let a log file be named before it exists,
        // and give it the ".sql" ending when none is typed.
        prompts.reset();
        // With the scripted prompts gone, anyFileName shows a real chooser.
        const QString folder = env->root() + QStringLiteral("/logs");
        QVERIFY(QDir().mkpath(folder));
        bool seen = false;
        // The callback runs once the chooser is shown modally; seen proves that it ran.
        WhenModalMustOpen<QFileDialog>([&](QFileDialog *chooser) {
            // Typed into the name box as a user does: selectFile() leaves the
            // box alone once it has the focus, and the chooser then takes the
            // folder itself and stays open.
            auto *name = chooser->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            seen = true;
            name->setText(QStringLiteral("nightly"));
            static_cast<QDialog *>(chooser)->accept();
        });
        const QString name = anyFileName(QStringLiteral("SQL log file"), folder,
                                         QStringLiteral("SQL (*.sql)"), QStringLiteral("sql"));
        QVERIFY(seen);
        // "nightly" with the default suffix "sql" gives folder/nightly.sql, and the chooser
        // creates no file.
        QCOMPARE(QFileInfo(name).absoluteFilePath(), folder + QStringLiteral("/nightly.sql"));
        QVERIFY(!QFile::exists(name));
    }

    // Columns: what to plant, what to set in the dialog, the SQLLog text stored, the file the
    // mining run uses (empty means no log), and the path box at the next opening; kKeep leaves the
    // loaded path. For example, "log off forgets the path" plants the mine path with the log on,
    // then unticks it: the stored path becomes "", there is no run file, and the next opening
    // shows the default file.
    void okStoresWhatTheRunsRead_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<bool>("createDict");
        QTest::addColumn<bool>("sqlLog");
        QTest::addColumn<QString>("typedPath");
        QTest::addColumn<QString>("storedPath");
        QTest::addColumn<QString>("runFile"); // the mining run's file; empty: no log
        QTest::addColumn<QString>("nextPath"); // the path box at the next opening
        const QString mine = QStringLiteral("/var/log/tarnwick/mining.sql");
        const QString other = QStringLiteral("/srv/audit/tarnwick sql.sql");
        QTest::newRow("log off forgets the path")
            << QVariantMap{{"UseSQLLog", 1}, {"SQLLog", mine}} << true << false << kKeep << ""
            << "" << kDefault;
        // An empty stored path still gives the run the default file and shows it at the next
        // opening.
        QTest::newRow("log on, empty path (first start)")
            << QVariantMap{} << true << true << kKeep << "" << kDefault << kDefault;
        QTest::newRow("log on, path cleared")
            << QVariantMap{{"UseSQLLog", 1}, {"SQLLog", mine}} << true << true << "" << "" << kDefault
            << kDefault;
        QTest::newRow("log on, path typed")
            << QVariantMap{{"UseSQLLog", 0}} << false << true << other << other << other << other;
    }
    void okStoresWhatTheRunsRead()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(bool, createDict);
        QFETCH(bool, sqlLog);
        QFETCH(QString, typedPath);
        QFETCH(QString, storedPath);
        QFETCH(QString, runFile);
        QFETCH(QString, nextPath);
        Plant(stored);

        bool wasModal = false;
        // Drives the dialog from inside its modal loop; it records modality before OK closes it.
        WhenModalOpens<TfmOptions>([&](TfmOptions *dlg) {
            wasModal = dlg->isModal();
            dlg->cbCreateDictAsDefault->setChecked(createDict);
            dlg->cbSQLLog->setChecked(sqlLog);
            if (typedPath != kKeep)
                dlg->edSQLLog->setText(typedPath);
            dlg->buOk->click();
        });
        // ShowOptionsDialog returns true once OK is accepted.
        QVERIFY(ShowOptionsDialog());
        QVERIFY(wasModal);

        // Stored as the store keeps booleans, read as the log explorer (the
        // dictionary default) and the mining run (the SQL log) read them.
        const QString ini = SettingsFile(*env).text();
        // Booleans land in the file as 1 or 0.
        QVERIFY(ini.contains(QStringLiteral("CreateDict=%1").arg(createDict ? 1 : 0)));
        QVERIFY(ini.contains(QStringLiteral("UseSQLLog=%1").arg(sqlLog ? 1 : 0)));
        const QString &key = ResStrs::sLogminerOptionsKey;
        // Each fallback is the opposite of the expected value, so a missing key fails the compare.
        QCOMPARE(ReadRegBool(key, ResStrs::sCreateDictValue, !createDict), createDict);
        QCOMPARE(ReadRegBool(key, ResStrs::sUseSQLLogValue, !sqlLog), sqlLog);
        QCOMPARE(ReadRegString(key, ResStrs::sSQLLogValue), storedPath);
        // No file while the log is off; otherwise the default file or the typed path.
        QCOMPARE(SqlLogFileInUse(), runFile.isEmpty() ? QString() : Expand(runFile));

        // A second dialog reloads from the store, proving that the values survive.
        TfmOptions next;
        next.LoadOptions();
        QCOMPARE(next.edSQLLog->text(), Expand(nextPath));
        QCOMPARE(next.cbSQLLog->isChecked(), sqlLog);
        QCOMPARE(next.cbCreateDictAsDefault->isChecked(), createDict);
    }

    // Deleting the log acts at once and survives Cancel, while the unticked boxes are dropped and
    // the settings text stays unchanged.
    void cancelWritesNothingButDeletionStays()
    {
        const QString log = env->root() + QStringLiteral("/audit.sql");
        Plant({{"UseSQLLog", 1}, {"SQLLog", log}});
        QVERIFY(WriteFile(log, "select 1 from dual\n"));
        const QString before = SettingsFile(*env).text();
        QVERIFY(!before.isEmpty());

        prompts->confirmAnswers = {true};
        WhenModalOpens<TfmOptions>([](TfmOptions *dlg) {
            dlg->buDeleteLog->click();
            dlg->cbCreateDictAsDefault->setChecked(false);
            dlg->cbSQLLog->setChecked(false);
            dlg->buCancel->click();
        });
        // Cancel makes ShowOptionsDialog return false.
        QVERIFY(!ShowOptionsDialog());
        QCOMPARE(prompts->confirms.size(), 1);
        QVERIFY(!QFile::exists(log));
        QCOMPARE(SettingsFile(*env).text(), before);
    }

    // With a folder in the file's place, OK's write fails: the dialog stays open with the user's
    // change, and exactly one error names the settings file.
    void okTellsWhenTheSettingsCannotBeWritten()
    {
        Plant({{"CreateDict", 1}, {"UseSQLLog", 0}});
        const QString path = SettingsFile(*env).path();
        const QString before = SettingsFile(*env).text();
        QVERIFY(!before.isEmpty());
        bool stillOpen = false;
        QString kept;
        WhenModalMustOpen<TfmOptions>([&](TfmOptions *dlg) {
            // A folder takes the file's place: no write can replace it, as
            // in a read-only or full config folder.
            QVERIFY(QFile::remove(path) && QDir().mkpath(path + QStringLiteral("/held")));
            dlg->cbCreateDictAsDefault->setChecked(false);
            dlg->buOk->click();
            stillOpen = dlg->isVisible();
            // The file is restored before Cancel, so the final comparison sees the original text.
            QVERIFY(QDir(path).removeRecursively() && WriteFile(path, before.toUtf8()));
            kept = dlg->cbCreateDictAsDefault->isChecked() ? "ticked" : "clear";
            dlg->buCancel->click();
        });
        QVERIFY(!ShowOptionsDialog());
        QVERIFY(stillOpen);
        QCOMPARE(kept, QStringLiteral("clear"));
        QCOMPARE(prompts->errors.size(), 1);
        QVERIFY2(prompts->errors[0].startsWith(QStringLiteral("The settings could not be saved to ")),
                 qPrintable(prompts->errors[0]));
        // The error includes the settings file's name, not only the generic lead text.
        QVERIFY2(prompts->errors[0].contains(QStringLiteral("Pellowind.conf")), qPrintable(prompts->errors[0]));
        QCOMPARE(SettingsFile(*env).text(), before);
    }

    void optionsCommandOpensTheDialog()
    {
        MemorySecretStore secrets;
        // Installed before TfmMain is built; the scope guard clears it on every exit from the
        // test.
        SetSecretStore(&secrets);
        auto unset = qScopeGuard([] { SetSecretStore(nullptr); });
        TfmMain main;
        QVERIFY(main.Options1->isEnabled());

        bool shown = false;
        WhenModalOpens<TfmOptions>([&](TfmOptions *dlg) {
            shown = dlg->cbCreateDictAsDefault->isChecked();
            dlg->cbCreateDictAsDefault->setChecked(false);
            dlg->buOk->click();
        });
        main.Options1->trigger();
        QVERIFY(shown);
        // The fallback is true, so only a stored false passes.
        QCOMPARE(ReadRegBool(ResStrs::sLogminerOptionsKey, ResStrs::sCreateDictValue, true), false);
        QVERIFY(prompts->errors.isEmpty());
    }

    void nextLogExplorerTakesTheDictionaryDefault()
    {
        const QString sid = QStringLiteral("OPTDICT");
        QString out, err;
        // runEmbedded must create the instance and exit 0; its error text is shown if it fails.
        QVERIFY2(env->runEmbedded({QStringLiteral("create"), sid}, &out, &err) == 0, qPrintable(err));
        MemorySecretStore secrets;
        SetSecretStore(&secrets);
        auto unset = qScopeGuard([] { SetSecretStore(nullptr); });
        TfmMain main;
        // The item added with this sid is marked connected, so a log explorer can be opened for
        // it.
        TDBItem *item = main.Databases->AddItem(QStringLiteral("/"), QString(), sid, 1, ResStrs::sEmbeddedHome);
        item->Session->setConnected(true);

        // Both values in turn: each new explorer's dictionary box matches what OK just stored, so
        // the explorer reads the option when it opens.
        for (const bool createDict : {false, true}) {
            WhenModalOpens<TfmOptions>([createDict](TfmOptions *dlg) {
                dlg->cbCreateDictAsDefault->setChecked(createDict);
                dlg->buOk->click();
            });
            main.Options1->trigger();
            TfmLogminer *explorer = OpenLogExplorer(sid);
            QVERIFY(explorer);
            QCOMPARE(explorer->cbDict->isChecked(), createDict);
            // Freed directly, so that no close step writes settings.
            delete explorer->SubWindow();
        }
        QVERIFY(prompts->errors.isEmpty());
    }
};

// QTEST_MAIN supplies main() and, with Qt Widgets linked, the QApplication the dialogs need.
QTEST_MAIN(TestOptions)
#include "tst_options.moc"
