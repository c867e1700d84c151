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

#include <memory>

namespace {

// A machine without any secret store.
class NoSecretStore : public SecretStore
{
public:
    int calls = 0;
    Result Read(const QString &, QString *) override { ++calls; return Result::Unavailable; }
    Result Write(const QString &, const QString &) override { ++calls; return Result::Unavailable; }
    Result Remove(const QString &) override { ++calls; return Result::Unavailable; }
    QString LastError() const override { return QStringLiteral("No keychain service available"); }
};

// Counts what reaches the store.
class CountingStore : public MemorySecretStore
{
public:
    int writes = 0;
    int removes = 0;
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

struct Entry
{
    QString user;
    QString password;
    QString name;
    int mode;
    QString home;
};

} // namespace

Q_DECLARE_METATYPE(Entry)

// The catalogue of databases: load and save through the settings store,
// passwords through the secret store, names compared without letter case.
class TestCatalogue : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;
    std::unique_ptr<MemorySecretStore> secrets;

    QString iniPath() const { return SettingsFile(*env).path(); }
    QString iniText() const { return SettingsFile(*env).text(); }
    void writeIni(const QString &text) const { QVERIFY(SettingsFile(*env).write(text)); }
    static QStringList names(const TDBCollection &c)
    {
        QStringList list;
        for (const TDBItem *item : c.Items())
            list << item->DatabaseName();
        return list;
    }

private slots:
    void init()
    {
        env = std::make_unique<TestEnv>();
        secrets = std::make_unique<MemorySecretStore>();
        SetSecretStore(secrets.get());
    }
    void cleanup()
    {
        SetSecretStore(nullptr);
        secrets.reset();
        env.reset();
    }

    void missingKeyGivesAnEmptyCatalogue()
    {
        TDBCollection c;
        c.LoadFromRegistry();
        QCOMPARE(c.Count(), 0);
        QVERIFY(c.TakeNotices().isEmpty());
        QVERIFY(!QFile::exists(iniPath()));
    }

    void roundTripKeepsEveryEntry_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::newRow("plain") << QList<Entry>{{"scott", "tiger", "ORCL", 0, ""}};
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
        QCOMPARE(loaded.Count(), entries.size());
        for (const Entry &e : entries) {
            TDBItem *item = loaded.FindItem(e.name);
            QVERIFY2(item, qPrintable(e.name));
            QCOMPARE(item->Session->Server, e.name);
            QCOMPARE(item->Session->Username, e.user);
            QCOMPARE(item->Session->Password, e.password);
            QCOMPARE(item->Session->HomeName, e.home);
            QCOMPARE(item->Session->ConnectMode, e.mode == 1 ? cmSysDBA : cmNormal);
            QVERIFY(!item->Session->Connected());
        }
        // The settings file holds no password, scrambled or not.
        const QString text = iniText();
        QVERIFY(!text.contains(QStringLiteral("Password"), Qt::CaseInsensitive));
        for (const Entry &e : entries) {
            if (!e.password.isEmpty())
                QVERIFY2(!text.contains(e.password), qPrintable(e.password));
        }
    }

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
        QCOMPARE(c.FindItem(QStringLiteral("dem")), nullptr);
        QCOMPARE(c.FindItem(QString()), nullptr);
        // A second entry of the same name, in any letter case, is refused.
        QVERIFY_THROWS_EXCEPTION(EAppError, c.AddItem(QStringLiteral("x"), {}, QStringLiteral("DEMO"), 1, {}));
        QCOMPARE(names(c), (QStringList{"demo", "other"}));
        QCOMPARE(first->Session->Username, QStringLiteral("u"));
    }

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

    void subKeysThatCannotBeLoadedAreReportedAndKept()
    {
        const QString original = QStringLiteral(
            "[Databases]\n"
            "GOOD\\Database=GOOD\nGOOD\\Username=scott\nGOOD\\Mode=0\n"
            "NONAME\\Username=lost\nNONAME\\DictFile=/tmp/d/qk_dict.txt\n"
            "LIST\\Database=a, b\nLIST\\Username=x\n"
            "good2\\Database=good\ngood2\\Username=twin\n");
        writeIni(original);
        TDBCollection c;
        c.LoadFromRegistry();
        QCOMPARE(names(c), QStringList{"GOOD"});
        QCOMPARE(c.Item(0)->Session->Username, QStringLiteral("scott"));
        const QStringList notices = c.TakeNotices();
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.at(0).contains(QStringLiteral("NONAME")));
        QVERIFY(notices.at(0).contains(QStringLiteral("LIST")));
        QVERIFY(notices.at(0).contains(QStringLiteral("good2")));
        QVERIFY(c.TakeNotices().isEmpty());

        c.AddItem(QStringLiteral("u"), {}, QStringLiteral("NEW"), 1, {});
        c.SaveToRegistry();
        auto settings = OpenSettings();
        settings->beginGroup(QStringLiteral("Databases"));
        QCOMPARE(settings->childGroups(), (QStringList{"GOOD", "LIST", "NEW", "NONAME", "good2"}));
        QCOMPARE(settings->value(QStringLiteral("NONAME/Username")).toString(), QStringLiteral("lost"));
        QCOMPARE(settings->value(QStringLiteral("NONAME/DictFile")).toString(), QStringLiteral("/tmp/d/qk_dict.txt"));
        QCOMPARE(settings->value(QStringLiteral("LIST/Database")).toStringList(), (QStringList{"a", "b"}));
        QCOMPARE(settings->value(QStringLiteral("good2/Username")).toString(), QStringLiteral("twin"));
        QCOMPARE(settings->value(QStringLiteral("NEW/Mode")).toInt(), 1);
    }

    void saveKeepsDictFilesOfRemainingEntries()
    {
        WriteRegString(ResStrs::sDatabasesKey + QStringLiteral("\\a/b"), ResStrs::sDictFileValue, QStringLiteral("/u01/x/"));
        WriteRegString(ResStrs::sDatabasesKey + QStringLiteral("\\GONE"), ResStrs::sDictFileValue, QStringLiteral("/u02/"));
        {
            TDBCollection c;
            c.AddItem(QStringLiteral("u"), {}, QStringLiteral("a/b"), 0, {});
            c.AddItem(QStringLiteral("u"), {}, QStringLiteral("GONE"), 0, {});
            c.SaveToRegistry();
            delete c.FindItem(QStringLiteral("gone"));
            c.SaveToRegistry();
        }
        QCOMPARE(ReadRegString(ResStrs::sDatabasesKey + QStringLiteral("\\a/b"), ResStrs::sDictFileValue), QStringLiteral("/u01/x/"));
        QCOMPARE(ReadRegString(ResStrs::sDatabasesKey + QStringLiteral("\\GONE"), ResStrs::sDictFileValue), QString());
        TDBCollection loaded;
        loaded.LoadFromRegistry();
        QCOMPARE(names(loaded), QStringList{"a/b"});
    }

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
            c.FindItem(QStringLiteral("ORCL"))->Session->Password.clear();
            c.SaveToRegistry();
        }
        QVERIFY(secrets->Secrets().isEmpty());
    }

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
        const QStringList notices = c.TakeNotices();
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.at(0).contains(QStringLiteral("secret store")));
        QVERIFY(notices.at(0).contains(QStringLiteral("No keychain service available")));
        c.FindItem(QStringLiteral("ORCL"))->Session->Password = QStringLiteral("tiger");
        c.SaveToRegistry();
        QVERIFY(c.TakeNotices().isEmpty()); // told once
        QVERIFY(!iniText().contains(QStringLiteral("tiger")));
        QCOMPARE(c.FindItem(QStringLiteral("ORCL"))->Session->Password, QStringLiteral("tiger"));
        QCOMPARE(none.calls, 1); // the store is not asked again once it is known to be missing
        SetSecretStore(secrets.get());
    }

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
};

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
