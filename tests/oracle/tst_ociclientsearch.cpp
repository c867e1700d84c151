// Finding Oracle's client library without setup: the loader's configuration
// with its includes, Instant Client's folders newest first, the order of the
// places, and an error that names every place tried and the Embedded home.

#include "oracle/OciClientSearch.h"
#include "oracle/OciLibrary.h"
#include "oracle/OraError.h"

#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest/QtTest>

class TestOciClientSearch : public QObject
{
    Q_OBJECT

private:
    // One temporary folder serves every slot of this object, so files written by one slot stay
    // there for the later ones; each slot therefore keeps to its own subfolder (conf/, ic/,
    // homes/, found/, none/).
    QTemporaryDir m_dir;

    QString path(const QString &relative) const { return m_dir.filePath(relative); }

    // Creates the parent folders first, because QFile::open does not create them; Truncate lets a
    // second write of the same name replace the old content. A failed open is recorded by QVERIFY,
    // which returns from this helper.
    void write(const QString &relative, const QByteArray &text = QByteArray())
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

private slots:
    // The expected list shows how the reader works. The include line is replaced, in place, by the
    // folders of the matching files taken in name order (10-, 20-, 30-), so /usr/local/lib comes
    // last. Text after '#' is dropped, "/opt/a:/opt/b" gives two folders, and "=libc6" is cut off.
    // The hwcap line and readme.txt, which does not match *.conf, add nothing.
    void ldSoConfWithIncludes()
    {
        // A separate temporary folder keeps the absolute include in 30-loop.conf pointing only at
        // this test's files.
        QTemporaryDir dir;
        const auto put = [&](const QString &name, const QByteArray &text) {
            QDir().mkpath(QFileInfo(dir.filePath(name)).path());
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        // Includes in a relative and an absolute form, a comment, an old
        // "dir=type" tag, two folders on one line, and an include that loops.
        put(QStringLiteral("ld.so.conf"),
            "# the loader's folders\ninclude ld.so.conf.d/*.conf\n/usr/local/lib\nhwcap 0 nosegneg\n");
        put(QStringLiteral("ld.so.conf.d/10-oracle.conf"),
            "/usr/lib/oracle/21/client64/lib  # Instant Client\n/opt/a:/opt/b\n");
        put(QStringLiteral("ld.so.conf.d/20-old.conf"), "/usr/old=libc6\n");
        // The absolute include leads back to the top file; each folder still appears once in the
        // expected list, so the reader has to stop there instead of reading it again.
        put(QStringLiteral("ld.so.conf.d/30-loop.conf"), "include " + dir.filePath("ld.so.conf").toUtf8() + "\n");
        put(QStringLiteral("ld.so.conf.d/readme.txt"), "/not/a/conf/file\n");

        const QStringList folders = LdSoConfFolders(dir.filePath(QStringLiteral("ld.so.conf")));
        QCOMPARE(folders, (QStringList{"/usr/lib/oracle/21/client64/lib", "/opt/a", "/opt/b", "/usr/old",
                                       "/usr/local/lib"}));
        // A configuration file that does not exist gives an empty list and no error.
        QVERIFY(LdSoConfFolders(dir.filePath(QStringLiteral("missing.conf"))).isEmpty());
    }

    // Versions in folder names are compared part by part as numbers: 19.10 comes before 19.9, and
    // 21_1 before 19_10. The patterns keep their given order, so every client64 folder comes
    // before any instantclient_ folder. The folders "other" and "21/client/lib" match no pattern
    // and are left out.
    void instantClientsNewestFirst()
    {
        for (const char *folder : {"opt/oracle/instantclient_19_9", "opt/oracle/instantclient_19_10",
                                   "opt/oracle/instantclient_21_1", "opt/oracle/other",
                                   "usr/lib/oracle/19.9/client64/lib", "usr/lib/oracle/19.10/client64/lib",
                                   "usr/lib/oracle/21/client/lib"})
            QVERIFY(QDir().mkpath(path(QLatin1String(folder))));
        // Only the patterns are set, and the comparison requires that the other default fields add
        // no folder here.
        OciSearchPlaces places;
        places.instantClientPatterns = {path(QStringLiteral("usr/lib/oracle/*/client64/lib")),
                                        path(QStringLiteral("opt/oracle/instantclient_*")),
                                        path(QStringLiteral("nowhere/instantclient_*"))};
        const QStringList folders = OciSearchFolders(places);
        QCOMPARE(folders,
                 (QStringList{path("usr/lib/oracle/19.10/client64/lib"), path("usr/lib/oracle/19.9/client64/lib"),
                              path("opt/oracle/instantclient_21_1"), path("opt/oracle/instantclient_19_10"),
                              path("opt/oracle/instantclient_19_9"),
                              // A pattern that matched nothing is still named.
                              path("nowhere/instantclient_*")}));
    }

    // The order is ORACLE_HOME/lib, ORACLE_HOME, the LD_LIBRARY_PATH entries, then the ld.so.conf
    // folders. The trailing slash of the home is dropped, the empty entry between "::" is skipped,
    // and /env/two from ld.so.conf is not repeated.
    void placesInOrderEachOnce()
    {
        write(QStringLiteral("conf/ld.so.conf"), "/ld/one\n/env/two\n");
        OciSearchPlaces places;
        places.oracleHome = QStringLiteral("/home/oracle/product/19c/");
        places.ldLibraryPath = QStringLiteral("/env/one::/env/two");
        places.ldSoConf = path(QStringLiteral("conf/ld.so.conf"));
        QCOMPARE(OciSearchFolders(places),
                 (QStringList{"/home/oracle/product/19c/lib", "/home/oracle/product/19c", "/env/one", "/env/two",
                              "/ld/one"}));
    }

    // The unversioned libclntsh.so comes first, then versioned names from highest to lowest. 9.2
    // comes after 19.1, which shows a numeric comparison rather than a text one. libclntshcore is
    // not a client file, and a missing folder gives an empty list.
    void clientFilesBestFirst()
    {
        for (const char *name : {"libclntsh.so.19.1", "libclntsh.so.21.1", "libclntsh.so", "libclntshcore.so.21.1",
                                 "libclntsh.so.9.2"})
            write(QStringLiteral("ic/") + QLatin1String(name));
        QCOMPARE(OciClientFilesIn(path(QStringLiteral("ic"))),
                 (QStringList{path("ic/libclntsh.so"), path("ic/libclntsh.so.21.1"), path("ic/libclntsh.so.19.1"),
                              path("ic/libclntsh.so.9.2")}));
        QVERIFY(OciClientFilesIn(path(QStringLiteral("no-such-folder"))).isEmpty());
    }

    // Only folders that hold a client file give a home, so homes/empty drops out. The
    // LD_LIBRARY_PATH folder comes before the Instant Client match, as in the order of the places.
    void homesFromClientFolders()
    {
        write(QStringLiteral("homes/usr/lib/oracle/21/client64/lib/libclntsh.so.21.1"));
        write(QStringLiteral("homes/opt/ic/libclntsh.so"));
        QDir().mkpath(path(QStringLiteral("homes/empty")));
        OciSearchPlaces places;
        places.ldLibraryPath = path(QStringLiteral("homes/empty")) + QLatin1Char(':') + path(QStringLiteral("homes/opt/ic"));
        places.instantClientPatterns = {path(QStringLiteral("homes/usr/lib/oracle/*/client64/lib"))};
        // A "lib" folder is named by the home above it, as the Home list shows homes.
        QCOMPARE(OciClientHomes(places),
                 (QStringList{path("homes/opt/ic"), path("homes/usr/lib/oracle/21/client64")}));
    }

    // The files for the "Embedded" home are built only from the program's folder and do not need
    // to exist.
    void embeddedCandidates()
    {
        const QStringList files = OciLibrary::Candidates(QStringLiteral("Embedded"), QStringLiteral("/usr/bin"),
                                                         OciSearchPlaces(), QString());
        // Beside the program (a build folder), then the installed private folder.
        QCOMPARE(files, (QStringList{"/usr/bin/libtarnwick-oci.so", "/usr/lib/tarnwick/libtarnwick-oci.so"}));
    }

    // A library that exports the OCI calls, placed where Instant Client
    // usually lives under a versioned name, is found and loaded with no
    // ORACLE_HOME and nothing on the library path.
    void clientFoundInInstantClientFolder()
    {
        // The folder carries version 23_4 and holds only a versioned file name with no plain
        // libclntsh.so, so the search must accept versioned names.
        const QString folder = path(QStringLiteral("found/opt/oracle/instantclient_23_4"));
        QVERIFY(QDir().mkpath(folder));
        // The test build's OCI library is copied under the client's name, so that the file found
        // can actually be loaded.
        QVERIFY(QFile::copy(TestEnv::binPath(QStringLiteral("libtarnwick-oci.so")),
                            folder + QStringLiteral("/libclntsh.so.23.1")));
        OciSearchPlaces places;
        places.instantClientPatterns = {path(QStringLiteral("found/opt/oracle/instantclient_*"))};
        // With the system search off, only the given places can supply the library.
        places.systemSearchPath = false;
        // An empty home asks for a search of the places.
        const auto lib = OciLibrary::ForHome(QString(), places);
        QCOMPARE(lib->Path(), folder + QStringLiteral("/libclntsh.so.23.1"));
    }

    // Every place points at something empty. The error must still list each candidate file,
    // including the pattern that matched nothing, and must suggest the "Embedded" home.
    void errorNamesEveryPlaceAndEmbedded()
    {
        write(QStringLiteral("none/ld.so.conf"), "/none/from/ldconf\n");
        OciSearchPlaces places;
        places.oracleHome = path(QStringLiteral("none/home"));
        places.ldLibraryPath = path(QStringLiteral("none/env"));
        places.ldSoConf = path(QStringLiteral("none/ld.so.conf"));
        places.instantClientPatterns = {path(QStringLiteral("none/opt/oracle/instantclient_*"))};
        places.systemSearchPath = false;
        try {
            OciLibrary::ForHome(QString(), places);
            QFAIL("a client library was loaded where there is none");
        } catch (const EOraError &e) {
            const QString text = e.Message();
            for (const QString &tried :
                 {path("none/home/lib/libclntsh.so"), path("none/home/libclntsh.so"), path("none/env/libclntsh.so"),
                  QStringLiteral("/none/from/ldconf/libclntsh.so"),
                  path("none/opt/oracle/instantclient_*/libclntsh.so")})
                QVERIFY2(text.contains(tried), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("\"Embedded\"")), qPrintable(text));
        }
    }
};

QTEST_GUILESS_MAIN(TestOciClientSearch)
#include "tst_ociclientsearch.moc"
