/*
 * Writes a file through a temporary file and a rename. open() creates a uniquely named file beside
 * the target, write() loops until every byte is out, and commit() syncs, closes and renames. The
 * first failure's errno is kept, and later calls then return false, so a caller can chain the
 * steps and test once. The destructor closes and unlinks any temporary file still owned.
 */
#include "WholeFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace emb {

WholeFile::WholeFile(QString target) : m_target(std::move(target)) {}

WholeFile::~WholeFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temp.isEmpty())
        ::unlink(m_temp.constData());
}

bool WholeFile::fail()
{
    // Only the first error is kept; if errno is 0, EIO is used.
    if (m_errno == 0)
        m_errno = errno ? errno : EIO;
    return false;
}

bool WholeFile::open()
{
    QByteArray pattern = QFile::encodeName(m_target) + ".tmp-XXXXXX";
    // mkostemp fills in the XXXXXX in place, so pattern then holds the real name.
    m_fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (m_fd < 0)
        return fail();
    m_temp = pattern;
    return true;
}

bool WholeFile::write(const QByteArray &bytes)
{
    if (m_fd < 0 || m_errno)
        return false;
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero-byte write also fails, or the loop could spin forever.
        if (n <= 0)
            return fail();
        p += n;
        left -= n;
        m_written += n;
    }
    return true;
}

bool WholeFile::commit()
{
    if (m_fd < 0 || m_errno)
        return false;
    if (::fsync(m_fd) != 0)
        return fail();
    const int fd = m_fd;
    // Cleared before close, so the destructor never closes this descriptor a second time.
    m_fd = -1;
    if (::close(fd) != 0)
        return fail();
    if (::rename(m_temp.constData(), QFile::encodeName(m_target).constData()) != 0)
        return fail();
    // Cleared after the rename, so the destructor does not unlink the file now at the target.
    m_temp.clear();
    // The rename itself must reach the disk, or a crash could bring back the old name.
    const int dir = ::open(QFile::encodeName(QFileInfo(m_target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

QString WholeFile::errorText() const
{
    return QString::fromLocal8Bit(std::strerror(m_errno ? m_errno : EIO));
}

bool writeWholeFile(const QString &path, const QByteArray &bytes, QString *error)
{
    WholeFile file(path);
    // Each step runs only if the one before it succeeded.
    const bool ok = file.open() && file.write(bytes) && file.commit();
    if (!ok && error)
        *error = file.errorText();
    return ok;
}

} // namespace emb
