// The database session services on catalogue entries connected to embedded
// instances: the SQL log, the missing entry, server versions and the
// dictionary location rules.

#include "EmbeddedInstances.h"
#include "EmbeddedUsers.h"
#include "TestEnv.h"

#include "catalogue/GroupControls.h"
#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "catalogue/Services.h"
#include "catalogue/SettingsStore.h"
#include "oracle/OraError.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"
#include "platform/ErrorGuard.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QtTest/QtTest>

using namespace EmbeddedInstances;

// All tests share one collection and the SVC instance made in initTestCase, so an entry added by
// one test is reused by later ones.
class TestServices : public QObject
{
    Q_OBJECT

private:
    TestEnv m_env;
    std::unique_ptr<TDBCollection> m_dbs;

    // Reuses the entry for sid, or adds one with the test user, mode 0 and the embedded home, then
    // marks its session connected.
    TDBItem *Connect(const QString &sid)
    {
        TDBItem *item = m_dbs->FindItem(sid);
        if (!item)
            item = m_dbs->AddItem(kScottUser, kScottPassword, sid, 0, ResStrs::sEmbeddedHome);
        item->Session->setConnected(true);
        return item;
    }

private slots:
    void initTestCase()
    {
        QString error;
        // SVC is given a dictionary folder list, which dictDirectoryFromServer expects back
        // unchanged.
        QVERIFY2(Create(m_env, QStringLiteral("SVC"), {QString(), QStringLiteral("/srv/dict1;/srv/dict2")}, &error),
                 qPrintable(error));
        AddTestUsers(QStringLiteral("SVC"));
        m_dbs = std::make_unique<TDBCollection>();
    }

    void execStatementLog()
    {
        TDBItem *item = Connect(QStringLiteral("SVC"));
        QStringList log;
        const QString create = QStringLiteral("create table svc_t (n number)");
        ExecStatement(item, create, &log);
        // Each logged statement is a separator line followed by the statement text.
        QCOMPARE(log, QStringList({QStringLiteral("---------------------------"), create}));
        // A failing statement is in the log as well, and its error goes on.
        const QString bad = QStringLiteral("insert into no_such_table values (1)");
        try {
            ExecStatement(item, bad, &log);
            QFAIL("the statement ran");
        } catch (const EOraError &e) {
            // 942 is the Oracle error for a table or view that does not exist.
            QCOMPARE(e.ErrorCode(), 942);
        }
        // The failed statement still added its two lines: 2 + 2 = 4.
        QCOMPARE(log.size(), 4);
        QCOMPARE(log.at(2), ResStrs::sSqlLogSeparator);
        QCOMPARE(log.at(3), bad);
        // Without a list nothing is recorded anywhere.
        ExecStatement(item, QStringLiteral("insert into svc_t values (1)"));
        QCOMPARE(log.size(), 4);
        auto q = OpenQuery(item, QStringLiteral("select count(*) from svc_t"));
        // A count of 1 shows the unlogged insert still ran.
        QCOMPARE(q->Fields(0).AsInteger(), 1);
    }

    void createQueryIsClosed()
    {
        TDBItem *item = Connect(QStringLiteral("SVC"));
        // CreateQuery prepares without opening, so the bad SQL fails only at Open.
        auto q = CreateQuery(item, QStringLiteral("this is not sql"));
        QVERIFY(!q->Active());
        QCOMPARE(q->Session(), item->Session);
        QVERIFY_THROWS_EXCEPTION(EOraError, q->Open());
    }

    void missingEntry()
    {
        QStringList log;
        // Each service must throw EAppError with the missing-entry message for a null entry;
        // ExecStatement must not log first.
        for (const auto &call : std::initializer_list<std::function<void()>>{
                 [&] { ExecStatement(nullptr, QStringLiteral("select 1 from dual"), &log); },
                 [] { CreateQuery(nullptr, QString()); },
                 [] { OpenQuery(nullptr, QStringLiteral("select 1 from dual")); },
                 [] { GetServerVersion(nullptr); }}) {
            try {
                call();
                QFAIL("no error without an entry");
            } catch (const EAppError &e) {
                QCOMPARE(e.Message(), MissingEntryMessage());
            }
        }
        QVERIFY(log.isEmpty());
        // GetDictDirectory returns empty for a null entry instead of throwing.
        QCOMPARE(GetDictDirectory(nullptr), QString());
    }

    void serverVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("major");
        QTest::newRow("9.2") << "9.2.0.1.0" << 9;
        QTest::newRow("10.2") << "10.2.0.5.0" << 10;
        QTest::newRow("11.2") << "11.2.0.4.0" << 11;
        QTest::newRow("19") << "19.0.0.0.0" << 19;
    }
    void serverVersion()
    {
        QFETCH(QString, version);
        QFETCH(int, major);
        // The SID is "V" plus the first four digits of the version, e.g. "10.2.0.5.0" gives
        // "V1020".
        const QString sid = QStringLiteral("V") + QString(version).remove(QLatin1Char('.')).left(4);
        QString error;
        QVERIFY2(Create(m_env, sid, {version, QString()}, &error), qPrintable(error));
        AddTestUsers(sid);
        TDBItem *item = Connect(sid);
        // The session then reports the same major version.
        QCOMPARE(GetServerVersion(item), major);
        QCOMPARE(item->Session->ServerMajorVersion(), major);
    }

    void dictFileNameRule_data()
    {
        // The first non-blank entry of a ';' or ',' list is used. Its separator follows the last
        // slash kind in it, or a backslash for a bare name, and is not doubled. No entry falls
        // back to the default folder.
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("expected");
        const QString folder = QStringLiteral("/opt/tarnwick/");
        QTest::newRow("no directory") << "" << folder + "qk_dict.txt";
        QTest::newRow("blank") << "  " << folder + "qk_dict.txt";
        QTest::newRow("one directory") << "/u01/dict" << "/u01/dict/qk_dict.txt";
        QTest::newRow("one Windows directory") << "C:\\dict" << "C:\\dict\\qk_dict.txt";
        QTest::newRow("POSIX list") << "/u01/dict;/u02/dict" << "/u01/dict/qk_dict.txt";
        QTest::newRow("comma list with blanks") << " /u01/dict , /u02/dict" << "/u01/dict/qk_dict.txt";
        QTest::newRow("Windows list") << "C:\\dict;D:\\other" << "C:\\dict\\qk_dict.txt";
        QTest::newRow("empty first entry") << ";/u02/dict" << "/u02/dict/qk_dict.txt";
        QTest::newRow("drive with slashes") << "C:/dict;D:/other" << "C:/dict/qk_dict.txt";
        QTest::newRow("relative POSIX") << "dict/here;x" << "dict/here/qk_dict.txt";
        QTest::newRow("ends in separator") << "/u01/dict/;/u02" << "/u01/dict/qk_dict.txt";
        QTest::newRow("Windows ends in separator") << "C:\\dict\\;D:\\x" << "C:\\dict\\qk_dict.txt";
        QTest::newRow("mixed: the last one counts") << "C:\\u01/dict;x" << "C:\\u01/dict/qk_dict.txt";
        QTest::newRow("bare name") << "dict;x" << "dict\\qk_dict.txt";
    }
    void dictFileNameRule()
    {
        QFETCH(QString, directory);
        QFETCH(QString, expected);
        QCOMPARE(DictFileNameFor(directory, QStringLiteral("/opt/tarnwick/")), expected);
    }

    void dictDirectoryFromServer()
    {
        TDBItem *item = Connect(QStringLiteral("SVC"));
        QCOMPARE(GetDictDirectory(item), QStringLiteral("/srv/dict1;/srv/dict2"));
        QCOMPARE(GetDictFileName(item, QStringLiteral("/opt/tarnwick/")), QStringLiteral("/srv/dict1/qk_dict.txt"));
    }

    // A stored value wins without asking the server: the session is closed.
    void dictDirectoryStored_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("path") << "/home/oracle/dict/qk_dict.txt";
        QTest::newRow("blanks count as stored") << "   ";
    }
    void dictDirectoryStored()
    {
        QFETCH(QString, stored);
        TDBItem *item = Connect(QStringLiteral("SVC"));
        item->Session->Disconnect();
        // The stored value lives under the databases key plus a backslash and the entry's name.
        const QString key = ResStrs::sDatabasesKey + QLatin1Char('\\') + item->DatabaseName();
        WriteRegString(key, ResStrs::sDictFileValue, stored);
        // Blanks are returned as stored, not trimmed.
        QCOMPARE(GetDictDirectory(item), stored);
        // The remembered file is proposed as it is; blanks are no file.
        const QString proposed = GetDictFileName(item, QStringLiteral("/opt/tarnwick/"));
        QCOMPARE(proposed, stored.trimmed().isEmpty() ? QStringLiteral("/opt/tarnwick/qk_dict.txt") : stored);
        // Clearing the value makes the following checks see nothing stored.
        WriteRegString(key, ResStrs::sDictFileValue, QString());
        // Nothing stored and no server to ask: empty, and no error.
        QCOMPARE(GetDictDirectory(item), QString());
        QCOMPARE(GetDictFileName(item, QStringLiteral("/opt/tarnwick/")), QStringLiteral("/opt/tarnwick/qk_dict.txt"));
    }

    // EnableGroupControls changes the box's direct children but leaves the box itself enabled.
    void enableGroupControls()
    {
        QGroupBox box;
        auto *label = new QLabel(QStringLiteral("From"), &box);
        auto *picker = new QDateEdit(&box);
        auto *frame = new QFrame(&box);
        auto *nested = new QCheckBox(frame);
        EnableGroupControls(&box, false);
        QVERIFY(box.isEnabled());
        QVERIFY(!label->isEnabled());
        QVERIFY(!picker->isEnabled());
        QVERIFY(!frame->isEnabled());
        // The nested box is disabled only through its frame, so re-enabling the group restores it.
        QVERIFY(!nested->testAttribute(Qt::WA_ForceDisabled)); // its own state untouched
        EnableGroupControls(&box, true);
        QVERIFY(label->isEnabled());
        QVERIFY(picker->isEnabled());
        QVERIFY(nested->isEnabled());
    }

    // Releases the shared collection once all tests have run.
    void cleanupTestCase() { m_dbs.reset(); }
};

QTEST_MAIN(TestServices)
#include "tst_services.moc"
