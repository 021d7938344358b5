#pragma once
// The windows name two Japanese Gothic fonts of the desktop the game was made for; IPAGothic
// (fixed pitch) and IPAPGothic (proportional) stand in for them. Every window takes its fonts
// from here.
#include <QFont>

namespace plat {

// Registers the forms' font names as substitutes, so a font asked for by that name is found.
void InstallFontSubstitutes();

QFont GothicFont(double points);   // "ＭＳ ゴシック"
QFont PGothicFont(double points);  // "ＭＳ Ｐゴシック"

}  // namespace plat
