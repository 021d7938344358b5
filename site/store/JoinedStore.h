/*
 * Puts one ScoreStore face over separate parts, one per purpose. Score and rank calls go to
 * scores, run reads to runs, list publication to lists, and the integrity check to checkIntegrity.
 * Each method forwards its arguments unchanged, so results and exceptions are those of the part.
 * The object owns the parts, and Engine gives back the name stored with them.
 */
#pragma once
// A store made of one part a purpose, as each engine writes it: every call goes to the part for
// its purpose. The parts of one engine share its connection (SQLite) or pool (PostgreSQL).
#include "site/store/Store.h"

#include <functional>
#include <memory>

namespace site {

class JoinedStore final : public ScoreStore {
public:
    // Every pointer and the function must be set, because the forwarders call them without a
    // check. An empty checkIntegrity makes CheckIntegrity throw std::bad_function_call.
    struct Parts {
        QString engine;  // "sqlite" or "postgresql"
        std::unique_ptr<ScoresAndRanks> scores;
        std::unique_ptr<RunReads> runs;
        std::unique_ptr<ListPublication> lists;
        std::function<IntegrityReport()> checkIntegrity;
    };
    // The parts are moved in and owned from then on. They are freed with the JoinedStore.
    explicit JoinedStore(Parts parts) : parts_(std::move(parts)) {}

    // Acceptance and removal both go to the scores part, the same part that answers RankOf and the
    // counts.
    Acceptance Accept(const NewScore& score) override { return parts_.scores->Accept(score); }
    bool Remove(const QString& code) override { return parts_.scores->Remove(code); }
    std::vector<StoredScore> Best(protocol::Wind wind, int limit, int64_t offset) override
    {
        return parts_.scores->Best(wind, limit, offset);
    }
    std::vector<StoredScore> BestOfMonth(protocol::Wind wind, int year, int month, int limit, int64_t offset) override
    {
        return parts_.scores->BestOfMonth(wind, year, month, limit, offset);
    }
    std::optional<Ranks> RankOf(const QString& code) override { return parts_.scores->RankOf(code); }
    std::optional<Ranks> RanksOfRun(int64_t id) override { return parts_.scores->RanksOfRun(id); }
    int64_t Count() override { return parts_.scores->Count(); }
    int64_t Count(protocol::Wind wind) override { return parts_.scores->Count(wind); }
    int64_t CountOfMonth(protocol::Wind wind, int year, int month) override
    {
        return parts_.scores->CountOfMonth(wind, year, month);
    }

    // Run lookups, replays, name searches and the verify command's batches are all read from the
    // runs part.
    std::optional<StoredScore> Run(int64_t id) override { return parts_.runs->Run(id); }
    std::optional<QByteArray> ReplayOf(int64_t id) override { return parts_.runs->ReplayOf(id); }
    std::vector<StoredScore> Newest(int limit) override { return parts_.runs->Newest(limit); }
    std::vector<StoredScore> RunsOf(const QString& name, int limit) override { return parts_.runs->RunsOf(name, limit); }
    std::optional<int64_t> FindRun(protocol::Wind wind, int32_t score, const QString& name,
                                   std::optional<QDate> madeOn) override
    {
        return parts_.runs->FindRun(wind, score, name, madeOn);
    }
    std::vector<KeptRun> RunsAfter(int64_t afterId, int limit) override { return parts_.runs->RunsAfter(afterId, limit); }

    // The list writer's hold, the change counters and publication all go to the lists part.
    bool HoldListWriter() override { return parts_.lists->HoldListWriter(); }
    ListChanges Changes() override { return parts_.lists->Changes(); }
    int64_t PublishLists(const std::vector<ListFile>& lists, const ListChanges& covered) override
    {
        return parts_.lists->PublishLists(lists, covered);
    }
    PublishedLists ListsPublishedAfter(int64_t generation) override { return parts_.lists->ListsPublishedAfter(generation); }

    QString Engine() const override { return parts_.engine; }
    IntegrityReport CheckIntegrity() override { return parts_.checkIntegrity(); }

private:
    Parts parts_;
};

}  // namespace site
