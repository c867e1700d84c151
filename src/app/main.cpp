#include "app/MainU.h"
#include "catalogue/Meta.h"
#include "catalogue/ResStrs.h"

#include <QApplication>
#include <QCoreApplication>

#include <cstring>

namespace {

// "tarnwick --ensure-demo-entry" puts the embedded demo database into the
// user's list of databases, unless a database of that name is there already,
// and ends without opening a window. The quick start (make run) uses it; a
// normal start never does.
int EnsureDemoEntry(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bool added = EnsureStoredCatalogueEntry(QStringLiteral("DEMO"), QStringLiteral("/"), 1,
                                                  ResStrs::sEmbeddedHome);
    if (added)
        qInfo("Added the database DEMO (user /, SYSDBA, home Embedded) to the list of databases.");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--ensure-demo-entry") == 0)
        return EnsureDemoEntry(argc, argv);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwick"));
    QApplication::setApplicationVersion(QStringLiteral(TARNWICK_VERSION));
    QApplication::setWindowIcon(ImageListIcon(iiDatabaseConnected));

    TfmMain window;
    window.show();
    return app.exec();
}
