// A desktop whose secret service is there but does not answer: the store
// gives up after its deadline instead of holding the program for D-Bus's own
// timeout. The suite runs its own session bus, on which it owns the secret
// services' names and answers nothing.

#include "platform/SecretStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QtTest/QtTest>

namespace {

// Takes every call and never replies.
class SilentService : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override
    {
        ++calls;
        return true;
    }
    int calls = 0;
};

} // namespace

class TestSilentSecrets : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    SilentService m_service;

private slots:
    void initTestCase()
    {
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_bus.waitForStarted(10000))
            QSKIP("dbus-daemon is not installed");
        QVERIFY(m_bus.waitForReadyRead(10000));
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), qPrintable(bus.lastError().message()));
        QVERIFY(bus.registerVirtualObject(QStringLiteral("/"), &m_service, QDBusConnection::SubPath));
        for (const char *name : {"org.freedesktop.secrets", "org.kde.kwalletd5", "org.kde.kwalletd6"})
            QVERIFY(bus.registerService(QLatin1String(name)));
    }
    void cleanupTestCase()
    {
        m_bus.kill();
        m_bus.waitForFinished(10000);
    }

    void silentStoreIsGivenUp()
    {
        KeychainSecretStore store;
        QString secret = QStringLiteral("untouched");
        QCOMPARE(store.Read(QStringLiteral("ORCL"), &secret), SecretStore::Result::Unavailable);
        QCOMPARE(store.LastError(), QStringLiteral("no answer within 2 seconds"));
        QCOMPARE(secret, QStringLiteral("untouched"));
        QVERIFY(m_service.calls > 0);
    }
};

QTEST_MAIN(TestSilentSecrets)
#include "tst_silentsecrets.moc"
