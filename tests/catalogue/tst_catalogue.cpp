/*
 * Tests of the database catalogue, TDBCollection and its TDBItem entries, each run against a new
 * TestEnv and an in-memory secret store. Entries are saved under a Databases group of the settings
 * file, one sub-group per entry, while passwords go only to the secret store installed with
 * SetSecretStore. The tests read the file back through SettingsFile, OpenSettings and
 * ReadRegString to check what reached it. Loading defers password reads: ReadPendingPassword asks
 * the store on first need, and problems come out through TakeNotices and TakeSecretStoreNote, each
 * of which empties what it returns. Store doubles count their calls to check when and how often
 * the store is asked.
 */
#include "SettingsFile.h"
#include "TestEnv.h"
#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "catalogue/SettingsStore.h"
#include "oracle/OraSession.h"
#include "platform/ErrorGuard.h"
#include "platform/SecretStore.h"

#include <QFile>
#include <QSettings>
#include <QtTest/QtTest>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace {

// A machine without any secret store.
class NoSecretStore : public SecretStore
{
public:
    // Counts every Read, Write and Remove, so a test can check that the store was asked once or
    // not at all.
    int calls = 0;
    Result Read(const QString &, QString *) override { ++calls; return Result::Unavailable; }
    Result Write(const QString &, const QString &) override { ++calls; return Result::Unavailable; }
    Result Remove(const QString &) override { ++calls; return Result::Unavailable; }
    // The tests look for this text in the note given to the user.
    QString LastError() const override { return QStringLiteral("No keychain service available"); }
};

// Counts what reaches the store.
class CountingStore : public MemorySecretStore
{
public:
    // Counters for each operation; every call still goes on to the in-memory store, so secrets are
    // kept as usual.
    int reads = 0;
    int writes = 0;
    int removes = 0;
    Result Read(const QString &key, QString *secret) override
    {
        ++reads;
        return MemorySecretStore::Read(key, secret);
    }
    Result Write(const QString &key, const QString &secret) override
    {
        ++writes;
        return MemorySecretStore::Write(key, secret);
    }
    Result Remove(const QString &key) override
    {
        ++removes;
        return MemorySecretStore::Remove(key);
    }
};

// A store that is locked, and whose unlock the user cancels every time.
class LockedStore : public SecretStore
{
public:
    // Every Read returns answer, so one class covers both a store that reports nothing found and
    // one that reports failure; writes and removes always fail.
    explicit LockedStore(Result answer) : m_answer(answer) {}
    int reads = 0;
    int writes = 0;
    int removes = 0;
    Result Read(const QString &, QString *) override { ++reads; return m_answer; }
    Result Write(const QString &, const QString &) override { ++writes; return Result::Failed; }
    Result Remove(const QString &) override { ++removes; return Result::Failed; }
    QString LastError() const override { return QStringLiteral("The unlock was cancelled"); }

private:
    Result m_answer;
};

// One row of a round-trip test, holding the arguments to AddItem; mode 1 loads as cmSysDBA and 0
// as cmNormal.
struct Entry
{
    QString user;
    QString password;
    QString name;
    int mode;
    QString home;
};

} // namespace

// Registers Entry with the meta-type system so QList<Entry> can be stored in a QTest data column.
Q_DECLARE_METATYPE(Entry)

// The catalogue of databases: load and save through the settings store,
// passwords through the secret store, names compared without letter case.
class TestCatalogue : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    // Installed with SetSecretStore in init and uninstalled in cleanup before it is destroyed, so
    // the installed pointer never outlives the store.
    std::unique_ptr<MemorySecretStore> secrets;

    // Each helper builds a SettingsFile over the current env, so it always reads or writes this
    // test's file.
    QString iniPath() const { return SettingsFile(*env).path(); }
    QString iniText() const { return SettingsFile(*env).text(); }
    void writeIni(const QString &text) const { QVERIFY(SettingsFile(*env).write(text)); }
    // Database names in the collection's item order, so comparisons check order as well as
    // content.
    static QStringList names(const TDBCollection &c)
    {
        QStringList list;
        for (const TDBItem *item : c.Items())
            list << item->DatabaseName();
        return list;
    }

private slots:
    // A new environment and an empty secret store for each test function and data row.
    void init()
    {
        env = std::make_unique<TestEnv>();
        secrets = std::make_unique<MemorySecretStore>();
        SetSecretStore(secrets.get());
    }
    // The store pointer is cleared before the store is freed, in the reverse order of init.
    void cleanup()
    {
        SetSecretStore(nullptr);
        secrets.reset();
        env.reset();
    }

    // Loading from an environment without a settings file gives an empty catalogue, no notices and
    // no file.
    void missingKeyGivesAnEmptyCatalogue()
    {
        TDBCollection c;
        c.LoadFromRegistry();
        QCOMPARE(c.Count(), 0);
        QVERIFY(c.TakeNotices().isEmpty());
        QVERIFY(!QFile::exists(iniPath()));
    }

    // Rows cover sorting, names containing path, colon, percent and space characters, and
    // passwords with non-ASCII, newline, equals, semicolon and quote characters, all of which must
    // come back unchanged.
    void roundTripKeepsEveryEntry_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::newRow("plain") << QList<Entry>{{"scott", "tiger", "ORCL", 0, ""}};
        QTest::newRow("unsorted") << QList<Entry>{{"a", "", "zeta", 0, ""},
                                                  {"b", "", "Alpha", 0, ""},
                                                  {"c", "", "mid", 1, ""},
                                                  {"d", "", "BETA", 0, ""}};
        QTest::newRow("odd names") << QList<Entry>{
            {"/", "", "/", 1, "Embedded"},
            {"a", "p1", "\\", 0, "C:\\oracle\\product\\10.2.0\\db_1"},
            {"b", "p2", ":", 0, "/u01/app/oracle/product/19c"},
            {" spaced ", "p 3", "my data base", 1, ""},
            {"c", "p4", "host:1521/orcl.example.com", 0, ""},
            {"d", "p5", "MiXeD", 1, ""},
            {"e", "p%20", "50%", 0, "x%2Fy"}};
        QTest::newRow("passwords of all kinds") << QList<Entry>{
            {"u", QString::fromUtf8("p\u00e4ss\nw=rd;\"'"), "A", 0, ""},
            {"v", "", "B", 1, ""}};
    }
    // The first collection saves and is destroyed in an inner scope, so the second one can only
    // get its data from storage.
    void roundTripKeepsEveryEntry()
    {
        QFETCH(QList<Entry>, entries);
        {
            TDBCollection c;
            for (const Entry &e : entries)
                c.AddItem(e.user, e.password, e.name, e.mode, e.home);
            c.SaveToRegistry();
        }
        TDBCollection loaded;
        loaded.LoadFromRegistry();
        QVERIFY(loaded.TakeNotices().isEmpty());
        // In the user's order, not the order the settings file sorts them in.
        QStringList expectedOrder;
        for (const Entry &e : entries)
            expectedOrder << e.name;
        QCOMPARE(names(loaded), expectedOrder);
        for (const Entry &e : entries) {
            TDBItem *item = loaded.FindItem(e.name);
            QVERIFY2(item, qPrintable(e.name));
            QCOMPARE(item->Session->Server, e.name);
            QCOMPARE(item->Session->Username, e.user);
            QVERIFY(item->Session->Password.isEmpty()); // read when first needed
            loaded.ReadPendingPassword(item);
            QCOMPARE(item->Session->Password, e.password);
            QCOMPARE(item->Session->HomeName, e.home);
            QCOMPARE(item->Session->ConnectMode, e.mode == 1 ? cmSysDBA : cmNormal);
            QVERIFY(!item->Session->Connected());
        }
        // The settings file holds no password, scrambled or not.
        const QString text = iniText();
        // Checks the key name and each non-empty password; an empty password is skipped because it
        // would match any text.
        QVERIFY(!text.contains(QStringLiteral("Password"), Qt::CaseInsensitive));
        for (const Entry &e : entries) {
            if (!e.password.isEmpty())
                QVERIFY2(!text.contains(e.password), qPrintable(e.password));
        }
    }

    // The name host:1521/orcl contains ':' and '/', and '/' separates groups in QSettings, so the
    // group name is percent-encoded as %3A and %2F while the Database value keeps the name as
    // typed.
    void savedGroupsUseEncodedNames()
    {
        TDBCollection c;
        c.AddItem(QStringLiteral("u"), {}, QStringLiteral("host:1521/orcl"), 0, {});
        c.SaveToRegistry();
        auto settings = OpenSettings();
        settings->beginGroup(QStringLiteral("Databases"));
        QCOMPARE(settings->childGroups(), QStringList{QStringLiteral("host%3A1521%2Forcl")});
        QCOMPARE(settings->value(QStringLiteral("host%3A1521%2Forcl/Database")).toString(),
                 QStringLiteral("host:1521/orcl"));
    }

    // Each row gives the stored Mode line, the mode expected after loading and the line expected
    // after saving: only 1 loads as SYSDBA, while 2, -1, a missing line or text loads as normal
    // without a notice and is saved back as Mode=0.
    void storedModes_data()
    {
        QTest::addColumn<QString>("modeLine");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("savedLine");
        QTest::newRow("0 normal") << "Mode=0" << int(cmNormal) << "Mode=0";
        QTest::newRow("1 sysdba") << "Mode=1" << int(cmSysDBA) << "Mode=1";
        QTest::newRow("2 normal") << "Mode=2" << int(cmNormal) << "Mode=0";
        QTest::newRow("-1 normal") << "Mode=-1" << int(cmNormal) << "Mode=0";
        QTest::newRow("missing normal") << "" << int(cmNormal) << "Mode=0";
        QTest::newRow("text normal") << "Mode=sysdba" << int(cmNormal) << "Mode=0";
    }
    void storedModes()
    {
        QFETCH(QString, modeLine);
        QFETCH(int, expected);
        QFETCH(QString, savedLine);
        // An empty modeLine leaves out the Mode key altogether.
        writeIni(QStringLiteral("[Databases]\nORCL\\Database=ORCL\nORCL\\Username=scott\nORCL\\Home=\n")
                 + (modeLine.isEmpty() ? QString() : QStringLiteral("ORCL\\") + modeLine + QLatin1Char('\n')));
        TDBCollection c;
        c.LoadFromRegistry();
        QCOMPARE(c.Count(), 1);
        QCOMPARE(int(c.Item(0)->Session->ConnectMode), expected);
        QVERIFY(c.TakeNotices().isEmpty());
        c.SaveToRegistry();
        QVERIFY2(iniText().contains(QStringLiteral("ORCL\\") + savedLine), qPrintable(iniText()));
    }

    void setConnectionModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("expected");
        QTest::newRow("0") << 0 << int(cmNormal);
        QTest::newRow("1") << 1 << int(cmSysDBA);
        QTest::newRow("2") << 2 << int(cmNormal);
        QTest::newRow("-5") << -5 << int(cmNormal);
    }
    // SetConnection replaces the user, mode and home of an existing entry; an out-of-range mode
    // such as 2 or -5 becomes normal, and an empty home replaces the earlier "h".
    void setConnectionModes()
    {
        QFETCH(int, mode);
        QFETCH(int, expected);
        TDBCollection c;
        TDBItem *item = c.AddItem(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("X"), 1, QStringLiteral("h"));
        item->SetConnection(QStringLiteral("v"), QStringLiteral("q"), QStringLiteral("X"), mode, {});
        QCOMPARE(int(item->Session->ConnectMode), expected);
        QCOMPARE(item->Session->Username, QStringLiteral("v"));
        QCOMPARE(item->Session->HomeName, QString());
    }

    void namesIgnoreLetterCase()
    {
        TDBCollection c;
        TDBItem *first = c.AddItem(QStringLiteral("u"), {}, QStringLiteral("demo"), 0, {});
        c.AddItem(QStringLiteral("u"), {}, QStringLiteral("other"), 0, {});
        QCOMPARE(c.FindItem(QStringLiteral("DEMO")), first);
        QCOMPARE(c.FindItem(QStringLiteral("Demo")), first);
        // A prefix does not match, because lookups compare whole names.
        QCOMPARE(c.FindItem(QStringLiteral("dem")), nullptr);
        QCOMPARE(c.FindItem(QString()), nullptr);
        // A second entry of the same name, in any letter case, is refused.
        QVERIFY_THROWS_EXCEPTION(EAppError, c.AddItem(QStringLiteral("x"), {}, QStringLiteral("DEMO"), 1, {}));
        // The refused add leaves no third entry and does not change the first one.
        QCOMPARE(names(c), (QStringList{"demo", "other"}));
        QCOMPARE(first->Session->Username, QStringLiteral("u"));
    }

    // Deleting an item through its pointer also removes it from its collection, and the entries
    // around it keep their order.
    void freeingAnItemLeavesTheCatalogue()
    {
        TDBCollection c;
        c.AddItem(QStringLiteral("u"), {}, QStringLiteral("A"), 0, {});
        TDBItem *b = c.AddItem(QStringLiteral("u"), {}, QStringLiteral("B"), 0, {});
        c.AddItem(QStringLiteral("u"), {}, QStringLiteral("C"), 0, {});
        delete b;
        QCOMPARE(names(c), (QStringList{"A", "C"}));
        QCOMPARE(c.FindItem(QStringLiteral("B")), nullptr);
    }

    // NONAME has no Database value, and good2's value "good" clashes with GOOD when letter case is
    // ignored. Both are skipped on load and named together in a single notice, and on save their
    // sub-groups are written back untouched beside the loaded entry and the new one.
    void subKeysThatCannotBeLoadedAreReportedAndKept()
    {
        const QString original = QStringLiteral(
            "[Databases]\n"
            "GOOD\\Database=GOOD\nGOOD\\Username=scott\nGOOD\\Mode=0\n"
            "NONAME\\Username=lost\nNONAME\\DictFile=/tmp/d/qk_dict.txt\n"
            "good2\\Database=good\ngood2\\Username=twin\n");
        writeIni(original);
        TDBCollection c;
        c.LoadFromRegistry();
        QCOMPARE(names(c), QStringList{"GOOD"});
        QCOMPARE(c.Item(0)->Session->Username, QStringLiteral("scott"));
        const QStringList notices = c.TakeNotices();
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.at(0).contains(QStringLiteral("NONAME")));
        QVERIFY(notices.at(0).contains(QStringLiteral("good2")));
        // TakeNotices empties the list, so a second call returns nothing.
        QVERIFY(c.TakeNotices().isEmpty());

        c.AddItem(QStringLiteral("u"), {}, QStringLiteral("NEW"), 1, {});
        c.SaveToRegistry();
        auto settings = OpenSettings();
        settings->beginGroup(QStringLiteral("Databases"));
        QCOMPARE(settings->childGroups(), (QStringList{"GOOD", "NEW", "NONAME", "good2"}));
        QCOMPARE(settings->value(QStringLiteral("NONAME/Username")).toString(), QStringLiteral("lost"));
        QCOMPARE(settings->value(QStringLiteral("NONAME/DictFile")).toString(), QStringLiteral("/tmp/d/qk_dict.txt"));
        QCOMPARE(settings->value(QStringLiteral("good2/Username")).toString(), QStringLiteral("twin"));
        QCOMPARE(settings->value(QStringLiteral("NEW/Mode")).toInt(), 1);
    }

    // The DictFile value of a/b survives both saves, while deleting GONE and saving again removes
    // its sub-key, DictFile included.
    void saveKeepsDictFilesOfRemainingEntries()
    {
        WriteRegString(ResStrs::sDatabasesKey + QStringLiteral("\\a/b"), ResStrs::sDictFileValue, QStringLiteral("/u01/x/"));
        WriteRegString(ResStrs::sDatabasesKey + QStringLiteral("\\GONE"), ResStrs::sDictFileValue, QStringLiteral("/u02/"));
        {
            TDBCollection c;
            c.AddItem(QStringLiteral("u"), {}, QStringLiteral("a/b"), 0, {});
            c.AddItem(QStringLiteral("u"), {}, QStringLiteral("GONE"), 0, {});
            c.SaveToRegistry();
            // Lookup ignores letter case, so "gone" finds GONE.
            delete c.FindItem(QStringLiteral("gone"));
            c.SaveToRegistry();
        }
        QCOMPARE(ReadRegString(ResStrs::sDatabasesKey + QStringLiteral("\\a/b"), ResStrs::sDictFileValue), QStringLiteral("/u01/x/"));
        QCOMPARE(ReadRegString(ResStrs::sDatabasesKey + QStringLiteral("\\GONE"), ResStrs::sDictFileValue), QString());
        TDBCollection loaded;
        loaded.LoadFromRegistry();
        QCOMPARE(names(loaded), QStringList{"a/b"});
    }

    // The sub-key old holds Database=NEW: the entry takes its name from the value, and saving
    // writes it under a sub-key named NEW and drops old.
    void subKeyLoadsUnderItsDatabaseValue()
    {
        writeIni(QStringLiteral("[Databases]\nold\\Database=NEW\nold\\Username=u\nold\\Password=secret\n"));
        TDBCollection c;
        c.LoadFromRegistry();
        QCOMPARE(names(c), QStringList{"NEW"});
        // A password left in the settings by hand is neither used nor kept.
        QCOMPARE(c.Item(0)->Session->Password, QString());
        c.SaveToRegistry();
        auto settings = OpenSettings();
        settings->beginGroup(QStringLiteral("Databases"));
        QCOMPARE(settings->childGroups(), QStringList{"NEW"});
        QVERIFY(!iniText().contains(QStringLiteral("secret")));
    }

    // Leading and trailing blanks, tabs included, are cut from names when adding and when looking
    // up; a duplicate after trimming, or a name of blanks only, is refused with EAppError.
    void namesAreTrimmed()
    {
        TDBCollection c;
        QCOMPARE(c.AddItem(QStringLiteral("u"), {}, QStringLiteral(" DEMO \t"), 0, {})->DatabaseName(),
                 QStringLiteral("DEMO"));
        QCOMPARE(c.FindItem(QStringLiteral(" demo ")), c.Item(0));
        for (const QString &name : {QStringLiteral("DEMO"), QStringLiteral("  demo"), QStringLiteral("   ")})
            QVERIFY_THROWS_EXCEPTION(EAppError, c.AddItem(QStringLiteral("u"), {}, name, 0, {}));
        QCOMPARE(c.Count(), 1);

        // A hand-written " DEMO " beside "DEMO" is the same database.
        writeIni(QStringLiteral("[Databases]\nA\\Database=DEMO\nB\\Database=\" DEMO \"\n"
                                "C\\Database=\" ORCL\"\n"));
        // The quoted values keep their blanks in the file, so trimming happens on load: B clashes
        // with A and is reported by its sub-key name, while C loads as ORCL.
        TDBCollection loaded;
        loaded.LoadFromRegistry();
        QCOMPARE(names(loaded), (QStringList{"DEMO", "ORCL"}));
        const QStringList notices = loaded.TakeNotices();
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.at(0).contains(QStringLiteral("\"B\"")));
    }

    // Entries added by hand (no "Order") follow the saved ones.
    void handAddedEntriesFollowTheSavedOrder()
    {
        // AAA has no Order and comes first in the file, yet it loads after zz and mm, which follow
        // their Order values 0 and 1.
        writeIni(QStringLiteral("[Databases]\nAAA\\Database=AAA\n"
                                "zz\\Database=zz\nzz\\Order=0\n"
                                "mm\\Database=mm\nmm\\Order=1\n"));
        TDBCollection c;
        c.LoadFromRegistry();
        QCOMPARE(names(c), (QStringList{"zz", "mm", "AAA"}));
    }

    // The "DictFile" of a sub-key whose name is not its "Database" value
    // moves with the entry to the entry's own sub-key.
    void dictFileMovesWithItsEntry()
    {
        writeIni(QStringLiteral("[Databases]\nold\\Database=NEW\nold\\Username=u\n"
                                "old\\DictFile=/u01/dict/qk_dict.txt\n"));
        {
            TDBCollection c;
            c.LoadFromRegistry();
            // On load the entry takes its DictFile from the old sub-key.
            QCOMPARE(c.Item(0)->DictFile, QStringLiteral("/u01/dict/qk_dict.txt"));
            c.SaveToRegistry();
        }
        // After the save the value sits under NEW, where a later load finds it.
        QCOMPARE(ReadRegString(ResStrs::sDatabasesKey + QStringLiteral("\\NEW"), ResStrs::sDictFileValue),
                 QStringLiteral("/u01/dict/qk_dict.txt"));
        TDBCollection again;
        again.LoadFromRegistry();
        QCOMPARE(again.Item(0)->DictFile, QStringLiteral("/u01/dict/qk_dict.txt"));
    }

    void dictFileOfAnUnsavedEntryWaitsForTheSave()
    {
        {
            TDBCollection c;
            TDBItem *item = c.AddItem(QStringLiteral("u"), {}, QStringLiteral("FRESH"), 0, {});
            // The entry is not in the settings yet, so the path is kept only on the item until
            // SaveToRegistry.
            c.SetDictFile(item, QStringLiteral("/u01/fresh.txt"));
            // Nothing of an entry that was never saved reaches the settings.
            QVERIFY(!iniText().contains(QStringLiteral("FRESH")));
            c.SaveToRegistry();
        }
        QCOMPARE(ReadRegString(ResStrs::sDatabasesKey + QStringLiteral("\\FRESH"), ResStrs::sDictFileValue),
                 QStringLiteral("/u01/fresh.txt"));
        // An entry in the settings has its file written at once, so a crash
        // before the catalogue is saved keeps it.
        TDBCollection c;
        c.LoadFromRegistry();
        c.SetDictFile(c.Item(0), QStringLiteral("/u02/later.txt"));
        QCOMPARE(ReadRegString(ResStrs::sDatabasesKey + QStringLiteral("\\FRESH"), ResStrs::sDictFileValue),
                 QStringLiteral("/u02/later.txt"));
        // Saving afterwards keeps the newer path rather than an older one.
        c.SaveToRegistry();
        QCOMPARE(ReadRegString(ResStrs::sDatabasesKey + QStringLiteral("\\FRESH"), ResStrs::sDictFileValue),
                 QStringLiteral("/u02/later.txt"));
    }

    // What an older version left when the log explorer of a never saved
    // entry closed: a sub-key with a "DictFile" only. It is no connection.
    void dictFileLeftoverIsDroppedSilently()
    {
        // GHOST holds only DictFile: it raises no notice, and saving drops it, unlike NONAME,
        // which also had a Username and was kept.
        writeIni(QStringLiteral("[Databases]\nGOOD\\Database=GOOD\nGHOST\\DictFile=/tmp/qk_dict.txt\n"));
        TDBCollection c;
        c.LoadFromRegistry();
        QCOMPARE(names(c), QStringList{"GOOD"});
        QVERIFY(c.TakeNotices().isEmpty());
        c.SaveToRegistry();
        QVERIFY(!iniText().contains(QStringLiteral("GHOST")));
    }

    // A locked store whose unlock the user cancels: it answers either with
    // an error or as if it held nothing. Either way it is asked once per run,
    // the user is told once, and the passwords are asked for at connect.
    void lockedSecretStoreIsAskedOnce_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("answers not found") << int(SecretStore::Result::NotFound);
        QTest::newRow("answers failed") << int(SecretStore::Result::Failed);
    }
    // Seven entries with passwords and one OS-authenticated entry, with user "/" and no password,
    // are saved with the working store and then reloaded with the locked one.
    void lockedSecretStoreIsAskedOnce()
    {
        QFETCH(int, answer);
        {
            TDBCollection c;
            for (const char *name : {"A", "B", "C", "D", "E", "F", "G"})
                c.AddItem(QStringLiteral("scott"), QStringLiteral("pw-%1").arg(QLatin1String(name)),
                          QLatin1String(name), 0, {});
            c.AddItem(QStringLiteral("/"), {}, QStringLiteral("OS"), 1, {});
            c.SaveToRegistry();
        }
        LockedStore locked{SecretStore::Result(answer)};
        SetSecretStore(&locked);
        {
            TDBCollection c;
            c.LoadFromRegistry();
            // Loading alone never reads the store.
            QCOMPARE(locked.reads, 0);
            for (TDBItem *item : c.Items())
                c.ReadPendingPassword(item);
            // After the first failed read the other pending entries do not ask again, and the
            // problem goes to TakeSecretStoreNote, not to TakeNotices.
            QCOMPARE(locked.reads, 1);
            QVERIFY(c.TakeNotices().isEmpty());
            const QString note = c.TakeSecretStoreNote();
            QVERIFY2(note.contains(QStringLiteral("asked for at connect")), qPrintable(note));
            QVERIFY(c.TakeSecretStoreNote().isEmpty());
            for (const TDBItem *item : c.Items()) {
                // Entries that had a password stay pending and empty; the OS entry is not pending.
                QCOMPARE(item->PasswordPending, item->DatabaseName() != QStringLiteral("OS"));
                QVERIFY(item->Session->Password.isEmpty());
            }
            c.Item(0)->Session->Password = QStringLiteral("typed at connect");
            c.SaveToRegistry();
            QVERIFY(c.TakeNotices().isEmpty());
            // A password typed at connect does not make the save touch the locked store, so the
            // single read stays its only call.
            QCOMPARE(locked.reads + locked.writes + locked.removes, 1);
        }
        // Unlocked in a later run, the store still gives every password.
        SetSecretStore(secrets.get());
        TDBCollection c;
        c.LoadFromRegistry();
        for (TDBItem *item : c.Items())
            c.ReadPendingPassword(item);
        QVERIFY(c.TakeNotices().isEmpty());
        QVERIFY(c.TakeSecretStoreNote().isEmpty());
        QCOMPARE(c.FindItem(QStringLiteral("G"))->Session->Password, QStringLiteral("pw-G"));
        QCOMPARE(c.FindItem(QStringLiteral("A"))->Session->Password, QStringLiteral("pw-A"));
        QVERIFY(!c.FindItem(QStringLiteral("A"))->PasswordPending);
    }

    // The store is asked only when a password is needed, so that a store
    // that does not answer cannot hold up the start; an unchanged catalogue
    // writes nothing to it at exit (a store without a keyring would ask to
    // create one as the program closes).
    void secretsAreReadWhenFirstNeededAndWrittenWhenChanged()
    {
        {
            TDBCollection c;
            c.AddItem(QStringLiteral("scott"), QStringLiteral("tiger"), QStringLiteral("ORCL"), 0, {});
            c.AddItem(QStringLiteral("sys"), QStringLiteral("manager"), QStringLiteral("PROD"), 1, {});
            c.SaveToRegistry();
        }
        // The store is filled directly and its write counter reset, so only writes made by the
        // collection are counted.
        CountingStore counting;
        counting.Write(QStringLiteral("ORCL"), QStringLiteral("tiger"));
        counting.Write(QStringLiteral("PROD"), QStringLiteral("manager"));
        counting.writes = 0;
        SetSecretStore(&counting);
        TDBCollection c;
        c.LoadFromRegistry();
        QCOMPARE(counting.reads, 0);
        TDBItem *orcl = c.FindItem(QStringLiteral("ORCL"));
        // After loading, ORCL's secret is unread but not pending.
        QVERIFY(orcl->SecretUnread && !orcl->PasswordPending);
        c.ReadPendingPassword(orcl);
        // A second read of the same entry does not ask the store again.
        c.ReadPendingPassword(orcl);
        QCOMPARE(counting.reads, 1);
        QCOMPARE(orcl->Session->Password, QStringLiteral("tiger"));
        // Nothing changed: the store is left alone, the unread secret kept.
        c.SaveToRegistry();
        QCOMPARE(counting.writes + counting.removes, 0);
        QCOMPARE(counting.Secrets().value(QStringLiteral("PROD")), QStringLiteral("manager"));
        // With PROD's password never read, a Secret=1 marker stays in the file and its stored
        // secret is kept.
        QVERIFY(iniText().contains(QStringLiteral("Secret=1")));
        // A changed password is written once.
        orcl->Session->Password = QStringLiteral("lion");
        c.SaveToRegistry();
        // Two saves after one change write once; the second save finds nothing changed.
        c.SaveToRegistry();
        QCOMPARE(counting.writes, 1);
        QCOMPARE(counting.Secrets().value(QStringLiteral("ORCL")), QStringLiteral("lion"));
        QVERIFY(c.TakeNotices().isEmpty());
        SetSecretStore(secrets.get());
    }

    // Deleting PROD, then clearing ORCL's password and saving, removes both secrets; DEMO had no
    // password and never had a secret.
    void secretsFollowTheCatalogue()
    {
        {
            TDBCollection c;
            c.AddItem(QStringLiteral("scott"), QStringLiteral("tiger"), QStringLiteral("ORCL"), 0, {});
            c.AddItem(QStringLiteral("sys"), QStringLiteral("manager"), QStringLiteral("PROD"), 1, {});
            c.AddItem(QStringLiteral("/"), {}, QStringLiteral("DEMO"), 1, QStringLiteral("Embedded"));
            c.SaveToRegistry();
        }
        QCOMPARE(secrets->Secrets().value(QStringLiteral("ORCL")), QStringLiteral("tiger"));
        QCOMPARE(secrets->Secrets().value(QStringLiteral("PROD")), QStringLiteral("manager"));
        QVERIFY(!secrets->Secrets().contains(QStringLiteral("DEMO")));
        {
            TDBCollection c;
            c.LoadFromRegistry();
            delete c.FindItem(QStringLiteral("prod"));
            // ORCL's password is read first so that clearing it changes the loaded value; an
            // unread secret left empty is kept, as the test above shows.
            c.ReadPendingPassword(c.FindItem(QStringLiteral("ORCL")));
            c.FindItem(QStringLiteral("ORCL"))->Session->Password.clear();
            c.SaveToRegistry();
        }
        QVERIFY(secrets->Secrets().isEmpty());
    }

    // An entry saved without a password never writes; setting a password writes once, and clearing
    // it removes the secret once, even across two saves.
    void entriesWithoutPasswordLeaveTheStoreAlone()
    {
        CountingStore counting;
        SetSecretStore(&counting);
        TDBCollection c;
        TDBItem *demo = c.AddItem(QStringLiteral("/"), {}, QStringLiteral("DEMO"), 1, QStringLiteral("Embedded"));
        c.SaveToRegistry();
        QCOMPARE(counting.writes + counting.removes, 0);
        demo->Session->Password = QStringLiteral("x");
        c.SaveToRegistry();
        QCOMPARE(counting.writes, 1);
        demo->Session->Password.clear();
        c.SaveToRegistry();
        c.SaveToRegistry();
        QCOMPARE(counting.removes, 1);
        QVERIFY(counting.Secrets().isEmpty());
        SetSecretStore(secrets.get());
    }

    void withoutSecretStorePasswordsLiveForTheRun()
    {
        NoSecretStore none;
        SetSecretStore(&none);
        writeIni(QStringLiteral("[Databases]\nORCL\\Database=ORCL\nORCL\\Username=scott\n"));
        TDBCollection c;
        c.LoadFromRegistry();
        QCOMPARE(c.Count(), 1);
        QVERIFY(c.TakeNotices().isEmpty());
        QCOMPARE(none.calls, 0); // not asked at start
        // The first read finds no store and leaves a note that carries the store's LastError text.
        c.ReadPendingPassword(c.FindItem(QStringLiteral("ORCL")));
        const QString note = c.TakeSecretStoreNote();
        QVERIFY2(note.contains(QStringLiteral("No keychain service available")), qPrintable(note));
        c.FindItem(QStringLiteral("ORCL"))->Session->Password = QStringLiteral("tiger");
        // A password typed during the run is kept in memory but written neither to the store nor
        // to the file, and the save adds no notice because the note already told the user.
        c.SaveToRegistry();
        QVERIFY(c.TakeNotices().isEmpty()); // told once
        QVERIFY(!iniText().contains(QStringLiteral("tiger")));
        QCOMPARE(c.FindItem(QStringLiteral("ORCL"))->Session->Password, QStringLiteral("tiger"));
        QCOMPARE(none.calls, 1); // the store is not asked again once it is known to be missing
        SetSecretStore(secrets.get());
    }

    // An OS-authenticated entry needs no store and so raises no notice; the first entry with a
    // password brings exactly one notice, and saving again repeats none.
    void withoutSecretStoreOsAuthenticationNeedsNoNotice()
    {
        NoSecretStore none;
        SetSecretStore(&none);
        writeIni(QStringLiteral("[Databases]\nDEMO\\Database=DEMO\nDEMO\\Username=/\nDEMO\\Mode=1\n"));
        TDBCollection c;
        c.LoadFromRegistry();
        QVERIFY(c.TakeNotices().isEmpty());
        c.SaveToRegistry();
        QVERIFY(c.TakeNotices().isEmpty());
        c.AddItem(QStringLiteral("scott"), QStringLiteral("tiger"), QStringLiteral("ORCL"), 0, {});
        c.SaveToRegistry();
        QCOMPARE(c.TakeNotices().size(), 1);
        c.SaveToRegistry();
        QVERIFY(c.TakeNotices().isEmpty());
        SetSecretStore(secrets.get());
    }

    // Returns true only when it adds the entry; the second call with other values leaves the first
    // entry in place.
    void ensureStoredEntryAddsOnlyWhenMissing()
    {
        QVERIFY(EnsureStoredCatalogueEntry(QStringLiteral("DEMO"), QStringLiteral("/"), 1, QStringLiteral("Embedded")));
        QVERIFY(!EnsureStoredCatalogueEntry(QStringLiteral("DEMO"), QStringLiteral("x"), 0, QString()));
        TDBCollection c;
        c.LoadFromRegistry();
        QCOMPARE(names(c), QStringList{"DEMO"});
        QCOMPARE(c.Item(0)->Session->Username, QStringLiteral("/"));
        QCOMPARE(c.Item(0)->Session->ConnectMode, cmSysDBA);
        QCOMPARE(c.Item(0)->Session->HomeName, QStringLiteral("Embedded"));
    }

    // An entry named demo in other letter case, or a DEMO group without a Database value, counts
    // as present, so nothing is added and the file text stays the same.
    void ensureStoredEntryLeavesTheUsersEntriesAlone_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::newRow("same name other case")
            << "[Databases]\nmine\\Database=demo\nmine\\Username=scott\nmine\\Home=/opt/oracle\n";
        QTest::newRow("group of that name without a database value")
            << "[Databases]\nDEMO\\Username=scott\nDEMO\\DictFile=/x/\n";
    }
    void ensureStoredEntryLeavesTheUsersEntriesAlone()
    {
        QFETCH(QString, ini);
        writeIni(ini);
        const QString before = iniText();
        QVERIFY(!EnsureStoredCatalogueEntry(QStringLiteral("DEMO"), QStringLiteral("/"), 1, QStringLiteral("Embedded")));
        QCOMPARE(iniText(), before);
    }

    // A settings file that cannot be written whole (here: writes past a
    // file size limit fail, as on a full disk) is left as it was: the
    // user's catalogue survives, and no entry is reported as added.
    void ensureStoredEntryOnAFullDiskKeepsTheFile()
    {
        // Forty entries make the file large enough that rewriting it with one more entry goes past
        // the limit.
        QString ini = QStringLiteral("[Databases]\n");
        for (int i = 0; i < 40; ++i)
            ini += QStringLiteral("DB%1\\Database=DB%1\nDB%1\\Username=scott\n").arg(i);
        writeIni(ini);
        const QString before = iniText();
        // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
        // process; both the handler and the limit are restored right after the call.
        const auto handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit saved {};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        rlimit lim = saved;
        // The soft file size limit is set to the current file's size in bytes, so the file cannot
        // grow.
        lim.rlim_cur = rlim_t(before.toUtf8().size());
        ::setrlimit(RLIMIT_FSIZE, &lim);
        const bool added = EnsureStoredCatalogueEntry(QStringLiteral("DEMO"), QStringLiteral("/"), 1, QStringLiteral("Embedded"));
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
        QVERIFY(!added);
        QCOMPARE(iniText(), before);
        // With the limit lifted the same call succeeds, and the catalogue holds the 40 entries
        // plus DEMO.
        QVERIFY(EnsureStoredCatalogueEntry(QStringLiteral("DEMO"), QStringLiteral("/"), 1, QStringLiteral("Embedded")));
        TDBCollection c;
        c.LoadFromRegistry();
        QCOMPARE(c.Count(), 41);
    }
};

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
