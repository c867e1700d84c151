/*
 * Tests that the settings store maps backslash key paths under the program's root onto INI groups,
 * and that key names are encoded so separators and percent signs survive a round trip. They also
 * cover writing and reading single values, dropping paths outside the root, and reading odd stored
 * values as absent. Each test function gets a fresh TestEnv from init and drops it in cleanup, and
 * the checks that the settings file does not exist rely on this. The data-driven tests pair a
 * _data slot, which builds the rows, with a slot that reads the columns back through QFETCH.
 */
#include "SettingsFile.h"
#include "TestEnv.h"
#include "catalogue/ResStrs.h"
#include "catalogue/SettingsStore.h"

#include <QFile>
#include <QSettings>
#include <QtTest/QtTest>

#include <memory>

// The settings store: silent single-value reads and writes under
// "Software\Quennark\Pellowind", wrong types reading as absent.
class TestSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

    // Each helper builds a new SettingsFile over the current environment, so init must have run
    // first.
    QString iniPath() const { return SettingsFile(*env).path(); }
    QString iniText() const { return SettingsFile(*env).text(); }
    // A failing QVERIFY here marks the test failed but returns only from this helper, so the
    // caller still goes on to its reads.
    void writeIni(const QString &text) const { QVERIFY(SettingsFile(*env).write(text)); }

private slots:
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup() { env.reset(); }

    // The root prefix matches without regard to letter case and may start with a backslash. Each
    // part after it becomes one group level joined by '/', with the name percent-encoded: ':'
    // gives %3A, '/' gives %2F, '\' gives %5C, a space gives %20 and '%' gives %25.
    void keyPathsMapToGroups_data()
    {
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<bool>("inside");
        QTest::addColumn<QString>("group");
        QTest::newRow("options") << ResStrs::sLogminerOptionsKey << true << "Options/Logminer";
        // The root itself maps to the empty group, meaning the top of the file.
        QTest::newRow("root") << ResStrs::sRegRoot << true << "";
        QTest::newRow("leading backslash") << "\\Software\\Quennark\\Pellowind\\Options" << true << "Options";
        QTest::newRow("root letter case") << "SOFTWARE\\quennark\\PELLOWIND\\Options" << true << "Options";
        QTest::newRow("databases") << ResStrs::sDatabasesKey << true << "Databases";
        QTest::newRow("plain name") << ResStrs::sDatabasesKey + "\\DEMO" << true << "Databases/DEMO";
        QTest::newRow("name with separators")
            << ResStrs::sDatabasesKey + "\\host:1521/orcl\\x y" << true
            << "Databases/host%3A1521%2Forcl%5Cx%20y";
        // An existing escape is encoded again: "a%2Fb" becomes "a%252Fb", so decoding gives back
        // the literal text and not "a/b".
        QTest::newRow("percent in name") << ResStrs::sDatabasesKey + "\\a%2Fb" << true << "Databases/a%252Fb";
        QTest::newRow("other program") << "Software\\Other\\Options" << false << "";
        // "PellowindX" starts with the root's text but is a different path part, so the prefix
        // must match on whole parts.
        QTest::newRow("longer root name") << "Software\\Quennark\\PellowindX\\Options" << false << "";
    }
    void keyPathsMapToGroups()
    {
        QFETCH(QString, keyPath);
        QFETCH(bool, inside);
        QFETCH(QString, group);
        QString actual;
        // The group is compared only for paths inside the root, because the test makes no claim
        // about what an outside path leaves in actual.
        QCOMPARE(SettingsGroup(keyPath, &actual), inside);
        if (inside)
            QCOMPARE(actual, group);
    }

    void keyNamesRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : {"/", "\\", ":", "two words", "MixedCase", "a%20b", "\u00e9t\u00e9", "x=y;z"})
            QTest::newRow(name) << QString::fromUtf8(name);
    }
    void keyNamesRoundTrip()
    {
        QFETCH(QString, name);
        // If the encoded name held either separator, one name would split into nested groups.
        // Decoding must then give back the exact text, letter case included.
        const QString group = EncodeKeyName(name);
        QVERIFY(!group.contains(QLatin1Char('/')));
        QVERIFY(!group.contains(QLatin1Char('\\')));
        QCOMPARE(DecodeKeyName(group), name);
    }

    // The name holds ':' and '/', so the raw QSettings key checks how it is encoded on disk. The
    // fileName check ties OpenSettings to the same file that iniPath names.
    void writeCreatesTheWholePath()
    {
        const QString key = ResStrs::sDatabasesKey + QStringLiteral("\\host:1521/orcl");
        WriteRegString(key, ResStrs::sDictFileValue, QStringLiteral("/u01/dict/qk_dict.txt"));
        QCOMPARE(ReadRegString(key, ResStrs::sDictFileValue), QStringLiteral("/u01/dict/qk_dict.txt"));
        auto settings = OpenSettings();
        QCOMPARE(settings->fileName(), iniPath());
        QCOMPARE(settings->value(QStringLiteral("Databases/host%3A1521%2Forcl/DictFile")).toString(),
                 QStringLiteral("/u01/dict/qk_dict.txt"));
    }

    void writeReplacesAnEarlierValue()
    {
        WriteRegString(ResStrs::sLogminerOptionsKey, ResStrs::sSQLLogValue, QStringLiteral("a.sql"));
        WriteRegString(ResStrs::sLogminerOptionsKey, ResStrs::sSQLLogValue, QStringLiteral("b.sql"));
        QCOMPARE(ReadRegString(ResStrs::sLogminerOptionsKey, ResStrs::sSQLLogValue), QStringLiteral("b.sql"));
    }

    void keysOutsideTheRootAreIgnored()
    {
        // Writes outside the root are dropped without creating the file, and reads there give an
        // empty string or the caller's default.
        WriteRegString(QStringLiteral("Software\\Other"), QStringLiteral("X"), QStringLiteral("y"));
        WriteRegBool(QStringLiteral("Software\\Other"), QStringLiteral("B"), true);
        QVERIFY(!QFile::exists(iniPath()));
        QCOMPARE(ReadRegString(QStringLiteral("Software\\Other"), QStringLiteral("X")), QString());
        QCOMPARE(ReadRegBool(QStringLiteral("Software\\Other"), QStringLiteral("B"), false), false);
    }

    void readBoolOfAMissingKeyCreatesNothing()
    {
        // A missing value reads as the supplied default, whichever default is given, and the reads
        // never create the file.
        QCOMPARE(ReadRegBool(ResStrs::sLogminerOptionsKey, ResStrs::sCreateDictValue, true), true);
        QCOMPARE(ReadRegBool(ResStrs::sLogminerOptionsKey, ResStrs::sUseSQLLogValue, false), false);
        QCOMPARE(ReadRegString(ResStrs::sLogminerOptionsKey, ResStrs::sSQLLogValue), QString());
        QVERIFY(!QFile::exists(iniPath()));
    }

    // Values as a hand-edited or older settings file may hold them.
    void readsOfStoredValues_data()
    {
        QTest::addColumn<QString>("stored"); // the line in [Options\Logminer], empty: none
        QTest::addColumn<bool>("boolWithTrue");
        QTest::addColumn<bool>("boolWithFalse");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing") << "" << true << false << "";
        // A bool is read only from integer text: nonzero is true and 0 is false. Anything else
        // reads as absent, so the default comes back. For example, "V=2" gives true with either
        // default, while "V=true" gives whichever default was passed.
        QTest::newRow("one") << "V=1" << true << true << "1";
        QTest::newRow("zero") << "V=0" << false << false << "0";
        QTest::newRow("two is true") << "V=2" << true << true << "2";
        QTest::newRow("negative is true") << "V=-1" << true << true << "-1";
        QTest::newRow("text true") << "V=true" << true << false << "true";
        QTest::newRow("text false") << "V=false" << true << false << "false";
        // The quotes keep the leading space, so " 1" is not taken as an integer but still reads
        // back as text.
        QTest::newRow("padded number") << "V=\" 1\"" << true << false << " 1";
        QTest::newRow("empty text") << "V=" << true << false << "";
        // An unquoted comma makes a list of the INI form; the user wrote one text.
        QTest::newRow("text with a comma") << "V=a, b" << true << false << "a, b";
        // However many commas there are, the string read returns the whole text as one value.
        QTest::newRow("folders with commas") << "V=/u01/a, /u02/b, c" << true << false << "/u01/a, /u02/b, c";
        // A byte-array value reads as absent for both the bool read and the string read.
        QTest::newRow("byte array") << "V=@ByteArray(xyz)" << true << false << "";
        // The number is too large to read as an integer, so the bool read falls back to the
        // default, while the string read returns the digits unchanged.
        QTest::newRow("huge number") << "V=123456789012345678901234" << true << false << "123456789012345678901234";
    }
    void readsOfStoredValues()
    {
        QFETCH(QString, stored);
        QFETCH(bool, boolWithTrue);
        QFETCH(bool, boolWithFalse);
        QFETCH(QString, text);
        // V sits among sibling values in a file that also has a parent [Options] group. An empty
        // stored line leaves only a blank line, which is the "missing" row.
        writeIni(QStringLiteral("[Options]\nOther=1\n\n[Options\\Logminer]\nW=x\n") + stored + QLatin1Char('\n'));
        const QString key = ResStrs::sLogminerOptionsKey;
        QCOMPARE(ReadRegBool(key, QStringLiteral("V"), true), boolWithTrue);
        QCOMPARE(ReadRegBool(key, QStringLiteral("V"), false), boolWithFalse);
        QCOMPARE(ReadRegString(key, QStringLiteral("V")), text);
    }

    // Bools are written as 1 and 0, the only form the bool read accepts as a value.
    void boolsAreStoredAsIntegers()
    {
        WriteRegBool(ResStrs::sLogminerOptionsKey, ResStrs::sUseSQLLogValue, true);
        WriteRegBool(ResStrs::sLogminerOptionsKey, ResStrs::sCreateDictValue, false);
        QCOMPARE(ReadRegBool(ResStrs::sLogminerOptionsKey, ResStrs::sUseSQLLogValue, false), true);
        QCOMPARE(ReadRegBool(ResStrs::sLogminerOptionsKey, ResStrs::sCreateDictValue, true), false);
        QVERIFY(iniText().contains(QStringLiteral("UseSQLLog=1")));
        QVERIFY(iniText().contains(QStringLiteral("CreateDict=0")));
    }

    // Each %s takes the next argument in order, and inserted text is not scanned again. A %s left
    // over when the arguments run out stays as it is, extra arguments are dropped, and %d or a
    // lone % is left unchanged.
    void formatResFillsInOrder_data()
    {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("result");
        QTest::newRow("two") << ResStrs::sSqlAddLogfile << QStringList{"'/u01/redo01.log'", ResStrs::sLogmnrNew}
                             << "begin sys.dbms_logmnr.add_logfile(LogFileName => '/u01/redo01.log' , "
                                "Options => sys.dbms_logmnr.NEW); end;";
        QTest::newRow("argument holding %s stays") << "a %s b %s" << QStringList{"%s", "x"} << "a %s b x";
        QTest::newRow("missing argument") << "a %s b %s" << QStringList{"x"} << "a x b %s";
        QTest::newRow("extra argument") << "%s" << QStringList{"x", "y"} << "x";
        QTest::newRow("percent alone") << "100% %d %s" << QStringList{"x"} << "100% %d x";
    }
    void formatResFillsInOrder()
    {
        QFETCH(QString, templ);
        QFETCH(QStringList, args);
        QFETCH(QString, result);
        QCOMPARE(FormatRes(templ, args), result);
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
