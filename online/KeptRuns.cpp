/*
 * Turns run addresses and net-list entries into replay addresses and file names, and downloads
 * replays. RunAt is the parser shared by RunReplayUrl and RunReplayFileName, so an address it
 * refuses gives neither a replay address nor a file name. FetchReplay goes through FetchFile with
 * a body check that decodes the replay, so only a decodable replay replaces the local file.
 */
#include "online/KeptRuns.h"

#include "game/Replay.h"

#include "protocol/SiteAddresses.h"

#include <QDate>

#include <algorithm>

namespace online {

namespace {

// The run a site's address names by its last two segments (runs/<id> or runs/<id>.RPL), with the
// text before them; none for any other text.
std::optional<std::pair<QString, int64_t>> RunAt(const QString& address)
{
    int schemeEnd = -1;
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")})
        if (address.startsWith(scheme))
            schemeEnd = int(scheme.size());
    // Without an http or https prefix, schemeEnd stays -1 and the address is refused. Whitespace,
    // a query or a fragment anywhere in the address also refuses it.
    if (schemeEnd < 0 || std::any_of(address.begin(), address.end(), [](QChar c) {
            return c.isSpace() || c == QLatin1Char('?') || c == QLatin1Char('#');
        }))
        return std::nullopt;
    // The host runs to the first slash after the scheme. No slash (-1) or a slash right after the
    // scheme both fail this check.
    const qsizetype hostEnd = address.indexOf(QLatin1Char('/'), schemeEnd);
    if (hostEnd <= schemeEnd)
        return std::nullopt;
    const QString path = address.mid(hostEnd + 1);
    const QString tail = path.count(QLatin1Char('/')) >= 1 ? path.section(QLatin1Char('/'), -2) : QString();
    const std::optional<protocol::Address> run = protocol::ReadPath(tail.toStdString());
    if (!run || (run->row->route != protocol::Route::Run && run->row->route != protocol::Route::RunReplay))
        return std::nullopt;
    return std::pair(address.chopped(tail.size()), run->id);
}

}  // namespace

QString FindReplayUrl(const QString& siteBaseUrl, protocol::Wind wind, int32_t score, const QString& name,
                      const QString& listDate)
{
    // A list date that does not parse in this format sends no date rather than a wrong one.
    const QDate date = QDate::fromString(listDate, QStringLiteral("MM-dd-yyyy"));
    return siteBaseUrl + protocol::FindRunPath(wind, score, name, date.isValid() ? std::optional(date) : std::nullopt, true);
}

std::optional<QString> RunReplayUrl(const QString& address)
{
    const auto run = RunAt(address);
    if (!run)
        return std::nullopt;
    return run->first + protocol::RunReplayPath(run->second);
}

QString RunReplayFileName(const QString& replayUrl)
{
    const auto run = RunAt(replayUrl);
    return run ? protocol::RunReplayFileName(run->second) : QString();
}

TransferLimits ReplayLimits(const TransferLimits& base)
{
    TransferLimits limits = base;
    // Only the byte cap changes; the deadlines, caFile and Cancelled carry over from base. The cap
    // also bounds the body FetchFile keeps in memory for the replay check.
    limits.maxBytes = game::kMaxReplayBytes;
    return limits;
}

Fetched FetchReplay(const QString& url, const QString& localPath, plat::Host& host, const TransferLimits& limits)
{
    return FetchFile(url, localPath, host, limits, {}, [](const QByteArray& body) {
        game::Replay replay;
        return game::DecodeReplay(body, replay);
    });
}

}  // namespace online
