#include "online/NetRanking.h"

#include "platform/Cp932.h"
#include "platform/DateText.h"
#include "platform/RecordFile.h"
#include "state/Program.h"

namespace online {

namespace {

QString Board(bool windOn) { return windOn ? QStringLiteral("veldoran_net") : QStringLiteral("veldoran_net_nowind"); }

}  // namespace

QString NetOverallRemoteName(bool windOn) { return Board(windOn) + QStringLiteral(".txt"); }
QString NetOverallLocalName(bool windOn) { return Board(windOn) + QStringLiteral(".dat"); }

QString NetMonthRemoteName(const QDate& today, bool windOn)
{
    return Board(windOn) + QStringLiteral("_") + plat::MonthNumber(today) + QStringLiteral(".txt");
}

QString NetMonthLocalName(const QDate& today, bool windOn)
{
    return Board(windOn) + QStringLiteral("_") + plat::MonthNumber(today) + QStringLiteral(".dat");
}

bool WindOn(double windStrength) { return windStrength != 0; }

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

bool FetchNetRanking(state::Program& program, const TransferLimits& limits)
{
    // A local list is replaced only by a whole remote list, so while the site cannot be reached
    // the previous copies stay. Once the overall list fails the monthly one is not tried.
    const bool wind = WindOn(program.settings.WindStrength);
    if (!DownloadFile(program.SiteBaseUrl + NetOverallRemoteName(wind), program.DataDir + NetOverallLocalName(wind),
                      program.host, limits, {}, ReadsAsNetList))
        return false;
    // The month is taken after the first list, as late as possible before the second.
    const QDate today = program.host.Today();
    return DownloadFile(program.SiteBaseUrl + NetMonthRemoteName(today, wind),
                        program.DataDir + NetMonthLocalName(today, wind), program.host, limits, {}, ReadsAsNetList);
}

}  // namespace online
