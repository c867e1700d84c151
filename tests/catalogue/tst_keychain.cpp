/*
 * Checks that KeychainSecretStore writes, reads and removes a secret, and that TDBCollection keeps
 * passwords in that store instead of its config files. Stored passwords are read back only when
 * first needed after a load. Each test gets a fresh TestEnv, whose config folder is scanned for
 * leaked text.
 */
#include "TestEnv.h"
#include "catalogue/Meta.h"
#include "oracle/OraSession.h"
#include "platform/SecretStore.h"

#include <QDirIterator>
#include <QFile>
#include <QtTest/QtTest>

#include <memory>

// Passwords of the catalogue in the operating system's secret store. This
// suite runs in a private D-Bus session with an unlocked gnome-keyring.
class TestKeychain : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnv> env;

    // Every file under the test's config folder, for "no password here".
    QString allConfigText() const
    {
        QString text;
        // Reads every file in every subfolder; files that cannot be opened are skipped.
        QDirIterator it(env->configHome(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(file.readAll());
        }
        return text;
    }

private slots:
    void initTestCase()
    {
        // Without a session bus no keyring can be reached, so the suite skips.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs a D-Bus session with a keyring (run through tests/run-with-keyring.sh)");
    }
    void init() { env = std::make_unique<TestEnv>(); }
    void cleanup() { env.reset(); }

    void storeWritesReadsAndRemoves()
    {
        KeychainSecretStore store;
        // The key holds a slash, colon and space, and the secret an accented letter, so these must
        // pass through unchanged.
        const QString key = QStringLiteral("tst_keychain/a:b c");
        QCOMPARE(store.Write(key, QStringLiteral("s\u00e9cret")), SecretStore::Result::Ok);
        QString secret;
        QCOMPARE(store.Read(key, &secret), SecretStore::Result::Ok);
        QCOMPARE(secret, QStringLiteral("s\u00e9cret"));
        QCOMPARE(store.Remove(key), SecretStore::Result::Ok);
        QCOMPARE(store.Read(key, &secret), SecretStore::Result::NotFound);
    }

    void cataloguePasswordsLiveInTheKeyringOnly()
    {
        // The timestamp makes the password unique, so finding it in the config could only come
        // from this run.
        const QString password = QStringLiteral("Tiger-%1").arg(QDateTime::currentMSecsSinceEpoch());
        {
            TDBCollection c;
            c.AddItem(QStringLiteral("scott"), password, QStringLiteral("KC/ORCL"), 0, {});
            // An entry with no password; NotFound below shows nothing is stored for it.
            c.AddItem(QStringLiteral("/"), {}, QStringLiteral("KC_DEMO"), 1, QStringLiteral("Embedded"));
            c.SaveToRegistry();
            QVERIFY(c.TakeNotices().isEmpty());
        }
        QVERIFY(!allConfigText().isEmpty());
        QVERIFY(!allConfigText().contains(password));
        // Not even a value named Password may appear.
        QVERIFY(!allConfigText().contains(QStringLiteral("Password")));

        KeychainSecretStore store;
        QString stored;
        QCOMPARE(store.Read(QStringLiteral("KC/ORCL"), &stored), SecretStore::Result::Ok);
        QCOMPARE(stored, password);
        QCOMPARE(store.Read(QStringLiteral("KC_DEMO"), &stored), SecretStore::Result::NotFound);

        {
            TDBCollection c;
            c.LoadFromRegistry();
            QVERIFY(c.TakeNotices().isEmpty());
            // Read from the keyring when first needed, not at the load.
            QVERIFY(c.FindItem(QStringLiteral("kc/orcl"))->Session->Password.isEmpty());
            c.ReadPendingPassword(c.FindItem(QStringLiteral("kc/orcl")));
            QVERIFY(c.TakeSecretStoreNote().isEmpty());
            QCOMPARE(c.FindItem(QStringLiteral("kc/orcl"))->Session->Password, password);
            // Deleting the item and saving again must also remove its secret, as the last Read
            // checks.
            delete c.FindItem(QStringLiteral("KC/ORCL"));
            c.SaveToRegistry();
        }
        QCOMPARE(store.Read(QStringLiteral("KC/ORCL"), &stored), SecretStore::Result::NotFound);
    }
};

QTEST_MAIN(TestKeychain)
#include "tst_keychain.moc"
