// The ranking file's work at the end of a game, on a full file of 3000 records: load, insert
// and save, each and together, with its share of one 15.625 ms frame as the counter "frame_%".
#include "platform/ScriptedHost.h"
#include "ranking/RankingFile.h"
#include "state/Program.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr double kFrameSeconds = 0.015625;

// Seconds per iteration as a percentage of one frame.
void ReportFrameShare(benchmark::State& state)
{
    state.counters["frame_%"] = benchmark::Counter(kFrameSeconds / 100, benchmark::Counter::kIsIterationInvariantRate |
                                                                            benchmark::Counter::kInvert);
}

struct FullFile {
    FullFile() : program(host)
    {
        program.dataDir = dir.path() + QLatin1Char('/');
        program.lists.fullNames = {QString(), QStringLiteral("山田太郎")};
        program.lists.fullNameCount = 1;
        path = program.dataDir + QStringLiteral("PELVARO-1616+.DAT");
        for (int i = 0; i < ranking::kRankingCapacity; ++i) {
            list.push_back({QStringLiteral("プレイヤー%1").arg(i + 1), 3'000'000 - 997 * i,
                            i % 3 ? QStringLiteral("12-12-2026") : QStringLiteral("12-13-2026")});
        }
        ranking::SaveRanking(path, list, program);
    }
    QTemporaryDir dir;
    plat::ScriptedHost host;
    state::Program program;
    QString path;
    ranking::RankingList list;
};

void BM_LoadFullRanking(benchmark::State& state)
{
    FullFile f;
    ranking::RankingList loaded;
    for (auto _ : state) {
        ranking::LoadRanking(f.path, loaded);
        benchmark::DoNotOptimize(loaded.data());
    }
    ReportFrameShare(state);
}
BENCHMARK(BM_LoadFullRanking)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_InsertIntoFullRanking(benchmark::State& state)
{
    FullFile f;
    for (auto _ : state) {
        ranking::RankingList list = f.list;  // shares the names; the insert moves 1500 entries
        auto overall = ranking::InsertScore(list, QStringLiteral("YOU"), 1'500'000, QStringLiteral("12-13-2026"));
        ranking::RankingList today = ranking::SelectToday(list, QStringLiteral("12-13-2026"));
        auto todayPlace = ranking::InsertScore(today, QStringLiteral("YOU"), 1'500'000);
        ranking::SetNameAt(list, overall.rank, QStringLiteral("山田太郎"));
        ranking::SetNameAt(today, todayPlace.rank, QStringLiteral("山田太郎"));
        benchmark::DoNotOptimize(list.data());
    }
    ReportFrameShare(state);
}
BENCHMARK(BM_InsertIntoFullRanking)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SaveFullRanking(benchmark::State& state)
{
    FullFile f;
    for (auto _ : state)
        ranking::SaveRanking(f.path, f.list, f.program);
    ReportFrameShare(state);
}
BENCHMARK(BM_SaveFullRanking)->UseRealTime()->Unit(benchmark::kMicrosecond);

// What one ranking run does with the file: load, today's list, both inserts, the name, save.
void BM_RankingRunFileWork(benchmark::State& state)
{
    FullFile f;
    for (auto _ : state) {
        ranking::RankingList list;
        ranking::LoadRanking(f.path, list);
        ranking::RankingList today = ranking::SelectToday(list, QStringLiteral("12-13-2026"));
        auto overall = ranking::InsertScore(list, QStringLiteral("YOU"), 1'500'000, QStringLiteral("12-13-2026"));
        auto todayPlace = ranking::InsertScore(today, QStringLiteral("YOU"), 1'500'000);
        ranking::SetNameAt(list, overall.rank, QStringLiteral("山田太郎"));
        ranking::SetNameAt(today, todayPlace.rank, QStringLiteral("山田太郎"));
        ranking::SaveRanking(f.path, list, f.program);
    }
    ReportFrameShare(state);
}
BENCHMARK(BM_RankingRunFileWork)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
