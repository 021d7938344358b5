#pragma once
// The forms name two Japanese Gothic fonts of the desktop the game was made for; IPAGothic
// (fixed pitch) and IPAPGothic (proportional) stand in for them.
#include <QFont>

namespace shell {

// Registers the forms' font names as substitutes, so a font asked for by that name is found.
void InstallFontSubstitutes();

QFont GothicFont(double points);   // "ＭＳ ゴシック"
QFont PGothicFont(double points);  // "ＭＳ Ｐゴシック"

}  // namespace shell
