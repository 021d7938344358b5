#include "state/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace state;

namespace {
QString Write(const QTemporaryDir& dir, const QByteArray& content)
{
    QFile f(dir.filePath("VELDORAN.ini"));
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return dir.path() + "/";
}
}  // namespace

TEST(SettingsFile, WritesTheDefaultLine)
{
    Settings s;
    s.TestCounter = 30;
    state::SetDefaultSettings(s);
    EXPECT_EQ(s.TestCounter, 30);
    EXPECT_EQ(state::SettingsLine(s, 360, 4110), QByteArray("360,4110,1,0,0.5,16776960,16711680\r\n"));
}

TEST(SettingsFile, ReadsSevenValuesWithOrWithoutLeadingZero)
{
    QTemporaryDir dir;
    Settings s;
    int left = 0, top = 0;
    ASSERT_TRUE(state::ReadSettingsFile(Write(dir, " 1200 , 900,.5,-2,0,255,65280\r\n"), s, left, top));
    EXPECT_EQ(left, 1200);
    EXPECT_EQ(top, 900);
    EXPECT_EQ(s.DisplayScale, 0.5);
    EXPECT_EQ(s.BackgroundMode, -2);
    EXPECT_EQ(s.WindStrength, 0);
    EXPECT_EQ(s.LeftColor, 255u);
    EXPECT_EQ(s.RightColor, 65280u);
    EXPECT_EQ(state::SettingsLine(s, left, top), QByteArray("1200,900,0.5,-2,0,255,65280\r\n"));
}

TEST(SettingsFile, AShortFileFailsButKeepsWhatWasRead)
{
    QTemporaryDir dir;
    Settings s;
    int left = 7, top = 7;
    EXPECT_FALSE(state::ReadSettingsFile(Write(dir, "1200,900,2\r\n"), s, left, top));
    EXPECT_EQ(s.DisplayScale, 2);
    EXPECT_EQ(s.BackgroundMode, 0);
    EXPECT_FALSE(state::ReadSettingsFile(dir.path() + "/missing/", s, left, top));
}

TEST(SettingsFile, TextOrAnUnknownScaleFailsTheRead)
{
    QTemporaryDir dir;
    const char* cases[] = {"360,4110,3,0,0.5,1,2\r\n", "360,4110,0,0,0.5,1,2\r\n", "360,4110,1,x,0.5,1,2\r\n",
                           "360,4110,1,0,0.5,1,\"blue\"\r\n", ""};
    for (const char* c : cases) {
        Settings s;
        int left = 0, top = 0;
        EXPECT_FALSE(state::ReadSettingsFile(Write(dir, c), s, left, top)) << c;
        EXPECT_EQ(s.DisplayScale, 1) << c;
    }
}

TEST(SettingsFile, WriteFailsWithThePathWhenTheFolderIsMissing)
{
    QTemporaryDir dir;
    Settings s;
    QString error;
    EXPECT_FALSE(state::WriteSettingsFile(dir.path() + "/none/", s, 1, 2, &error));
    EXPECT_TRUE(error.contains("VELDORAN.ini")) << error.toStdString();
    ASSERT_TRUE(state::WriteSettingsFile(dir.path() + "/", s, 1, 2, &error));
    QFile f(dir.filePath("VELDORAN.ini"));
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), QByteArray("1,2,1,0,0.5,16776960,16711680\r\n"));
}

TEST(GameModes, TableAndLookup)
{
    EXPECT_EQ(state::GameModeIndex(48, 16), 5);
    EXPECT_EQ(state::GameModeIndex(16, 8), 1);
    EXPECT_EQ(state::GameModeIndex(16, 32), -1);
    EXPECT_STREQ(state::kGameModes[5].caption, "大荒れモード");
}
