// CP932 through glibc's iconv.
#include "platform/Cp932.h"

#include "platform/Cp932Codec.h"

#include <cerrno>
#include <iconv.h>
#include <algorithm>
#include <string>

namespace plat {

namespace {

// iconv with the conversion descriptor opened once per call; glibc knows "CP932" (not
// "SHIFT_JIS", which maps 0x5C and 0x7E to yen and overline).
struct Iconv {
    iconv_t cd;
    Iconv(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~Iconv() { if (cd != iconv_t(-1)) iconv_close(cd); }
    bool ok() const { return cd != iconv_t(-1); }
};

}  // namespace

QString DecodeCp932(const QByteArray& bytes, bool* clean)
{
    if (clean)
        *clean = true;
    Iconv cv("UTF-8", "CP932");
    if (!cv.ok())
        return QString::fromLatin1(bytes);
    std::string out;
    out.reserve(bytes.size() * 3 / 2 + 8);
    char buf[4096];
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cv.cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, size_t(o - buf));
        if (r != size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        // Invalid or cut-off sequence: one replacement character, skipping a lead byte together
        // with a valid trail byte so the next character is read from its start.
        out.append("\xEF\xBF\xBD");
        if (clean)
            *clean = false;
        auto c = static_cast<unsigned char>(*in);
        size_t skip = 1;
        if (cp932::IsLeadByte(c) && inLeft >= 2 && cp932::IsTrailByte(static_cast<unsigned char>(in[1])))
            skip = 2;
        in += skip;
        inLeft -= skip;
        iconv(cv.cd, nullptr, nullptr, nullptr, nullptr);
    }
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

QByteArray EncodeCp932(const QString& text, bool* lossless)
{
    if (lossless)
        *lossless = true;
    Iconv cv("CP932", "UTF-8");
    QByteArray result;
    if (!cv.ok())
        return text.toLatin1();
    // toUtf8 would silently make a lone surrogate "?".
    QByteArray utf8 = cp932::WithoutLoneSurrogates(text).toUtf8();
    char* in = utf8.data();
    size_t inLeft = size_t(utf8.size());
    result.reserve(utf8.size());
    char buf[4096];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cv.cd, &in, &inLeft, &o, &oLeft);
        result.append(buf, qsizetype(o - buf));
        if (r != size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        // A character CP932 cannot hold: replace it and go on after its UTF-8 sequence.
        auto c = static_cast<unsigned char>(*in);
        size_t skip = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        skip = std::min(skip, inLeft);
        in += skip;
        inLeft -= skip;
        result += cp932::kReplacement;
        if (lossless)
            *lossless = false;
        iconv(cv.cd, nullptr, nullptr, nullptr, nullptr);
    }
    return result;
}

}  // namespace plat
