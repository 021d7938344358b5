#pragma once
// Numbered versions of the settings file and of a ranking file, each different from the next
// and recognisable whole: the saving child writes them, the test checks that what it finds on
// disk is exactly one of them.
#include "ranking/RankingFile.h"
#include "state/Settings.h"

#include <QDir>
#include <QString>

namespace robustness {

inline QString RankingPath(const QString& dataDir)
{
    return dataDir + ranking::RankingFileName(16, 16, true);
}

// Version v of the settings: the window's left position carries the number.
inline QByteArray SettingsVersion(int v, state::Settings* out = nullptr)
{
    state::Settings s;
    state::SetDefaultSettings(s);
    const double scales[] = {0.5, 1, 1.5, 2};
    s.displayScale = scales[v % 4];
    s.background = *state::BackgroundMode::FromFileNumber(v % 12 - 5);
    s.windStrength = (v % 2) ? 0.5 : 0;
    s.leftColor = (uint32_t(v) * 7919u) & 0xFFFFFF;
    s.rightColor = (uint32_t(v) * 104729u) & 0xFFFFFF;
    if (out)
        *out = s;
    return state::SettingsLine(s, v, 4110 - v % 100);
}

// Version v of a ranking: 1 to 3000 Japanese-named records, large enough that a kill often lands
// in the middle of writing it. The first name carries the number.
inline ranking::RankingList RankingVersion(int v)
{
    ranking::RankingList list;
    const int count = 1 + (v * 37) % ranking::kRankingCapacity;
    for (int i = 0; i < count; ++i) {
        ranking::RankingEntry e;
        e.name = QStringLiteral("航海%1号-%2").arg(v).arg(i);
        e.score = 100000 - i;
        e.date = QStringLiteral("%1-%2-2024").arg(1 + v % 12, 2, 10, QLatin1Char('0')).arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        list.push_back(e);
    }
    return list;
}

}  // namespace robustness
