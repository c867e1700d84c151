#pragma once

// The Oracle client library, loaded at run time, and its symbol table.
// Internal to the access layer.

#include "OciClientSearch.h"

#include <ociabi/OciAbi.h>

#include <QString>
#include <QStringList>

#include <memory>

class OciLibrary
{
public:
#define TARNWICK_OCI_POINTER(name, ret, args) ret(*name) args = nullptr;
    TARNWICK_OCI_FUNCTIONS(TARNWICK_OCI_POINTER)
#undef TARNWICK_OCI_POINTER

    // The library for an Oracle home, loaded once per process and kept for
    // its lifetime (unloading a client library under live handles crashes).
    // Throws EOraError naming every file tried when none loads.
    static std::shared_ptr<OciLibrary> ForHome(const QString &homeName);
    // The same, searching the given places when no home is named.
    static std::shared_ptr<OciLibrary> ForHome(const QString &homeName, const OciSearchPlaces &places);

    // Files to try, in order, for an Oracle home name (see OraSession.h). A
    // bare file name means "let the system's search path find it"; a folder
    // holding no client contributes the file that was looked for there.
    static QStringList Candidates(const QString &homeName, const QString &programDir,
                                  const OciSearchPlaces &places, const QString &embeddedOverride);

    QString Path() const { return m_path; }
    // "19.3.0.0.0", or empty when the library does not export OCIClientVersion.
    QString ClientVersionText() const;
    int ClientMajorVersion() const;

    ~OciLibrary();

private:
    OciLibrary() = default;
    bool Resolve(QString *missing);

    void *m_handle = nullptr;
    QString m_path;
};
