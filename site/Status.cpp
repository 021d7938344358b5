#include "site/Status.h"

#include "site/NetLists.h"

#include "platform/RecordFile.h"

#include <QFileInfo>
#include <QStringList>

namespace site {
namespace {

// The state file: one "key value" line each, the value running to the line's end.
const QString kLastSuccess = QStringLiteral("last-success");
const QString kLastFailure = QStringLiteral("last-failure");
const QString kConsecutiveFailures = QStringLiteral("consecutive-failures");
const QString kLastError = QStringLiteral("last-error");

QString TimeText(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// A reason on one line: line breaks and other control characters become spaces.
QString OneLine(QString text)
{
    for (QChar& ch : text)
        if (ch.category() == QChar::Other_Control)
            ch = u' ';
    return text.simplified();
}

QString Age(const QDateTime& then, const QDateTime& now)
{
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
    return lastFailure.isValid() && (!lastSuccess.isValid() || lastFailure > lastSuccess);
}

ListWriteState LoadListWriteState(const QString& path)
{
    ListWriteState state;
    QByteArray bytes;
    if (!plat::ReadFileBytes(path, bytes, nullptr, 64 * 1024))
        return state;
    for (const QString& line : plat::SplitLines(QString::fromUtf8(bytes))) {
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

    // The database: opened as the site opens it, asked what it holds.
    QString engine, unreachable;
    int64_t stored = 0;
    if (!IsPostgresAddress(database) && !QFileInfo::exists(database)) {
        unreachable = QStringLiteral("%1: no such file").arg(database);
    } else {
        try {
            auto store = IsPostgresAddress(database) ? OpenPostgresStore(database, 1, deadlines)
                                                     : OpenSqliteStore(database, deadlines);
            engine = store->Engine();
            stored = store->Count();
        } catch (const std::exception& e) {
            unreachable = OneLine(QString::fromUtf8(e.what()));
        }
    }
    if (unreachable.isEmpty()) {
        lines << QStringLiteral("database: reachable (%1)").arg(engine);
        lines << QStringLiteral("scores stored: %1").arg(stored);
    } else {
        lines << QStringLiteral("database: not reachable: %1").arg(unreachable);
        lines << QStringLiteral("scores stored: unknown");
        trouble << QStringLiteral("database not reachable");
    }

    // Each list's age: how long since its file last changed (an unchanged list is not rewritten).
    const QString dir = publicDir.endsWith(u'/') ? publicDir : publicDir + u'/';
    QStringList names;
    for (const protocol::Wind wind : {protocol::Wind::On, protocol::Wind::Off}) {
        names << protocol::NetOverallRemoteName(wind);
        for (int month = 1; month <= 12; ++month)
            names << protocol::NetMonthRemoteName(month, wind);
    }
    for (const QString& name : names) {
        const QFileInfo file(dir + name);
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
    if (state.Failing())
        trouble << QStringLiteral("lists not written: %1 %2 since the last success")
                       .arg(state.consecutiveFailures)
                       .arg(state.consecutiveFailures == 1 ? QStringLiteral("failure") : QStringLiteral("failures"));

    report.healthy = trouble.isEmpty();
    lines << QStringLiteral("status: %1").arg(report.healthy ? QStringLiteral("ok") : trouble.join(QStringLiteral("; ")));
    report.text = lines.join(u'\n') + u'\n';
    return report;
}

}  // namespace site
