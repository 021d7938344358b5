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
    state::SetDefaultSettings(s);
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
    EXPECT_EQ(s.displayScale, 0.5);
    EXPECT_EQ(s.background.FileNumber(), -2);
    EXPECT_EQ(s.windStrength, 0);
    EXPECT_EQ(s.leftColor, 255u);
    EXPECT_EQ(s.rightColor, 65280u);
    EXPECT_EQ(state::SettingsLine(s, left, top), QByteArray("1200,900,0.5,-2,0,255,65280\r\n"));
}

TEST(SettingsFile, AShortFileFailsButKeepsWhatWasRead)
{
    QTemporaryDir dir;
    Settings s;
    int left = 7, top = 7;
    EXPECT_FALSE(state::ReadSettingsFile(Write(dir, "1200,900,2\r\n"), s, left, top));
    EXPECT_EQ(s.displayScale, 2);
    EXPECT_EQ(s.background.FileNumber(), 0);
    EXPECT_FALSE(state::ReadSettingsFile(dir.path() + "/missing/", s, left, top));
}

// A value that is no number, or that cannot make a playable game, fails the read like a missing
// one: the file is then rewritten from the defaults at start-up.
TEST(SettingsFile, AValueThatCannotMakeAPlayableGameFailsTheRead)
{
    QTemporaryDir dir;
    const char* cases[] = {
        "360,4110,3,0,0.5,1,2\r\n",                // no screen mode has scale 3
        "360,4110,0,0,0.5,1,2\r\n",
        "360,4110,nan,0,0.5,1,2\r\n",
        "360,4110,1,x,0.5,1,2\r\n",
        "360,4110,1,0,0.5,1,\"blue\"\r\n",
        "360,4110,1,0,nan,1,2\r\n",                // "nan" read as a valid 0 before
        "360,4110,1,0,inf,1,2\r\n",
        "360,4110,1,0,1e20,1,2\r\n",               // froze F5 for good
        "360,4110,1,0,-0.5,1,2\r\n",
        "360,4110,1,0,0.3,1,2\r\n",                // the wind never turns back
        "360,4110,1,-2147483648,0.5,1,2\r\n",      // Shift+F9 computed 1 - INT_MIN
        "360,4110,1,2147483647,0.5,1,2\r\n",
        "360,4110,1,7,0.5,1,2\r\n",
        "360,4110,1,-6,0.5,1,2\r\n",
        "360,4110,1,2.5,0.5,1,2\r\n",
        "-inf,4110,1,0,0.5,1,2\r\n",
        "360,4110,1,0,0.5,nan,2\r\n",
        "",
    };
    for (const char* c : cases) {
        Settings s;
        int left = 0, top = 0;
        EXPECT_FALSE(state::ReadSettingsFile(Write(dir, c), s, left, top)) << c;
        EXPECT_EQ(s.windStrength, 0.5) << c;
        EXPECT_EQ(s.background.FileNumber(), 0) << c;
    }
}

// Values that cannot hurt the game are read, held in a range where the program's arithmetic on
// them stays defined, and written back as plain decimals.
TEST(SettingsFile, ExtremeButHarmlessValuesAreHeldInRange)
{
    QTemporaryDir dir;
    struct Case {
        const char* file;
        const char* written;
    };
    const Case cases[] = {
        {"99999999999,-99999999999,1,-5,0,-1,99999999999\r\n", "100000000,-100000000,1,-5,0,0,16777215\r\n"},
        {"1e3,2E3,2,6,0.5,1.5,0\r\n", "1000,2000,2,6,0.5,2,0\r\n"},
        {"-0,0.4,1.5,-1,0,16777215,16777216\r\n", "0,0,1.5,-1,0,16777215,16777215\r\n"},
    };
    for (const Case& c : cases) {
        Settings s;
        int left = 0, top = 0;
        ASSERT_TRUE(state::ReadSettingsFile(Write(dir, c.file), s, left, top)) << c.file;
        EXPECT_EQ(state::SettingsLine(s, left, top), QByteArray(c.written)) << c.file;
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

TEST(BackgroundMode, FileNumbersAndTheTransparencyToggle)
{
    // Every number the file may hold names one mode and comes back from it; the toggle is 1 minus
    // the number, and only 1 shows the desktop.
    for (int n = state::kMinBackgroundMode; n <= state::kMaxBackgroundMode; ++n) {
        SCOPED_TRACE(n);
        const std::optional<state::BackgroundMode> mode = state::BackgroundMode::FromFileNumber(n);
        ASSERT_TRUE(mode.has_value());
        EXPECT_EQ(mode->FileNumber(), n);
        EXPECT_EQ(mode->Transparent(), n == 1);
        state::BackgroundMode toggled = *mode;
        toggled.toggled = !toggled.toggled;
        EXPECT_EQ(toggled.FileNumber(), 1 - n);
    }
    EXPECT_EQ(state::BackgroundMode::FromFileNumber(1), state::BackgroundMode::TransparentMode());
    EXPECT_EQ(state::BackgroundMode::FromFileNumber(-2),
              (state::BackgroundMode{state::BackgroundPicture::GradientFromCentre, true}));
    EXPECT_FALSE(state::BackgroundMode::FromFileNumber(7).has_value());
    EXPECT_FALSE(state::BackgroundMode::FromFileNumber(-6).has_value());
}
