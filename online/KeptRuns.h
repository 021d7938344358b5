#pragma once
// The runs the game's site keeps, as the game asks for them: the replay behind a net-list entry,
// and the replay at a run's address. Every replay comes through the one download path, with its
// limits, and is kept only when it reads as an intact replay.
// The addresses are written and read by the site's address table (protocol/SiteAddresses.h).
#include "online/Download.h"
#include "protocol/SiteProtocol.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace online {

// The replay of the last run watched from the net ranking, in the data folder.
inline constexpr const char* kNetReplayFile = "VELDORAN_NET.RPL";

// The address of the replay behind a net-list entry: its wind setting's boards, its score and
// name, and its date when the list gives one ("MM-dd-yyyy", as the lists write it).
QString FindReplayUrl(const QString& siteBaseUrl, protocol::Wind wind, int32_t score, const QString& name,
                      const QString& listDate = QString());

// A run's address on a site, as a person copies it from the run's page: http(s)://<site>/.../
// runs/<id> or the same with ".RPL". The replay's address, or nothing for any other text.
std::optional<QString> RunReplayUrl(const QString& address);
// The name the site gives a run's replay when it is downloaded: "VELDORAN_<id>.RPL"; empty when
// replayUrl is not a run's address.
QString RunReplayFileName(const QString& replayUrl);

// The limits a replay download has: the list's deadlines, and no more bytes than a replay may have.
TransferLimits ReplayLimits(const TransferLimits& base = {});

// Downloads a replay to localPath, which is replaced only by a whole, intact replay.
Fetched FetchReplay(const QString& url, const QString& localPath, plat::Host& host,
                    const TransferLimits& limits = ReplayLimits());

}  // namespace online
