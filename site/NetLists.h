#pragma once
// The net ranking lists the game downloads, written from the store into the served folder:
// veldoran_net.txt (the best 3000 of all time, the third field the date the score was made) and
// veldoran_net_<month>.txt for months 1 to 12 (the scores of the latest such month: this year's
// once it has begun, else last year's). Each file is written whole beside its old self and
// renamed over it, so a reader never sees half a list.
#include "site/Store.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <vector>

namespace site {

inline constexpr int kListCapacity = 3000;

QString OverallListName();
QString MonthListName(int month);

// A list's bytes: one "name",score,"mm-dd-yyyy" record a line, CP932, CR LF, best first.
QByteArray FormatNetList(const std::vector<StoredScore>& scores);

// The year whose month the list of `month` holds on `today`: this year's once that month has
// begun, else last year's. A score thus stands in the list of the month it was made in until
// that month comes round again (a 31 December score sent on 1 January is in the December list).
int ListYear(int month, const QDate& today);

// A number that changes exactly when the months the lists hold change: the year and month of
// `today` (year * 12 + month - 1). Lists written on one day hold for every day of the same key.
int ListsMonthKey(const QDate& today);

// Writes all thirteen lists as they stand on `today`. False with the reason in *error.
bool WriteNetLists(ScoreStore& store, const QString& folder, const QDate& today, QString* error = nullptr);

}  // namespace site
