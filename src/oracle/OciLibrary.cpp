/*
 * Loads an Oracle client shared library at run time and fills its table of function pointers.
 * Candidates turns a home name into an ordered list of files: the embedded library, the search
 * folders plus bare names for the system loader, or a named home's lib/ folder and the home
 * itself. ForHome tries that list in order under one process-wide lock, returns a library already
 * loaded from the same file, and collects each failure's reason into the EOraError it throws when
 * no file works. Resolve decides whether a loaded file counts as a client, and the version helpers
 * read OCIClientVersion when it was found.
 */
#include "OciLibrary.h"

#include "OraError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

// The home name that selects the embedded library; IsEmbeddedHome trims it and ignores case.
const char kEmbeddedHome[] = "Embedded";

#ifdef _WIN32
const QStringList kClientNames = {QStringLiteral("oci.dll")};
const QString kEmbeddedFile = QStringLiteral("tarnwick-oci.dll");
#else
// Names for the system's loader, which finds them through LD_LIBRARY_PATH and
// its cache. The unversioned name is a symlink that only a full client or a
// configured Instant Client has; the versioned names cover an Instant Client
// unpacked without it.
const QStringList kClientNames = {
    QStringLiteral("libclntsh.so"),      QStringLiteral("libclntsh.so.23.1"),
    QStringLiteral("libclntsh.so.21.1"), QStringLiteral("libclntsh.so.19.1"),
    QStringLiteral("libclntsh.so.18.1"), QStringLiteral("libclntsh.so.12.1"),
    QStringLiteral("libclntsh.so.11.1")};
const QString kEmbeddedFile = QStringLiteral("libtarnwick-oci.so");
#endif

#ifndef TARNWICK_PRIVATE_LIB_FROM_BIN
// Path from the program's folder to the installed private library folder; a build can define it
// differently.
#define TARNWICK_PRIVATE_LIB_FROM_BIN "../lib/tarnwick"
#endif

bool IsEmbeddedHome(const QString &homeName)
{
    return homeName.trimmed().compare(QLatin1String(kEmbeddedHome), Qt::CaseInsensitive) == 0;
}

// The client files of one folder, or, when it holds none, the file that was
// looked for there, so that the error names the place.
QStringList FilesOrPlaceholder(const QString &folder)
{
    // A folder with no client yields the first client name joined to it, e.g.
    // "/opt/ic/libclntsh.so". Because that path contains '/' and does not exist, ForHome lists it
    // as "no such file" instead of asking the loader.
    QStringList files = OciClientFilesIn(folder);
    if (files.isEmpty())
        files << QDir(folder).filePath(kClientNames.first());
    return files;
}

QString ProgramDir()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without a QCoreApplication the folder comes from the resolved /proc/self/exe with its last
    // part dropped: "/usr/bin/tarnwick" gives "/usr/bin".
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(QLatin1Char('/'), 0, -2);
}

// Loads one file; on failure returns null and the loader's reason.
void *LoadFile(const QString &file, QString *reason)
{
#ifdef _WIN32
    HMODULE h = LoadLibraryW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(file).utf16()));
    if (!h)
        *reason = QStringLiteral("error %1").arg(GetLastError());
    return reinterpret_cast<void *>(h);
#else
    // RTLD_NOW makes a library with unresolvable dependencies fail here, not at its first call;
    // RTLD_LOCAL keeps its symbols out of the global namespace.
    void *h = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char *e = dlerror();
        *reason = e ? QString::fromLocal8Bit(e) : QStringLiteral("not loadable");
    }
    return h;
#endif
}

void *Symbol(void *handle, const char *name)
{
#ifdef _WIN32
    return reinterpret_cast<void *>(GetProcAddress(reinterpret_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

// Symbols older clients lack: the layer falls back when they are missing.
bool IsOptional(const char *name)
{
    // Resolve accepts a library that lacks any of these; callers must check the pointer before
    // using it.
    static const char *const optional[] = {"OCIClientVersion", "OCIServerRelease",
                                           "OCIServerRelease2", "OCIPing", "OCIEnvCreate", "OCIBreak", "OCIReset",
                                           "OCIEnvNlsCreate"};
    for (const char *o : optional)
        if (qstrcmp(o, name) == 0)
            return true;
    return false;
}

} // namespace

OciLibrary::~OciLibrary() = default;

QStringList OciLibrary::Candidates(const QString &homeName, const QString &programDir,
                                   const OciSearchPlaces &places, const QString &embeddedOverride)
{
    QStringList files;
    const QString home = homeName.trimmed();
    if (IsEmbeddedHome(home)) {
        // An override from TARNWICK_EMBEDDED_OCI is tried before the built-in places.
        if (!embeddedOverride.isEmpty())
            files << embeddedOverride;
        // Beside the program in a build folder; in the package's private
        // library folder once installed.
        files << QDir(programDir).filePath(kEmbeddedFile);
#ifndef _WIN32
        files << QDir::cleanPath(QDir(programDir).filePath(QStringLiteral(TARNWICK_PRIVATE_LIB_FROM_BIN "/")
                                                           + kEmbeddedFile));
#endif
        return files;
    }
    if (home.isEmpty()) {
        for (const QString &folder : OciSearchFolders(places))
            files << FilesOrPlaceholder(folder);
        // Bare names come after every folder, so an explicit folder wins over whatever the system
        // loader would find.
        if (places.systemSearchPath)
            files << kClientNames;
        // removeDuplicates keeps the first occurrence, so folder order is preserved.
        files.removeDuplicates();
        return files;
    }
    // A full client keeps the library in lib/, an Instant Client folder
    // holds it directly.
    files << FilesOrPlaceholder(QDir(home).filePath(QStringLiteral("lib")));
    files << FilesOrPlaceholder(home);
    return files;
}

std::shared_ptr<OciLibrary> OciLibrary::ForHome(const QString &homeName)
{
    return ForHome(homeName, OciSearchPlaces::FromEnvironment());
}

std::shared_ptr<OciLibrary> OciLibrary::ForHome(const QString &homeName, const OciSearchPlaces &places)
{
    static QMutex mutex;
    // Keyed by candidate path; only libraries that passed Resolve are stored, so a file that
    // failed is tried again on the next call.
    static QHash<QString, std::shared_ptr<OciLibrary>> loaded;
    QMutexLocker lock(&mutex);

    const QStringList files =
        Candidates(homeName, ProgramDir(), places, qEnvironmentVariable("TARNWICK_EMBEDDED_OCI"));
    QStringList tried;
    for (const QString &file : files) {
        // A hit ends the search even if earlier candidates failed; their reasons are dropped.
        if (auto it = loaded.constFind(file); it != loaded.constEnd())
            return *it;
        // A path that does not exist needs no loader message.
        if (file.contains(QLatin1Char('/')) && !QFileInfo::exists(file)) {
            tried << QStringLiteral("  %1 (no such file)").arg(QDir::toNativeSeparators(file));
            continue;
        }
        QString reason;
        void *handle = LoadFile(file, &reason);
        if (!handle) {
            tried << QStringLiteral("  %1 (%2)").arg(QDir::toNativeSeparators(file), reason);
            continue;
        }
        // The constructor is private, so make_shared cannot reach it.
        std::shared_ptr<OciLibrary> lib(new OciLibrary);
        lib->m_handle = handle;
        lib->m_path = file;
        QString missing;
        if (!lib->Resolve(&missing)) {
            // Kept loaded on purpose: unloading foreign code is never safe.
            tried << QStringLiteral("  %1 (not an Oracle client library: %2 missing)")
                         .arg(QDir::toNativeSeparators(file), missing);
            continue;
        }
        loaded.insert(file, lib);
        return lib;
    }
    // The advice depends on whether the embedded library or an external client was wanted.
    const QString advice = IsEmbeddedHome(homeName)
        ? QStringLiteral("The embedded server's library comes with the program (beside it in a build folder, in "
                         "the program's private library folder when installed); rebuild or reinstall the program.")
        : QStringLiteral("Install Oracle Instant Client (in /usr/lib/oracle/<version>/client64/lib or "
                         "/opt/oracle/instantclient_<version>, or in a folder named to ldconfig or in "
                         "LD_LIBRARY_PATH), set ORACLE_HOME or choose the client's folder as the Oracle home, "
                         "or choose the Oracle home \"Embedded\" to use the built-in server.");
    throw EOraError(QStringLiteral("Cannot load the Oracle client library for the Oracle home \"%1\". Tried:\n%2\n%3")
                        .arg(homeName, tried.join(QLatin1Char('\n')), advice));
}

bool OciLibrary::Resolve(QString *missing)
{
    QStringList absent;
// For each function in the table: look up the symbol by name and record it as absent unless it is
// optional.
#define TARNWICK_OCI_RESOLVE(fn, ret, args)                                          \
    fn = reinterpret_cast<ret(*) args>(Symbol(m_handle, #fn));                       \
    if (!fn && !IsOptional(#fn))                                                     \
        absent << QStringLiteral(#fn);
    TARNWICK_OCI_FUNCTIONS(TARNWICK_OCI_RESOLVE)
#undef TARNWICK_OCI_RESOLVE
    if (!OCIEnvNlsCreate && !OCIEnvCreate)
        absent << QStringLiteral("OCIEnvNlsCreate");
    *missing = absent.join(QStringLiteral(", "));
    return absent.isEmpty();
}

QString OciLibrary::ClientVersionText() const
{
    if (!OCIClientVersion)
        return QString();
    // The five parts are joined with dots, e.g. 19, 3, 0, 0, 0 gives "19.3.0.0.0".
    sword v[5] = {0, 0, 0, 0, 0};
    OCIClientVersion(&v[0], &v[1], &v[2], &v[3], &v[4]);
    return QStringLiteral("%1.%2.%3.%4.%5").arg(v[0]).arg(v[1]).arg(v[2]).arg(v[3]).arg(v[4]);
}

int OciLibrary::ClientMajorVersion() const
{
    // 0 stands for "unknown" when the library does not export OCIClientVersion.
    if (!OCIClientVersion)
        return 0;
    sword v[5] = {0, 0, 0, 0, 0};
    OCIClientVersion(&v[0], &v[1], &v[2], &v[3], &v[4]);
    return v[0];
}
