#include "OutboxFiles.h"

#include "PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quelt::OutboxFiles {

namespace {

constexpr qsizetype kChunk = 1 << 20;
const QLatin1String kPartSuffix(".part");

class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void reset(int fd)
    {
        close();
        m_fd = fd;
    }
    // Closes now and tells whether the last writes reached the file.
    bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int m_fd;
};

Failure writeFailure(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? Failure::noSpace : Failure::unwritable;
}

// Writes all of `size` bytes; the errno of the failure, else 0.
int writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= written;
    }
    return 0;
}

// Reads `from` to its end into `to`; the errno of the failure (negative when
// reading failed), else 0.
int streamCopy(int from, int to)
{
    // The kernel copies without a trip through this process when it can.
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, size_t(1) << 30, 0);
        if (copied == 0)
            return 0;
        if (copied > 0)
            continue;
        if (errno == EINTR)
            continue;
        if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
            return errno;
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP && errno != EBADF)
            return -errno;
        break;
    }
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), size_t(buffer.size()));
        if (got == 0)
            return 0;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (const int error = writeAll(to, buffer.constData(), got))
            return error;
    }
}

Kept failed(Failure failure, const QByteArray &partial)
{
    if (!partial.isEmpty())
        ::unlink(partial.constData());
    return Kept{QString(), failure};
}

} // namespace

Kept keep(const QString &source, const QByteArray &bytes, const QString &folder)
{
    if (folder.isEmpty() || !PrivateFiles::makeDirectory(folder))
        return Kept{QString(), Failure::unwritable};
    Descriptor input;
    if (!source.isEmpty()) {
        const QByteArray native = QFile::encodeName(source);
        // Without blocking (a FIFO without writer would wait forever), and
        // checked on the descriptor, so the path cannot be swapped between.
        input.reset(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        struct stat info {};
        if (input.get() < 0 || ::fstat(input.get(), &info) != 0 || !S_ISREG(info.st_mode))
            return Kept{QString(), Failure::unreadable};
        const int flags = ::fcntl(input.get(), F_GETFL);
        if (flags >= 0)
            ::fcntl(input.get(), F_SETFL, flags & ~O_NONBLOCK);
    }
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString finalPath = QDir(folder).filePath(name);
    const QByteArray partial = QFile::encodeName(finalPath + kPartSuffix);
    Descriptor output(::open(partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (output.get() < 0)
        return failed(writeFailure(errno), QByteArray());
    // The mode asked for is narrowed by the umask only; make sure.
    ::fchmod(output.get(), 0600);
    if (input.get() >= 0) {
        if (::ioctl(output.get(), FICLONE, input.get()) != 0) {
            if (const int error = streamCopy(input.get(), output.get()))
                return failed(error < 0 ? Failure::unreadable : writeFailure(error), partial);
        }
    } else if (const int error = writeAll(output.get(), bytes.constData(), bytes.size())) {
        return failed(writeFailure(error), partial);
    }
    // Stamped now whatever the copy took over: the age of a copy tells which
    // run made it.
    ::futimens(output.get(), nullptr);
    // On disk before its name says it is complete: after a crash a copy is
    // either whole or a leftover part.
    if (::fsync(output.get()) != 0 || !output.close())
        return failed(writeFailure(errno), partial);
    if (::rename(partial.constData(), QFile::encodeName(finalPath).constData()) != 0)
        return failed(writeFailure(errno), partial);
    return Kept{finalPath, Failure::none};
}

bool isKept(const QString &path, const QString &folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QFileInfo info(path);
    return QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(QDir(folder).absolutePath())
        && !info.fileName().startsWith(QLatin1Char('.'));
}

void remove(const QString &path, const QString &folder)
{
    if (isKept(path, folder))
        QFile::remove(path);
}

void removeAllBut(const QString &folder, const QSet<QString> &keep, const QDateTime &writtenBefore)
{
    if (folder.isEmpty())
        return;
    const QDir dir(folder);
    if (!dir.exists())
        return;
    QSet<QString> kept;
    for (const QString &path : keep)
        kept.insert(QFileInfo(path).fileName());
    const auto entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (!kept.contains(entry.fileName()) && entry.lastModified() < writtenBefore)
            QFile::remove(entry.filePath());
    }
}

} // namespace quelt::OutboxFiles
