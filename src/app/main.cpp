#include "app/MainU.h"
#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"
#include "oracle/OraError.h"
#include "oracle/OraSession.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

namespace {

// The program's options. --help and --version come from the parser and end
// the program there; the other two do their work without a window.
struct CommandLine
{
    QCommandLineParser parser;
    // Puts the embedded demo database into the user's list of databases,
    // unless a database of that name is there already. The quick start
    // (make run) uses it; a normal start never does.
    QCommandLineOption ensureDemoEntry{
        QStringLiteral("ensure-demo-entry"),
        QStringLiteral("Add the database DEMO (user /, SYSDBA, Oracle home Embedded) to the list of databases "
                       "unless a database of that name is there, and exit.")};
    // Tells a DBA which client a connection would use, or every place that
    // was searched, without opening a window.
    QCommandLineOption clientLibrary{
        QStringLiteral("client-library"),
        QStringLiteral("Print the Oracle client library that the Oracle home <home> loads (\"Embedded\", an Oracle "
                       "home folder, or \"\" for the client found in the usual places) and exit; when there is "
                       "none, print every place tried and exit with status 1."),
        QStringLiteral("home")};

    CommandLine()
    {
        parser.setApplicationDescription(
            ResStrs::sAppTitle
            + QStringLiteral(": the redo logs of an Oracle database mined with LogMiner, their changes filtered, "
                             "and undo and redo scripts built from them. Without options it opens the main window."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(ensureDemoEntry);
        parser.addOption(clientLibrary);
    }
};

// Options that end without a window are handled before any window system is
// reached, so they work over ssh and in scripts with no display.
bool RunsWithoutWindow(int argc, char **argv)
{
    static const char *const options[] = {"-h", "--help", "--help-all", "-v", "--version",
                                          "--ensure-demo-entry", "--client-library"};
    for (int i = 1; i < argc; ++i) {
        for (const char *option : options) {
            const size_t n = std::strlen(option);
            if (std::strncmp(argv[i], option, n) == 0 && (argv[i][n] == '\0' || argv[i][n] == '='))
                return true;
        }
    }
    return false;
}

bool RefusePositionals(const QCommandLineParser &parser)
{
    if (parser.positionalArguments().isEmpty())
        return false;
    std::fprintf(stderr, "%s: unexpected argument '%s'; see '%s --help'.\n", "tarnwick",
                 qPrintable(parser.positionalArguments().first()), "tarnwick");
    return true;
}

int EnsureDemoEntry()
{
    QString error;
    const bool added = EnsureStoredCatalogueEntry(QStringLiteral("DEMO"), QStringLiteral("/"), 1,
                                                  ResStrs::sEmbeddedHome, &error);
    if (added)
        qInfo("Added the database DEMO (user /, SYSDBA, home Embedded) to the list of databases.");
    if (!error.isEmpty()) {
        std::fprintf(stderr, "tarnwick: could not add the database DEMO to the list of databases: %s\n",
                     qPrintable(error));
        return 1;
    }
    return 0;
}

int PrintClientLibrary(const QString &homeName)
{
    try {
        const QString file = OraSession::ClientLibraryFor(homeName);
        std::printf("%s\n", qPrintable(QDir::toNativeSeparators(file)));
        return 0;
    } catch (const EOraError &e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.Message()));
        return 1;
    }
}

int RunWithoutWindow(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    CommandLine cl;
    cl.parser.process(app);
    if (RefusePositionals(cl.parser))
        return 1;
    int rc = 0;
    if (cl.parser.isSet(cl.ensureDemoEntry))
        rc = EnsureDemoEntry();
    if (cl.parser.isSet(cl.clientLibrary))
        rc = qMax(rc, PrintClientLibrary(cl.parser.value(cl.clientLibrary)));
    return rc;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    if (RunsWithoutWindow(argc, argv))
        return RunWithoutWindow(argc, argv);

    QApplication app(argc, argv);
    // Ties the windows to the desktop entry (task bar icon and name).
    QGuiApplication::setDesktopFileName(QStringLiteral(TARNWICK_APP_ID));
    CommandLine cl;
    cl.parser.process(app);
    if (RefusePositionals(cl.parser))
        return 1;
    QApplication::setWindowIcon(ImageListIcon(iiDatabaseConnected));

    TfmMain window;
    window.show();
    return app.exec();
}
