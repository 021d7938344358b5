#pragma once
// The settings record, its defaults, the game modes and the one-line settings file.
#include "state/Field.h"

#include <QString>
#include <array>
#include <cstdint>

namespace state {

struct Settings {
    double DisplayScale = 1;      // 0.5, 1, 1.5 or 2
    double GlyphSize = 16;        // pixels (base size x DisplayScale), base size while the settings dialog is open
    double ShipSize = 16;         // likewise
    double WindStrength = 0.5;    // 0.5 wind on, 0 off
    int BackgroundMode = 0;       // 0..6; -5..-1 after the transparency toggle
    int WindowStyle = 0;          // 0 XP-style frame, 1 old style
    uint32_t LeftColor = 0xFFFF00;   // 0x00BBGGRR
    uint32_t RightColor = 0xFF0000;
    QString FontSubdir = QStringLiteral("FontData/");
    int SettingsOpened = 0;
    int TestCounter = 0;
};

struct GameMode {
    const char* caption;  // UTF-8
    int glyphBase;
    int shipBase;
};

// The six game modes, by their index in the settings dialog.
extern const std::array<GameMode, 6> kGameModes;

// The index of the mode with these base sizes, or -1.
int GameModeIndex(double glyphBase, double shipBase);

// The background modes the record can hold: 0 to 6, and -5 to -1 after the transparency toggle.
constexpr int kMinBackgroundMode = -5;
constexpr int kMaxBackgroundMode = 6;
// A window position read from the file is held within this many twips of the origin.
constexpr int kMaxWindowTwips = 100000000;

// Defaults, in the order the program has always assigned them; TestCounter is left alone.
void SetDefaultSettings(Settings& s);

inline QString SettingsFilePath(const QString& dataDir) { return dataDir + QStringLiteral("VELDORAN.ini"); }

// Reads "VELDORAN.ini": left and top (twips), then DisplayScale, BackgroundMode, WindStrength,
// LeftColor, RightColor, each assigned the moment it is read. False when the file is missing or
// holds fewer than seven numbers, or a value that cannot make a playable game: a scale other
// than 0.5, 1, 1.5 or 2, a background mode other than a whole number from -5 to 6, a wind other
// than 0 or 0.5. What was read before stays assigned. Positions are held within
// kMaxWindowTwips, colours within 0 to 0xFFFFFF.
bool ReadSettingsFile(const QString& dataDir, Settings& s, int& left, int& top);

// The same read from the file's bytes (CP932), for callers that already hold them.
bool ParseSettingsFile(const QByteArray& bytes, Settings& s, int& left, int& top);

// Writes the record with the given window position, atomically. False with the path and the
// system's reason in *error when it cannot.
bool WriteSettingsFile(const QString& dataDir, const Settings& s, int left, int top, QString* error = nullptr);

// The line the file holds for these values, CR LF included.
QByteArray SettingsLine(const Settings& s, int left, int top);

}  // namespace state
