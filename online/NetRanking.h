#pragma once
// The net ranking: the overall list and this month's list, copied from the game's site into the
// data folder, where the ranking window reads them. Wind on and wind off are separate games with
// boards of their own: wind on, the default game, keeps the lists' first names; wind off's lists
// carry "_nowind" after "veldoran_net".
#include "online/Download.h"

#include <QDate>
#include <QString>

namespace state {
struct Program;
}

namespace online {

// The remote names under the site's folder and the local names in the data folder.
// month is 1 to 12 and is written without a leading zero ("veldoran_net_2.txt").
QString NetOverallRemoteName(bool windOn = true);                  // "veldoran_net.txt"
QString NetOverallLocalName(bool windOn = true);                   // "veldoran_net.dat"
QString NetMonthRemoteName(const QDate& today, bool windOn = true);  // "veldoran_net_<month>.txt"
QString NetMonthLocalName(const QDate& today, bool windOn = true);   // "veldoran_net_<month>.dat"

// Whether the settings play with wind, whose boards a game played with them belongs on.
bool WindOn(double windStrength);

// True when a body reads as a net list: CP932 text of records of three fields whose second
// field is a number. An empty list is a list; an HTML page is not.
bool ReadsAsNetList(const QByteArray& body);

// Downloads both lists of the current wind setting's boards from program.SiteBaseUrl into
// program.DataDir, the month taken from program.host.Today(). The overall list is fetched first; each local file is replaced only when
// its remote list arrived whole and reads as a list. True only when both did; false leaves the
// failed list's local file as it was (the overall list may already have been replaced).
bool FetchNetRanking(state::Program& program, const TransferLimits& limits = {});

}  // namespace online
