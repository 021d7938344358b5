#include "ranking/RankingFile.h"

#include "platform/Cp932.h"
#include "platform/DateText.h"
#include "platform/RecordFile.h"
#include "ranking/NameEntry.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <limits>

namespace ranking {

QString RankingFileName(double glyphBase, double shipBase, bool windOn)
{
    return QStringLiteral("PELVARO-") + plat::FormatNumber(glyphBase) + plat::FormatNumber(shipBase) +
           (windOn ? QStringLiteral("+") : QString()) + QStringLiteral(".DAT");
}

QString RankingFilePath(const state::ProgramCore& program)
{
    const state::Settings& s = program.settings;
    return program.dataDir +
           RankingFileName(s.glyphBase, s.shipBase, s.windStrength > 0);
}

namespace {

// A score field as the whole number a record holds; text and out-of-range values do not make a
// positive score out of nothing.
int32_t ScoreOf(double value)
{
    if (!std::isfinite(value))
        return 0;
    value = std::nearbyint(value);
    if (value > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

}  // namespace

RankingList ParseRanking(const QByteArray& bytes, bool keepThird)
{
    RankingList list;
    plat::RecordReader reader(plat::DecodeCp932(bytes));
    RankingEntry e;
    while (int(list.size()) < kRankingCapacity && reader.ReadText(e.name)) {
        // A record cut short at the end of the file keeps what it has.
        double score = 0;
        reader.ReadNumber(score);
        e.score = ScoreOf(score);
        QString third;
        reader.ReadText(third);
        e.date = keepThird ? third : QString();
        // A record whose score is not a positive number is never shown, never written back and
        // takes no part in placing a score: it is not taken into the list at all.
        if (e.score > 0)
            list.push_back(e);
        e = RankingEntry();
    }
    return list;
}

QString RecordSafeText(const QString& text)
{
    QString safe = text;
    safe.replace(u'"', QStringLiteral("＂"));
    return plat::ToCp932Repertoire(safe);
}

QByteArray FormatRanking(const RankingList& list)
{
    // The encoding turns what CP932 cannot hold into "？" for the whole file at once; only the
    // double quote is left to replace here.
    auto field = [](QString text) { return text.replace(u'"', QStringLiteral("＂")); };
    QString text;
    for (const RankingEntry& e : list) {
        if (e.score > 0)
            text += plat::FormatRecord({field(e.name), double(e.score), field(e.date)});
    }
    return plat::EncodeCp932(text);
}

bool LoadRanking(const QString& path, RankingList& overall, QString* error)
{
    overall.clear();
    QByteArray bytes;
    if (!QFileInfo::exists(path)) {
        // First game in this mode and wind setting: the file starts empty. NewOnly never
        // truncates a file that appeared meanwhile.
        QFile created(path);
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly) && !QFileInfo::exists(path)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(path, created.errorString());
            return false;
        }
    }
    if (!plat::ReadFileBytes(path, bytes, error))
        return false;
    overall = ParseRanking(bytes);
    // A score is placed by the order of the list, so a file edited out of order is put back in
    // order first; equal scores keep their order, the older entry ahead.
    std::stable_sort(overall.begin(), overall.end(),
                     [](const RankingEntry& a, const RankingEntry& b) { return a.score > b.score; });
    return true;
}

RankingList SelectToday(const RankingList& overall, const QString& todayText)
{
    RankingList today;
    for (const RankingEntry& e : overall) {
        if (e.date == todayText)
            today.push_back({e.name, e.score, QString()});
    }
    return today;
}

int RankOf(const RankingList& list, int32_t score)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].score < score)
            return int(i) + 1;
    }
    // The place past the last entry holds 0.
    return score > 0 ? int(list.size()) + 1 : 0;
}

int NetRankOf(const RankingList& list, int32_t score, const std::optional<OwnEntry>& own)
{
    if (own) {
        for (size_t i = list.size(); i-- > 0;) {
            const RankingEntry& e = list[i];
            if (e.score == score && e.name == own->name && (e.date.isEmpty() || e.date == own->date))
                return int(i) + 1;
        }
    }
    return RankOf(list, score);
}

Placement InsertScore(RankingList& list, const QString& name, int32_t score, const QString& date)
{
    const int p = RankOf(list, score);
    if (p == 0)
        return {};
    if (p > kRankingCapacity)
        return {kRankingCapacity + 1, false};
    list.insert(list.begin() + (p - 1), RankingEntry{name, score, date});
    if (int(list.size()) > kRankingCapacity)
        list.resize(kRankingCapacity);
    return {p, true};
}

void SetNameAt(RankingList& list, int rank, const QString& name)
{
    if (rank >= 1 && rank <= int(list.size()))
        list[size_t(rank - 1)].name = name;
}

bool SaveRanking(const QString& path, RankingList& overall, state::ProgramCore& program, QString* error)
{
    for (RankingEntry& e : overall) {
        if (e.name.isEmpty() || e.name == QStringLiteral(" "))
            e.name = RandomName(program.lists, program.rng);
    }
    return plat::WriteFileAtomically(path, FormatRanking(overall), error);
}

NetRankings LoadNetRankings(const QString& dataDir, const QDate& today, protocol::Wind wind)
{
    // A net list is never longer than the download takes; a longer file is read only that far.
    NetRankings net;
    QByteArray bytes;
    if (plat::ReadFileBytes(dataDir + protocol::NetOverallLocalName(wind), bytes, nullptr, protocol::kMaxListBytes))
        net.overall = ParseRanking(bytes, true);
    bytes.clear();
    if (plat::ReadFileBytes(dataDir + protocol::NetMonthLocalName(today.month(), wind), bytes, nullptr,
                            protocol::kMaxListBytes))
        net.month = ParseRanking(bytes, false);
    return net;
}

}  // namespace ranking
