#include "site/lists/ListService.h"

#include <QDateTime>

#include <algorithm>

namespace site {

ListService::ListService(SiteContext& site, ScoreStore& store, std::function<void()> changed)
    : site_(site), store_(store), changed_(std::move(changed))
{
}

ListService::~ListService() { Stop(); }

void ListService::Start()
{
    if (!site_.config.statePath.isEmpty())
        state_ = LoadListWriteState(site_.config.statePath);
    keeper_ = std::make_unique<ListKeeper>(store_, site_.config.publicDir);
    bool wrote = false;
    failing_ = !WriteLists(&wrote);
    covered_ = keeper_->Covered().acceptances;
    thread_ = std::thread([this] { Loop(); });
}

void ListService::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

// A round when a submission asks, else every poll interval (the writer looks at the store's
// change counters, the others at what it published, both cheap). After a round that wrote, the
// next waits a little, so under load one round covers many scores; after a failure, longer, so a
// lasting fault is tried again without flooding the log.
void ListService::Loop()
{
    const SiteConfig& config = site_.config;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, std::chrono::milliseconds(config.pollIntervalMs), [this] { return stopping_ || wanted_ > tried_; });
        if (stopping_)
            break;
        const int64_t target = wanted_;
        writingForSends_ = target > tried_;
        lock.unlock();
        bool wrote = false;
        const bool ok = WriteLists(&wrote);
        lock.lock();
        writingForSends_ = false;
        failing_ = !ok;
        covered_ = std::max(covered_, keeper_->Covered().acceptances);
        tried_ = std::max(tried_, target);
        if (wrote) {
            lastWritten_ = Clock::now();
            if (changed_)
                changed_();
        }
        wake_.notify_all();
        if (wrote || !ok)
            wake_.wait_for(lock, std::chrono::milliseconds(ok ? config.regenerateIntervalMs : config.listRetryMs),
                           [this] { return stopping_; });
    }
}

// One round of the keeper; a failure is logged and recorded for the status command.
bool ListService::WriteLists(bool* wrote)
{
    QString error;
    try {
        if (keeper_->Keep(site_.Today(), &error, wrote)) {
            if (*wrote || failing_)
                NoteListWrite(true, {});
            return true;
        }
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    site_.log.Line("lists not written: " + error.toStdString());
    NoteListWrite(false, error);
    return false;
}

// Records how a writing of the lists went where the owner looks. Every failure is recorded; a
// success after a failure at once, otherwise at most once a minute, since each record is a write
// to the disk.
void ListService::NoteListWrite(bool ok, const QString& error)
{
    const bool wasFailing = state_.Failing();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (ok)
        state_.Succeeded(now);
    else
        state_.Failed(now, error);
    const QString& path = site_.config.statePath;
    if (path.isEmpty() || (ok && !wasFailing && Clock::now() - stateSaved_ < std::chrono::minutes(1)))
        return;
    stateSaved_ = Clock::now();
    QString saveError;
    if (!SaveListWriteState(path, state_, &saveError))
        site_.log.Line("state not written: " + saveError.toStdString());
}

bool ListService::UpToDate(int64_t change)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (change <= 0)
        return !failing_;
    const int64_t ticket = ++wanted_;
    wake_.notify_all();
    const bool quiet =
        !writingForSends_ && Clock::now() - lastWritten_ > std::chrono::milliseconds(site_.config.regenerateIntervalMs);
    if (quiet)
        wake_.wait_for(lock, std::chrono::seconds(5),
                       [&] { return covered_ >= change || (tried_ >= ticket && failing_) || stopping_; });
    return !failing_;
}

}  // namespace site
