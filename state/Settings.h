#pragma once
// The settings record, its defaults, the game modes and the one-line settings file.
#include "state/Field.h"

#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace state {

// The pictures the settings dialog offers for the play field's background, each with the number
// the settings file gives it (1 is taken by the transparent background, see BackgroundMode).
enum class BackgroundPicture {
    GradientAcross = 0,      // rightColor at the left edge to leftColor at the right
    Black = 2,
    GradientFromCentre = 3,  // leftColor in the centre column, rightColor at both edges
    GradientDown = 4,        // rows from rightColor at the top to leftColor at the client area's foot
    GradientSquares = 5,     // nested outlines, rightColor outside, leftColor in the middle
    GradientBars = 6,        // rows with leftColor in the middle one
};

// The background: a picture and the transparency toggle (the menu command "背景透過設定"). Over
// GradientAcross the toggle shows the desktop behind the window, which is what the settings
// dialog's "透明" chooses; over any other picture it shows black until it is toggled back.
struct BackgroundMode {
    BackgroundPicture picture = BackgroundPicture::GradientAcross;
    bool toggled = false;

    // The desktop behind the window is shown (and followed as the window moves).
    bool Transparent() const { return toggled && picture == BackgroundPicture::GradientAcross; }
    static constexpr BackgroundMode TransparentMode() { return {BackgroundPicture::GradientAcross, true}; }

    // The settings file's number: the picture's, or 1 minus it when toggled. So 0 to 6, with 1
    // the transparent background, and -5 to -1 for the toggled pictures from Black on.
    int FileNumber() const { return toggled ? 1 - int(picture) : int(picture); }
    // The mode a file number stands for; none for a number outside -5 to 6.
    static std::optional<BackgroundMode> FromFileNumber(int number);

    bool operator==(const BackgroundMode&) const = default;
};

// The file numbers of the background modes.
constexpr int kMinBackgroundMode = -5;
constexpr int kMaxBackgroundMode = 6;

struct Settings {
    double displayScale = 1;      // 0.5, 1, 1.5 or 2
    double glyphBase = 16;        // the game mode's glyph size, pixels at displayScale 1 (see kGameModes)
    double shipBase = 16;         // and its ship size
    double windStrength = 0.5;    // 0.5 wind on, 0 off
    BackgroundMode background;
    int windowStyle = 0;          // 0 XP-style frame, 1 old style
    uint32_t leftColor = 0xFFFF00;   // 0x00BBGGRR
    uint32_t rightColor = 0xFF0000;
    QString fontSubdir = QStringLiteral("FontData/");

    // The sizes the game plays and draws with: the base sizes at the display scale.
    double GlyphSize() const { return glyphBase * displayScale; }
    double ShipSize() const { return shipBase * displayScale; }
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

// A window position read from the file is held within this many twips of the origin.
constexpr int kMaxWindowTwips = 100000000;

// Defaults, in the order the program has always assigned them.
void SetDefaultSettings(Settings& s);

inline QString SettingsFilePath(const QString& dataDir) { return dataDir + QStringLiteral("VELDORAN.ini"); }

// Reads "VELDORAN.ini": left and top (twips), then DisplayScale, Background, WindStrength,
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
