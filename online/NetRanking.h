#pragma once
// The net ranking: the overall list and this month's list, copied from the game's site into the
// data folder, where the ranking window reads them. Wind on and wind off are separate games with
// boards of their own; their names are the protocol's (protocol/SiteProtocol.h).
#include "online/Download.h"

#include <QByteArray>

namespace state {
struct ProgramCore;
}

namespace online {

// True when a body reads as a net list: CP932 text of records of three fields whose second
// field is a number. An empty list is a list; an HTML page is not.
bool ReadsAsNetList(const QByteArray& body);

// Downloads both lists of the current wind setting's boards from program.siteBaseUrl into
// program.dataDir, the month taken from program.host.Today(). The overall list is fetched first; each local file is replaced only when
// its remote list arrived whole and reads as a list. True only when both did; false leaves the
// failed list's local file as it was (the overall list may already have been replaced).
bool FetchNetRanking(state::ProgramCore& program, const TransferLimits& limits = {});

}  // namespace online
