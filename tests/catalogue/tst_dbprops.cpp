/*
 * Exercises the connection-properties dialog TfmDBProps and the Oracle home and database lists
 * that fill its combo boxes, against a fake machine built in a temporary folder. initTestCase
 * writes oratab, tnsnames.ora files, client library files and embedded instance folders once, and
 * records their paths in an OracleHomeSources. Before each test, init installs those sources and a
 * fresh in-memory secret store as the global ones; cleanup detaches them before they are
 * destroyed. The dialog tests start NewDatabaseDialog or EditDatabaseDialog while a WhenModalOpens
 * callback types input and presses a button, using Fill and KeptOpenAsTyped. They then check the
 * TDBCollection entry and the messages caught by ScriptedPrompts.
 */
#include "ScriptedPrompts.h"
#include "ModalDialogs.h"
#include "TestEnv.h"
#include "catalogue/DbPropsU.h"
#include "catalogue/Meta.h"
#include "catalogue/OracleHomes.h"
#include "catalogue/ResStrs.h"
#include "oracle/OraSession.h"
#include "platform/SecretStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QtTest>

#include <functional>
#include <memory>

namespace {

// Writes text to path, creating any missing parent folders first. A file that cannot be opened is
// left unwritten without an error. An empty text gives an empty file, which is enough where only
// the file's presence matters.
void WriteFile(const QString &path, const QByteArray &text)
{
    // Creating the parent here lets the fake tree be written in any order, with no separate folder
    // setup.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // Truncate replaces any earlier content, so a rerun in the same folder never appends.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

// What the user does in the dialog while it is open.
struct DialogInput
{
    QString user;
    QString password;
    QString database;
    QString home;
    // Whether the SYSDBA box should end up ticked.
    bool sysdba = false;
    // True presses OK, false presses Cancel.
    bool ok = true;
};

// The database box is set only when enabled, because the edit dialog shows the entry's database
// disabled. Text is set directly, not typed key by key.
void Fill(TfmDBProps *d, const DialogInput &in)
{
    d->edUserName->setText(in.user);
    d->edPassword->setText(in.password);
    if (d->cbSid->isEnabled())
        d->cbSid->setEditText(in.database);
    d->cbHome->setEditText(in.home);
    d->cbSysdba->setChecked(in.sysdba);
    (in.ok ? d->buOK : d->buCancel)->click();
}

// After OK: whether the dialog stayed open with every input as typed; it is
// then cancelled, so that the call that showed it returns.
bool KeptOpenAsTyped(TfmDBProps *d, const DialogInput &in, bool *kept)
{
    // Not visible means OK already closed the dialog; kept is then left as it was.
    if (!d->isVisible())
        return false;
    *kept = d->edUserName->text() == in.user && d->edPassword->text() == in.password
        && d->cbSid->currentText() == in.database && d->cbHome->currentText() == in.home
        && d->cbSysdba->isChecked() == in.sysdba;
    // Cancelling ends the modal loop, so the dialog call under test can return.
    d->buCancel->click();
    return true;
}

} // namespace

// Registers DialogInput as a Qt metatype so it can be a QTest data column and be read by QFETCH.
Q_DECLARE_METATYPE(DialogInput)

// The connection properties dialog and the lists of Oracle homes and
// databases it offers.
class TestDbProps : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Replaced by init for every test, so passwords stored by one test never reach the next.
    std::unique_ptr<MemorySecretStore> secrets;
    QTemporaryDir fake;
    // Filled once by initTestCase with paths inside fake; a test that swaps it out restores it.
    OracleHomeSources sources;

private slots:
    // The oratab mixes in comment, blank, wildcard, duplicate-home and malformed lines. The
    // tnsnames.ora mixes in a comma alias list, an IFILE line and a comment inside a description,
    // so the parsers' skipping rules are all reached.
    void initTestCase()
    {
        // A fake machine: oratab, tnsnames.ora in TNS_ADMIN and in the home,
        // two Instant Client installations, embedded instances.
        const QString root = fake.path();
        WriteFile(root + "/etc/oratab",
                  "# comment line\n"
                  "ORCL:/u01/app/oracle/product/19c:Y\n"
                  "\n"
                  "TEST:/u01/app/oracle/product/12c:N   # trailing comment\n"
                  "*:/u01/app/oracle/product/agent:N\n"
                  "SECOND:/u01/app/oracle/product/19c:N\n"
                  "broken line\n");
        WriteFile(root + "/tns/tnsnames.ora",
                  "# aliases\n"
                  "PROD =\n  (DESCRIPTION =\n    (ADDRESS = (PROTOCOL = TCP)(HOST = db1)(PORT = 1521))\n"
                  "    (CONNECT_DATA = (SERVICE_NAME = prod.example.com)))\n"
                  "orcl, ORCL.WORLD=(DESCRIPTION=(ADDRESS=(HOST=x))(CONNECT_DATA=(SID=ORCL)))\n"
                  "IFILE = /etc/other/tnsnames.ora\n"
                  "rep.example.com = (DESCRIPTION = (ADDRESS_LIST = (ADDRESS = (HOST = a)) # note = (x)\n"
                  "  (ADDRESS = (HOST = b))) (CONNECT_DATA = (SERVICE_NAME = rep)))\n");
        WriteFile(root + "/home/network/admin/tnsnames.ora", "HOMEALIAS = (DESCRIPTION = (ADDRESS = (HOST = h)))\n");
        WriteFile(root + "/opt/oracle/instantclient_19_8/libclntsh.so.19.1", "");
        // A plain file beside the client folder, which the expected home list leaves out.
        WriteFile(root + "/opt/oracle/readme.txt", "");
        WriteFile(root + "/usr/lib/oracle/21/client64/lib/libclntsh.so", "");
        WriteFile(root + "/embedded/DEMO/instance.json", "{}");
        WriteFile(root + "/embedded/T1/instance.json", "{}");
        // A folder without instance.json, which the expected database list leaves out.
        QDir().mkpath(root + "/embedded/NOTANINSTANCE");

        sources.oracleHome = root + "/home";
        sources.oratabPath = root + "/etc/oratab";
        // The missing root adds nothing and raises no error, as the expected homes show.
        sources.instantClientRoots = {root + "/opt/oracle", root + "/usr/lib/oracle", root + "/missing"};
        sources.tnsAdmin = root + "/tns";
        sources.embeddedRoot = root + "/embedded";
    }

    void init()
    {
        env = std::make_unique<TestEnv>();
        secrets = std::make_unique<MemorySecretStore>();
        // The globals point at members, so cleanup must clear them before the members go.
        SetSecretStore(secrets.get());
        SetOracleHomeSources(&sources);
    }
    void cleanup()
    {
        // Detach first, so no global pointer outlives the store it names.
        SetOracleHomeSources(nullptr);
        SetSecretStore(nullptr);
        secrets.reset();
        env.reset();
    }

    // The expected list shows the rules. Comments are dropped and fields are trimmed, so " B : /h2
    // :N" gives B=/h2. The wildcard * gives an empty SID. Lines with no home or no SID are
    // dropped. The third field is optional, so "C:/h5" still counts.
    void oratabLines()
    {
        const QList<OratabEntry> entries = ParseOratab(QStringLiteral(
            "# x\nA:/h1:Y\n B : /h2 :N\n*:/h3:N\nnohome:\n:/h4:N\nC:/h5\n"));
        QStringList seen;
        for (const OratabEntry &e : entries)
            seen << e.sid + QLatin1Char('=') + e.home;
        QCOMPARE(seen, (QStringList{"A=/h1", "B=/h2", "=/h3", "C=/h5"}));
    }

    // Only top-level names before '=' count, and comments run from '#'. IFILE is not an alias.
    // Names that differ only in case are kept once, in their first spelling.
    void tnsnamesAliases_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("aliases");
        QTest::newRow("one") << "X = (DESCRIPTION = (ADDRESS = (HOST = h)))" << QStringList{"X"};
        QTest::newRow("several names") << "A, B.WORLD = (D=(x=1))\nC=(D=(y=2))" << QStringList{"A", "B.WORLD", "C"};
        QTest::newRow("nested equals ignored") << "A = (D = (E = (F = 1)))" << QStringList{"A"};
        QTest::newRow("comments") << "# B = (x)\nA = (D = 1) # C = (y)\n" << QStringList{"A"};
        QTest::newRow("ifile skipped") << "IFILE = /x/tnsnames.ora\nA = (D=1)" << QStringList{"A"};
        QTest::newRow("duplicates once") << "A = (D=1)\na = (D=2)" << QStringList{"A"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    void tnsnamesAliases()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, aliases);
        QCOMPARE(ParseTnsnamesAliases(text), aliases);
    }

    // Homes come in this order: Embedded, then the configured home, then oratab homes in file
    // order with the repeated 19c home listed once, then client folders that hold a libclntsh
    // library.
    void homesAndDatabasesOfTheFakeMachine()
    {
        const QString root = fake.path();
        QStringList homes;
        FillOracleHomes(&homes, false);
        QCOMPARE(homes, (QStringList{"Embedded", root + "/home", "/u01/app/oracle/product/19c",
                                     "/u01/app/oracle/product/12c", "/u01/app/oracle/product/agent",
                                     root + "/opt/oracle/instantclient_19_8",
                                     root + "/usr/lib/oracle/21/client64"}));
        // The leftover entry checks that the list is replaced, not appended to.
        QStringList sids{QStringLiteral("left over")};
        FillOracleHomes(&sids, true);
        // These are the oratab SIDs without the wildcard, then the aliases (orcl folds into ORCL
        // and IFILE is skipped), then the embedded instances. HOMEALIAS is absent because a
        // TNS_ADMIN folder is set.
        QCOMPARE(sids, (QStringList{"ORCL", "TEST", "SECOND", "PROD", "ORCL.WORLD", "rep.example.com",
                                    "DEMO", "T1"}));
        // A null list must be accepted without a crash.
        FillOracleHomes(nullptr, true);
    }

    // With no TNS_ADMIN, oratab or embedded root, the only name left is the alias in the home's
    // network/admin tnsnames.ora.
    void tnsnamesOfTheHomeWithoutTnsAdmin()
    {
        OracleHomeSources homeOnly = sources;
        homeOnly.tnsAdmin.clear();
        homeOnly.oratabPath = fake.path() + "/no/oratab";
        homeOnly.embeddedRoot.clear();
        QCOMPARE(OracleInstanceNames(homeOnly), QStringList{"HOMEALIAS"});
    }

    // A default OracleHomeSources names nothing, leaving only the Embedded home and no databases.
    void machineWithoutOracle()
    {
        const OracleHomeSources nothing;
        SetOracleHomeSources(&nothing);
        QStringList homes, sids;
        FillOracleHomes(&homes, false);
        FillOracleHomes(&sids, true);
        QCOMPARE(homes, QStringList{"Embedded"});
        QVERIFY(sids.isEmpty());
        // Restores the shared sources before the local one goes out of scope, so the global
        // pointer never dangles.
        SetOracleHomeSources(&sources);
    }

    void layoutAndFocusOrder()
    {
        TfmDBProps d;
        QCOMPARE(d.windowTitle(), QStringLiteral("Database connection properties"));
        QCOMPARE(d.findChild<QLabel *>("laUsername")->text(), QStringLiteral("Username"));
        QCOMPARE(d.findChild<QLabel *>("laPassword")->text(), QStringLiteral("Password"));
        QCOMPARE(d.findChild<QLabel *>("laSID")->text(), QStringLiteral("Database"));
        QCOMPARE(d.findChild<QLabel *>("laHome")->text(), QStringLiteral("Home"));
        QCOMPARE(d.findChild<QCheckBox *>("cbSysdba")->text(), QStringLiteral("Connect as SYSDBA"));
        QCOMPARE(d.findChild<QLineEdit *>("edPassword")->echoMode(), QLineEdit::Password);
        QVERIFY(d.findChild<QComboBox *>("cbSid")->isEditable());
        QVERIFY(d.findChild<QComboBox *>("cbHome")->isEditable());
        auto *ok = d.findChild<QPushButton *>("buOK");
        auto *cancel = d.findChild<QPushButton *>("buCancel");
        // With neither button default, Return in a field cannot press OK.
        QVERIFY(!ok->isDefault() && !ok->autoDefault());
        QVERIFY(!cancel->isDefault() && !cancel->autoDefault());

        d.show();
        QApplication::setActiveWindow(&d);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        auto focusName = [] {
            QWidget *w = QApplication::focusWidget();
            // An editable combo box gives the focus to its line edit.
            if (w && w->objectName().isEmpty() && qobject_cast<QComboBox *>(w->parentWidget()))
                w = w->parentWidget();
            return w ? w->objectName() : QString();
        };
        QStringList order{focusName()};
        // Seven Tabs pass the six other controls and return to the user name, proving the cycle is
        // closed.
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order << focusName();
        }
        QCOMPARE(order, (QStringList{"edUserName", "edPassword", "cbSid", "buOK", "buCancel", "cbSysdba",
                                     "cbHome", "edUserName"}));

        // Enter and Escape press neither button.
        QTest::keyClick(d.edUserName, Qt::Key_Return);
        QTest::keyClick(d.edUserName, Qt::Key_Escape);
        QTest::keyClick(d.cbSid, Qt::Key_Enter);
        QVERIFY(d.isVisible());
    }

    // The editable boxes offer the listed names in a popup, but what is
    // typed is what is stored: no inline completion, no change of case.
    void typedNamesAreStoredAsTyped_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("home");
        QTest::newRow("prefix of a listed name") << "TES" << "Emb";
        QTest::newRow("listed name in other case") << "demo" << "embedded";
        QTest::newRow("prefix of two names") << "ORCL" << "/u01";
    }
    // keyClicks types key by key, unlike Fill, so any completer gets its chance. For example,
    // "TES" must stay "TES" and not become TEST.
    void typedNamesAreStoredAsTyped()
    {
        QFETCH(QString, database);
        QFETCH(QString, home);
        ScriptedPrompts prompts;
        TDBCollection c;
        WhenModalOpens<TfmDBProps>([&](TfmDBProps *d) {
            QTest::keyClicks(d->edUserName, QStringLiteral("scott"));
            d->cbSid->setFocus();
            QTest::keyClicks(d->cbSid->lineEdit(), database);
            d->cbHome->setFocus();
            QTest::keyClicks(d->cbHome->lineEdit(), home);
            // Moving the focus away first lets any focus-out handling run before OK reads the
            // boxes.
            d->edPassword->setFocus();
            d->buOK->click();
        });
        // NewDatabaseDialog returns the new entry's database name.
        QCOMPARE(NewDatabaseDialog(c), database);
        QCOMPARE(c.Count(), 1);
        QCOMPARE(c.Item(0)->Session->Server, database);
        QCOMPARE(c.Item(0)->Session->HomeName, home);
        QVERIFY(prompts.messages.isEmpty());
    }

    // Laid out, not placed: at any font size every label shows its whole
    // text and the name boxes have room for a long net service name.
    void fitsItsContentsAtAnyFontSize_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("100%") << 1.0;
        QTest::newRow("125%") << 1.25;
        QTest::newRow("150%") << 1.5;
        QTest::newRow("200%") << 2.0;
    }
    void fitsItsContentsAtAnyFontSize()
    {
        QFETCH(qreal, scale);
        const QFont original = QApplication::font();
        QFont font = original;
        // For example, a 10-point font at scale 1.5 becomes 15 points.
        font.setPointSizeF(original.pointSizeF() * scale);
        QApplication::setFont(font);
        {
            TfmDBProps d;
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
            const QRect inside = d.rect();
            for (QWidget *w : d.findChildren<QWidget *>()) {
                // Only the dialog's own children are checked; nested widgets are placed by their
                // parents.
                if (!w->isVisible() || w->parentWidget() != &d)
                    continue;
                const QString name = w->objectName();
                QVERIFY2(w->width() >= w->minimumSizeHint().width(), qPrintable(name));
                QVERIFY2(w->height() >= w->minimumSizeHint().height(), qPrintable(name));
                QVERIFY2(inside.contains(w->geometry()), qPrintable(name));
            }
            for (QLabel *label : d.findChildren<QLabel *>())
                QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->objectName()));
            // The room needed is the width of an easy-connect string in the combo's own font.
            const int room = d.cbSid->fontMetrics().horizontalAdvance(QStringLiteral("dbhost:1521/ORCL"));
            QVERIFY2(d.cbSid->lineEdit()->width() >= room,
                     qPrintable(QStringLiteral("%1 < %2").arg(d.cbSid->lineEdit()->width()).arg(room)));
            QVERIFY(d.cbHome->lineEdit()->width() >= room);
            // When this variable names a folder, one screenshot per scale is saved, e.g.
            // dbprops-150.png for 1.5.
            const QString shots = qEnvironmentVariable("TARNWICK_SHOTS");
            if (!shots.isEmpty())
                QVERIFY(d.grab().save(QStringLiteral("%1/dbprops-%2.png").arg(shots).arg(qRound(scale * 100))));
        }
        // Restored after the inner scope has destroyed the dialog, so later tests get the normal
        // font.
        QApplication::setFont(original);
    }

    void newDatabase_data()
    {
        QTest::addColumn<DialogInput>("input");
        QTest::addColumn<QString>("returned");
        QTest::addColumn<QString>("messageText");
        // An empty messageText means no prompt is expected.
        const QString notDefined = ResStrs::sUserOrDbNotDefined;
        QTest::newRow("complete") << DialogInput{"scott", "tiger", "ORCL", "/u01/19c", false, true} << "ORCL" << "";
        QTest::newRow("sysdba, empty password") << DialogInput{"/", "", "DEMO", "Embedded", true, true} << "DEMO" << "";
        // The name is trimmed (one database, one entry); the rest is kept.
        QTest::newRow("blanks around the name") << DialogInput{" scott ", " p ", " host:1521/x ", " h ", false, true}
                                                << "host:1521/x" << "";
        QTest::newRow("cancel") << DialogInput{"scott", "tiger", "ORCL", "", false, false} << "" << "";
        QTest::newRow("blank user") << DialogInput{"   ", "tiger", "ORCL", "", false, true} << "" << notDefined;
        QTest::newRow("blank database") << DialogInput{"scott", "tiger", " ", "", false, true} << "" << notDefined;
        // EXISTING is already in the collection, so "existing" is refused: names compare without
        // case. The prompt adds a full stop to the message.
        QTest::newRow("name already there") << DialogInput{"x", "", "existing", "", false, true} << ""
                                            << TDBCollection::DuplicateNameMessage("existing") + ".";
    }
    void newDatabase()
    {
        QFETCH(DialogInput, input);
        QFETCH(QString, returned);
        QFETCH(QString, messageText);
        ScriptedPrompts prompts;
        TDBCollection c;
        c.AddItem(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("EXISTING"), 1, {});
        bool listsFilled = false;
        bool startsEmpty = false;
        bool keptOpen = false;
        bool kept = false;
        WhenModalOpens<TfmDBProps>([&](TfmDBProps *d) {
            // 7 homes and 8 databases match the fake machine's lists.
            listsFilled = d->cbHome->count() == 7 && d->cbSid->count() == 8;
            startsEmpty = d->edUserName->text().isEmpty() && d->edPassword->text().isEmpty()
                && d->cbSid->currentText().isEmpty() && d->cbHome->currentText().isEmpty()
                && !d->cbSysdba->isChecked() && d->cbSid->isEnabled();
            Fill(d, input);
            // Accepted input has already closed the dialog, so keptOpen stays false.
            keptOpen = KeptOpenAsTyped(d, input, &kept);
        });
        QCOMPARE(NewDatabaseDialog(c), returned);
        // A refusal leaves the dialog open with the input, to be corrected.
        QCOMPARE(keptOpen, !messageText.isEmpty());
        // A refusal must also leave every field holding exactly what was typed.
        QCOMPARE(kept, keptOpen);
        QVERIFY(listsFilled);
        QVERIFY(startsEmpty);
        QCOMPARE(prompts.messages, messageText.isEmpty() ? QStringList{} : QStringList{messageText});
        // Accepted input adds a second entry, at index 1, after EXISTING.
        QCOMPARE(c.Count(), returned.isEmpty() ? 1 : 2);
        if (!returned.isEmpty()) {
            const OraSession &s = *c.Item(1)->Session;
            QCOMPARE(s.Username, input.user);
            QCOMPARE(s.Password, input.password);
            QCOMPARE(s.Server, returned);
            QCOMPARE(s.HomeName, input.home);
            QCOMPARE(s.ConnectMode, input.sysdba ? cmSysDBA : cmNormal);
        }
        // No modal dialog may be left open to block the next test.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void editDatabase_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<DialogInput>("input");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("messageText");
        // The mode column is passed to AddItem; as checked below, 1 shows ticked SYSDBA and 0
        // normal. Database is empty because Fill skips the disabled box.
        QTest::newRow("change all") << 0 << DialogInput{"system", "manager", "", "/u01/12c", true, true} << true << "";
        QTest::newRow("untick sysdba") << 1 << DialogInput{"/", "", "", "Embedded", false, true} << true << "";
        QTest::newRow("cancel") << 1 << DialogInput{"other", "x", "", "", false, false} << false << "";
        QTest::newRow("blank user") << 0 << DialogInput{"  ", "x", "", "", true, true} << false
                                    << ResStrs::sUserNotDefined;
    }
    void editDatabase()
    {
        QFETCH(int, mode);
        QFETCH(DialogInput, input);
        QFETCH(bool, result);
        QFETCH(QString, messageText);
        ScriptedPrompts prompts;
        TDBCollection c;
        TDBItem *item = c.AddItem(QStringLiteral("scott"), QStringLiteral("tiger"), QStringLiteral("ORCL"), mode,
                                  QStringLiteral("/u01/19c"));
        QStringList shown;
        bool keptOpen = false;
        bool kept = false;
        WhenModalOpens<TfmDBProps>([&](TfmDBProps *d) {
            shown << d->edUserName->text() << d->edPassword->text() << d->cbSid->currentText()
                  << d->cbHome->currentText() << (d->cbSysdba->isChecked() ? "sysdba" : "normal")
                  << (d->cbSid->isEnabled() ? "sid enabled" : "sid disabled");
            Fill(d, input);
            DialogInput typed = input;
            // Fill could not change the disabled database, so the entry's own name is expected.
            typed.database = QStringLiteral("ORCL"); // shown, fixed
            keptOpen = KeptOpenAsTyped(d, typed, &kept);
        });
        // True only when the changes were accepted.
        QCOMPARE(EditDatabaseDialog(item), result);
        QCOMPARE(keptOpen, !messageText.isEmpty());
        QCOMPARE(kept, keptOpen);
        QCOMPARE(shown, (QStringList{"scott", "tiger", "ORCL", "/u01/19c", mode == 1 ? "sysdba" : "normal",
                                     "sid disabled"}));
        QCOMPARE(prompts.messages, messageText.isEmpty() ? QStringList{} : QStringList{messageText});
        const OraSession &s = *item->Session;
        // The database name never changes in edit mode.
        QCOMPARE(s.Server, QStringLiteral("ORCL"));
        if (result) {
            QCOMPARE(s.Username, input.user);
            QCOMPARE(s.Password, input.password);
            QCOMPARE(s.HomeName, input.home);
            QCOMPARE(s.ConnectMode, input.sysdba ? cmSysDBA : cmNormal);
        } else {
            // On Cancel or a refusal, every field keeps its old value.
            QCOMPARE(s.Username, QStringLiteral("scott"));
            QCOMPARE(s.Password, QStringLiteral("tiger"));
            QCOMPARE(s.HomeName, QStringLiteral("/u01/19c"));
            QCOMPARE(s.ConnectMode, mode == 1 ? cmSysDBA : cmNormal);
        }
    }
};

QTEST_MAIN(TestDbProps)
#include "tst_dbprops.moc"
