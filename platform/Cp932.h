#pragma once
// Text files of the game are in code page 932 (the Windows form of Shift_JIS); the program
// works in Unicode. A byte sequence that is not CP932 becomes U+FFFD and decoding goes on.
#include <QByteArray>
#include <QString>

namespace plat {

// *clean, when given, tells whether every byte was CP932 (no replacement was needed).
QString DecodeCp932(const QByteArray& bytes, bool* clean = nullptr);

// True when the bytes read as CP932 text: every sequence valid, and no control character
// besides tab, CR and LF (a NUL or an escape says the bytes are something else).
bool IsCp932Text(const QByteArray& bytes);

// Characters CP932 cannot hold become "？" (full-width question mark); *lossless tells
// whether any did.
QByteArray EncodeCp932(const QString& text, bool* lossless = nullptr);

// The text with every character CP932 cannot hold replaced by "？", so it reads back as shown.
QString ToCp932Repertoire(const QString& text);

}  // namespace plat
