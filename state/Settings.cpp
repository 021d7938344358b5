#include "state/Settings.h"

#include "platform/Cp932.h"
#include "platform/RecordFile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace state {

const std::array<GameMode, 6> kGameModes = {{
    {"ノーマルモード", 16, 16},
    {"小舟モード", 16, 8},
    {"戦艦モード", 16, 24},
    {"大海原モード", 24, 16},
    {"東京湾モード", 8, 16},
    {"大荒れモード", 48, 16},
}};

std::optional<BackgroundMode> BackgroundMode::FromFileNumber(int number)
{
    if (number < kMinBackgroundMode || number > kMaxBackgroundMode)
        return std::nullopt;
    if (number >= 0 && number != 1)
        return BackgroundMode{BackgroundPicture(number), false};
    return BackgroundMode{BackgroundPicture(1 - number), true};
}

int GameModeIndex(double glyphBase, double shipBase)
{
    for (size_t i = 0; i < kGameModes.size(); ++i)
        if (kGameModes[i].glyphBase == glyphBase && kGameModes[i].shipBase == shipBase)
            return int(i);
    return -1;
}

void SetDefaultSettings(Settings& s)
{
    s.background = BackgroundMode{};
    s.windStrength = 0.5;
    s.glyphBase = 16;
    s.shipBase = 16;
    s.displayScale = 1;
    s.windowStyle = 0;
    s.fontSubdir = QStringLiteral("FontData/");
    s.leftColor = 0xFFFF00;
    s.rightColor = 0xFF0000;
}

// A window coordinate in twips from a field, held far inside the int range, so that the
// program's arithmetic on it (pixels to twips and back, sizes added) stays defined. The window is
// then placed on the screen anyway.
static int ToTwips(double v)
{
    return int(std::nearbyint(std::clamp(v, -double(kMaxWindowTwips), double(kMaxWindowTwips))));
}

static uint32_t ToColor(double v)
{
    if (!std::isfinite(v) || v < 0)
        return 0;
    if (v > 0xFFFFFF)
        return 0xFFFFFF;
    return uint32_t(std::nearbyint(v));
}

bool ReadSettingsFile(const QString& dataDir, Settings& s, int& left, int& top)
{
    QByteArray bytes;
    if (!plat::ReadFileBytes(SettingsFilePath(dataDir), bytes))
        return false;
    return ParseSettingsFile(bytes, s, left, top);
}

bool ParseSettingsFile(const QByteArray& bytes, Settings& s, int& left, int& top)
{
    plat::RecordReader r(plat::DecodeCp932(bytes));
    // Each value is assigned the moment it is read; a missing or non-numeric value, or a value
    // that cannot make a playable game (a scale the play field has no size for, a wind or a
    // background mode the program never sets), fails the read with what came before kept.
    double v = 0;
    auto next = [&] {
        bool valid = false;
        return r.ReadNumber(v, &valid) && valid;
    };
    if (!next()) return false;
    left = ToTwips(v);
    if (!next()) return false;
    top = ToTwips(v);
    if (!next()) return false;
    if (v != 0.5 && v != 1 && v != 1.5 && v != 2) return false;
    s.displayScale = v;
    if (!next()) return false;
    if (v != std::floor(v) || v < kMinBackgroundMode || v > kMaxBackgroundMode) return false;
    s.background = *BackgroundMode::FromFileNumber(int(v));
    if (!next()) return false;
    // The wind's swing turns back only at the drift the game reaches from 0.5; any other
    // strength drifts further without end.
    if (v != 0 && v != 0.5) return false;
    s.windStrength = v;
    if (!next()) return false;
    s.leftColor = ToColor(v);
    if (!next()) return false;
    s.rightColor = ToColor(v);
    return true;
}

QByteArray SettingsLine(const Settings& s, int left, int top)
{
    QString line = plat::FormatRecord({double(left), double(top), s.displayScale, double(s.background.FileNumber()),
                                       s.windStrength, double(s.leftColor), double(s.rightColor)});
    return line.toLatin1();
}

bool WriteSettingsFile(const QString& dataDir, const Settings& s, int left, int top, QString* error)
{
    return plat::WriteFileAtomically(SettingsFilePath(dataDir), SettingsLine(s, left, top), error);
}

}  // namespace state
