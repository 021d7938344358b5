// CP932 through the system's code page 932. It reads and writes the same bytes as glibc's CP932
// on Linux, so names, lists and rankings move between the two unchanged: the bytes glibc refuses
// are refused here too, and the characters glibc folds onto a neighbour when writing are folded
// here the same way.
#include "platform/Cp932.h"

#include "platform/Cp932Codec.h"

#include <windows.h>

#include <array>
#include <utility>

namespace plat {

namespace {

constexpr UINT kCodePage = 932;

// Single bytes the system's table gives private or control characters, which are no CP932 text.
bool IsRefusedSingleByte(unsigned char c)
{
    return c == 0x80 || c == 0xA0 || c >= 0xFD;
}

// Characters CP932 writes as another character's bytes (the yen sign as a backslash, the wave dash
// as the full-width tilde, ...); the system's table holds only the other character.
constexpr std::array<std::pair<char16_t, char16_t>, 9> kWrittenAs{{
    {0x00A2, 0xFFE0}, {0x00A3, 0xFFE1}, {0x00A5, 0x005C}, {0x00AC, 0xFFE2}, {0x2014, 0x2015},
    {0x2016, 0x2225}, {0x203E, 0x007E}, {0x2212, 0xFF0D}, {0x301C, 0xFF5E},
}};

// The code page's characters for the bytes; false when any is not a character of it.
bool DecodeStrictly(const char* bytes, int count, QString& out)
{
    const int length = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, count, nullptr, 0);
    if (length <= 0)
        return false;
    const qsizetype at = out.size();
    out.resize(at + length);
    MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes, count,
                        reinterpret_cast<wchar_t*>(out.data() + at), length);
    return true;
}

bool HasRefusedSingleByte(const QByteArray& bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (cp932::IsLeadByte(c) && i + 1 < bytes.size())
            ++i;
        else if (IsRefusedSingleByte(c))
            return true;
    }
    return false;
}

// The bytes of the text in the code page; false when a character has none.
bool EncodeStrictly(const wchar_t* text, int count, QByteArray& out)
{
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, text, count, nullptr, 0,
                                           nullptr, &usedDefault);
    if (length <= 0 || usedDefault)
        return false;
    const qsizetype at = out.size();
    out.resize(at + length);
    WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, text, count, out.data() + at, length,
                        nullptr, nullptr);
    return true;
}

}  // namespace

QString DecodeCp932(const QByteArray& bytes, bool* clean)
{
    if (clean)
        *clean = true;
    QString out;
    if (bytes.isEmpty())
        return out;
    // The whole text at once; only a text with a fault is read character by character.
    if (!HasRefusedSingleByte(bytes) && DecodeStrictly(bytes.constData(), int(bytes.size()), out))
        return out;
    out.clear();
    for (qsizetype i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // A lead byte goes with a valid trail byte, so after a fault the next character is read
        // from its start.
        const int width =
            cp932::IsLeadByte(c) && i + 1 < bytes.size() && cp932::IsTrailByte(static_cast<unsigned char>(bytes[i + 1]))
                ? 2
                : 1;
        const bool valid = !(width == 1 && (IsRefusedSingleByte(c) || cp932::IsLeadByte(c))) &&
                           DecodeStrictly(bytes.constData() + i, width, out);
        if (!valid) {
            out += QChar(QChar::ReplacementCharacter);
            if (clean)
                *clean = false;
        }
        i += width;
    }
    return out;
}

QByteArray EncodeCp932(const QString& text, bool* lossless)
{
    if (lossless)
        *lossless = true;
    QString folded = cp932::WithoutLoneSurrogates(text);
    for (QChar& c : folded) {
        for (const auto& [from, to] : kWrittenAs) {
            if (c.unicode() == from)
                c = QChar(to);
        }
    }
    QByteArray out;
    const auto* wide = reinterpret_cast<const wchar_t*>(folded.utf16());
    if (folded.isEmpty() || EncodeStrictly(wide, int(folded.size()), out))
        return out;
    out.clear();
    // Character by character: one the code page cannot hold becomes "？".
    for (qsizetype i = 0; i < folded.size();) {
        const int width = folded[i].isHighSurrogate() && i + 1 < folded.size() ? 2 : 1;
        if (!EncodeStrictly(wide + i, width, out)) {
            out += cp932::kReplacement;
            if (lossless)
                *lossless = false;
        }
        i += width;
    }
    return out;
}

}  // namespace plat
