// The site's address table: every row's address read back as its row and values, the addresses
// that are none of them, and each writer's address read back as what it was made from.
#include "AddressCases.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

using namespace address_cases;
using protocol::BoardKind;
using protocol::Wind;

// Reads with GET unless another method is given, and leaves ReadTarget's later arguments (the site
// path and name limit used further down) at their defaults.
protocol::Target Read(const std::string& target, const char* method = "GET")
{
    return protocol::ReadTarget(method, target);
}

TEST(SiteAddresses, TargetsAreReadStrictlyIntoTheirRows)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(std::string(c.method) + " " + c.target);
        const protocol::Target t = Read(c.target, c.method);
        EXPECT_EQ(t.verdict, c.verdict);
        EXPECT_EQ(t.problem, c.problem);
        if (c.route) {
            // ASSERT ends the whole test on a missing row instead of letting the next check
            // dereference null.
            ASSERT_NE(t.address.row, nullptr);
            EXPECT_EQ(t.address.row->route, *c.route);
        } else {
            EXPECT_EQ(t.address.row, nullptr);
        }
    }

    // The values the rows' placeholders and queries hold.
    const protocol::Target board = Read("/boards/off/month?page=3");
    EXPECT_EQ(board.address.wind, Wind::Off);
    EXPECT_EQ(board.address.board, BoardKind::Month);
    EXPECT_EQ(board.address.page, 3);
    EXPECT_EQ(Read("/veldoran_net_nowind_12.txt").address.wind, Wind::Off);
    EXPECT_EQ(Read("/veldoran_net_nowind_12.txt").address.month, 12);
    // The overall list's name carries no month and reads as month 0, the same 0 the writer loop
    // below uses to stand for the overall name.
    EXPECT_EQ(Read("/veldoran_net.txt").address.month, 0);
    // In a query '+' decodes to a space, so the two escaped characters come back with a space
    // between them.
    EXPECT_EQ(Read("/player?name=%E5%90%8D+%E5%89%8D").address.name, QStringLiteral("名 前"));
    const protocol::Target find = Read("/runs/find?wind=off&score=0042&name=%E5%90%8D&date=2026/03/14");
    EXPECT_EQ(find.address.wind, Wind::Off);
    // A score written "0042" reads as 42, whereas the cases refuse a page written "01".
    EXPECT_EQ(find.address.score, 42);
    EXPECT_EQ(find.address.madeOn, QDate(2026, 3, 14));
    EXPECT_EQ(Read("/runs/999999999999999999").address.id, 999999999999999999);
    EXPECT_EQ(Read("/robots.txt").address.file, "robots.txt");

    // A query at the limit is read; one byte more is not.
    const std::string name = "/player?name=a&pad=";
    // name.size() is 19, and minus 8 it is 11, the length of "name=a&pad=" after the '?'. Padding
    // with kMaxQueryBytes - 11 'x' bytes makes the query exactly kMaxQueryBytes long, and the next
    // check's one extra 'x' crosses the limit.
    EXPECT_EQ(Read(name + std::string(protocol::kMaxQueryBytes - (name.size() - 8), 'x')).verdict, Verdict::Found);
    EXPECT_EQ(Read(name + std::string(protocol::kMaxQueryBytes - (name.size() - 8) + 1, 'x')).problem, Problem::Malformed);
    // A stored name is at most 32 characters, counted in code points, and a custom limit holds.
    QString emoji;
    // U+1F600 is one code point but two UTF-16 units, so 32 of them make a 64-unit name that is
    // still accepted because the limit counts code points. The call after that sets a limit of 3,
    // which "abcd" exceeds.
    for (int i = 0; i < 32; ++i)
        emoji += QString::fromUcs4(U"\U0001F600", 1);
    EXPECT_EQ(Read("/player?name=" + QUrl::toPercentEncoding(emoji).toStdString()).verdict, Verdict::Found);
    EXPECT_EQ(protocol::ReadTarget("GET", "/player?name=abcd", "/", 3).problem, Problem::Name);
}

// The site path "/veldoran/" splits targets three ways. Under it they are read. The bare prefix
// without its slash gets AddSlash for GET but NotFound for POST. Anything else, including
// "/veldora" and a "/veldoran/" deeper in the path, is NotFound.
TEST(SiteAddresses, OnlyTheSitesPathIsTheSites)
{
    const std::pair<const char*, Verdict> cases[] = {
        {"/veldoran/runs/7", Verdict::Found}, {"/veldoran/", Verdict::Found}, {"/veldoran", Verdict::AddSlash},
        {"/veldora", Verdict::NotFound},      {"/runs/7", Verdict::NotFound}, {"/other/veldoran/runs/7", Verdict::NotFound},
    };
    for (const auto& [target, verdict] : cases)
        EXPECT_EQ(protocol::ReadTarget("GET", target, "/veldoran/").verdict, verdict) << target;
    EXPECT_EQ(protocol::ReadTarget("POST", "/veldoran", "/veldoran/").verdict, Verdict::NotFound);
}

// PercentDecoded gives nullopt unless every '%' starts two hex digits of either case, so "%%41"
// fails at its first '%'. The flag turns '+' into a space only when true, and "%00" decodes to a
// NUL byte instead of being refused at this level.
TEST(SiteAddresses, EscapesAreWholeOrTheTextIsRefused)
{
    const std::tuple<const char*, bool, std::optional<std::string>> cases[] = {
        {"a%41%62c", false, "aAbc"}, {"%e5%90%8D", false, "\xe5\x90\x8d"}, {"a+b%2B", true, "a b+"},
        {"a+b", false, "a+b"},       {"%00", false, std::string(1, '\0')}, {"%", false, std::nullopt},
        {"a%4", false, std::nullopt}, {"%4g", false, std::nullopt},       {"%%41", false, std::nullopt},
    };
    for (const auto& [text, plus, decoded] : cases)
        EXPECT_EQ(protocol::PercentDecoded(text, plus), decoded) << text;
}

// No writer's output carries the leading '/' the reader needs, so one is prepended. Reading it
// back must then give the row and every value the address was written from.
TEST(SiteAddresses, EveryWrittenAddressReadsBackAsWhatItWasMadeFrom)
{
    for (const Wind wind : {Wind::On, Wind::Off}) {
        for (const BoardKind kind : {BoardKind::Overall, BoardKind::Month}) {
            for (const int64_t page : {1, 2, 999999999}) {
                const protocol::Target t = Read("/" + protocol::BoardPath(wind, kind, page).toStdString());
                ASSERT_EQ(t.verdict, Verdict::Found);
                EXPECT_EQ(t.address.row->route, Route::Board);
                EXPECT_EQ(t.address.wind, wind);
                EXPECT_EQ(t.address.board, kind);
                EXPECT_EQ(t.address.page, page);
            }
        }
        for (int month = 0; month <= 12; ++month) {
            const QString name = month ? protocol::NetMonthRemoteName(month, wind) : protocol::NetOverallRemoteName(wind);
            const protocol::Target t = Read("/" + name.toStdString());
            ASSERT_EQ(t.verdict, Verdict::Found) << name.toStdString();
            EXPECT_EQ(t.address.row->route, Route::NetList);
            EXPECT_EQ(t.address.wind, wind);
            EXPECT_EQ(t.address.month, month);
        }
        for (const bool replay : {false, true}) {
            for (const std::optional<QDate> date : {std::optional<QDate>(), std::optional(QDate(2026, 12, 2))}) {
                // Holds the characters a query gives meaning to ('&', '+', '%', '=', '?', '#',
                // '/') beside a space and non-ASCII text, so a read-back equal to the original
                // shows FindRunPath escaped each of them.
                const QString name = QStringLiteral("山田 & <b>+%=?#/");
                const protocol::Target t = Read("/" + protocol::FindRunPath(wind, 4200, name, date, replay).toStdString());
                ASSERT_EQ(t.verdict, Verdict::Found);
                EXPECT_EQ(t.address.row->route, replay ? Route::FindRunReplay : Route::FindRun);
                EXPECT_EQ(t.address.wind, wind);
                EXPECT_EQ(t.address.score, 4200);
                EXPECT_EQ(t.address.name, name);
                EXPECT_EQ(t.address.madeOn, date);
            }
        }
    }
    // Left unescaped, "&name=c" would repeat the field and "%20" would decode to a space; equality
    // after reading shows both survive as plain text.
    const QString name = QStringLiteral("a+b&name=c%20 名前");
    const protocol::Target player = Read("/" + protocol::PlayerPath(name).toStdString());
    ASSERT_EQ(player.verdict, Verdict::Found);
    EXPECT_EQ(player.address.row->route, Route::Player);
    EXPECT_EQ(player.address.name, name);
    for (const int64_t id : {int64_t(1), int64_t(999999999999999999)}) {
        const protocol::Target page = Read("/" + protocol::RunPagePath(id).toStdString());
        const protocol::Target replay = Read("/" + protocol::RunReplayPath(id).toStdString());
        EXPECT_EQ(page.address.row->route, Route::Run);
        EXPECT_EQ(page.address.id, id);
        EXPECT_EQ(replay.address.row->route, Route::RunReplay);
        EXPECT_EQ(replay.address.id, id);
    }
    EXPECT_EQ(protocol::RunReplayFileName(12), QStringLiteral("VELDORAN_12.RPL"));
    EXPECT_EQ(Read("/" + protocol::TopPath().toStdString()).address.row->route, Route::Top);
    EXPECT_EQ(Read(std::string("/") + protocol::kSubmitPath, "POST").address.row->route, Route::Submit);
}

}  // namespace
