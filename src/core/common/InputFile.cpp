#include "InputFile.h"

#include "Messages.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dr420 {
namespace {
InputFile refused(InputFile::Status status, const QString &reason)
{
    InputFile f;
    f.status = status;
    f.reason = reason;
    return f;
}

QString notAFile(const QString &path)
{
    return QStringLiteral("\"%1\" cannot be read: it is not a regular file (a folder, a pipe or a device).").arg(path);
}

QString tooLarge(const QString &path, qint64 limit)
{
    return QStringLiteral("\"%1\" cannot be read: it is larger than %2 KB, too large for this file.")
        .arg(path, QString::number(limit / 1024));
}

QString systemError(const QString &path, int err)
{
    return QStringLiteral("\"%1\" cannot be read: %2.").arg(path, systemErrorText(err));
}
} // namespace

InputFile readInputFile(const QString &path, qint64 limit)
{
    const QByteArray name = QFile::encodeName(path);
    if (path.isEmpty())
        return refused(InputFile::Missing, QString());
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        if (errno == ENOENT) // a dangling link included: nothing to read yet
            return refused(InputFile::Missing, QString());
        return refused(InputFile::Unreadable, systemError(path, errno));
    }
    // Decided before opening: opening a device can act on it, and a FIFO
    // opened for reading without O_NONBLOCK waits for a writer.
    if (!S_ISREG(st.st_mode))
        return refused(InputFile::NotAFile, notAFile(path));
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return refused(InputFile::Unreadable, systemError(path, errno));
    InputFile result;
    // The name may have been swapped since the stat: ask the open file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refused(InputFile::NotAFile, notAFile(path));
    }
    if (st.st_size > limit) {
        ::close(fd);
        return refused(InputFile::TooLarge, tooLarge(path, limit));
    }
    // Read to the end, not to the size seen: the file may grow meanwhile.
    QByteArray bytes;
    bytes.reserve(qsizetype(st.st_size));
    char chunk[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return refused(InputFile::Unreadable, systemError(path, err));
        }
        if (n == 0)
            break;
        if (bytes.size() + n > limit) {
            ::close(fd);
            return refused(InputFile::TooLarge, tooLarge(path, limit));
        }
        bytes.append(chunk, n);
    }
    ::close(fd);
    result.status = InputFile::Ok;
    result.bytes = std::move(bytes);
    return result;
}

} // namespace dr420
