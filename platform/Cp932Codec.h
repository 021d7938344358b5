#pragma once
// What the two CP932 codecs (glibc's iconv on Linux, the system's code page 932 on Windows) share,
// so both read and write the same bytes.
#include <QByteArray>
#include <QString>

namespace plat::cp932 {

// The first byte of a two-byte character, and the bytes that may follow it.
inline bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
inline bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// What a character CP932 cannot hold becomes: "？".
inline const QByteArray kReplacement("\x81\x48");

// The text with every lone surrogate made U+FFFD: it has no character to encode, and CP932
// cannot hold U+FFFD either, so it is replaced like any other.
QString WithoutLoneSurrogates(const QString& text);

}  // namespace plat::cp932
