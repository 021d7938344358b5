#pragma once
// What the game, its site and the updater TESSAVIK agree on, named once: the files the site
// serves and the names the game and the updater keep them under, the submission form, the
// lists' capacity and which games are ranked. The site's address is the build's
// (VELDORAN_SITE_BASE_URL); every name here is relative to it. The page template
// data/site/VELDORAN_SENT.DAT.in names the submission address as well.
#include <QString>

#include <cstdint>

namespace protocol {

// ---- The net lists ("boards"): an overall list and one per month, served as CP932 text of
// records "name",score,"mm-dd-yyyy" (the month lists' third field is not read), best first,
// and kept by the game in its data folder as .dat files of the same bytes.

// A list never holds more records; a local ranking file holds as many.
inline constexpr int kListCapacity = 3000;
// No list from the site is longer: kListCapacity records of a few dozen bytes. Neither a
// download nor a read of a kept copy takes more.
inline constexpr int64_t kMaxListBytes = 1 << 20;

// Which boards: games played with wind (the default, and the lists' old names) or without (the
// same lists with "_nowind" in their names, and boards of their own on the site's pages).
enum class Wind { On, Off };
// The boards a game played at this wind strength belongs on.
constexpr Wind WindOf(double windStrength) { return windStrength != 0 ? Wind::On : Wind::Off; }

// month is 1 to 12, written without a leading zero ("veldoran_net_2.txt"). The served names are
// rows of the site's address table (protocol/SiteAddresses.h); the kept names are the same with
// ".dat" for ".txt".
QString NetOverallRemoteName(Wind wind = Wind::On);           // "veldoran_net.txt"
QString NetOverallLocalName(Wind wind = Wind::On);            // "veldoran_net.dat"
QString NetMonthRemoteName(int month, Wind wind = Wind::On);  // "veldoran_net_<month>.txt"
QString NetMonthLocalName(int month, Wind wind = Wind::On);   // "veldoran_net_<month>.dat"

// ---- The submission: the page the game writes posts a form to the site.

inline constexpr const char* kSubmitPath = "veldoran_lank.cgi";
// The 13-digit submission code followed by the player's name.
inline constexpr const char* kCodeFieldName = "LANK2";
inline constexpr int kCodeLength = 13;
// The game's replay: its file form in base64 (RFC 4648, standard alphabet, padded).
inline constexpr const char* kReplayFieldName = "REPLAY";
// Filled by the browser with the charset it posted in.
inline constexpr const char* kCharsetFieldName = "_charset_";

// ---- Which games are ranked. The game offers a send, and the site accepts one, only for
// "ノーマルモード" (16-pixel glyphs and ship) at display scale 1 with at least
// kRankedMinimumScore points. Decided on the mode's base sizes, which a replay records.

inline constexpr int32_t kRankedMinimumScore = 3000;

constexpr bool IsRankedMode(double glyphBase, double shipBase, double displayScale)
{
    return glyphBase == 16 && shipBase == 16 && displayScale == 1;
}

constexpr bool IsRankedGame(double glyphBase, double shipBase, double displayScale, int32_t score)
{
    return IsRankedMode(glyphBase, shipBase, displayScale) && score >= kRankedMinimumScore;
}

// ---- Kept runs: the site keeps each accepted run's replay. <id> is the run's positive number.
// The run's replay is also found by what a list record shows, through kFindRunReplayPath with
// the query fields below (wind "on" or "off", the score, the name in UTF-8, the date optional);
// kFindRunPath with the same query leads to the run's page. The game downloads replays both
// ways: the one behind a net ranking's entry, and the one at a run's address (online/KeptRuns.h).
// The paths are rows of the site's address table, written and read there.

QString RunPagePath(int64_t id);    // "runs/<id>"
QString RunReplayPath(int64_t id);  // "runs/<id>.RPL"
inline constexpr const char* kFindRunPath = "runs/find";
inline constexpr const char* kFindRunReplayPath = "runs/find.RPL";
inline constexpr const char* kFindWindField = "wind";
inline constexpr const char* kFindScoreField = "score";
inline constexpr const char* kFindNameField = "name";
inline constexpr const char* kFindDateField = "date";

// ---- Updates: the site's version list and the signed package, fetched by the updater into
// its working folder, where the installed version is kept as well.

inline constexpr const char* kVersionListRemoteName = "veldoran_net_ver.txt";
inline constexpr const char* kVersionListLocalName = "veldoran_net_ver.dat";
inline constexpr const char* kPackageName = "veldoran.zip";
// The package's detached Ed25519 signature, beside it.
inline constexpr const char* kPackageSignatureName = "veldoran.zip.sig";
// The installed version as a number ("4.46" for 4.4.6), written by the packaging.
inline constexpr const char* kInstalledVersionFile = "veldoran_ver.ini";

}  // namespace protocol
