#pragma once
// The PostgreSQL store's connections, which its parts share: a small pool per
// process, lent one operation at a time. A connection that failed is never lent again: its place
// in the pool is connected anew when next needed.
#include "site/store/postgres/PostgresConnection.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace site::postgres {

class Pool {
public:
    // Connects `connections` places and brings the schema up to date; `existing`: the database
    // must hold a store already (StoreMissing), none is made.
    Pool(const QString& address, int connections, const StoreDeadlines& deadlines, bool existing);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // A connection borrowed from the pool for one operation, which must end by its deadline. A
    // place in the pool left empty by a failed connection is connected anew here; a connection
    // that failed, or is not back at rest, is closed on return instead of lent again.
    class Lease {
    public:
        explicit Lease(Pool& pool);
        ~Lease() { Return(); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& get() { return c_; }

    private:
        void Return();

        Pool& pool_;
        Connection c_;
    };

    const StoreDeadlines& Deadlines() const { return deadlines_; }
    // Opens a connection within the connect deadline (libpq's own connect_timeout counts whole
    // seconds per address, so the wait is kept here) and sets the server's deadlines on it.
    PGconn* Connect();

private:
    void Migrate(bool existing);
    void CloseAll();

    std::string address_;
    StoreDeadlines deadlines_;
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<PGconn*> idle_;  // null: a place whose connection failed, connected when next lent
};

// The store's parts, each on the shared pool (PostgresScores.cpp, PostgresRuns.cpp, PostgresLists.cpp).
std::unique_ptr<ScoresAndRanks> MakeScores(std::shared_ptr<Pool> pool);
std::unique_ptr<RunReads> MakeRuns(std::shared_ptr<Pool> pool);
std::unique_ptr<ListPublication> MakeLists(std::shared_ptr<Pool> pool);

}  // namespace site::postgres
