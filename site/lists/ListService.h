#pragma once
// The list service: keeps the served folder's net lists in step with the store on a thread of
// its own (ListKeeper: the one writer among the processes on the store writes them, any other
// copies them). A submission whose score can change a list takes a ticket and may wait until the
// folder's lists include its change; one round covers every change before it. A round that fails
// covers nothing and is tried again. When a round has written the lists anew it says so through
// its `changed` callback; what follows from that (pages made again) is the caller's.
#include "site/core/SiteContext.h"
#include "site/lists/NetLists.h"
#include "site/core/SiteState.h"
#include "site/store/Store.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace site {

class ListService {
public:
    // changed: called on the list thread after a round wrote or copied the folder's lists anew.
    ListService(SiteContext& site, ScoreStore& store, std::function<void()> changed);
    ~ListService();
    ListService(const ListService&) = delete;
    ListService& operator=(const ListService&) = delete;

    // Writes the lists once from the store, then keeps them on a thread of their own.
    void Start();
    // Ends the thread; tickets still waiting are let go.
    void Stop();

    // Asks for the lists to show an acceptance's change (Acceptance::listChange; 0: it changes no
    // list). On a quiet site the answer waits until the folder's lists include it, so a player's
    // next fetch shows the new score; under load (lists being written for other submissions, or
    // written a moment ago) it does not wait, and the score shows within an interval. A poll round
    // running at the moment is no load: the round asked for here follows it at once. False when
    // the lists cannot be written now: the score is stored, but no list shows it yet.
    bool UpToDate(int64_t change);

private:
    using Clock = std::chrono::steady_clock;
    void Loop();
    bool WriteLists(bool* wrote);
    void NoteListWrite(bool ok, const QString& error);

    SiteContext& site_;
    ScoreStore& store_;
    std::function<void()> changed_;
    std::unique_ptr<ListKeeper> keeper_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    int64_t wanted_ = 0;
    int64_t tried_ = 0;    // tickets a round has been tried for, done or not
    int64_t covered_ = 0;  // the store's list-changing acceptances the folder's lists include
    bool writingForSends_ = false;  // a round asked for by submissions is running (a poll round is not load)
    bool failing_ = false;
    Clock::time_point lastWritten_;  // the last round that wrote the folder
    bool stopping_ = false;
    ListWriteState state_;  // as the status command reads it
    Clock::time_point stateSaved_;
};

}  // namespace site
