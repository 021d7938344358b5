#pragma once
// The windows name two Japanese Gothic fonts of the desktop the game was made for; IPAGothic
// (fixed pitch) and IPAPGothic (proportional) stand in for them. Every window takes its fonts
// from here.
#include <QFont>

namespace plat {

// Registers the forms' font names as substitutes, so a font asked for by that name is found.
void InstallFontSubstitutes();

// The folder of the data folder that holds the fonts a package ships (the Windows package: the
// IPA fonts, which Windows lacks).
inline constexpr const char* kShippedFontFolder = "ipafont";

// Makes the fonts shipped in dataFolder's font folder known to the program, so its windows look
// as on a desktop that has them installed; the number of fonts loaded (none where nothing is
// shipped). Call after the application object exists.
int LoadShippedFonts(const QString& dataFolder);

QFont GothicFont(double points);   // "ＭＳ ゴシック"
QFont PGothicFont(double points);  // "ＭＳ Ｐゴシック"

}  // namespace plat
