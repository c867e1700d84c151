// The saved inputs of the fuzz targets (fuzz/inputs: the inputs that once
// crashed the server or gave internal errors, and the fuzzers' seeds) run
// through the targets' bodies in every build, with or without clang.

#include "FuzzTargets.h"

#include <QDir>
#include <QFile>
#include <QtTest/QtTest>

namespace {

QStringList inputsOf(const QString &target)
{
    const QDir dir(QStringLiteral(TARNWICK_SOURCE_DIR "/fuzz/inputs/") + target);
    QStringList out;
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        out << dir.filePath(name);
    return out;
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const std::uint8_t *bytes(const QByteArray &b)
{
    return reinterpret_cast<const std::uint8_t *>(b.constData());
}

} // namespace

class TestFuzzReplay : public QObject
{
    Q_OBJECT

private slots:
    void sqlGivesOraclesErrors();
    void redoAndValuesReadWithoutFault();
};

// No saved SQL input may abort, nor end in an internal error: each is
// answered as Oracle answers it.
void TestFuzzReplay::sqlGivesOraclesErrors()
{
    const QStringList inputs = inputsOf(QStringLiteral("sql"));
    QVERIFY(inputs.size() >= 10);
    for (const QString &path : inputs) {
        const QByteArray sql = contents(path);
        const QString error = fuzzing::runSql(bytes(sql), std::size_t(sql.size()));
        QVERIFY2(!error.contains(QLatin1String("ORA-00600")), qPrintable(QFileInfo(path).fileName() + QStringLiteral(": ") + error));
    }
    const QByteArray replace = contents(QStringLiteral(TARNWICK_SOURCE_DIR "/fuzz/inputs/sql/nested-replace.sql"));
    QCOMPARE(fuzzing::runSql(bytes(replace), std::size_t(replace.size())),
             QStringLiteral("ORA-01489: result of string concatenation is too long"));
}

void TestFuzzReplay::redoAndValuesReadWithoutFault()
{
    const QStringList redo = inputsOf(QStringLiteral("redo"));
    const QStringList values = inputsOf(QStringLiteral("value"));
    QVERIFY(!redo.isEmpty() && !values.isEmpty());
    for (const QString &path : redo) {
        const QByteArray b = contents(path);
        fuzzing::readRedo(bytes(b), std::size_t(b.size()));
    }
    for (const QString &path : values) {
        const QByteArray b = contents(path);
        fuzzing::printValue(bytes(b), std::size_t(b.size()));
    }
}

QTEST_GUILESS_MAIN(TestFuzzReplay)
#include "tst_fuzz_replay.moc"
