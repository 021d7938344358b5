// A ranking file on any bytes: at most 3000 entries, and what the writer makes of them reads
// back as the same entries (names and dates as a record can hold them, scores above 0 only).
#include "FuzzCheck.h"
#include "ranking/RankingFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ranking::RankingList list = ranking::ParseRanking(bytes);
    FUZZ_CHECK(list.size() <= size_t(ranking::kRankingCapacity));

    const QByteArray written = ranking::FormatRanking(list);
    const ranking::RankingList back = ranking::ParseRanking(written);
    size_t i = 0;
    for (const ranking::RankingEntry& e : list) {
        if (e.score <= 0)
            continue;
        FUZZ_CHECK(i < back.size());
        FUZZ_CHECK(back[i].name == ranking::RecordSafeText(e.name));
        FUZZ_CHECK(back[i].score == e.score);
        FUZZ_CHECK(back[i].date == ranking::RecordSafeText(e.date));
        ++i;
    }
    FUZZ_CHECK(i == back.size());
    FUZZ_CHECK(ranking::FormatRanking(back) == written);

    // Placing a score never breaks the list's bounds.
    ranking::RankingList copy = list;
    const int32_t score = size >= 4 ? int32_t(uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                                              uint32_t(data[3]) << 24)
                                    : 1;
    const int rank = ranking::RankOf(list, score);
    const ranking::Placement placed = ranking::InsertScore(copy, QStringLiteral("YOU"), score, QStringLiteral("01-01-2024"));
    FUZZ_CHECK(copy.size() <= size_t(ranking::kRankingCapacity));
    FUZZ_CHECK(rank >= (score > 0 ? 1 : 0) && rank <= int(list.size()) + 1);
    if (placed.stored) {
        FUZZ_CHECK(placed.rank == rank);
        FUZZ_CHECK(copy[size_t(placed.rank - 1)].score == score && copy[size_t(placed.rank - 1)].name == QStringLiteral("YOU"));
    }
    return 0;
}
