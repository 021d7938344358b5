/*
 * Builds the status text line by line while collecting troubles; the report is healthy only when
 * no trouble was found. Four checks run in order: whether the database opens, along with its
 * integrity check and rank counts; the age of each served list; the list-write state file; and the
 * serving mark beside the state path. The last line is "ok" or the troubles joined by "; ". None
 * of these checks writes anything.
 */
#include "site/commands/Status.h"

#include "site/core/SiteState.h"

#include "site/lists/NetLists.h"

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

// Times are shown in UTC, so the text is the same whatever zone the server runs in.
QString TimeText(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }

// Each unit is used up to twice its size before moving up, and integer division truncates: 7199 s
// gives "119 min" and 7200 s gives "2 h". A time after now, such as a file stamped ahead of the
// clock, counts as 0 s.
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
        // The store exists only inside the try block; the rest of the report works from what was
        // copied out of it.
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
        // An empty engine result means the check did not run, and notChecked says why; any result
        // other than exactly "ok" is trouble.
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
                // Each entry names one board whose count disagrees; two entries give "off on 2
                // boards: a; b".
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
    // For each wind, the overall list and one list for each of the twelve months, 26 names in all.
    for (const protocol::Wind wind : {protocol::Wind::On, protocol::Wind::Off}) {
        names << protocol::NetOverallRemoteName(wind);
        for (int month = 1; month <= 12; ++month)
            names << protocol::NetMonthRemoteName(month, wind);
    }
    for (const QString& name : names) {
        const QFileInfo file(dir + name);
        // The age comes from the file's modification time, so it is the time since the list last
        // changed, not since it was last served.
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
    // Failing() alone decides whether this is trouble; the count only gives the wording, with
    // "failure" for exactly 1.
    if (state.Failing())
        trouble << QStringLiteral("lists not written: %1 %2 since the last success")
                       .arg(state.consecutiveFailures)
                       .arg(state.consecutiveFailures == 1 ? QStringLiteral("failure") : QStringLiteral("failures"));

    // Whether a site serves this home: the mark it holds while it runs.
    const QString servingPath = ServingPathBeside(statePath);
    // With no path to look beside, no mark is read, and the site line says unknown without adding
    // any trouble.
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

    // Health rests only on the trouble list, so a line added above without a trouble entry never
    // makes the report unhealthy.
    report.healthy = trouble.isEmpty();
    lines << QStringLiteral("status: %1").arg(report.healthy ? QStringLiteral("ok") : trouble.join(QStringLiteral("; ")));
    // Every line, the last included, ends in a line break.
    report.text = lines.join(u'\n') + u'\n';
    return report;
}

}  // namespace site
