// The Debian package as a user gets it: built by CPack, unpacked into a
// temporary root, its files and dependencies checked, its programs run from
// there (an instance created, the Embedded home resolved to the unpacked
// library, nothing written beside the programs), the packaged library
// connected to, and the desktop entry, AppStream metadata and the package
// passed through Debian's own checkers.

#include "TestEnv.h"
#include "oracle/OraQuery.h"
#include "oracle/OraSession.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest/QtTest>

namespace {

// The application id set at build time; it names the desktop entry, the AppStream file and the
// icon that files() expects and checkers() validates.
const QString kAppId = QStringLiteral(TARNWICK_APP_ID);

// The outcome of one external program, with code left at -1 when the program did not finish or did
// not exit normally.
struct Run
{
    int code = -1;
    QString out;
    QString err;
};

// Runs a program to its end with the given environment and collects its output as UTF-8, so the
// slots can compare text and report failures through Describe.
Run RunTool(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    // Five minutes at most; a program that cannot be started also makes waitForFinished return
    // false, so it is reported the same way, with code -1.
    if (!p.waitForFinished(300000)) {
        // Killed and waited for, so a hung program is not left running after the test moves on.
        p.kill();
        p.waitForFinished();
        r.err = program + QStringLiteral(" did not finish");
        return r;
    }
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    // A crash gives -1 rather than whatever exitCode holds, so a check for code 0 cannot pass on a
    // crashed program.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

// Exit code, then standard output, then standard error, as the message a failed QVERIFY2 prints.
QString Describe(const Run &r) { return QStringLiteral("exit %1\n%2%3").arg(r.code).arg(r.out, r.err); }

// Every file under a folder, with its permission bits, relative to it.
QMap<QString, QString> Listing(const QString &root)
{
    QMap<QString, QString> files;
    // Hidden and system entries are listed too, so a stray dotfile or special file changes the
    // listing; folders themselves are not listed, so an empty folder left behind goes unseen.
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFile::Permissions p = QFileInfo(path).permissions();
        // One digit per class, like an octal mode: read, write and execute for the owner give
        // 4+2+1, so rwxr-xr-x becomes "755".
        const int owner = (p & QFile::ReadOwner ? 4 : 0) | (p & QFile::WriteOwner ? 2 : 0) | (p & QFile::ExeOwner ? 1 : 0);
        const int group = (p & QFile::ReadGroup ? 4 : 0) | (p & QFile::WriteGroup ? 2 : 0) | (p & QFile::ExeGroup ? 1 : 0);
        const int other = (p & QFile::ReadOther ? 4 : 0) | (p & QFile::WriteOther ? 2 : 0) | (p & QFile::ExeOther ? 1 : 0);
        // Keyed by the path relative to the root, such as "usr/bin/tarnwick", which is the form
        // files() expects.
        files.insert(QDir(root).relativeFilePath(path), QStringLiteral("%1%2%3").arg(owner).arg(group).arg(other));
    }
    return files;
}

} // namespace

class TestPackage : public QObject
{
    Q_OBJECT

private:
    TestEnv m_env;
    // Holds both the CPack output and the unpacked root, and removes them with the test object.
    QTemporaryDir m_work;
    QString m_deb;
    // Both set in initTestCase, which QtTest runs before every other slot, so the slots below may
    // rely on them.
    QString m_root;

    // Joins the unpacked root and a package path: "usr/bin/tarnwick" becomes
    // "<root>/usr/bin/tarnwick".
    QString unpacked(const QString &relative) const { return m_root + QLatin1Char('/') + relative; }

    QProcessEnvironment programEnv() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets the GUI program run without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Removed so the programs must find the library without this variable; the check after
        // --client-library depends on that.
        env.remove(QStringLiteral("TARNWICK_EMBEDDED_OCI"));
        return env;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        const QString out = m_work.filePath(QStringLiteral("out"));
        const Run cpack = RunTool(QStringLiteral(TARNWICK_CPACK_COMMAND),
                                  {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                   QStringLiteral(TARNWICK_CPACK_CONFIG), QStringLiteral("-B"), out});
        QVERIFY2(cpack.code == 0, qPrintable(Describe(cpack)));
        // Exactly one package must come out, or m_deb would be ambiguous.
        const QStringList debs = QDir(out).entryList({QStringLiteral("tarnwick_*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        m_deb = QDir(out).filePath(debs.first());
        m_root = m_work.filePath(QStringLiteral("root"));
        // dpkg-deb -x only extracts the files, so nothing outside the temporary root is installed.
        const Run unpack = RunTool(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), m_deb, m_root});
        QVERIFY2(unpack.code == 0, qPrintable(Describe(unpack)));
    }

    // Exactly these files, with Debian's modes: programs executable, the
    // loaded library and the data not.
    void files()
    {
        const QMap<QString, QString> expected{
            {QStringLiteral("usr/bin/tarnwick"), QStringLiteral("755")},
            {QStringLiteral("usr/bin/tarnwick-embedded"), QStringLiteral("755")},
            {QStringLiteral("usr/lib/tarnwick/libtarnwick-oci.so"), QStringLiteral("644")},
            {QStringLiteral("usr/share/applications/") + kAppId + QStringLiteral(".desktop"), QStringLiteral("644")},
            {QStringLiteral("usr/share/metainfo/") + kAppId + QStringLiteral(".metainfo.xml"), QStringLiteral("644")},
            {QStringLiteral("usr/share/icons/hicolor/scalable/apps/") + kAppId + QStringLiteral(".svg"),
             QStringLiteral("644")},
            {QStringLiteral("usr/share/man/man1/tarnwick.1.gz"), QStringLiteral("644")},
            {QStringLiteral("usr/share/man/man1/tarnwick-embedded.1.gz"), QStringLiteral("644")},
            {QStringLiteral("usr/share/doc/tarnwick/copyright"), QStringLiteral("644")},
            {QStringLiteral("usr/share/doc/tarnwick/changelog.Debian.gz"), QStringLiteral("644")},
        };
        // Comparing whole maps makes an extra file, a missing file or a different mode each fail
        // the test.
        QCOMPARE(Listing(m_root), expected);
    }

    void control()
    {
        // dpkg-deb -f prints each requested control field as a "Field: value" line.
        const Run fields = RunTool(QStringLiteral("dpkg-deb"),
                                   {QStringLiteral("-f"), m_deb, QStringLiteral("Package"), QStringLiteral("Version"),
                                    QStringLiteral("Depends")});
        QVERIFY2(fields.code == 0, qPrintable(Describe(fields)));
        QVERIFY2(fields.out.contains(QStringLiteral("Package: tarnwick\n")), qPrintable(fields.out));
        // The text after TARNWICK_VERSION must be a "-", which is where the Debian revision
        // starts.
        QVERIFY2(fields.out.contains(QStringLiteral("Version: " TARNWICK_VERSION "-")), qPrintable(fields.out));
        // Found by dpkg-shlibdeps from what the programs and the library link.
        for (const char *dependency : {"libc6", "libqt6widgets6", "libqt6core6", "libsqlite3-0", "libqscintilla2-qt6",
                                       "libqt6keychain"})
            QVERIFY2(fields.out.contains(QLatin1String(dependency)), qPrintable(fields.out));
    }

    // The unpacked programs run from their folder: versions, an instance in
    // the user's data folder, the Embedded home resolved to the unpacked
    // library, and nothing written into the package's own files.
    void unpackedPrograms()
    {
        // Taken before any program runs and compared at the end, so a file written, removed or
        // re-permissioned under the root fails the test.
        const QMap<QString, QString> before = Listing(m_root);
        const QProcessEnvironment env = programEnv();
        const QString cli = unpacked(QStringLiteral("usr/bin/tarnwick-embedded"));
        const QString gui = unpacked(QStringLiteral("usr/bin/tarnwick"));

        Run r = RunTool(cli, {QStringLiteral("--version")}, env);
        QCOMPARE(r.out, QStringLiteral("tarnwick-embedded " TARNWICK_VERSION "\n"));
        // The PKG instance made here is the one packagedLibraryConnects logs on to, so that slot
        // depends on this one running first.
        r = RunTool(cli, {QStringLiteral("create"), QStringLiteral("PKG")}, env);
        QVERIFY2(r.code == 0, qPrintable(Describe(r)));
        QVERIFY(QFileInfo::exists(m_env.dataHome() + QStringLiteral("/tarnwick-embedded/PKG/instance.json")));

        r = RunTool(gui, {QStringLiteral("--version")}, env);
        QCOMPARE(r.out, QStringLiteral("tarnwick " TARNWICK_VERSION "\n"));
        r = RunTool(gui, {QStringLiteral("--client-library"), QStringLiteral("Embedded")}, env);
        QVERIFY2(r.code == 0, qPrintable(Describe(r)));
        // Both sides are made canonical, so symbolic links or ".." in the printed path do not
        // matter.
        QCOMPARE(QFileInfo(r.out.trimmed()).canonicalFilePath(),
                 QFileInfo(unpacked(QStringLiteral("usr/lib/tarnwick/libtarnwick-oci.so"))).canonicalFilePath());
        r = RunTool(gui, {QStringLiteral("--ensure-demo-entry")}, env);
        QVERIFY2(r.code == 0, qPrintable(Describe(r)));

        QCOMPARE(Listing(m_root), before);
    }

    // The packaged library, stripped and linked as installed, serves a
    // session on the instance the packaged CLI created.
    void packagedLibraryConnects()
    {
        // Set only around Connect and unset right after, so the slots that follow are not affected
        // by it.
        qputenv("TARNWICK_EMBEDDED_OCI",
                QFile::encodeName(unpacked(QStringLiteral("usr/lib/tarnwick/libtarnwick-oci.so"))));
        OraSession session;
        session.Server = QStringLiteral("PKG");
        // "/" with cmSysDBA logs on by OS authentication, as the user who created the instance.
        session.Username = QStringLiteral("/");
        session.HomeName = QStringLiteral("Embedded");
        session.ConnectMode = cmSysDBA;
        session.Connect();
        qunsetenv("TARNWICK_EMBEDDED_OCI");
        // Compared as a plain string, not canonically: the session must report the exact path it
        // was handed.
        QCOMPARE(session.LibraryPath(), unpacked(QStringLiteral("usr/lib/tarnwick/libtarnwick-oci.so")));
        OraQuery query(&session);
        query.SQL().setText(QStringLiteral("select instance_name from v$instance"));
        query.Open();
        QVERIFY(!query.Eof());
        QCOMPARE(query.Fields(0).AsString(), QStringLiteral("PKG"));
    }

    void checkers_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("args");
        // Arguments starting with "usr/" are rewritten into the unpacked root by checkers().
        QTest::newRow("desktop entry") << "desktop-file-validate"
            << QStringList{"usr/share/applications/" + kAppId + ".desktop"};
        QTest::newRow("AppStream") << "appstreamcli"
            << QStringList{"validate", "--no-net", "usr/share/metainfo/" + kAppId + ".metainfo.xml"};
        QTest::newRow("manual pages") << "sh"
            << QStringList{"-c", "for p in usr/share/man/man1/*.1.gz; do "
                                 "LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \"$p\" 2>&1 >/dev/null; "
                                 "done | grep . && exit 1 || exit 0"};
        // lintian gets no path here; checkers() appends the package file.
        QTest::newRow("lintian") << "lintian" << QStringList{"--fail-on", "error"};
    }
    void checkers()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, args);
        // A missing tool fails the test instead of skipping it, so a checker cannot be left out
        // unnoticed.
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QFAIL(qPrintable(tool + QStringLiteral(" is missing; scripts/bootstrap.sh installs it")));
        QStringList full;
        for (const QString &arg : args)
            full << (arg.startsWith(QLatin1String("usr/")) ? unpacked(arg) : arg);
        if (tool == QLatin1String("lintian"))
            full << m_deb;
        QProcess p;
        p.setWorkingDirectory(m_root);
        p.start(tool, full);
        QVERIFY(p.waitForFinished(300000));
        // Standard output comes first and standard error after it; the two streams are not
        // interleaved.
        const QString output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(output));
        // A passing checker may still print warnings; they are logged so that they can be read.
        if (!output.trimmed().isEmpty())
            qInfo("%s says:\n%s", qPrintable(tool), qPrintable(output.trimmed()));
    }
};

// No GUI application object is made here; the GUI program runs as a separate process on the
// offscreen platform.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
