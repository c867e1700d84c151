// An instance's folder and files under misuse: names that leave the root,
// folders that are not instances, copies, permissions, full disks, files
// that are no regular files.

#include "TestEnv.h"

#include "server/Server.h"

#include <QDir>
#include <QFile>
#include <QtTest/QtTest>

using namespace emb;

namespace {

QStringList errorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const DbError &e) {
        return e.lines();
    }
    return {};
}

std::shared_ptr<Instance> makeInstance(const QString &sid)
{
    InstanceOptions o;
    o.sid = sid;
    return Instance::create(o);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestInstanceFaults : public QObject
{
    Q_OBJECT

private slots:
    void sidStaysInsideTheRoot_data();
    void sidStaysInsideTheRoot();
    void createLeavesForeignFoldersAlone();
};

void TestInstanceFaults::sidStaysInsideTheRoot_data()
{
    QTest::addColumn<QString>("sid");
    QTest::newRow("parent") << "../OTHER/VICTIM";
    QTest::newRow("parent of the root") << "../tarnwick-embedded/VICTIM";
    QTest::newRow("absolute") << "/tmp/VICTIM";
    QTest::newRow("dot") << "VICTIM/.";
    QTest::newRow("empty") << "";
}

// Another user's instance (here: one in a folder beside the root) is never
// reached through a SID that holds a path.
void TestInstanceFaults::sidStaysInsideTheRoot()
{
    QFETCH(QString, sid);
    TestEnv env;
    makeInstance(QStringLiteral("VICTIM"));
    QVERIFY(QDir().mkpath(env.dataHome() + QStringLiteral("/OTHER")));
    QVERIFY(QFile::link(Instance::folderOf(QStringLiteral("VICTIM")), env.dataHome() + QStringLiteral("/OTHER/VICTIM")));
    QCOMPARE(errorOf([&] { Instance::open(sid); }),
             QStringList{QStringLiteral("ORA-12154: TNS:could not resolve the connect identifier specified")});
    QVERIFY(!Instance::exists(sid));
    QVERIFY(Instance::folderOf(sid).isEmpty());
    QCOMPARE(errorOf([&] { makeInstance(sid); }).value(1).left(9), QStringLiteral("ORA-02778"));
    QVERIFY(Instance::open(QStringLiteral("victim")));
}

// Creating an instance deletes nothing it did not make: not the files of a
// folder of that name, nor those a link of that name points to.
void TestInstanceFaults::createLeavesForeignFoldersAlone()
{
    TestEnv env;
    const QString root = Instance::rootFolder();
    QVERIFY(QDir().mkpath(root + QStringLiteral("/MINE")));
    QVERIFY(writeFile(root + QStringLiteral("/MINE/notes.txt"), "keep me"));
    const QString elsewhere = env.root() + QStringLiteral("/elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(writeFile(elsewhere + QStringLiteral("/precious.txt"), "keep me too"));
    QVERIFY(QFile::link(elsewhere, root + QStringLiteral("/LINKED")));
    QVERIFY(QFile::link(env.root() + QStringLiteral("/nowhere"), root + QStringLiteral("/DANGLING")));

    for (const char *sid : {"MINE", "mine", "LINKED", "DANGLING"}) {
        const QStringList e = errorOf([&] { makeInstance(QLatin1String(sid)); });
        QCOMPARE(e.value(0), QStringLiteral("ORA-01501: CREATE DATABASE failed"));
        QVERIFY2(e.value(1).startsWith(QLatin1String("ORA-27038: created file already exists")), qPrintable(e.join('\n')));
    }
    QCOMPARE(contents(root + QStringLiteral("/MINE/notes.txt")), QByteArray("keep me"));
    QCOMPARE(contents(elsewhere + QStringLiteral("/precious.txt")), QByteArray("keep me too"));
    QCOMPARE(QDir(elsewhere).entryList(QDir::Files), QStringList{QStringLiteral("precious.txt")});

    QString out, err;
    QCOMPARE(env.runEmbedded({"create", "MINE"}, &out, &err), 1);
    QVERIFY2(err.contains(QLatin1String("ORA-27038")), qPrintable(err));
    QCOMPARE(contents(root + QStringLiteral("/MINE/notes.txt")), QByteArray("keep me"));

    // An empty folder is taken, as is a name never used.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/EMPTY")));
    QVERIFY(makeInstance(QStringLiteral("EMPTY")));
    QVERIFY(makeInstance(QStringLiteral("FRESH")));
}

QTEST_GUILESS_MAIN(TestInstanceFaults)
#include "tst_instance_faults.moc"
