// The command lines of both programs: --version without any window system,
// --help agreeing with the manual pages both ways, the client library a
// home resolves to, refusals, and the CLI's command options kept apart from
// its own --version.

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest/QtTest>

namespace {

struct Run
{
    // Stays -1 when the program did not finish or did not exit normally, so a test expecting 0, 1
    // or 2 fails.
    int code = -1;
    QString out;
    QString err;
};

// Runs a built program with the given environment and waits up to 120000 ms, two minutes. On
// timeout it kills the process, waits for it to end and reports only a message in err.
Run RunProgram(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(TestEnv::binPath(program), args);
    Run r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = program + QStringLiteral(" did not finish");
        return r;
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    // A crash counts as -1 rather than whatever exit code QProcess holds.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// The long options a text names; in a manual page they are written "\-\-name".
QSet<QString> LongOptions(QString text)
{
    // Manual pages escape each hyphen as "\-". Undoing that first lets one pattern read both
    // texts, turning "\-\-help" into "--help".
    text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
    QSet<QString> options;
    // The lookbehind skips dashes after a letter, digit, underscore or hyphen, and the name must
    // start and end with a letter. So "--client-library=" yields "--client-library", and "a--b"
    // yields nothing.
    static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*[a-z]"));
    for (auto it = option.globalMatch(text); it.hasNext();)
        options.insert(it.next().captured());
    return options;
}

QString ManPage(const QString &name)
{
    QFile f(QStringLiteral(TARNWICK_SOURCE_DIR "/packaging/") + name + QStringLiteral(".1"));
    // A missing or unreadable page gives an empty string, which helpMatchesManPage rejects.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private:
    // One environment for the whole object, shared by every slot.
    TestEnv m_env;

    // With no display variable set, the programs must still answer --version and --help, so those
    // options need no window system.
    static QProcessEnvironment WithoutDisplay()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(var));
        return env;
    }

private slots:
    void version_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("tarnwick") << "tarnwick";
        QTest::newRow("tarnwick-embedded") << "tarnwick-embedded";
    }
    void version()
    {
        QFETCH(QString, program);
        for (const char *option : {"--version", "-v"}) {
            const Run r = RunProgram(program, {QLatin1String(option)}, WithoutDisplay());
            QVERIFY2(r.code == 0, qPrintable(r.err));
            // The whole output is the program name, a space, the version and a newline, for both
            // --version and -v.
            QCOMPARE(r.out, program + QStringLiteral(" " TARNWICK_VERSION "\n"));
        }
    }

    void helpMatchesManPage_data() { version_data(); }
    void helpMatchesManPage()
    {
        QFETCH(QString, program);
        const Run r = RunProgram(program, {QStringLiteral("--help")}, WithoutDisplay());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        // The usage line may name the program with a directory in front.
        const QRegularExpression usage(QStringLiteral("^Usage: (\\S*/)?") + program + QStringLiteral(" \\[options\\]"));
        QVERIFY2(usage.match(r.out).hasMatch(), qPrintable(r.out));
        const QString page = ManPage(program);
        QVERIFY(!page.isEmpty());
        const QSet<QString> inHelp = LongOptions(r.out);
        const QSet<QString> inPage = LongOptions(page);
        QVERIFY(inHelp.contains(QStringLiteral("--version")));
        // Each long option in the help must be in the page, and each in the page must be in the
        // help.
        for (const QString &option : inHelp)
            QVERIFY2(inPage.contains(option), qPrintable(option + QStringLiteral(" is missing from the manual page")));
        for (const QString &option : inPage)
            QVERIFY2(inHelp.contains(option), qPrintable(option + QStringLiteral(" is not an option of ") + program));
    }

    void clientLibrary()
    {
        const Run found = RunProgram(QStringLiteral("tarnwick"), {QStringLiteral("--client-library"), QStringLiteral("Embedded")},
                                     WithoutDisplay());
        QVERIFY2(found.code == 0, qPrintable(found.err));
        // Canonical paths compare the resolved file, so a symlink or relative path to the same
        // library still matches.
        QCOMPARE(QFileInfo(found.out.trimmed()).canonicalFilePath(),
                 QFileInfo(TestEnv::binPath(QStringLiteral("libtarnwick-oci.so"))).canonicalFilePath());

        const QString home = m_env.root() + QStringLiteral("/no-client-here");
        const Run missing = RunProgram(QStringLiteral("tarnwick"), {QStringLiteral("--client-library=") + home},
                                       WithoutDisplay());
        // A home with no client library fails with code 1 and nothing on stdout; the error names
        // the library path looked for and the "Embedded" choice.
        QCOMPARE(missing.code, 1);
        QVERIFY(missing.out.isEmpty());
        QVERIFY2(missing.err.contains(home + QStringLiteral("/lib/libclntsh.so")), qPrintable(missing.err));
        QVERIFY2(missing.err.contains(QStringLiteral("\"Embedded\"")), qPrintable(missing.err));
    }

    // The demo entry: added once, then left alone with success; a settings
    // file that cannot be written (here a folder stands where the file goes)
    // is a failure told on stderr, never a silent success.
    void ensureDemoEntryTellsAFailedWrite()
    {
        const QString settings = m_env.configHome() + QStringLiteral("/Quennark/Pellowind.conf");
        QFile::remove(settings);
        // A directory where the settings file belongs makes the write fail. It is removed right
        // after that run so the next rounds can write.
        QVERIFY(QDir().mkpath(settings));
        const Run failed = RunProgram(QStringLiteral("tarnwick"), {QStringLiteral("--ensure-demo-entry")}, WithoutDisplay());
        QVERIFY(QDir(settings).removeRecursively());
        QCOMPARE(failed.code, 1);
        QVERIFY2(failed.err.contains(QStringLiteral("could not add the database DEMO")), qPrintable(failed.err));
        QVERIFY2(failed.err.contains(settings), qPrintable(failed.err));
        // The first round adds the entry and the second finds it and leaves it, so the file ends
        // with one DEMO entry.
        for (int round = 0; round < 2; ++round) {
            const Run r = RunProgram(QStringLiteral("tarnwick"), {QStringLiteral("--ensure-demo-entry")}, WithoutDisplay());
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QVERIFY2(!r.err.contains(QStringLiteral("could not")), qPrintable(r.err));
        }
        QFile written(settings);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()).count(QStringLiteral("Database=DEMO")), 1);
        QVERIFY(QFile::remove(settings));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        // The GUI program refuses with code 1 and names the bad input; the command-line program
        // refuses with 2 and a usage message.
        QTest::newRow("unknown option") << "tarnwick" << QStringList{"--frobnicate"} << 1 << "frobnicate";
        QTest::newRow("stray argument") << "tarnwick" << QStringList{"--ensure-demo-entry", "extra"} << 1
                                        << "unexpected argument 'extra'";
        QTest::newRow("home without value") << "tarnwick" << QStringList{"--client-library"} << 1 << "client-library";
        QTest::newRow("CLI unknown option") << "tarnwick-embedded" << QStringList{"--frobnicate"} << 2 << "usage";
        QTest::newRow("CLI no command") << "tarnwick-embedded" << QStringList{} << 2 << "usage";
    }
    void refusals()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, message);
        // An unknown option is only known to be unknown once Qt has taken its
        // own options, which needs a window system: the offscreen one here.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const Run r = RunProgram(program, args, env);
        QCOMPARE(r.code, code);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
    }

    // "--version" after a command is that command's option: create gives the
    // instance the version text it names.
    void commandKeepsItsOwnVersionOption()
    {
        QString out;
        QString err;
        // Here "--version" follows the create command and takes "12.2.0.1.0" as its value, instead
        // of printing the program's version.
        QCOMPARE(m_env.runEmbedded({"create", "VERS", "--version", "12.2.0.1.0"}, &out, &err), 0);
        QVERIFY2(out.contains(QStringLiteral("VERS")), qPrintable(out + err));
        // The instance's own answer shows the value reached it.
        QCOMPARE(m_env.runEmbedded({"sql", "VERS", "/", "as", "sysdba", "select version from v$instance"}, &out, &err), 0);
        QVERIFY2(out.contains(QStringLiteral("12.2.0.1.0")), qPrintable(out + err));
    }
};

// The test itself opens no window; the programs run as separate processes.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
