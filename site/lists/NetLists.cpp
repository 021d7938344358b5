#include "site/lists/NetLists.h"

#include "platform/DateText.h"
#include "platform/RecordFile.h"
#include "ranking/RankingFile.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace site {

QByteArray FormatNetList(const std::vector<StoredScore>& scores)
{
    // The game's own writer of ranking records, so the lists read back as the game reads them.
    ranking::RankingList list;
    list.reserve(scores.size());
    for (const StoredScore& s : scores)
        list.push_back({s.name, s.score, plat::DateText(s.madeOn)});
    return ranking::FormatRanking(list);
}

int ListYear(int month, const QDate& today) { return month <= today.month() ? today.year() : today.year() - 1; }

int ListsMonthKey(const QDate& today) { return today.year() * 12 + today.month() - 1; }

namespace {

// Writes a list only when it changed: most regenerations touch one month, and an unchanged
// file costs a read instead of a sync to the disk.
bool WriteIfChanged(const QString& path, const QByteArray& bytes, QString* error)
{
    QByteArray old;
    if (plat::ReadFileBytes(path, old) && old == bytes)
        return true;
    return plat::WriteFileAtomically(path, bytes, error);
}

}  // namespace

std::vector<ListFile> ReadNetLists(ScoreStore& store, const QDate& today, const std::vector<int>& months)
{
    std::vector<ListFile> lists;
    for (const protocol::Wind wind : {protocol::Wind::On, protocol::Wind::Off}) {
        lists.push_back({protocol::NetOverallRemoteName(wind), FormatNetList(store.Best(wind, protocol::kListCapacity))});
        for (int month = 1; month <= 12; ++month)
            if (months.empty() || std::find(months.begin(), months.end(), month) != months.end())
                lists.push_back({protocol::NetMonthRemoteName(month, wind),
                                 FormatNetList(store.BestOfMonth(wind, ListYear(month, today), month, protocol::kListCapacity))});
    }
    return lists;
}

bool WriteListFiles(const QString& folder, const std::vector<ListFile>& lists, QString* error)
{
    const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
    for (const ListFile& list : lists)
        if (!WriteIfChanged(dir + list.name, list.bytes, error))
            return false;
    return true;
}

bool WriteNetLists(ScoreStore& store, const QString& folder, const QDate& today, QString* error)
{
    return WriteListFiles(folder, ReadNetLists(store, today), error);
}

bool WriteNetListsAfterRemoval(ScoreStore& store, const QString& folder, const QDate& today, QString* error,
                               std::chrono::milliseconds wait)
{
    if (!WriteNetLists(store, folder, today, error))
        return false;
    const int64_t removals = store.Changes().removals;
    const auto giveUp = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const PublishedLists published = store.ListsPublishedAfter(0);
        if (published.generation == 0)
            return true;  // no writer ever published: nothing can write over these
        if (published.covered.removals >= removals)
            return WriteNetLists(store, folder, today, error);
        if (std::chrono::steady_clock::now() >= giveUp)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

namespace {

// The months whose lists an acceptance can change: a code's day is the site's yesterday, today or
// tomorrow, and another machine's clock may stand a little apart.
std::vector<int> MonthsOfNewScores(const QDate& today)
{
    std::vector<int> months;
    for (int days = -2; days <= 2; ++days) {
        const int month = today.addDays(days).month();
        if (std::find(months.begin(), months.end(), month) == months.end())
            months.push_back(month);
    }
    return months;
}

// Every list is read again this often even when no counted change came: a change whose count was
// lost (a process that ended between its commit and its count) shows by then.
constexpr int64_t kFullReadEveryMs = 60'000;

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

ListKeeper::ListKeeper(ScoreStore& store, QString folder) : store_(store), folder_(std::move(folder)) {}

bool ListKeeper::Keep(const QDate& today, QString* error, bool* wrote)
{
    if (wrote)
        *wrote = false;
    if (store_.HoldListWriter()) {
        if (!writer_)
            lists_.clear();
        writer_ = true;
        return KeepAsWriter(today, error, wrote);
    }
    // The part was lost: the folder keeps what this process published last, and copies from there on.
    writer_ = false;
    lists_.clear();
    return KeepAsCopier(error, wrote);
}

bool ListKeeper::KeepAsWriter(const QDate& today, QString* error, bool* wrote)
{
    const ListChanges changes = store_.Changes();
    const int monthKey = ListsMonthKey(today);
    const bool readAll = lists_.empty() || changes.removals != seen_.removals || monthKey != monthKey_ ||
                         NowMs() - lastFullRead_ >= kFullReadEveryMs;
    if (readAll || changes.acceptances != seen_.acceptances) {
        const std::vector<ListFile> read = ReadNetLists(store_, today, readAll ? std::vector<int>{} : MonthsOfNewScores(today));
        std::vector<ListFile> lists = lists_;
        std::vector<ListFile> changed;
        for (const ListFile& list : read) {
            auto same = std::find_if(lists.begin(), lists.end(), [&](const ListFile& l) { return l.name == list.name; });
            if (same == lists.end()) {
                lists.push_back(list);
                changed.push_back(list);
            } else if (same->bytes != list.bytes) {
                same->bytes = list.bytes;
                changed.push_back(list);
            }
        }
        // Published even when no list changed, so a process waiting for its score to be covered learns it is.
        generation_ = store_.PublishLists(changed, changes);
        lists_ = std::move(lists);
        seen_ = changes;
        monthKey_ = monthKey;
        if (readAll)
            lastFullRead_ = NowMs();
        folderBehind_ = folderBehind_ || !changed.empty();
    }
    if (folderBehind_) {
        if (!WriteListFiles(folder_, lists_, error))
            return false;
        folderBehind_ = false;
        if (wrote)
            *wrote = true;
    }
    covered_ = seen_;
    return true;
}

bool ListKeeper::KeepAsCopier(QString* error, bool* wrote)
{
    const PublishedLists published = store_.ListsPublishedAfter(generation_);
    if (published.generation == generation_)
        return true;
    if (!WriteListFiles(folder_, published.lists, error))
        return false;
    generation_ = published.generation;
    covered_ = published.covered;
    if (wrote)
        *wrote = !published.lists.empty();
    return true;
}

}  // namespace site
