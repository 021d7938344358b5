// The submission code both ways. Any text: a code that decodes scrambles back to itself, with
// a real date and a five-digit score. Any date, score and key: the code decodes to them.
#include "FuzzCheck.h"
#include "online/Submission.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto decoded = online::DecodeSubmissionCode(text)) {
        FUZZ_CHECK(online::ScrambleCode(decoded->plainDigits, decoded->key) == text);
        FUZZ_CHECK(decoded->month >= 1 && decoded->month <= 12 && decoded->day >= 1 && decoded->day <= 31);
        FUZZ_CHECK(decoded->score >= 0 && decoded->score <= 99999);
        const int year = 2000 + decoded->yearDigits;
        FUZZ_CHECK(QDate(year, decoded->month, decoded->day).isValid());
    }

    if (size < 10)
        return 0;
    int32_t score = 0;
    std::memcpy(&score, data, sizeof score);
    const QDate date = QDate(2000, 1, 1).addDays(data[4] | data[5] << 8);  // 2000 to 2179
    const std::array<int, 3> key{1 + data[6] % online::kKey1Max, data[7] % (online::kKey2Max + 1),
                                 1 + data[8] % online::kKey3Max};
    const QString code = online::ScrambleCode(online::PlainCodeDigits(date, score), key);
    const auto back = online::DecodeSubmissionCode(code);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(back->yearDigits == date.year() % 100 && back->month == date.month() && back->day == date.day());
    FUZZ_CHECK(back->key == key);
    const int32_t sent = score < 0 ? 0 : score;
    const int expected = sent <= 99999 ? sent : QString::number(sent).left(5).toInt();
    FUZZ_CHECK(back->score == expected);
    return 0;
}
