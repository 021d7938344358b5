/*
 * Packs a date and score into ten digits and scrambles them with three random key digits, which
 * are appended in clear. It then writes an HTML page from a CP932 template that carries the code,
 * the player's name and, optionally, a replay as hidden form fields. DecodeSubmissionCode undoes
 * the scramble and checks the date; the page uses it to show the score exactly as the code carries
 * it. SendSubmission runs the steps in order: build the code, write the page, record the code,
 * open the page.
 */
#include "online/Submission.h"

#include "platform/Cp932.h"
#include "platform/RecordFile.h"
#include "platform/Random.h"
#include "protocol/SiteProtocol.h"
#include "state/ProgramCore.h"

#include <QDir>

namespace online {
namespace {

static_assert(kMonthStride >= 31, "every day of a month needs its own day index");
static_assert(11 * kMonthStride + 31 < 1000, "the day index must fit in three digits");
static_assert(kKeyBase > 0 && kKeyBase < 10 && kKeyBase % 2 != 0 && kKeyBase % 5 != 0,
              "the base must be a digit prime to 10, so the passes map digits one to one");
static_assert(kKey1Max >= 1 && kKey1Max <= 9 && kKey2Max >= 0 && kKey2Max <= 9 && kKey3Max >= 1 &&
                  kKey3Max <= 9,
              "every key digit is a single digit");

// The units digit of digit × B^power, with exact whole numbers (7^9 fits easily in 64 bits).
int TimesPower(int digit, int power)
{
    int64_t factor = 1;
    for (int i = 0; i < power; ++i)
        factor *= kKeyBase;
    // Because the base is prime to 10, this maps 0..9 one to one for every power, and power 0
    // leaves the digit unchanged.
    return int((digit * factor) % 10);
}

// The digit x with TimesPower(x, power) == digit; one exists because B is prime to 10.
int DivideByPower(int digit, int power)
{
    // All ten digits are tried. TimesPower permutes 0..9, so exactly one of them matches.
    for (int x = 0; x < 10; ++x)
        if (TimesPower(x, power) == digit)
            return x;
    return 0;
}

// A number right-aligned in a field of width characters, a blank counting as 0; a longer
// number gives its first width digits.
void PutDigits(std::array<int, 10>& out, int at, int width, long long value)
{
    // For width 3 and value 7 the text is "  7", which gives 0,0,7. For width 5 and value 123456
    // it is cut to 12345.
    QString text = QString::number(value);
    if (text.size() > width)
        text.truncate(width);
    text = text.rightJustified(width, u' ');
    for (int i = 0; i < width; ++i)
        out[size_t(at + i)] = text[i] == u' ' ? 0 : text[i].digitValue();
}

int DaysInMonth(int month, bool leap)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

QString HtmlEscaped(const QString& text)
{
    // Both quote kinds are escaped along with &, < and >, so a name cannot end a quoted value
    // attribute early. An & that is already part of an entity is escaped again.
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"': out += QStringLiteral("&quot;"); break;
        case u'\'': out += QStringLiteral("&#39;"); break;
        default: out += c; break;
        }
    }
    return out;
}

int DayIndex(const QDate& date)
{
    // The result equals (month-1)*kMonthStride + day, so March 5 becomes 2*kMonthStride+5. A
    // stride of at least 31 keeps each month's days apart, which lets the decoder split them.
    return date.month() * kMonthStride + date.day() - kMonthStride;
}

std::array<int, 10> PlainCodeDigits(const QDate& date, int32_t score)
{
    // Digits 0-1 hold the year's last two digits, 2-4 the day index and 5-9 the score, each
    // right-aligned with leading zeros.
    std::array<int, 10> d{};
    const int year = date.year();
    d[0] = (year / 10) % 10;
    d[1] = year % 10;
    PutDigits(d, 2, 3, DayIndex(date));
    // A score is never negative in play; should one be, it is sent as 0 rather than as a sign.
    PutDigits(d, 5, 5, score < 0 ? 0 : score);
    return d;
}

QString ScrambleCode(const std::array<int, 10>& plain, const std::array<int, 3>& key)
{
    std::array<int, 10> d = plain;
    const auto [k1, k2, k3] = key;
    // The three passes each work digit by digit and can each be undone: multiply by kKeyBase^k1,
    // add MixTerm(p, k2) mod 10, then multiply by kKeyBase^k3. p counts positions from 1.
    for (int p = 1; p <= 10; ++p)
        d[size_t(p - 1)] = TimesPower(d[size_t(p - 1)], k1);
    for (int p = 1; p <= 10; ++p)
        d[size_t(p - 1)] = (d[size_t(p - 1)] + MixTerm(p, k2)) % 10;
    for (int p = 1; p <= 10; ++p)
        d[size_t(p - 1)] = TimesPower(d[size_t(p - 1)], k3);

    QString code;
    for (int digit : d)
        code += QChar(u'0' + digit);
    // The key digits follow in clear at positions 10-12, where the decoder reads them back to undo
    // the passes.
    for (int k : key)
        code += QChar(u'0' + k);
    return code;
}

QString BuildSubmissionCode(const QDate& date, int32_t score, plat::Random& rng)
{
    // Drawn in this order: d11 from 1..max, d12 from 0..max, d13 from 1..max.
    const int k1 = 1 + std::min(kKey1Max - 1, int(rng.Next() * kKey1Max));
    // The min caps the product at its top value, so even a draw that reaches the multiplier still
    // gives a key digit in range.
    const int k2 = std::min(kKey2Max, int(rng.Next() * (kKey2Max + 1)));
    const int k3 = 1 + std::min(kKey3Max - 1, int(rng.Next() * kKey3Max));
    return ScrambleCode(PlainCodeDigits(date, score), {k1, k2, k3});
}

QString BuildSubmissionCode(state::ProgramCore& program)
{
    return BuildSubmissionCode(program.host.Today(), program.score, program.rng);
}

std::optional<DecodedCode> DecodeSubmissionCode(const QString& code)
{
    // Any length other than kCodeLength, or any character that is not a digit, is refused before
    // decoding.
    if (code.size() != protocol::kCodeLength)
        return std::nullopt;
    std::array<int, protocol::kCodeLength> c{};
    for (int i = 0; i < protocol::kCodeLength; ++i) {
        if (code[i] < u'0' || code[i] > u'9')
            return std::nullopt;
        c[size_t(i)] = code[i].digitValue();
    }
    DecodedCode out;
    out.key = {c[10], c[11], c[12]};
    const auto [k1, k2, k3] = out.key;
    // Key digits outside the ranges BuildSubmissionCode draws from are refused.
    if (k1 < 1 || k1 > kKey1Max || k2 < 0 || k2 > kKey2Max || k3 < 1 || k3 > kKey3Max)
        return std::nullopt;

    std::array<int, 10>& d = out.plainDigits;
    for (int p = 1; p <= 10; ++p) {
        // The passes are undone in reverse order: divide out k3, subtract the mix term, divide out
        // k1. The +10 keeps the remainder non-negative: for x=2 and a term of 7, (2-7)%10 is -5,
        // which becomes 5.
        int x = DivideByPower(c[size_t(p - 1)], k3);
        x = ((x - MixTerm(p, k2)) % 10 + 10) % 10;
        d[size_t(p - 1)] = DivideByPower(x, k1);
    }

    out.yearDigits = d[0] * 10 + d[1];
    out.dayIndex = d[2] * 100 + d[3] * 10 + d[4];
    out.score = d[5] * 10000 + d[6] * 1000 + d[7] * 100 + d[8] * 10 + d[9];
    // A day index of 0 would give month 0. With dayIndex at least 1, the split below always yields
    // a day from 1 to kMonthStride.
    if (out.dayIndex < 1)
        return std::nullopt;
    // For example, 2*kMonthStride+5 gives month 3 and day 5.
    out.month = (out.dayIndex - 1) / kMonthStride + 1;
    out.day = out.dayIndex - (out.month - 1) * kMonthStride;
    // Only the year's last two digits travel; every year they can stand for that is divisible
    // by 4 is taken as a leap year (2000 was one).
    const bool leap = out.yearDigits % 4 == 0;
    // The order of the || matters: month is checked before DaysInMonth indexes its table with it.
    if (out.month > 12 || out.day > DaysInMonth(out.month, leap))
        return std::nullopt;
    return out;
}

QString HiddenFieldLine(const QString& code, const QString& name)
{
    // The code and name share one value, with the name directly after the code, and are escaped
    // together.
    return QStringLiteral("<input type=hidden name=%1 value=\"").arg(QLatin1String(protocol::kCodeFieldName)) +
           HtmlEscaped(code + name) + QStringLiteral("\">");
}

QString ReplayFieldLine(const QByteArray& replay)
{
    return QStringLiteral("<input type=hidden name=%1 value=\"").arg(QLatin1String(protocol::kReplayFieldName)) +
           HtmlEscaped(QString::fromLatin1(replay.toBase64())) + QStringLiteral("\">");
}

bool WriteSubmissionPage(const QString& dataDir, const QString& code, const QString& name,
                         QString* error)
{
    // An empty replay means no replay field is written.
    return WriteSubmissionPage(dataDir, code, name, QByteArray(), error);
}

bool WriteSubmissionPage(const QString& dataDir, const QString& code, const QString& name,
                         const QByteArray& replay, QString* error)
{
    QByteArray templateBytes;
    if (!plat::ReadFileBytes(dataDir + QLatin1String(kSubmissionTemplateName), templateBytes, error))
        return false;

    // The score as the site will read it from the code: its five digits.
    const std::optional<DecodedCode> sent = DecodeSubmissionCode(code);
    // A code that does not decode shows an empty score. A score over 99999 shows the first five
    // digits, as PutDigits packed them.
    const QString shownScore = sent ? QString::number(sent->score) : QString();
    const QString shownName = HtmlEscaped(name);

    plat::RecordReader reader(plat::DecodeCp932(templateBytes));
    // Blank template lines are kept as fields, so the page keeps the template's line layout.
    reader.SetEmptyLinesAreFields(true);
    QString page;
    QString field;
    while (reader.ReadText(field)) {
        // A template line of exactly four asterisks becomes the hidden code field, followed by the
        // replay field when a replay is given.
        if (field == QLatin1String("****")) {
            page += HiddenFieldLine(code, name);
            if (!replay.isEmpty())
                page += QStringLiteral("\r\n") + ReplayFieldLine(replay);
        } else {
            // The score first: a name is shown as typed, marks and all.
            page += field.replace(QLatin1String(kPageScoreMark), shownScore)
                        .replace(QLatin1String(kPageNameMark), shownName);
        }
        // Every line ends in CRLF, including the last.
        page += QStringLiteral("\r\n");
    }
    return plat::WriteFileAtomically(dataDir + QLatin1String(kSubmissionPageName), plat::EncodeCp932(page),
                                     error);
}

bool SendSubmission(state::ProgramCore& program, const QString& name)
{
    const QString code = BuildSubmissionCode(program);
    QString error;
    // The code is stored in program only after the page is written, so a failed write leaves
    // submissionCode as it was.
    if (!WriteSubmissionPage(program.dataDir, code, name, program.lastReplay, &error)) {
        program.host.MessageBox(QStringLiteral("送信ページを作れませんでした。\n") + error,
                                QStringLiteral("VELDORAN"));
        return false;
    }
    program.submissionCode = code;
    // The page stays in the data folder, so a player whose desktop cannot open it can still send.
    const QString page = QDir(program.dataDir).absoluteFilePath(QLatin1String(kSubmissionPageName));
    // A browser that fails to open still returns true: the page exists, and the player is shown
    // its native path to open it by hand.
    if (!program.host.OpenDocument(page))
        program.host.MessageBox(QStringLiteral("ブラウザで送信ページを開けませんでした。\n"
                                               "次のファイルをブラウザで開いて、送信してください。\n") +
                                    QDir::toNativeSeparators(page),
                                QStringLiteral("VELDORAN"));
    return true;
}

}  // namespace online
