#include "protocol/SiteProtocol.h"

namespace protocol {
namespace {

QString Board(Wind wind)
{
    return wind == Wind::On ? QStringLiteral("veldoran_net") : QStringLiteral("veldoran_net_nowind");
}

QString Month(int month) { return QLatin1Char('_') + QString::number(month); }

}  // namespace

QString NetOverallRemoteName(Wind wind) { return Board(wind) + QStringLiteral(".txt"); }
QString NetOverallLocalName(Wind wind) { return Board(wind) + QStringLiteral(".dat"); }
QString NetMonthRemoteName(int month, Wind wind) { return Board(wind) + Month(month) + QStringLiteral(".txt"); }
QString NetMonthLocalName(int month, Wind wind) { return Board(wind) + Month(month) + QStringLiteral(".dat"); }

QString RunPagePath(int64_t id) { return QStringLiteral("runs/") + QString::number(id); }
QString RunReplayPath(int64_t id) { return RunPagePath(id) + QStringLiteral(".RPL"); }

}  // namespace protocol
