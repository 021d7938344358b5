// The PostgreSQL store's list publication: the list writer's part is a session lock on the list
// thread's own connection, apart from the pool and listening for publications, so a process that
// ends or loses that connection lets it go.
#include "site/store/postgres/PostgresPool.h"

#include <mutex>
#include <type_traits>

namespace site::postgres {
namespace {

class Lists final : public ListPublication {
public:
    explicit Lists(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
    ~Lists() override
    {
        if (list_.pg)
            PQfinish(list_.pg);
    }
    Lists(const Lists&) = delete;
    Lists& operator=(const Lists&) = delete;

    bool HoldListWriter() override
    {
        return OnListConnection([&](Connection& c) {
            // A session lock: held while this connection lives. Asked for at most once a second.
            if (!listWriter_ && Clock::now() - lastWriterTry_ >= kWriterRetry) {
                lastWriterTry_ = Clock::now();
                listWriter_ = std::string(Query(c, "SELECT pg_try_advisory_lock(8642, 1)").Text(0, 0)) == "t";
            }
            return listWriter_;
        });
    }

    ListChanges Changes() override
    {
        return OnListConnection([&](Connection& c) {
            Result r = Query(c, "SELECT (SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM list_acceptances), "
                                "(SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM list_removals)");
            return ListChanges{r.Int(0, 0), r.Int(0, 1)};
        });
    }

    int64_t PublishLists(const std::vector<ListFile>& lists, const ListChanges& covered) override
    {
        return OnListConnection([&](Connection& c) {
            return InTransaction(c, [&] {
                const int64_t generation =
                    Query(c, "UPDATE lists_published SET generation = generation + 1, acceptances = $1, removals = $2 "
                             "RETURNING generation",
                          {std::to_string(covered.acceptances), std::to_string(covered.removals)})
                        .Int(0, 0);
                for (const ListFile& list : lists)
                    Query(c, "INSERT INTO net_lists VALUES ($1, decode($2, 'hex'), $3) "
                             "ON CONFLICT (name) DO UPDATE SET body = excluded.body, generation = excluded.generation",
                          {list.name.toStdString(), list.bytes.toHex().toStdString(), std::to_string(generation)});
                // Delivered at the commit, to every process listening.
                Query(c, "NOTIFY veldoran_lists");
                return generation;
            });
        });
    }

    PublishedLists ListsPublishedAfter(int64_t generation) override
    {
        return OnListConnection([&](Connection& c) {
            PublishedLists published;
            published.generation = generation;
            // A notification says the writer published; without one the store is asked only now and then,
            // in case one was missed while the connection was being made anew.
            if (!PQconsumeInput(c.pg))
                Lost(c, "connection lost: " + OneLine(PQerrorMessage(c.pg)));
            for (PGnotify* n = PQnotifies(c.pg); n; n = PQnotifies(c.pg)) {
                PQfreemem(n);
                notified_ = true;
            }
            if (!notified_ && Clock::now() - lastPublicationCheck_ < kPublicationCheck)
                return published;
            notified_ = false;
            lastPublicationCheck_ = Clock::now();
            // One statement, so the lists are those of the generation it reads.
            Result r = Query(c,
                             "SELECT p.generation, p.acceptances, p.removals, l.name, encode(l.body, 'hex') "
                             "FROM lists_published p LEFT JOIN net_lists l ON l.generation > $1 WHERE p.generation > $1",
                             {std::to_string(generation)});
            for (int i = 0; i < r.Rows(); ++i) {
                published.generation = r.Int(i, 0);
                published.covered = {r.Int(i, 1), r.Int(i, 2)};
                if (!PQgetisnull(r.get(), i, 3))
                    published.lists.push_back({QString::fromUtf8(r.Text(i, 3)), QByteArray::fromHex(r.Text(i, 4))});
            }
            return published;
        });
    }

private:
    // Runs work on the list thread's own connection, made (and listening) when missing. A
    // connection that failed is closed, and with it goes the writer's lock.
    template <class F>
    std::invoke_result_t<F&, Connection&> OnListConnection(F&& work)
    {
        std::lock_guard<std::mutex> lock(listMutex_);
        if (!list_.pg) {
            list_.pg = pool_->Connect();
            list_.broken = false;
            list_.deadline = Clock::now() + pool_->Deadlines().statement;
            try {
                Query(list_, "LISTEN veldoran_lists");
            } catch (...) {
                DropListConnection();
                throw;
            }
            notified_ = true;
        }
        list_.deadline = Clock::now() + pool_->Deadlines().statement;
        try {
            return work(list_);
        } catch (...) {
            if (list_.broken || PQstatus(list_.pg) != CONNECTION_OK || PQtransactionStatus(list_.pg) != PQTRANS_IDLE)
                DropListConnection();
            throw;
        }
    }
    void DropListConnection()
    {
        PQfinish(list_.pg);
        list_.pg = nullptr;
        listWriter_ = false;
    }
    static constexpr std::chrono::seconds kWriterRetry{1};
    static constexpr std::chrono::seconds kPublicationCheck{2};
    std::shared_ptr<Pool> pool_;
    std::mutex listMutex_;
    Connection list_;
    bool listWriter_ = false;
    Clock::time_point lastWriterTry_;
    bool notified_ = true;
    Clock::time_point lastPublicationCheck_;
};

}  // namespace

std::unique_ptr<ListPublication> MakeLists(std::shared_ptr<Pool> pool) { return std::make_unique<Lists>(std::move(pool)); }

}  // namespace site::postgres
