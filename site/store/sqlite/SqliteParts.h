#pragma once
// The SQLite store by purpose, each part on the one shared Database; SqliteStore.cpp joins them
// into a ScoreStore.
#include "site/store/Store.h"
#include "site/store/sqlite/SqliteDatabase.h"

#include <string>

namespace site::sqlite {

// The boards: a board's scores best first, its counts and a score's ranks.
class Boards : public virtual BoardReads {
public:
    explicit Boards(Database& db) : db_(db) {}
    std::vector<StoredScore> Best(protocol::Wind wind, int limit, int64_t offset) override;
    std::vector<StoredScore> BestOfMonth(protocol::Wind wind, int year, int month, int limit, int64_t offset) override;
    std::optional<Ranks> RankOf(const QString& code) override;
    std::optional<Ranks> RanksOfRun(int64_t id) override;
    int64_t Count() override;
    int64_t Count(protocol::Wind wind) override;
    int64_t CountOfMonth(protocol::Wind wind, int year, int month) override;

private:
    // An offset at or past a board's end gives nothing, and is answered from the counts without
    // reading the index up to it.
    bool PastTheEnd(const std::string& board, int64_t offset) { return offset > 0 && offset >= CountOf(board); }
    int64_t CountOf(const std::string& board);

    Database& db_;
};

// Accepting and removing scores, with the rank counts and the list changes in the same transaction.
class Scores : public virtual ScoresAndRanks {
public:
    explicit Scores(Database& db) : db_(db) {}
    Acceptance Accept(const NewScore& s) override;
    bool Remove(const QString& code) override;

private:
    bool CountSend(const NewScore& s);
    int64_t CountIn(const std::string& board, int32_t score, int64_t delta);
    int64_t Ahead(const std::string& board, int32_t score);

    Database& db_;
};

// The kept runs as the pages, the replay downloads and verify read them.
class Runs : public virtual RunReads {
public:
    explicit Runs(Database& db) : db_(db) {}
    std::optional<StoredScore> Run(int64_t id) override;
    std::optional<QByteArray> ReplayOf(int64_t id) override;
    std::vector<StoredScore> Newest(int limit) override;
    std::vector<StoredScore> RunsOf(const QString& name, int limit) override;
    std::optional<int64_t> FindRun(protocol::Wind wind, int32_t score, const QString& name,
                                   std::optional<QDate> madeOn) override;
    std::vector<KeptRun> RunsAfter(int64_t afterId, int limit) override;

private:
    Database& db_;
};

// The list writer's part, a lock on a file beside the database which the system lets go when the
// process ends, and the lists it published, in the database.
class Lists : public virtual ListPublication {
public:
    Lists(Database& db, std::string lockPath) : db_(db), lockPath_(std::move(lockPath)) {}
    ~Lists() override;
    Lists(const Lists&) = delete;
    Lists& operator=(const Lists&) = delete;
    bool HoldListWriter() override;
    ListChanges Changes() override;
    int64_t PublishLists(const std::vector<ListFile>& lists, const ListChanges& covered) override;
    PublishedLists ListsPublishedAfter(int64_t generation) override;

private:
    Database& db_;
    std::string lockPath_;
    int lockFd_ = -1;
    bool lockHeld_ = false;
};

}  // namespace site::sqlite
