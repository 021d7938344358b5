/*
 * Shared CP932 helpers on top of DecodeCp932 and EncodeCp932: surrogate clean-up before encoding,
 * a plain-text check, and an encode-decode round trip.
 */
#include "platform/Cp932.h"

#include "platform/Cp932Codec.h"

#include <algorithm>

namespace plat {

QString cp932::WithoutLoneSurrogates(const QString& text)
{
    QString whole = text;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // A valid pair is skipped as a whole; any other surrogate, such as a high one at the very
        // end, becomes U+FFFD.
        if (whole[i].isHighSurrogate() && i + 1 < whole.size() && whole[i + 1].isLowSurrogate())
            ++i;
        else if (whole[i].isSurrogate())
            whole[i] = QChar(QChar::ReplacementCharacter);
    }
    return whole;
}

bool IsCp932Text(const QByteArray& bytes)
{
    bool clean = false;
    const QString text = DecodeCp932(bytes, &clean);
    if (!clean)
        return false;
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        // DEL (0x7F) counts as a control character too.
        return (c.unicode() < 0x20 && c != u'\t' && c != u'\r' && c != u'\n') || c.unicode() == 0x7F;
    });
}

QString ToCp932Repertoire(const QString& text)
{
    return DecodeCp932(EncodeCp932(text));
}

}  // namespace plat
