// The submission code, its decoding on the site's side, the page written from the template,
// and the submission dialog that asks for the name.
#include "online/Submission.h"

#include "online/Download.h"

#include "game/Replay.h"

#include "platform/Cp932.h"
#include "platform/Random.h"
#include "platform/ScriptedHost.h"
#include "ranking/SubmissionDialog.h"
#include "state/Program.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QDir>
#include <gtest/gtest.h>

#include <set>

namespace {

using Digits = std::array<int, 10>;

// Reading a file that cannot be opened gives the text "<missing>" instead of an error, so a test
// can compare the result directly and can tell that a page was never written.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE in a void helper records a fatal failure and returns from this helper only; the
// calling test keeps running and then fails when it compares the page.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Steps one day at a time from 1 January until the year changes, so a leap year such as 2024 gives
// 366 dates and other years give 365.
std::vector<QDate> DaysOf(int year)
{
    std::vector<QDate> days;
    for (QDate d(year, 1, 1); d.year() == year; d = d.addDays(1))
        days.push_back(d);
    return days;
}

// Keys in order: first digit outermost, third innermost. With the ranges the other tests expect
// (1–9, 0–9, 1–9) there are 9 × 10 × 9 = 810 keys, and index 370 is {5, 1, 2}.
std::vector<std::array<int, 3>> AllKeys()
{
    std::vector<std::array<int, 3>> keys;
    for (int a = 1; a <= online::kKey1Max; ++a)
        for (int b = 0; b <= online::kKey2Max; ++b)
            for (int c = 1; c <= online::kKey3Max; ++c)
                keys.push_back({a, b, c});
    return keys;
}

}  // namespace

// The plain code is two year digits, three day-index digits and five score digits, as the cases
// below lay out.
TEST(SubmissionCode, DigitsBeforeScrambling)
{
    struct Case {
        QDate date;
        int32_t score;
        Digits plain;
    };
    // Day index = month × 41 + day − 41: 19 February is 60, 1 January 1, 31 December 482.
    const Case cases[] = {
        {QDate(2005, 2, 19), 1234, {0, 5, 0, 6, 0, 0, 1, 2, 3, 4}},    // four-digit score
        {QDate(2005, 2, 19), 123456, {0, 5, 0, 6, 0, 1, 2, 3, 4, 5}},  // six digits: the first five
        {QDate(2031, 1, 1), 7, {3, 1, 0, 0, 1, 0, 0, 0, 0, 7}},
        {QDate(2024, 12, 31), 99999, {2, 4, 4, 8, 2, 9, 9, 9, 9, 9}},
        {QDate(2024, 12, 31), 0, {2, 4, 4, 8, 2, 0, 0, 0, 0, 0}},
        {QDate(2024, 12, 31), -5, {2, 4, 4, 8, 2, 0, 0, 0, 0, 0}},  // never a sign in the code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString() + " " + std::to_string(c.score));
        // Digits is a std::array, so EXPECT_EQ compares all ten positions at once.
        EXPECT_EQ(online::PlainCodeDigits(c.date, c.score), c.plain);
    }
}

// One code worked out by hand, so the site's verifier can be checked against the same figures:
// 0506000 1234 with key 1, 0, 1 → ×7, + p², ×7 (units digits) → 7336522646, then 101.
TEST(SubmissionCode, ScramblingOfAKnownCode)
{
    // The ten scrambled digits are followed by the key 1, 0, 1 in clear, which is why the expected
    // string ends in "101".
    EXPECT_EQ(online::ScrambleCode(online::PlainCodeDigits(QDate(2005, 2, 19), 1234), {1, 0, 1}),
              "7336522646101");
}

TEST(SubmissionCode, KeyDigitsComeLastInClearAndCoverTheirRanges)
{
    // A fixed seed makes the 3000 keys the same on every run, so covering every digit of each
    // range is checked on one known sequence and does not depend on chance.
    plat::Random rng(12345);
    std::set<int> seen[3];
    for (int i = 0; i < 3000; ++i) {
        const QString code = online::BuildSubmissionCode(QDate(2025, 7, 4), 4321, rng);
        // 13 characters: ten scrambled digits and three key digits.
        ASSERT_EQ(code.size(), 13);
        const auto decoded = online::DecodeSubmissionCode(code);
        ASSERT_TRUE(decoded) << code.toStdString();
        for (int k = 0; k < 3; ++k) {
            // Positions 10 to 12 must be the key the decoder reads, digit for digit.
            EXPECT_EQ(code[10 + k].digitValue(), decoded->key[size_t(k)]);
            seen[k].insert(decoded->key[size_t(k)]);
        }
        // The code is exactly the scrambling of the plain digits with its own clear key.
        EXPECT_EQ(online::ScrambleCode(online::PlainCodeDigits(QDate(2025, 7, 4), 4321), decoded->key), code);
    }
    // The first and the third key digit never take 0; the middle one takes all ten values.
    EXPECT_EQ(seen[0], (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(seen[1], (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(seen[2], (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// The full product (366 days × 99999 scores × 810 keys, about 3·10^10 codes) is too slow, so it
// is covered in two passes: every day × every key × scores at the edges and a spread between, and
// every score from 1 to 99999 with the day and the key moving on at each score.
TEST(SubmissionCode, RoundTripThroughTheSitesDecoder)
{
    const std::vector<QDate> days = DaysOf(2024);
    // 2024 is a leap year, so 29 February is part of both passes.
    ASSERT_EQ(days.size(), 366u);
    const auto keys = AllKeys();
    ASSERT_EQ(keys.size(), 810u);

    // Returns false on the first mismatch, so the loops below stop after a single reported failure
    // instead of reporting millions.
    auto check = [](const QDate& day, int score, const std::array<int, 3>& key) {
        const QString code = online::ScrambleCode(online::PlainCodeDigits(day, score), key);
        const auto d = online::DecodeSubmissionCode(code);
        // yearDigits is 24 because only the last two year digits travel in the code.
        if (!d || d->yearDigits != 24 || d->month != day.month() || d->day != day.day() ||
            d->dayIndex != online::DayIndex(day) || d->score != score || d->key != key) {
            ADD_FAILURE() << "no round trip for " << day.toString(Qt::ISODate).toStdString() << " score "
                          << score << " code " << code.toStdString();
            return false;
        }
        return true;
    };

    const int sampleScores[] = {1, 9, 10, 3000, 45678, 99999};
    for (const QDate& day : days)
        for (const auto& key : keys)
            for (int score : sampleScores)
                if (!check(day, score, key))
                    return;
    // Each score picks day score mod 366 and key score × 7 mod 810. For example, score 400 gives
    // days[34], which is 4 February 2024, and keys[2800 mod 810 = 370], which is {5, 1, 2}.
    for (int score = 1; score <= 99999; ++score)
        if (!check(days[size_t(score) % days.size()], score, keys[size_t(score * 7) % keys.size()]))
            return;
}

// Every key maps each digit at each position one to one: no two plain digits share a code digit.
TEST(SubmissionCode, EveryKeyIsOneToOnePerPosition)
{
    // Only position p varies and every other plain digit stays 0. Ten distinct characters at
    // position p show that this key sends no two digits at that position to the same code digit.
    for (const auto& key : AllKeys()) {
        for (int p = 0; p < 10; ++p) {
            std::set<QChar> out;
            for (int digit = 0; digit < 10; ++digit) {
                Digits plain{};
                plain[size_t(p)] = digit;
                out.insert(online::ScrambleCode(plain, key)[p]);
            }
            ASSERT_EQ(out.size(), 10u) << "key " << key[0] << key[1] << key[2] << " position " << p + 1;
        }
    }
}

// The decoder accepts a day index exactly when some date of such a year gives it.
TEST(SubmissionCode, DecoderAcceptsExactlyTheIndicesOfRealDays)
{
    // Both a leap year and a common year are tried. Index 70 (29 February) must be accepted for
    // 2024 and rejected for 2025, and gaps such as 32–41 between January and February must be
    // rejected in both years.
    for (int year : {2024, 2025}) {
        std::set<int> real;
        for (const QDate& d : DaysOf(year))
            real.insert(online::DayIndex(d));
        for (int index = 0; index <= 999; ++index) {
            // Year digits, the index as three digits, then score 03000, scrambled with one fixed
            // key.
            Digits plain{year / 10 % 10, year % 10, index / 100, index / 10 % 10, index % 10, 0, 3, 0, 0, 0};
            const bool accepted = online::DecodeSubmissionCode(online::ScrambleCode(plain, {4, 7, 2})).has_value();
            ASSERT_EQ(accepted, real.count(index) == 1) << "year " << year << " index " << index;
        }
    }
}

TEST(SubmissionCode, DecoderRejectsMalformedCodes)
{
    const QString good = online::ScrambleCode(online::PlainCodeDigits(QDate(2025, 3, 3), 5000), {2, 5, 8});
    ASSERT_TRUE(online::DecodeSubmissionCode(good));
    // Wrong length, a non-digit, a 0 in the first or last key digit, full-width digits and an
    // empty string must each be rejected. A 0 as the middle key digit is valid, as "258" shows.
    const QString bad[] = {
        good.left(12),                                    // too short
        good + "1",                                       // too long
        good.left(5) + "x" + good.mid(6),                 // not a digit
        good.left(10) + "058",                            // first key digit 0
        good.left(10) + "250",                            // last key digit 0
        QString::fromUtf8("１２３４５６７８９０１２３"),  // full-width digits
        QString(),
    };
    for (const QString& code : bad)
        EXPECT_FALSE(online::DecodeSubmissionCode(code)) << code.toStdString();
}

// ---- The page ----

namespace {

// A code that need not decode: it serves only templates with no %SCORE% mark, so its digits are
// never read as a score.
const QString kCode = QStringLiteral("1234567890123");

// The expected hidden-field line comes from the library's own function, so cases about where the
// field goes need not spell out the tag.
QString Field(const QString& name)
{
    return online::HiddenFieldLine(kCode, name);
}

}  // namespace

// From the cases: "****" becomes a hidden LANK2 field whose value is the code followed by the
// escaped name. An unquoted comma starts a new line, and leading blanks are dropped. Every line,
// including a bare "\n" line or a last line without an ending, ends in CRLF.
TEST(SubmissionPage, WrittenFromTheTemplateFieldByField)
{
    struct Case {
        const char* what;
        QString templ;
        QString name;
        QString page;
    };
    const Case cases[] = {
        {"marker on a line of its own", "<html>\r\n<form>\r\n****\r\n</form>\r\n</html>\r\n", "ABC",
         "<html>\r\n<form>\r\n<input type=hidden name=LANK2 value=\"1234567890123ABC\">\r\n</form>\r\n</html>\r\n"},
        {"a comma splits a line", "<p>a,b</p>\r\n", "n", "<p>a\r\nb</p>\r\n"},
        {"a quoted field keeps its comma", "\"<p>a,b</p>\"\r\n", "n", "<p>a,b</p>\r\n"},
        {"leading blanks dropped", "   <p>x</p>\r\n\t<p>y</p>\n", "n", "<p>x</p>\r\n<p>y</p>\r\n"},
        {"an empty line stays", "<p>\r\n\r\n</p>\r\n", "n", "<p>\r\n\r\n</p>\r\n"},
        {"no marker, no field", "<html>\r\n</html>\r\n", "n", "<html>\r\n</html>\r\n"},
        {"name escaped", "****\r\n", "<b>\"x\" & 'y'", "<input type=hidden name=LANK2 value=\"1234567890123&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;\">\r\n"},
        {"empty name: the code alone", "****", "", Field("") + "\r\n"},
        {"Japanese kept", "<p>送信してください</p>\r\n****\r\n", "匿名",
         "<p>送信してください</p>\r\n" + Field("匿名") + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh temporary directory per case keeps one case's page from being read by the next.
        QTemporaryDir dir;
        const QString dataDir = dir.path() + "/";
        // The template is stored as CP932 bytes and the page is compared as raw bytes, so the
        // encoding is checked as well as the text.
        WriteAll(dataDir + "VELDORAN_SENT.DAT", plat::EncodeCp932(c.templ));
        QString error;
        ASSERT_TRUE(online::WriteSubmissionPage(dataDir, kCode, c.name, &error)) << error.toStdString();
        EXPECT_EQ(ReadAll(dataDir + "VELDORAN_LANK_SENT.html"), plat::EncodeCp932(c.page));
    }
}

// %SCORE% is decoded from the code, not taken from the program. The name is substituted once: a
// name reading "%SCORE%" stays as it is while the real mark next to it is replaced.
TEST(SubmissionPage, ShowsTheScoreItsCodeCarriesAndTheName)
{
    // The score as the site reads it from the code; the name as sent, escaped, marks and all.
    const QString code = online::ScrambleCode(online::PlainCodeDigits(QDate(2025, 2, 19), 4321), {1, 2, 3});
    struct Case {
        const char* what;
        QString code, name, templ, page;
    };
    const Case cases[] = {
        {"both marks in one line", code, "Sailor", "<p>記録：%SCORE%マイル　名前：%NAME%</p>\r\n",
         "<p>記録：4321マイル　名前：Sailor</p>\r\n"},
        {"a name that is markup", code, "<b>&", "<p>%NAME%</p>\r\n", "<p>&lt;b&gt;&amp;</p>\r\n"},
        {"a name that is a mark", code, "%SCORE%", "<p>%NAME% %SCORE%</p>\r\n", "<p>%SCORE% 4321</p>\r\n"},
        {"an empty name", code, "", "<p>[%NAME%]</p>\r\n", "<p>[]</p>\r\n"},
        {"a score of six digits: its first five, as the code carries them",
         online::ScrambleCode(online::PlainCodeDigits(QDate(2025, 2, 19), 123456), {9, 0, 9}), "n",
         "<p>%SCORE%</p>\r\n", "<p>12345</p>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString dataDir = dir.path() + "/";
        WriteAll(dataDir + "VELDORAN_SENT.DAT", plat::EncodeCp932(c.templ));
        ASSERT_TRUE(online::WriteSubmissionPage(dataDir, c.code, c.name));
        EXPECT_EQ(plat::DecodeCp932(ReadAll(dataDir + "VELDORAN_LANK_SENT.html")), c.page);
    }
}

TEST(SubmissionPage, ShippedTemplatePostsToTheSiteAndShowsWhatItSends)
{
    // VELDORAN_DATA_DIR is a compile-time path to the shipped data, and the template is copied so
    // the page is written outside it.
    const QString dataDir = QStringLiteral(VELDORAN_DATA_DIR);
    QTemporaryDir out;
    ASSERT_TRUE(QFile::copy(dataDir + "VELDORAN_SENT.DAT", out.path() + "/VELDORAN_SENT.DAT"));
    const QString code = online::ScrambleCode(online::PlainCodeDigits(QDate(2025, 2, 19), 3500), {4, 5, 6});
    ASSERT_TRUE(online::WriteSubmissionPage(out.path() + "/", code, "匿名"));
    const QString page = plat::DecodeCp932(ReadAll(out.path() + "/VELDORAN_LANK_SENT.html"));
    EXPECT_TRUE(page.contains("\r\n" + online::HiddenFieldLine(code, "匿名") + "\r\n"));
    // Only the start of the form action is checked, against the default site address, so the rest
    // of the URL may change.
    EXPECT_TRUE(page.contains("action=\"" + online::DefaultSiteBaseUrl())) << page.toStdString();
    EXPECT_TRUE(page.contains("charset=Shift_JIS"));
    EXPECT_TRUE(page.contains("<p>記録：3500マイル　名前：匿名</p>")) << page.toStdString();
}

namespace {

// host is declared before program because program is built with a reference to it, and members are
// constructed in declaration order.
struct SendFixture {
    QTemporaryDir dir;
    plat::ScriptedHost host;
    state::Program program{host};
    SendFixture()
    {
        // The trailing "/" matters because file names are joined to dataDir by plain
        // concatenation.
        program.dataDir = dir.path() + "/";
        program.score = 4321;
        // Pins the date the code is built from, so the decoder must give back 25, 2 and 19.
        host.date = QDate(2025, 2, 19);
    }
    QString Page() { return plat::DecodeCp932(ReadAll(program.dataDir + "VELDORAN_LANK_SENT.html")); }
};

}  // namespace

TEST(SubmissionSend, SetsTheCodeWritesAndOpensThePage)
{
    SendFixture f;
    WriteAll(f.program.dataDir + "VELDORAN_SENT.DAT", "<form>\r\n****\r\n</form>\r\n");
    // The code comes from the host date and program.score, is kept in submissionCode, and the page
    // is written and handed to the host to open, all without a message.
    ASSERT_TRUE(online::SendSubmission(f.program, "ABC"));
    const auto decoded = online::DecodeSubmissionCode(f.program.submissionCode);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->score, 4321);
    EXPECT_EQ(decoded->yearDigits, 25);
    EXPECT_EQ(decoded->month, 2);
    EXPECT_EQ(decoded->day, 19);
    EXPECT_EQ(f.Page(), "<form>\r\n" + online::HiddenFieldLine(f.program.submissionCode, "ABC") + "\r\n</form>\r\n");
    EXPECT_EQ(f.host.opened, QStringList{f.program.dataDir + "VELDORAN_LANK_SENT.html"});
    EXPECT_TRUE(f.host.messages.isEmpty());
}

TEST(SubmissionSend, ThePageCarriesTheLastGamesReplayAfterLank2)
{
    SendFixture f;
    WriteAll(f.program.dataDir + "VELDORAN_SENT.DAT", "<form>\r\n****\r\n</form>\r\n");
    game::Replay replay;
    replay.seed = 99;
    replay.finalScore = 4321;
    replay.keys.assign(4321, game::kReplayUp);
    f.program.lastReplay = game::EncodeReplay(replay);
    ASSERT_TRUE(online::SendSubmission(f.program, "<ABC>"));
    const QString page = f.Page();
    // Splitting on CRLF leaves an empty last entry after the final line end, hence five entries
    // for four lines.
    const QStringList lines = page.split("\r\n");
    ASSERT_EQ(lines.size(), 5) << page.toStdString();
    EXPECT_EQ(lines[1], online::HiddenFieldLine(f.program.submissionCode, "<ABC>"));  // as it always was
    const QString prefix = "<input type=hidden name=REPLAY value=\"", suffix = "\">";
    ASSERT_TRUE(lines[2].startsWith(prefix) && lines[2].endsWith(suffix)) << lines[2].toStdString();
    const QString value = lines[2].mid(prefix.size(), lines[2].size() - prefix.size() - suffix.size());
    // AbortOnBase64DecodingErrors makes any stray character fail the decoding, so the value must
    // be pure base64 of the stored replay bytes.
    const auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_TRUE(decoded) << value.toStdString();
    EXPECT_EQ(*decoded, f.program.lastReplay);
    game::Replay back;
    ASSERT_TRUE(game::DecodeReplay(*decoded, back));
    EXPECT_EQ(back.finalScore, 4321);
    EXPECT_EQ(lines[3], "</form>");

    // A game without a replay: the page as it always was.
    f.program.lastReplay.clear();
    // With lastReplay empty, no REPLAY line is written.
    ASSERT_TRUE(online::SendSubmission(f.program, "ABC"));
    EXPECT_EQ(f.Page(), "<form>\r\n" + online::HiddenFieldLine(f.program.submissionCode, "ABC") + "\r\n</form>\r\n");
}

TEST(SubmissionSend, ADesktopThatCannotOpenThePageSaysWhereItWasWritten)
{
    SendFixture f;
    // The scripted host reports a failure to open, but it still records the attempt in opened.
    f.host.documentsOpen = false;
    WriteAll(f.program.dataDir + "VELDORAN_SENT.DAT", "<form>\r\n****\r\n</form>\r\n");
    ASSERT_TRUE(online::SendSubmission(f.program, "ABC"));
    const QString page = f.program.dataDir + "VELDORAN_LANK_SENT.html";
    EXPECT_EQ(f.host.opened, QStringList{page});
    // The message names the page in native separators, so a player can find it by hand;
    // SendSubmission still returns true.
    EXPECT_EQ(f.host.messages, QStringList{"ブラウザで送信ページを開けませんでした。\n"
                                           "次のファイルをブラウザで開いて、送信してください。\n" +
                                           QDir::toNativeSeparators(page)});
    EXPECT_EQ(f.host.messageTitles, QStringList{"VELDORAN"});
    // The page is there to be opened by hand, so the score counts as sent.
    EXPECT_EQ(f.Page(), "<form>\r\n" + online::HiddenFieldLine(f.program.submissionCode, "ABC") + "\r\n</form>\r\n");
    EXPECT_EQ(f.program.submissionCode.size(), 13);
}

TEST(SubmissionSend, TemplateWithoutMarkerStillSends)
{
    SendFixture f;
    // Without the marker the page is the template unchanged, yet a code is still made and stored.
    WriteAll(f.program.dataDir + "VELDORAN_SENT.DAT", "<p>no form</p>\r\n");
    ASSERT_TRUE(online::SendSubmission(f.program, "ABC"));
    EXPECT_EQ(f.program.submissionCode.size(), 13);
    EXPECT_EQ(f.Page(), "<p>no form</p>\r\n");
}

TEST(SubmissionSend, MissingTemplateSendsNothingAndSaysWhy)
{
    SendFixture f;
    // When the template is missing, SendSubmission returns false before storing a code or opening
    // anything, and shows one message naming the template file.
    EXPECT_FALSE(online::SendSubmission(f.program, "ABC"));
    EXPECT_TRUE(f.program.submissionCode.isEmpty());
    EXPECT_TRUE(f.host.opened.isEmpty());
    ASSERT_EQ(f.host.messages.size(), 1);
    EXPECT_TRUE(f.host.messages[0].contains("VELDORAN_SENT.DAT"));
}

// ---- The submission dialog ----

namespace {

// Runs act on the dialog as soon as it is shown, from a repeating timer.
void WhenDialogShows(std::function<void(QWidget*)> act)
{
    // ShowSubmissionDialog runs a modal loop that blocks the test, so a parentless timer started
    // beforehand polls every 10 ms for the dialog by its object name.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || w->objectName() != "submissionDialog")
            return;
        // Stopping and scheduling deletion before act runs means act is called once, even if it
        // runs further event loops.
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}

}  // namespace

TEST(SubmissionDialog, SendsUnderTheTypedName)
{
    SendFixture f;
    WriteAll(f.program.dataDir + "VELDORAN_SENT.DAT", "****\r\n");
    f.program.playerName = QStringLiteral("匿名");
    QString shownName, caption, label, button;
    WhenDialogShows([&](QWidget* dialog) {
        caption = dialog->windowTitle();
        label = dialog->findChild<QLabel*>("prompt")->text();
        auto* text = dialog->findChild<QLineEdit*>("nameBox");
        // The name box starts with program.playerName, and the typed name replaces it for the
        // page.
        shownName = text->text();
        text->setText(QStringLiteral("たろう"));
        auto* send = dialog->findChild<QPushButton*>("sendButton");
        button = send->text();
        send->click();
    });
    ranking::ShowSubmissionDialog(f.program, nullptr);
    // Caption, prompt and button text are checked exactly as the dialog must show them.
    EXPECT_EQ(caption, "画目設定");
    EXPECT_EQ(label, "↓名前を入力してください。");
    EXPECT_EQ(button, "送信");
    EXPECT_EQ(shownName, "匿名");
    ASSERT_EQ(f.program.submissionCode.size(), 13);
    EXPECT_EQ(f.Page(), online::HiddenFieldLine(f.program.submissionCode, "たろう") + "\r\n");
}

TEST(SubmissionDialog, ClosingWithoutSendingSendsNothing)
{
    SendFixture f;
    WriteAll(f.program.dataDir + "VELDORAN_SENT.DAT", "****\r\n");
    // Closing without the send button must leave no code, no page file (the "<missing>" sentinel)
    // and nothing opened.
    WhenDialogShows([](QWidget* dialog) { dialog->close(); });
    ranking::ShowSubmissionDialog(f.program, nullptr);
    EXPECT_TRUE(f.program.submissionCode.isEmpty());
    EXPECT_EQ(ReadAll(f.program.dataDir + "VELDORAN_LANK_SENT.html"), "<missing>");
    EXPECT_TRUE(f.host.opened.isEmpty());
}
