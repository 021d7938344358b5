#include "protocol/SiteProtocol.h"

namespace protocol {
namespace {

// The name the game keeps a served list under.
QString Kept(const QString& remoteName) { return remoteName.chopped(4) + QStringLiteral(".dat"); }

}  // namespace

// The served names, RunPagePath and RunReplayPath are written through the address table
// (SiteAddresses.cpp).
QString NetOverallLocalName(Wind wind) { return Kept(NetOverallRemoteName(wind)); }
QString NetMonthLocalName(int month, Wind wind) { return Kept(NetMonthRemoteName(month, wind)); }

}  // namespace protocol
