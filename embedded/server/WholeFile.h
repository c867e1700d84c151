#pragma once

// Writing a file so that a failure (full disk, quota, I/O error) never
// leaves it empty or cut: the bytes go to a private temporary file beside
// it, every write's result is checked, the data is synced, and only then is
// the temporary file renamed over the target. Until commit() succeeds the
// target keeps its old contents; a writer dropped uncommitted removes its
// temporary file.

#include <QByteArray>
#include <QString>

namespace emb {

class WholeFile
{
public:
    explicit WholeFile(QString target);
    ~WholeFile();
    WholeFile(const WholeFile &) = delete;
    WholeFile &operator=(const WholeFile &) = delete;

    bool open();                          // creates the temporary file (mode 0600)
    bool write(const QByteArray &bytes);  // all of it, or false
    bool commit();                        // sync, close, rename over the target, sync the folder
    QString errorText() const;            // the system's reason of the first failure
    qint64 written() const { return m_written; }

private:
    bool fail();
    QString m_target;
    QByteArray m_temp;
    int m_fd = -1;
    int m_errno = 0;
    qint64 m_written = 0;
};

// The whole of `bytes` as the new contents of `path`, or false with the old
// contents kept; *error gets the system's reason.
bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace emb
