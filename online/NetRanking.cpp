#include "online/NetRanking.h"

#include "platform/Cp932.h"
#include "platform/RecordFile.h"
#include "protocol/SiteProtocol.h"
#include "state/ProgramCore.h"

namespace online {

bool ReadsAsNetList(const QByteArray& body)
{
    if (!plat::IsCp932Text(body))
        return false;
    plat::RecordReader reader(plat::DecodeCp932(body));
    QString field;
    while (reader.ReadText(field)) {
        double score = 0;
        bool number = false;
        if (!reader.ReadNumber(score, &number) || !number || !reader.ReadText(field))
            return false;
    }
    return true;
}

bool FetchNetRanking(state::ProgramCore& program, const TransferLimits& limits)
{
    // A local list is replaced only by a whole remote list, so while the site cannot be reached
    // the previous copies stay. Once the overall list fails the monthly one is not tried.
    const protocol::Wind wind = protocol::WindOf(program.settings.windStrength);
    if (!DownloadFile(program.siteBaseUrl + protocol::NetOverallRemoteName(wind),
                      program.dataDir + protocol::NetOverallLocalName(wind),
                      program.host, limits, {}, ReadsAsNetList))
        return false;
    // The month is taken after the first list, as late as possible before the second.
    const QDate today = program.host.Today();
    return DownloadFile(program.siteBaseUrl + protocol::NetMonthRemoteName(today.month(), wind),
                        program.dataDir + protocol::NetMonthLocalName(today.month(), wind), program.host, limits, {},
                        ReadsAsNetList);
}

}  // namespace online
