// What a new user does first, with every default left as it is: the demo
// database from the list, Connect, "New log explorer", "Archive logs",
// "Add all", "Explore". With TARNWICK_SCREENSHOT set to a file name the
// screen is saved there after the run (the Log page beside it, as
// <name>-log.png, the script view as <name>-script.png, the Transactions
// view as <name>-transactions.png and the Overview as <name>-overview.png).

#include "app/BaseFormU.h"
#include "app/MainU.h"
#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "logminer/LogminerU.h"
#include "logminer/results/OverviewView.h"
#include "logminer/results/TransactionsView.h"
#include "oracle/OraQuery.h"
#include "oracle/OraQueryModel.h"

#include "MinedInstance.h"
#include "ScriptedPrompts.h"
#include "TestEnv.h"

#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest/QtTest>

#include <Qsci/qsciscintilla.h>

#include <memory>

class TestExploreDemo : public QObject
{
    Q_OBJECT

private slots:
    void exploreWithDefaults();

private:
    void Shot(const QString &suffix);
};

void TestExploreDemo::Shot(const QString &suffix)
{
    QString shot = qEnvironmentVariable("TARNWICK_SCREENSHOT");
    if (shot.isEmpty())
        return;
    if (!suffix.isEmpty())
        shot.replace(QStringLiteral(".png"), suffix + QStringLiteral(".png"));
    QTest::qWait(300);
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
    QVERIFY(!picture.isNull());
    QVERIFY2(picture.save(shot, "PNG"), qPrintable(shot));
}

void TestExploreDemo::exploreWithDefaults()
{
    TestEnv env;
    ScriptedPrompts prompts;
    QString out, err;
    QVERIFY2(env.runEmbedded({QStringLiteral("demo")}, &out, &err) == 0, qPrintable(err));
    QVERIFY(EnsureStoredCatalogueEntry(QStringLiteral("DEMO"), QStringLiteral("/"), 1, ResStrs::sEmbeddedHome));

    auto main = std::make_unique<TfmMain>();
    main->setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    main->showMaximized();
    QTreeWidgetItem *demo = main->tvExplorer->topLevelItem(0);
    QVERIFY(demo);
    QCOMPARE(demo->text(0), QStringLiteral("DEMO"));
    main->tvExplorer->setCurrentItem(demo);
    main->acConnect->trigger();
    QCOMPARE(TfmMain::NodeImageIndex(demo), int(iiDatabaseConnected));
    QVERIFY(demo->childCount() == 1);
    main->tvExplorer->setCurrentItem(demo->child(0));
    main->acNewLogminer->trigger();
    const QList<TfmBaseForm *> forms = ChildForms();
    QCOMPARE(forms.size(), 1);
    auto *form = qobject_cast<TfmLogminer *>(forms.first());
    QVERIFY(form);
    form->SubWindow()->showMaximized();

    form->rbArch->click();
    const int files = form->lvAvail->topLevelItemCount();
    QVERIFY(files >= 2);
    form->buAllDown->click();
    QCOMPARE(form->lvExplore->topLevelItemCount(), files);
    form->buStart->click();
    QVERIFY2(prompts.errors.isEmpty() && prompts.messages.isEmpty(),
             qPrintable((prompts.errors + prompts.messages).join(QLatin1Char('\n'))));

    const QStringList log = form->SessionLogLines();
    QStringList expected{QString(61, QLatin1Char('*')), log.value(1), QString(61, QLatin1Char('*')),
                         QStringLiteral("Adding logfiles for explore...")};
    for (int i = 0; i < files; ++i)
        expected << QStringLiteral("Add file ") + form->lvExplore->topLevelItem(i)->text(0) + QStringLiteral("...")
                 << QStringLiteral("Successfully added.");
    expected << QStringLiteral("Creating dictionary...") << QStringLiteral("Dictionary created. Start logminer...");
    expected << log.value(expected.size());
    QCOMPARE(log, expected);
    QVERIFY(log.value(1).startsWith(QStringLiteral("  New logminer session started (")));
    QVERIFY(log.constLast().startsWith(QStringLiteral("Logminer data is successfully obtained at ")));

    // DEMO's history on the Results page, with its undo script.
    QCOMPARE(form->pcLogminer->currentWidget(), form->tsResults);
    QVERIFY(form->ResultQuery->HasRows(101));
    QVERIFY(form->rbUndoScript->isChecked());
    Shot(QString());
    form->pcResult->setCurrentWidget(form->tsScript);
    QVERIFY(form->seScript->text().contains(QStringLiteral("\"SCOTT\".\"EMP\"")));
    Shot(QStringLiteral("-script"));
    // DEMO's transactions, grouped on the server.
    form->pcLogminer->setCurrentWidget(form->tsResults);
    form->pcResult->setCurrentWidget(form->Transactions);
    QVERIFY2(!form->MessageIsFailure(), qPrintable(form->meError->toPlainText()));
    QVERIFY(form->Transactions->tvTransactions->model()->rowCount() > 10);
    Shot(QStringLiteral("-transactions"));
    // DEMO's week at a glance, counted on the server.
    form->pcResult->setCurrentWidget(form->Overview);
    QVERIFY2(form->Overview->Text().isEmpty(), qPrintable(form->Overview->Text()));
    QVERIFY(form->Overview->Figures().changes > 100);
    Shot(QStringLiteral("-overview"));
    // The whole week, online logs too: its undo, with the savepoints, failed
    // statements, line breaks and long values the demo holds, runs to its end
    // and takes SCOTT's tables back to before their first row.
    form->pcLogminer->setCurrentWidget(form->tsProperties);
    form->rbRedo->click();
    form->buAllDown->click();
    form->buStart->click();
    QVERIFY2(MinedInstance::Rows(form->GetDBItem(), QStringLiteral(
                 "select count(*) from v$logmnr_contents where rollback = 1 and operation <> 'ROLLBACK'"))
                     .value(0)
                     .toInt()
                 > 0,
             "the demo holds no partial rollback");
    form->pcResult->setCurrentWidget(form->tsScript);
    prompts.confirmAnswers = {true};
    form->stRunScript->click();
    QVERIFY2(!form->MessageIsFailure(), qPrintable(form->meError->toPlainText()));
    QCOMPARE(MinedInstance::Rows(form->GetDBItem(),
                                 QStringLiteral("select (select count(*) from scott.emp) + (select count(*) from "
                                                "scott.dept) + (select count(*) from scott.bonus) from dual")),
             QStringList{QStringLiteral("0")});
    form->pcLogminer->setCurrentWidget(form->tsLog);
    Shot(QStringLiteral("-log"));

    for (TfmBaseForm *child : ChildForms())
        delete child->SubWindow();
}

QTEST_MAIN(TestExploreDemo)
#include "tst_exploredemo.moc"
