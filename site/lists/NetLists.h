#pragma once
// The net ranking lists the game downloads, written from the store into the served folder, for
// each wind's boards (the wind-on files keep the names they had before wind-off games had boards):
// protocol::NetOverallRemoteName(wind) (the best 3000 of all time, the third field the date the
// score was made) and protocol::NetMonthRemoteName(month, wind) for months 1 to 12 (the scores of
// the latest such month: this year's once it has begun, else last year's). Each file is written whole beside its old self and
// renamed over it, so a reader never sees half a list.
#include "protocol/SiteProtocol.h"
#include "site/store/Store.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <vector>

namespace site {

// A list's bytes: one "name",score,"mm-dd-yyyy" record a line, CP932, CR LF, best first.
QByteArray FormatNetList(const std::vector<StoredScore>& scores);

// The year whose month the list of `month` holds on `today`: this year's once that month has
// begun, else last year's. A score thus stands in the list of the month it was made in until
// that month comes round again (a 31 December score sent on 1 January is in the December list).
int ListYear(int month, const QDate& today);

// A number that changes exactly when the months the lists hold change: the year and month of
// `today` (year * 12 + month - 1). Lists written on one day hold for every day of the same key.
int ListsMonthKey(const QDate& today);

// The lists as they stand on `today`, of both winds: the overall list and the lists of `months`
// (every month when empty), each read through an index in its order, at most protocol::kListCapacity rows.
std::vector<ListFile> ReadNetLists(ScoreStore& store, const QDate& today, const std::vector<int>& months = {});

// Writes lists into a folder, each only when its bytes changed. False with the reason in *error.
bool WriteListFiles(const QString& folder, const std::vector<ListFile>& lists, QString* error = nullptr);

// Writes all the lists of both winds (thirteen each) as they stand on `today`. False with the reason in *error.
bool WriteNetLists(ScoreStore& store, const QString& folder, const QDate& today, QString* error = nullptr);

// The same after a command removed scores. A site's list writer may be in a round that read the
// store before the removal and write its lists after these: so, where a writer has published
// lists, the lists are written again once it has published lists that include the removal (it
// looks every poll interval), or after `wait` if none does (no site runs).
bool WriteNetListsAfterRemoval(ScoreStore& store, const QString& folder, const QDate& today, QString* error = nullptr,
                               std::chrono::milliseconds wait = std::chrono::seconds(3));

// Keeps one served folder's lists in step with the store, in one of two parts among all the site
// processes on the store (ScoreStore::HoldListWriter). The writer reads the lists only when the
// store's list changes moved (an acceptance within a list's capacity: both winds' overall lists
// and the months a new score can be made in; a removal or a new month: every list), publishes those that
// changed, and writes its folder. Every other process copies what was published into its own
// folder; processes sharing a folder find the files already equal and leave them. Used by one thread.
class ListKeeper {
public:
    ListKeeper(ScoreStore& store, QString folder);

    // One round as of `today`. False with the reason in *error when the folder could not be
    // written (tried again next round); the store's own failures are thrown as StoreError.
    // *wrote tells whether the folder's lists were written or copied anew.
    bool Keep(const QDate& today, QString* error = nullptr, bool* wrote = nullptr);
    // The changes the folder's lists include.
    ListChanges Covered() const { return covered_; }

private:
    bool KeepAsWriter(const QDate& today, QString* error, bool* wrote);
    bool KeepAsCopier(QString* error, bool* wrote);

    ScoreStore& store_;
    QString folder_;
    bool writer_ = false;
    std::vector<ListFile> lists_;  // the writer's lists as last published; empty: to be read whole
    ListChanges seen_;             // the changes lists_ include
    int monthKey_ = -1;            // ListsMonthKey of the day lists_ were read on
    int64_t lastFullRead_ = 0;     // when every list was last read (steady clock, ms)
    bool folderBehind_ = false;    // the folder lacks some of lists_ (a write failed, or lists changed)
    int64_t generation_ = 0;       // the publication the folder holds
    ListChanges covered_;
};

}  // namespace site
