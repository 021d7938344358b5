#pragma once
// Sending a score: the 13-digit code that proves a score comes from the game and the web page that
// carries it to the site in a hidden form field. The dialog that asks for the name is
// ranking/SubmissionDialog.
//
// The code: d1 d2 the year's last two digits, d3..d5 the day index of the date, d6..d10 the
// score in five digits, all scrambled with the key; d11..d13 the key digits, in clear.
#include <QDate>
#include <QString>

#include <array>
#include <cstdint>
#include <optional>

namespace plat {
class Random;
}
namespace state {
struct ProgramCore;
}

namespace online {

// The constants of the check the site performs; the site's verifier uses the same.
constexpr int kMonthStride = 41;  // K: day index = month * K + day - K
constexpr int kKeyBase = 7;       // B: a digit prime to 10
constexpr int kKey1Max = 9;       // d11 is drawn from 1..9
constexpr int kKey2Max = 9;       // d12 is drawn from 0..9
constexpr int kKey3Max = 9;       // d13 is drawn from 1..9
// T(p, k): the term the second pass adds at position p (1..10) with the middle key digit k.
constexpr int MixTerm(int p, int k) { return (2 * p + 1) * k + p * p; }

// The day index of a date: month * K + day - K (1 to 482).
int DayIndex(const QDate& date);

// Digits d1..d10 before scrambling (index 0 is d1).
std::array<int, 10> PlainCodeDigits(const QDate& date, int32_t score);

// The three passes over d1..d10 with the key digits (d11, d12, d13), then the key in clear:
// the 13-digit code.
QString ScrambleCode(const std::array<int, 10>& plain, const std::array<int, 3>& key);

// The 13-digit code for date and score with the key digits drawn from rng (d11, d12, d13).
QString BuildSubmissionCode(const QDate& date, int32_t score, plat::Random& rng);
// The same with today's date, program.score and program.rng.
QString BuildSubmissionCode(state::ProgramCore& program);

// What the site reads back from a code.
struct DecodedCode {
    int yearDigits = 0;  // the year's last two digits, 0 to 99
    int dayIndex = 0;    // as DayIndex gives it
    int month = 0;       // 1 to 12, from the day index
    int day = 0;         // 1 to 31, from the day index
    int score = 0;       // the five score digits as a number, 0 to 99999
    std::array<int, 3> key{};
    std::array<int, 10> plainDigits{};
};

// Undoes the scrambling. Empty when the text is not 13 digits, a key digit lies outside its
// bounds, or the day index names no day of the year (29 February only in years divisible by 4).
std::optional<DecodedCode> DecodeSubmissionCode(const QString& code);

// The page template and the page, both in the data folder.
inline constexpr const char* kSubmissionTemplateName = "VELDORAN_SENT.DAT";
inline constexpr const char* kSubmissionPageName = "VELDORAN_LANK_SENT.html";

// Text as it may stand inside an HTML page or attribute value: & < > " ' written as references.
QString HtmlEscaped(const QString& text);

// The hidden field line: <input type=hidden name=LANK2 value="code+name">, value HTML-escaped.
QString HiddenFieldLine(const QString& code, const QString& name);

// The replay's hidden field line: <input type=hidden name=REPLAY value="..."> with the replay's
// file form in base64, escaped as the LANK2 value is.
QString ReplayFieldLine(const QByteArray& replay);

// What the page shows the player inside any field of the template: the score the code carries
// and the name that follows it, HTML-escaped.
inline constexpr const char* kPageScoreMark = "%SCORE%";
inline constexpr const char* kPageNameMark = "%NAME%";

// Writes the page from the template in dataDir field by field: the field "****" becomes the
// hidden field line, every other field one page line (CR LF), its score and name marks filled
// in. Both files are CP932. False with
// the path and the system's reason in *error when the template cannot be read or the page cannot
// be written; a failed write leaves the previous page as it was.
bool WriteSubmissionPage(const QString& dataDir, const QString& code, const QString& name,
                         QString* error = nullptr);
// The same with the game's replay: its field line follows the LANK2 line. An empty replay (a game
// that has none) adds no line.
bool WriteSubmissionPage(const QString& dataDir, const QString& code, const QString& name,
                         const QByteArray& replay, QString* error = nullptr);

// The send: builds the code, writes the page with the last game's replay and opens it in the
// desktop's browser. The code is kept in program.submissionCode only when the page was written;
// otherwise the reason is shown and the score counts as not sent. True when sent. Where the
// desktop cannot open the page, the player is told where it was written, to open it by hand.
bool SendSubmission(state::ProgramCore& program, const QString& name);

}  // namespace online
