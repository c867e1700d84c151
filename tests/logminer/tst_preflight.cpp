// The pre-flight check: each item judged from the server's answers, then
// every item failing on an instance set up to fail it, and passing on the
// demo database.

#include "logminer/Preflight.h"
#include "logminer/PreflightView.h"
#include "logminer/LogminerU.h"

#include "LogChecksShot.h"
#include "MinedInstance.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest/QtTest>

// Lets PreflightFacts be a column of the data-driven table.
Q_DECLARE_METATYPE(PreflightFacts)

namespace {

// Facts that pass every item at 19: archiving, minimal and key logging, the privileges, execute on
// the package, and a dictionary file whose folder is listed in utl_file_dir. Each row of
// evaluate_data changes only what it means to break.
PreflightFacts AllOn(int major)
{
    PreflightFacts f;
    f.majorVersion = major;
    f.user = QStringLiteral("MINER");
    f.logMode = QStringLiteral("ARCHIVELOG");
    f.supplementalMin = QStringLiteral("YES");
    f.supplementalPk = QStringLiteral("YES");
    f.supplementalAll = QStringLiteral("NO");
    f.privileges = {QStringLiteral("CREATE SESSION"), QStringLiteral("SELECT ANY TRANSACTION"), QStringLiteral("LOGMINING")};
    f.executeOnLogmnr = true;
    f.createDictionary = true;
    f.dictFile = QStringLiteral("/u01/dict/qk_dict.txt");
    f.utlFileDir = QStringLiteral("/u01/dict");
    return f;
}

// Any state other than Passed and Failed reads as unknown.
QString StateName(PreflightState s)
{
    return s == PreflightState::Passed ? QStringLiteral("passed")
         : s == PreflightState::Failed ? QStringLiteral("failed")
                                       : QStringLiteral("unknown");
}

// One key=state string per item, in the order EvaluatePreflight returns them, so a whole list
// compares in one step.
QStringList States(const QList<PreflightItem> &items)
{
    QStringList out;
    for (const PreflightItem &i : items)
        out << i.key + QLatin1Char('=') + StateName(i.state);
    return out;
}

// Joins every item's fix with newlines, empty ones included, so passing items leave only blank
// lines that evaluate trims away.
QString Fixes(const QList<PreflightItem> &items)
{
    QStringList out;
    for (const PreflightItem &i : items)
        out << i.fix;
    return out.join(QLatin1Char('\n'));
}


} // namespace

class TestPreflight : public QObject
{
    Q_OBJECT

private slots:
    void evaluate_data();
    void evaluate();
    void failsOnPurposeThenPassesOnDemo();
};

// Every row lists the expected states in item order; fixHas is text the joined fixes must contain,
// or empty when no fix text may appear at all.
void TestPreflight::evaluate_data()
{
    QTest::addColumn<PreflightFacts>("facts");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QString>("fixHas");

    const QStringList allPassed{"archivelog=passed", "supplemental_min=passed", "supplemental_pk=passed",
                                "execute_logmnr=passed", "select_any_transaction=passed", "logmining=passed",
                                "dictionary=passed"};
    QTest::newRow("19c, all set") << AllOn(19) << allPassed << QString();

    // At 11 the logmining item is absent from the list rather than failed.
    PreflightFacts f = AllOn(11);
    QStringList states = allPassed;
    states.removeAll(QStringLiteral("logmining=passed"));
    QTest::newRow("11g knows no LOGMINING") << f << states << QString();

    // Without createDictionary the dictionary item is dropped; removeLast works because it is the
    // last key.
    f = AllOn(19);
    f.createDictionary = false;
    states = allPassed;
    states.removeLast();
    QTest::newRow("no dictionary, no folder check") << f << states << QString();

    f = AllOn(19);
    f.logMode = QStringLiteral("NOARCHIVELOG");
    f.supplementalMin = QStringLiteral("NO");
    f.supplementalPk = QStringLiteral("NO");
    states = allPassed;
    states.replace(0, "archivelog=failed");
    states.replace(1, "supplemental_min=failed");
    states.replace(2, "supplemental_pk=failed");
    QTest::newRow("no archiving, no supplemental logging")
        << f << states << "ALTER DATABASE ARCHIVELOG;\nALTER DATABASE OPEN;\n"
                          "ALTER DATABASE ADD SUPPLEMENTAL LOG DATA;\n"
                          "ALTER DATABASE ADD SUPPLEMENTAL LOG DATA (PRIMARY KEY) COLUMNS;";

    // Minimal logging reported as IMPLICIT counts as on, and all-column logging covers the key
    // item even though its own flag is NO.
    f = AllOn(19);
    f.supplementalMin = QStringLiteral("IMPLICIT");
    f.supplementalPk = QStringLiteral("NO");
    f.supplementalAll = QStringLiteral("YES");
    QTest::newRow("implicit minimal, all columns cover the key") << f << allPassed << QString();

    // A user name with lower case and a space is quoted in every GRANT.
    f = AllOn(19);
    f.user = QStringLiteral("Mixed Case");
    f.privileges = {QStringLiteral("CREATE SESSION")};
    f.executeOnLogmnr = false;
    states = allPassed;
    states.replace(3, "execute_logmnr=failed");
    states.replace(4, "select_any_transaction=failed");
    states.replace(5, "logmining=failed");
    QTest::newRow("no privileges, quoted grantee")
        << f << states << "GRANT EXECUTE_CATALOG_ROLE TO \"Mixed Case\";\nGRANT SELECT ANY TRANSACTION TO \"Mixed Case\";\n"
                          "GRANT LOGMINING TO \"Mixed Case\";";

    // EXECUTE ANY PROCEDURE is accepted instead of execute on the package.
    f = AllOn(19);
    f.executeOnLogmnr = false;
    f.privileges << QStringLiteral("EXECUTE ANY PROCEDURE");
    QTest::newRow("EXECUTE ANY PROCEDURE reaches the package") << f << allPassed << QString();

    // When the database view cannot be read, the three items taken from it are unknown, not
    // failed, and the fix grants the catalogue role to the user from the facts.
    f = AllOn(19);
    f.databaseError = QStringLiteral("ORA-00942: table or view does not exist");
    states = allPassed;
    states.replace(0, "archivelog=unknown");
    states.replace(1, "supplemental_min=unknown");
    states.replace(2, "supplemental_pk=unknown");
    QTest::newRow("v$database refused") << f << states << "GRANT SELECT_CATALOG_ROLE TO MINER;";

    // At 12 the folder must be listed in utl_file_dir; the fix appends it to the existing value
    // after a comma.
    f = AllOn(12);
    f.utlFileDir = QStringLiteral("/a, /b");
    states = allPassed;
    states.replace(6, "dictionary=failed");
    QTest::newRow("folder not listed") << f << states << "utl_file_dir = '/a, /b,/u01/dict'";

    f = AllOn(12);
    f.utlFileDir = QStringLiteral("*");
    QTest::newRow("any folder") << f << allPassed << QString();

    // The folder is matched ignoring letter case and the trailing backslash.
    f = AllOn(12);
    f.dictFile = QStringLiteral("D:\\Dict\\qk_dict.txt");
    f.utlFileDir = QStringLiteral("d:\\dict\\");
    QTest::newRow("Windows folders ignore letter case") << f << allPassed << QString();

    // At 19 a directory object path with a trailing slash is accepted in place of utl_file_dir.
    f = AllOn(19);
    f.utlFileDir.clear();
    f.directoryPaths = {QStringLiteral("/u01/dict/")};
    QTest::newRow("18c on: a directory object") << f << allPassed << QString();

    // With neither set, the fix offers a directory object for the file's folder.
    f = AllOn(19);
    f.utlFileDir.clear();
    states = allPassed;
    states.replace(6, "dictionary=failed");
    QTest::newRow("utl_file_dir not set") << f << states << "CREATE OR REPLACE DIRECTORY LOGMNR_DICT_DIR AS '/u01/dict';";

    // At 21 the same facts fail the dictionary item, and the fix names the online catalog option.
    f = AllOn(21);
    states = allPassed;
    states.replace(6, "dictionary=failed");
    QTest::newRow("21c has no flat file") << f << states << "Dict from online catalog";

    // Reuses the states of the row above: a bare file name fails too, and the fix asks for a full
    // path.
    f = AllOn(19);
    f.dictFile = QStringLiteral("qk_dict.txt");
    QTest::newRow("bare file name") << f << states << "full server path";
}

void TestPreflight::evaluate()
{
    QFETCH(PreflightFacts, facts);
    QFETCH(QStringList, states);
    QFETCH(QString, fixHas);
    const QList<PreflightItem> items = EvaluatePreflight(facts);
    QCOMPARE(States(items), states);
    const QString fixes = Fixes(items);
    // An empty fixHas demands fixes that are blank after trimming.
    QVERIFY2(fixHas.isEmpty() ? fixes.trimmed().isEmpty() : fixes.contains(fixHas), qPrintable(fixes));
}

// An instance with no archiving, no supplemental logging, no utl_file_dir,
// and a user who may read the catalogue but not mine: every item fails.
// The statements shown for the privileges and the logging, run as SYSDBA,
// make those items pass; the demo database passes them all.
void TestPreflight::failsOnPurposeThenPassesOnDemo()
{
    // BARE is created with no archiving and an empty utl_file_dir, then MINER gets only connect
    // and the catalogue role.
    TestEnv env;
    ScriptedPrompts prompts;
    QString out, err;
    QVERIFY2(env.runEmbedded({QStringLiteral("create"), QStringLiteral("BARE"), QStringLiteral("--noarchivelog"),
                              QStringLiteral("--utl-file-dir"), QString()},
                             &out, &err) == 0,
             qPrintable(err));
    QVERIFY2(MinedInstance::RunSql(env, QStringLiteral("BARE"), QStringLiteral("/ as sysdba"),
                                   {QStringLiteral("create user miner identified by miner_pw"),
                                    QStringLiteral("grant connect, select_catalog_role to miner")},
                                   &err),
             qPrintable(err));
    // The DEMO instance opened at the end comes from this step.
    QVERIFY2(env.runEmbedded({QStringLiteral("demo")}, &out, &err) == 0, qPrintable(err));

    auto main = std::make_unique<TfmMain>();
    // Each instance is added to the main form's Databases and marked connected before
    // OpenLogExplorer is called with its name.
    TDBItem *bare = main->Databases->AddItem(QStringLiteral("MINER"), QStringLiteral("miner_pw"), QStringLiteral("BARE"),
                                             0, ResStrs::sEmbeddedHome);
    bare->Session->setConnected(true);
    TfmLogminer *form = OpenLogExplorer(QStringLiteral("BARE"));
    QVERIFY(form);
    auto *view = form->findChild<PreflightView *>(QStringLiteral("paPreflight"));
    QVERIFY(view);
    // With the dictionary option checked, the dictionary item is judged and fails on the empty
    // utl_file_dir.
    QVERIFY(form->cbDict->isChecked());
    const QStringList allFailed{"archivelog=failed", "supplemental_min=failed", "supplemental_pk=failed",
                                "execute_logmnr=failed", "select_any_transaction=failed", "logmining=failed",
                                "dictionary=failed"};
    // Opening the explorer runs the check on its own, with one tree row per item and the check
    // page in front.
    QCOMPARE(States(view->Items()), allFailed);
    QCOMPARE(view->tvPreflight->topLevelItemCount(), allFailed.size());
    QCOMPARE(form->pcLogChecks->currentWidget(), view);
    Shot(main.get(), form, QStringLiteral("-preflight"));
    const QString fixes = view->meFix->toPlainText();
    for (const QString &statement : {QStringLiteral("GRANT EXECUTE_CATALOG_ROLE TO MINER;"),
                                     QStringLiteral("GRANT SELECT ANY TRANSACTION TO MINER;"),
                                     QStringLiteral("GRANT LOGMINING TO MINER;"),
                                     QStringLiteral("ALTER DATABASE ADD SUPPLEMENTAL LOG DATA;"),
                                     QStringLiteral("ALTER DATABASE ADD SUPPLEMENTAL LOG DATA (PRIMARY KEY) COLUMNS;")}) {
        QVERIFY2(fixes.contains(statement), qPrintable(fixes));
    }
    QStringList run;
    // Only the GRANT and ALTER DATABASE ADD lines are run, each with its closing semicolon
    // chopped; ARCHIVELOG is left out, so archiving stays failed below, as does the dictionary
    // folder.
    for (QString line : fixes.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("GRANT ")) || line.startsWith(QLatin1String("ALTER DATABASE ADD"))) {
            line.chop(1);
            run << line;
        }
    }
    QVERIFY2(MinedInstance::RunSql(env, QStringLiteral("BARE"), QStringLiteral("/ as sysdba"), run, &err), qPrintable(err));
    // Roles take effect at the next logon.
    bare->Session->setConnected(false);
    bare->Session->setConnected(true);
    // Reruns the check on the new session.
    view->buPreflight->click();
    QCOMPARE(States(view->Items()),
             (QStringList{"archivelog=failed", "supplemental_min=passed", "supplemental_pk=passed",
                          "execute_logmnr=passed", "select_any_transaction=passed", "logmining=passed",
                          "dictionary=failed"}));

    TDBItem *demo = main->Databases->AddItem(QStringLiteral("/"), QString(), QStringLiteral("DEMO"), 1,
                                             ResStrs::sEmbeddedHome);
    demo->Session->setConnected(true);
    TfmLogminer *demoForm = OpenLogExplorer(QStringLiteral("DEMO"));
    // DEMO must open in a window of its own, not reuse the BARE one.
    QVERIFY(demoForm && demoForm != form);
    auto *demoView = demoForm->findChild<PreflightView *>(QStringLiteral("paPreflight"));
    QVERIFY(demoView);
    QVERIFY2(demoView->AllPassed(), qPrintable(States(demoView->Items()).join(QLatin1Char(' '))));
    // All seven items are present and pass, so no fix text appears.
    QCOMPARE(demoView->Items().size(), 7);
    QVERIFY(demoView->meFix->toPlainText().isEmpty());
    // This class has no cleanup slot, so the windows are closed here.
    MinedInstance::Fixture::CloseWindows();
}

QTEST_MAIN(TestPreflight)
#include "tst_preflight.moc"
