/*
 * Keeps two small files beside the state path. The serving mark is a lock file that each serving
 * process holds shared and appends its address and pid to, so a status command can tell whether
 * any site is serving. The list-writing state is a set of "key value" lines holding the last
 * success, the last failure, the failure count and the last error. Succeeded and Failed update a
 * ListWriteState in memory, SaveListWriteState writes it whole, and LoadListWriteState reads it
 * back.
 */
#include "site/core/SiteState.h"

#include "platform/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace site {
namespace {

// The state file: one "key value" line each, the value running to the line's end.
const QString kLastSuccess = QStringLiteral("last-success");
const QString kLastFailure = QStringLiteral("last-failure");
const QString kConsecutiveFailures = QStringLiteral("consecutive-failures");
const QString kLastError = QStringLiteral("last-error");

// Times are written in UTC with milliseconds, the ISO form that LoadListWriteState parses, so a
// saved time reads back as the same instant.
QString TimeText(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

}  // namespace

// A reason on one line: line breaks and other control characters become spaces.
QString OneLine(QString text)
{
    // Control characters become spaces first, then simplified() collapses runs and trims the ends:
    // "disk\nfull\r\n" becomes "disk full".
    for (QChar& ch : text)
        if (ch.category() == QChar::Other_Control)
            ch = u' ';
    return text.simplified();
}

QString StateFileName() { return QStringLiteral("site-state.txt"); }
QString ServingFileName() { return QStringLiteral("site-serving.lock"); }

QString ServingPathBeside(const QString& statePath)
{
    return statePath.isEmpty() ? QString() : QFileInfo(statePath).dir().filePath(ServingFileName());
}

ServingMark::ServingMark(const QString& path, const QString& address)
{
    const int fd = open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // Each failure path closes the descriptor and returns without setting fd_, which leaves no
    // mark.
    if (fd < 0)
        return;
    // The first serving process finds no lock held and empties the lines of processes gone; the
    // others add theirs. Then all hold the lock shared.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (ftruncate(fd, 0) != 0) {
            close(fd);
            return;
        }
    }
    const QByteArray line = address.toUtf8() + " pid " + QByteArray::number(getpid()) + '\n';
    // LOCK_SH converts the first process's exclusive lock, so later processes' exclusive attempts
    // fail and they append instead of truncating. The descriptor stays open until destruction to
    // keep the lock held.
    if (flock(fd, LOCK_SH) != 0 || lseek(fd, 0, SEEK_END) < 0 || write(fd, line.constData(), size_t(line.size())) != line.size()) {
        close(fd);
        return;
    }
    fd_ = fd;
}

ServingMark::~ServingMark()
{
    if (fd_ >= 0)
        close(fd_);
}

Serving ReadServing(const QString& path)
{
    Serving s;
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return s;
    // No lock can be had while a site holds its own.
    s.serving = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    QByteArray bytes;
    if (s.serving && plat::ReadFileBytes(path, bytes, nullptr, 64 * 1024))
        s.addresses = plat::SplitLines(QString::fromUtf8(bytes));
    s.addresses.removeAll(QString());
    return s;
}

void ListWriteState::Succeeded(const QDateTime& at)
{
    lastSuccess = at;
    consecutiveFailures = 0;
}

void ListWriteState::Failed(const QDateTime& at, const QString& reason)
{
    lastFailure = at;
    lastError = OneLine(reason);
    ++consecutiveFailures;
}

bool ListWriteState::Failing() const
{
    // The state is failing only while the newest event is a failure: either a failure with no
    // success ever, or one later than the last success.
    return lastFailure.isValid() && (!lastSuccess.isValid() || lastFailure > lastSuccess);
}

ListWriteState LoadListWriteState(const QString& path)
{
    ListWriteState state;
    QByteArray bytes;
    if (!plat::ReadFileBytes(path, bytes, nullptr, 64 * 1024))
        return state;
    for (const QString& line : plat::SplitLines(QString::fromUtf8(bytes))) {
        // A line with no space gives the whole line as key and an empty value. Unknown keys are
        // ignored, and a key that is absent leaves its field as a fresh state has it.
        const qsizetype space = line.indexOf(u' ');
        const QString key = line.left(space);
        const QString value = space < 0 ? QString() : line.mid(space + 1);
        if (key == kLastSuccess)
            state.lastSuccess = QDateTime::fromString(value, Qt::ISODateWithMs);
        else if (key == kLastFailure)
            state.lastFailure = QDateTime::fromString(value, Qt::ISODateWithMs);
        else if (key == kConsecutiveFailures)
            state.consecutiveFailures = value.toInt();
        else if (key == kLastError)
            state.lastError = value;
    }
    return state;
}

bool SaveListWriteState(const QString& path, const ListWriteState& state, QString* error)
{
    QString text;
    if (state.lastSuccess.isValid())
        text += kLastSuccess + u' ' + TimeText(state.lastSuccess) + u'\n';
    if (state.lastFailure.isValid())
        text += kLastFailure + u' ' + TimeText(state.lastFailure) + u'\n';
    // The count is written even at zero; the times and the error only when they are set.
    text += kConsecutiveFailures + u' ' + QString::number(state.consecutiveFailures) + u'\n';
    if (!state.lastError.isEmpty())
        text += kLastError + u' ' + OneLine(state.lastError) + u'\n';
    return plat::WriteFileAtomically(path, text.toUtf8(), error);
}

}  // namespace site
