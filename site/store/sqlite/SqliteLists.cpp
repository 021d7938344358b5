// The SQLite store's list publication: the list writer's part is a lock on a file beside the
// database, which the system lets go when the process ends; the lists it published are in the
// database.
#include "site/store/sqlite/SqliteDatabase.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace site::sqlite {
namespace {

// Holds the list writer's flock for as long as the object lives; the published lists and their
// counters are rows of the shared Database.
class Lists final : public ListPublication {
public:
    Lists(std::shared_ptr<Database> db, std::string lockPath) : db_(std::move(db)), lockPath_(std::move(lockPath)) {}
    ~Lists() override
    {
        // Closing the descriptor lets the flock go.
        if (lockFd_ >= 0)
            close(lockFd_);
    }
    Lists(const Lists&) = delete;
    Lists& operator=(const Lists&) = delete;

    bool HoldListWriter() override
    {
        // Once held, the lock is kept until destruction.
        if (lockHeld_)
            return true;
        // The descriptor stays open after a refused lock, so a later call only tries the lock
        // again.
        if (lockFd_ < 0)
            lockFd_ = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lockFd_ < 0)
            throw StoreError("SQLite: cannot open " + lockPath_ + ": " + strerror(errno));
        // flock, not fcntl: two stores of one process on one database exclude each other too.
        lockHeld_ = flock(lockFd_, LOCK_EX | LOCK_NB) == 0;
        return lockHeld_;
    }

    ListChanges Changes() override
    {
        Database::Operation op(*db_);
        // The schema fixes this table at one row, id 1.
        Statement q = db_->Query("SELECT acceptances, removals FROM list_changes");
        q.Step();
        return {q.Int(0), q.Int(1)};
    }

    int64_t PublishLists(const std::vector<ListFile>& lists, const ListChanges& covered) override
    {
        Database::Operation op(*db_);
        // BEGIN IMMEDIATE takes the write lock before the generation is bumped, so two publishers
        // on one database never get the same generation.
        return db_->InTransaction("BEGIN IMMEDIATE", [&] {
            Statement next = db_->Query("UPDATE lists_published SET generation = generation + 1, acceptances = ?, removals = ? "
                                        "RETURNING generation");
            next.Bind(1, covered.acceptances);
            next.Bind(2, covered.removals);
            next.Step();
            const int64_t generation = next.Int(0);
            next.Finish();
            for (const ListFile& list : lists) {
                // The kept statement comes back on each pass; this Statement is destroyed at the
                // loop's end and resets it for the next list.
                Statement put = db_->Query("INSERT INTO net_lists VALUES (?, ?, ?) "
                                           "ON CONFLICT (name) DO UPDATE SET body = excluded.body, generation = excluded.generation");
                put.Bind(1, Utf8(list.name));
                put.Bind(2, list.bytes);
                // Lists not in `lists` keep their older generation, so a reader asking after that
                // generation does not receive them again.
                put.Bind(3, generation);
                put.Finish();
            }
            return generation;
        });
    }

    // Given a reader's last generation of 4, with 6 the newest, this returns generation 6, its
    // counters and every list stored under 5 or 6; given 6 or more, it returns no lists and the
    // generation as given.
    PublishedLists ListsPublishedAfter(int64_t generation) override
    {
        Database::Operation op(*db_);
        // One read transaction: the lists are those of the generation read.
        return db_->InTransaction("BEGIN", [&] {
            PublishedLists published;
            published.generation = generation;
            Statement newest = db_->Query("SELECT generation, acceptances, removals FROM lists_published");
            if (newest.Step() && newest.Int(0) > generation) {
                published.generation = newest.Int(0);
                published.covered = {newest.Int(1), newest.Int(2)};
                Statement q = db_->Query("SELECT name, body FROM net_lists WHERE generation > ?");
                q.Bind(1, generation);
                while (q.Step())
                    published.lists.push_back({QString::fromUtf8(q.Text(0)), q.Bytes(1)});
            }
            newest.Finish();
            return published;
        });
    }

private:
    std::shared_ptr<Database> db_;
    std::string lockPath_;
    int lockFd_ = -1;
    bool lockHeld_ = false;
};

}  // namespace

std::unique_ptr<ListPublication> MakeLists(std::shared_ptr<Database> db, std::string lockPath)
{
    return std::make_unique<Lists>(std::move(db), std::move(lockPath));
}

}  // namespace site::sqlite
