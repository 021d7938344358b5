#pragma once
// The net ranking lists the game downloads, written from the store into the served folder:
// veldoran_net.txt (the best 3000 of all time, the third field the date the score was made) and
// veldoran_net_<month>.txt for months 1 to 12 (this year's scores of that month). Each file is
// written whole beside its old self and renamed over it, so a reader never sees half a list.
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

// Writes all thirteen lists for the year of `today`. False with the reason in *error.
bool WriteNetLists(ScoreStore& store, const QString& folder, const QDate& today, QString* error = nullptr);

}  // namespace site
