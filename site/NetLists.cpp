#include "site/NetLists.h"

#include "platform/DateText.h"
#include "platform/RecordFile.h"
#include "ranking/RankingFile.h"

namespace site {

QString OverallListName() { return QStringLiteral("veldoran_net.txt"); }
QString MonthListName(int month) { return QStringLiteral("veldoran_net_%1.txt").arg(month); }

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

bool WriteNetLists(ScoreStore& store, const QString& folder, const QDate& today, QString* error)
{
    const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
    if (!WriteIfChanged(dir + OverallListName(), FormatNetList(store.Best(kListCapacity)), error))
        return false;
    for (int month = 1; month <= 12; ++month) {
        if (!WriteIfChanged(dir + MonthListName(month),
                            FormatNetList(store.BestOfMonth(ListYear(month, today), month, kListCapacity)), error))
            return false;
    }
    return true;
}

}  // namespace site
