// The atomic writer's save on Linux: the new content in a temporary file beside the old one
// (unnamed with O_TMPFILE where the file system allows, named through /proc), flushed to the
// disk, then renamed over it.
#include "platform/RecordFile.h"
#include "platform/TemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

QString SystemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A file to write the new content into, beside the old one. Where the file system allows, it has
// no name, so a kill simply discards it; else it has a temporary name from the pattern.
struct Temporary {
    int fd = -1;
    bool unnamed = false;
    QByteArray name;  // the pattern while unnamed, else the file's temporary name
};

Temporary OpenTemporary(const QString& path)
{
    const QFileInfo info(path);
    Temporary file;
    file.name = QFile::encodeName(info.dir().filePath(TemporaryPrefix(path) + QStringLiteral("XXXXXX")));
    file.fd = ::open(QFile::encodeName(info.absolutePath()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    file.unnamed = file.fd >= 0;
    if (!file.unnamed)
        file.fd = ::mkostemp(file.name.data(), O_CLOEXEC);
    return file;
}

// The replaced file keeps its permissions; a new one gets the usual ones for this user.
mode_t ModeForReplacing(const QString& path)
{
    struct stat old {};
    if (::stat(QFile::encodeName(path).constData(), &old) == 0)
        return old.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes every byte, or fails: a disk that fills up fails the save.
bool WriteAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    for (qint64 left = bytes.size(); left > 0;) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        left -= n;
    }
    return true;
}

// Gives a complete unnamed file a fresh name from its pattern, linked through /proc (linkat with
// AT_EMPTY_PATH needs a capability, so it is only the way when /proc is missing).
bool NameTemporary(Temporary& file)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(file.fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = file.name;
        for (qsizetype i = candidate.size() - 6; i < candidate.size(); ++i)
            candidate[i] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"[std::rand() % 62];
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, candidate.constData(), AT_SYMLINK_FOLLOW) == 0 ||
            (errno == ENOENT && ::linkat(file.fd, "", AT_FDCWD, candidate.constData(), AT_EMPTY_PATH) == 0)) {
            file.name = candidate;
            file.unnamed = false;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

}  // namespace

QString SaveThroughTemporary(const QString& path, const QByteArray& bytes)
{
    Temporary file = OpenTemporary(path);
    if (file.fd < 0)
        return SystemReason();
    bool ok = ::fchmod(file.fd, ModeForReplacing(path)) == 0 && WriteAll(file.fd, bytes) && ::fsync(file.fd) == 0;
    if (ok && file.unnamed)
        ok = NameTemporary(file);
    QString reason = ok ? QString() : SystemReason();
    if (::close(file.fd) != 0 && ok) {
        ok = false;
        reason = SystemReason();
    }
    if (!ok) {
        if (!file.unnamed)
            ::unlink(file.name.constData());
        return reason;
    }
    if (::rename(file.name.constData(), QFile::encodeName(path).constData()) != 0) {
        reason = SystemReason();
        ::unlink(file.name.constData());
        return reason;
    }
    return {};
}

bool MoveOver(const QString& from, const QString& to)
{
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

}  // namespace plat
