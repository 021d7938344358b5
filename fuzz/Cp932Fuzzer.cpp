// The CP932 decoder on any bytes, and the encoder on any UTF-16: decoding never yields more
// characters than bytes, what the encoder writes decodes without a replacement character, and
// a decoded text that encodes without loss comes back unchanged.
#include "FuzzCheck.h"
#include "platform/Cp932.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = plat::DecodeCp932(bytes);
    FUZZ_CHECK(text.size() <= bytes.size());
    for (QChar c : text)
        FUZZ_CHECK(!c.isSurrogate());  // CP932 holds nothing outside the basic plane

    bool lossless = false;
    const QByteArray again = plat::EncodeCp932(text, &lossless);
    const QString text2 = plat::DecodeCp932(again);
    FUZZ_CHECK(!text2.contains(QChar(0xFFFD)));
    if (lossless)
        FUZZ_CHECK(text2 == text);
    FUZZ_CHECK(lossless == !text.contains(QChar(0xFFFD)));
    FUZZ_CHECK(plat::ToCp932Repertoire(text2) == text2);

    // The same bytes taken as UTF-16 (lone surrogates included) go through the encoder.
    const QString any = QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2));
    // A few characters have a near form in CP932 (the pound sign becomes the full-width one),
    // so the text may change, but never its length when nothing was lost, and what was
    // written is already in the repertoire: encoding it again gives the same bytes.
    const QByteArray encoded = plat::EncodeCp932(any, &lossless);
    const QString decoded = plat::DecodeCp932(encoded);
    FUZZ_CHECK(!decoded.contains(QChar(0xFFFD)));
    if (lossless)
        FUZZ_CHECK(decoded.size() == any.size());
    FUZZ_CHECK(plat::EncodeCp932(decoded) == encoded);
    return 0;
}
