// The two net lists as downloaded into the data folder, on any bytes: the first input byte
// splits the rest into the overall list and this month's list.
#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "protocol/SiteProtocol.h"
#include "ranking/RankingFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    // The first byte sets the share of the rest that goes to the overall list: 0 gives it nothing,
    // 255 gives it everything, and with 10 bytes left a first byte of 128 gives 10 * 128 / 255 = 5
    // bytes.
    const qsizetype cut = rest.size() * data[0] / 255;
    // A fixed date, so the month file written is the one the loader reads for that date.
    const QDate today(2024, 2, 14);
    PutFuzzFile(protocol::NetOverallLocalName(), rest.left(cut));
    PutFuzzFile(protocol::NetMonthLocalName(today.month()), rest.mid(cut));

    const ranking::NetRankings net = ranking::LoadNetRankings(FuzzDataDir(), today);
    FUZZ_CHECK(net.overall.size() <= size_t(ranking::kRankingCapacity));
    FUZZ_CHECK(net.month.size() <= size_t(ranking::kRankingCapacity));
    for (const ranking::RankingEntry& e : net.month)
        FUZZ_CHECK(e.date.isEmpty() && e.score > 0);
    for (const ranking::RankingEntry& e : net.overall)
        FUZZ_CHECK(e.score > 0);
    // The overall list loaded from the folder must match a direct parse of the same bytes, entry
    // by entry.
    const ranking::RankingList overall = ranking::ParseRanking(rest.left(cut));
    FUZZ_CHECK(overall.size() == net.overall.size());
    for (size_t i = 0; i < overall.size(); ++i)
        FUZZ_CHECK(overall[i].name == net.overall[i].name && overall[i].score == net.overall[i].score &&
                   overall[i].date == net.overall[i].date);
    // From the lowest positive score to the largest int32, a rank is at most one past the month
    // list's end.
    for (int32_t score : {1, 500, 99999, 2147483647})
        FUZZ_CHECK(ranking::RankOf(net.month, score) <= int(net.month.size()) + 1);
    return 0;
}
