#pragma once
// Shared set-up of the game tests: a program on the scripted host, with a data folder that is
// either the built one or a temporary copy a test may change.
#include "game/Replay.h"
#include "platform/Cp932.h"
#include "platform/DateText.h"
#include "platform/ScriptedHost.h"
#include "state/Program.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace gametest {

// The distance as the main window shows it.
inline QString DistanceText(std::optional<int32_t> miles)
{
    return miles ? plat::FullWidthDigits(*miles) + QStringLiteral("マイル") : QString();
}

inline QString BuiltDataDir() { return QString::fromUtf8(VELDORAN_DATA_DIR); }

// Writes a text file in CP932.
inline void WriteCp932(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(plat::EncodeCp932(text));
}

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// A copy of the built data folder (text files and sprites) in a temporary folder.
class DataCopy {
public:
    DataCopy()
    {
        const QDir from(BuiltDataDir());
        const QString to = dir.path() + QLatin1Char('/');
        QDir().mkpath(to + QStringLiteral("FontData"));
        for (const QString& f : from.entryList(QDir::Files))
            QFile::copy(from.filePath(f), to + f);
        const QDir fonts(from.filePath(QStringLiteral("FontData")));
        for (const QString& f : fonts.entryList(QDir::Files))
            QFile::copy(fonts.filePath(f), to + QStringLiteral("FontData/") + f);
    }
    QString Path() const { return dir.path() + QLatin1Char('/'); }
    QTemporaryDir dir;
};

// A program as the main window would hold it, with the play field of the current scale.
struct TestProgram {
    explicit TestProgram(const QString& dataDir = BuiltDataDir()) : program(host)
    {
        program.dataDir = dataDir;
        SetScale(1);
        program.ShowDistance = [this](std::optional<int32_t> miles) { labels << DistanceText(miles); };
        program.SetStartEnabled = [this](bool on) { startEnabled << on; };
    }
    // Scale and the normal mode's sizes; the field takes the play field's size.
    void SetScale(double scale, double glyphBase = 16, double shipBase = 16)
    {
        program.settings.displayScale = scale;
        program.settings.glyphBase = glyphBase;
        program.settings.shipBase = shipBase;
        program.field.Resize(int(650 * scale), int(450 * scale));
    }
    plat::ScriptedHost host;
    state::Program program;
    QStringList labels;
    QList<bool> startEnabled;
};

// Holds exactly the keys of one frame's replay key state (the fast bit as Shift or Space: either
// makes the step fast).
inline void PressKeys(plat::ScriptedHost& host, uint8_t keys)
{
    using namespace plat::vk;
    host.keys.clear();
    const std::pair<uint8_t, int> map[] = {{game::kReplayLeft, Left}, {game::kReplayRight, Right},
                                           {game::kReplayUp, Up}, {game::kReplayDown, Down}};
    for (auto [bit, key] : map)
        if (keys & bit)
            host.Press(key);
    if (keys & game::kReplayFast)
        host.Press(keys & 1 ? Shift : Space);
}

}  // namespace gametest
