/*
 * Builds the owner's health report and keeps the two small files it reads. The running site
 * records each list write in a line-based state file, which is saved whole and read back
 * leniently. While it runs, it holds a shared flock on a serving mark beside that file.
 * ReportStatus opens the existing store for its integrity check and row counts, takes the age of
 * each list file from its modification time, reads the state file and probes the mark. Every
 * finding adds a line, and every problem adds a trouble entry; the report is healthy only when no
 * trouble was found.
 */
#include "site/Status.h"

#include "site/NetLists.h"

#include "platform/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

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

// Saved times are written in UTC with this one format, and the same format parses them back in
// LoadListWriteState, whatever the machine's time zone.
QString TimeText(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// A reason on one line: line breaks and other control characters become spaces.
QString OneLine(QString text)
{
    // The state file is line-based, so a line break in a reason would start a new line whose first
    // word is read as a key. After the replacement, simplified() collapses runs of spaces and
    // trims them, so "disk\nfull\t " becomes "disk full".
    for (QChar& ch : text)
        if (ch.category() == QChar::Other_Control)
            ch = u' ';
    return text.simplified();
}

QString Age(const QDateTime& then, const QDateTime& now)
{
    // A time in the future is clamped to 0 s. Each unit is truncated, so 119 s reads "119 s", 5400
    // s reads "90 min", 172799 s reads "47 h" and 172800 s reads "2 d".
    const qint64 s = std::max<qint64>(0, then.secsTo(now));
    if (s < 120)
        return QStringLiteral("%1 s").arg(s);
    if (s < 2 * 3600)
        return QStringLiteral("%1 min").arg(s / 60);
    if (s < 2 * 86400)
        return QStringLiteral("%1 h").arg(s / 3600);
    return QStringLiteral("%1 d").arg(s / 86400);
}

QString WhenText(const QDateTime& t, const QDateTime& now)
{
    return QStringLiteral("%1 (%2 ago)").arg(TimeText(t), Age(t, now));
}

}  // namespace

QString StateFileName() { return QStringLiteral("site-state.txt"); }
QString ServingFileName() { return QStringLiteral("site-serving.lock"); }

QString ServingPathBeside(const QString& statePath)
{
    // An empty state path gives an empty result, which ReportStatus reports as an unknown site
    // instead of probing a mark.
    return statePath.isEmpty() ? QString() : QFileInfo(statePath).dir().filePath(ServingFileName());
}

ServingMark::ServingMark(const QString& path, const QString& address)
{
    // O_CREAT makes the mark on a first run, and O_CLOEXEC keeps the descriptor, and with it the
    // lock, from outliving this process in a program it executes.
    const int fd = open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // On any failure fd_ stays -1, so Held() is false; nothing is thrown.
    if (fd < 0)
        return;
    // The first serving process finds no lock held and empties the lines of processes gone; the
    // others add theirs. Then all hold the lock shared.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // If truncation fails, the process gives up without a mark rather than writing beside
        // stale lines.
        if (ftruncate(fd, 0) != 0) {
            close(fd);
            return;
        }
    }
    // One line per serving process, such as "address pid 1234".
    const QByteArray line = address.toUtf8() + " pid " + QByteArray::number(getpid()) + '\n';
    // Calling flock again on the same descriptor turns the exclusive lock into a shared one. The
    // seek puts this line after the lines of processes already serving. A short write counts as
    // failure, and closing the descriptor drops the lock.
    if (flock(fd, LOCK_SH) != 0 || lseek(fd, 0, SEEK_END) < 0 || write(fd, line.constData(), size_t(line.size())) != line.size()) {
        close(fd);
        return;
    }
    // The descriptor stays open for the object's life, because the lock lasts only while it is
    // open; the destructor's close releases it.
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
    // A read-only descriptor is enough to try a flock. A missing file reads as not serving.
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return s;
    // No lock can be had while a site holds its own.
    s.serving = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    // Any flock error other than EWOULDBLOCK also reads as not serving. Closing drops the
    // exclusive lock that the probe took when no site held one.
    close(fd);
    QByteArray bytes;
    // Addresses are read only when a site holds the lock, so the lines left by ended processes are
    // never shown.
    if (s.serving && plat::ReadFileBytes(path, bytes, nullptr, 64 * 1024))
        s.addresses = plat::SplitLines(QString::fromUtf8(bytes));
    s.addresses.removeAll(QString());
    return s;
}

void ListWriteState::Succeeded(const QDateTime& at)
{
    // lastFailure and lastError are kept, so the last failure is still reported; Failing()
    // compares the two times.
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
    // Example: a success at 10:00 and a failure at 10:05 is failing; a later success at 10:10 ends
    // it. Equal times do not count as failing.
    return lastFailure.isValid() && (!lastSuccess.isValid() || lastFailure > lastSuccess);
}

ListWriteState LoadListWriteState(const QString& path)
{
    ListWriteState state;
    QByteArray bytes;
    // A missing or unreadable file gives the default: no times and zero failures.
    if (!plat::ReadFileBytes(path, bytes, nullptr, 64 * 1024))
        return state;
    for (const QString& line : plat::SplitLines(QString::fromUtf8(bytes))) {
        // The line is split at its first space. A line without one becomes a key with an empty
        // value, since left(-1) keeps the whole line. Unknown keys are ignored, a repeated key
        // overwrites the earlier one, a bad time becomes invalid (never) and a bad count becomes
        // 0.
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
    // Times are written only when set, and the count is always written. The reason is flattened
    // again in case lastError was set without Failed.
    if (state.lastSuccess.isValid())
        text += kLastSuccess + u' ' + TimeText(state.lastSuccess) + u'\n';
    if (state.lastFailure.isValid())
        text += kLastFailure + u' ' + TimeText(state.lastFailure) + u'\n';
    text += kConsecutiveFailures + u' ' + QString::number(state.consecutiveFailures) + u'\n';
    if (!state.lastError.isEmpty())
        text += kLastError + u' ' + OneLine(state.lastError) + u'\n';
    return plat::WriteFileAtomically(path, text.toUtf8(), error);
}

StatusReport ReportStatus(const QString& database, const QString& publicDir, const QString& statePath,
                          const QDateTime& now, const StoreDeadlines& deadlines)
{
    StatusReport report;
    QStringList lines;
    QStringList trouble;

    // The database: opened as the site opens it, never made; its pages and indexes checked by
    // its engine, its rows counted against the rank counts the ranks come from.
    QString engine, unreachable;
    IntegrityReport integrity;
    try {
        // StoreMissing is caught before std::exception so that a store that does not exist is told
        // apart from one that cannot be reached.
        auto store = OpenExistingStore(database, deadlines);
        engine = store->Engine();
        integrity = store->CheckIntegrity();
    } catch (const StoreMissing& e) {
        unreachable = OneLine(QString::fromUtf8(e.what()));
        report.missing = true;
    } catch (const std::exception& e) {
        unreachable = OneLine(QString::fromUtf8(e.what()));
    }
    if (unreachable.isEmpty()) {
        lines << QStringLiteral("database: reachable (%1)").arg(engine);
        // An empty engineCheck means the check did not run. Any answer other than exactly "ok" is
        // trouble.
        if (!integrity.engineCheck.isEmpty()) {
            lines << QStringLiteral("integrity check: %1").arg(OneLine(integrity.engineCheck));
            if (integrity.engineCheck != QLatin1String("ok"))
                trouble << QStringLiteral("integrity check failed");
        } else {
            lines << QStringLiteral("integrity check: not run: %1").arg(integrity.notChecked);
        }
        if (!integrity.unreadable.isEmpty()) {
            lines << QStringLiteral("scores stored: unknown: %1").arg(OneLine(integrity.unreadable));
            trouble << QStringLiteral("scores unreadable");
        } else {
            lines << QStringLiteral("scores stored: %1").arg(integrity.rows);
            if (integrity.boardsOff.empty()) {
                lines << QStringLiteral("rank counts: agree with the rows");
            } else {
                // Example line: "rank counts: 120 counted; off on 1 board: …", with the singular
                // chosen for a single board.
                const QStringList off(integrity.boardsOff.begin(), integrity.boardsOff.end());
                lines << QStringLiteral("rank counts: %1 counted; off on %2 %3: %4")
                             .arg(integrity.counted)
                             .arg(off.size())
                             .arg(off.size() == 1 ? QStringLiteral("board") : QStringLiteral("boards"), off.join(QStringLiteral("; ")));
                trouble << QStringLiteral("rank counts differ from the rows");
            }
        }
    } else {
        lines << QStringLiteral("database: %1: %2").arg(report.missing ? QStringLiteral("missing") : QStringLiteral("not reachable"),
                                                        unreachable);
        lines << QStringLiteral("scores stored: unknown");
        trouble << (report.missing ? QStringLiteral("no store") : QStringLiteral("database not reachable"));
    }

    // Each list's age: how long since its file last changed (an unchanged list is not rewritten).
    const QString dir = publicDir.endsWith(u'/') ? publicDir : publicDir + u'/';
    QStringList names;
    // There are 26 names: the overall list and the 12 month lists, for each of the two winds.
    for (const protocol::Wind wind : {protocol::Wind::On, protocol::Wind::Off}) {
        names << protocol::NetOverallRemoteName(wind);
        for (int month = 1; month <= 12; ++month)
            names << protocol::NetMonthRemoteName(month, wind);
    }
    for (const QString& name : names) {
        const QFileInfo file(dir + name);
        // The age comes from the file's modification time, so a list modified three hours ago
        // reads "3 h old".
        lines << QStringLiteral("list %1: %2").arg(name, file.isFile() ? Age(file.lastModified(), now) + QStringLiteral(" old")
                                                                       : QStringLiteral("missing"));
    }

    // How the running site's writing of the lists went.
    const ListWriteState state = LoadListWriteState(statePath);
    lines << QStringLiteral("last list write: %1")
                 .arg(state.lastSuccess.isValid() ? WhenText(state.lastSuccess, now) : QStringLiteral("none recorded"));
    if (state.lastFailure.isValid())
        lines << QStringLiteral("last list-write failure: %1: %2").arg(WhenText(state.lastFailure, now), state.lastError);
    else
        lines << QStringLiteral("last list-write failure: none recorded");
    // Only a failure newer than the last success is trouble; an old failure followed by a success
    // is just a line.
    if (state.Failing())
        trouble << QStringLiteral("lists not written: %1 %2 since the last success")
                       .arg(state.consecutiveFailures)
                       .arg(state.consecutiveFailures == 1 ? QStringLiteral("failure") : QStringLiteral("failures"));

    // Whether a site serves this home: the mark it holds while it runs.
    const QString servingPath = ServingPathBeside(statePath);
    // Without a path the site is reported unknown but adds no trouble; only a probe that finds no
    // lock holder does.
    const Serving serving = servingPath.isEmpty() ? Serving{} : ReadServing(servingPath);
    if (servingPath.isEmpty()) {
        lines << QStringLiteral("site: unknown (no --home or --state to look beside)");
    } else if (serving.serving) {
        lines << QStringLiteral("site: serving%1").arg(serving.addresses.isEmpty() ? QString()
                                                                                   : u' ' + serving.addresses.join(QStringLiteral(", ")));
    } else {
        lines << QStringLiteral("site: not serving");
        trouble << QStringLiteral("site not serving");
    }

    report.healthy = trouble.isEmpty();
    lines << QStringLiteral("status: %1").arg(report.healthy ? QStringLiteral("ok") : trouble.join(QStringLiteral("; ")));
    // Every line, including the final status line, ends in a line break.
    report.text = lines.join(u'\n') + u'\n';
    return report;
}

}  // namespace site
