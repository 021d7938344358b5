// The ranking's rules without windows: names, random names, the ranking files and lists, the
// list lines, the hint line and the answer to a send request.
#include "platform/Cp932.h"
#include "platform/ScriptedHost.h"
#include "protocol/SiteProtocol.h"
#include "ranking/NameEntry.h"
#include "ranking/RankingFile.h"
#include "ranking/RankingRules.h"
#include "state/Program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ranking;

// Readable failures.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Builds the three name lists that RandomName and AskPlayerName draw from; the other DataLists
// members keep their defaults.
state::DataLists Lists(QStringList given, QStringList surnames, QStringList full)
{
    state::DataLists l;
    l.givenNames = given;
    l.surnames = surnames;
    l.fullNames = full;
    return l;
}

// A seed whose first draw picks the surname-plus-given-name form (or the full-name form).
uint32_t SeedFor(bool surnameForm)
{
    // Tries seeds from 1 upward and returns the first whose first Next() falls on the wanted side
    // of 0.5; the loop has no other exit.
    for (uint32_t seed = 1;; ++seed) {
        plat::Random r(seed);
        if ((r.Next() > 0.5) == surnameForm)
            return seed;
    }
}

// Entries are named p1, p2 and so on in the order given, all with one date. The list is not
// sorted, so callers pass scores best first.
RankingList Scores(std::initializer_list<int> scores)
{
    RankingList list;
    int n = 0;
    for (int s : scores)
        list.push_back({QStringLiteral("p%1").arg(++n), s, QStringLiteral("12-13-2026")});
    return list;
}

QByteArray ReadAll(const QString& path)
{
    // If the file cannot be opened, readAll gives an empty array.
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

// Traced: "Player 2008" loses its half-width space and the digits 2 and 8 but keeps the 0s, giving
// "Player00". "Zoë 🎮" turns ë and the emoji into full-width question marks and drops the space.
TEST(NameEntry, CleaningTable)
{
    struct Case {
        const char* typed;
        const char* stored;  // "" means the cleaning leaves nothing
    } cases[] = {
        {"Player 2008", "Player00"},
        {"2345678", ""},
        {"   ", ""},
        {"", ""},
        {"901", "901"},
        {"山田　太郎", "山田　太郎"},       // the full-width space stays
        {"ＡＢ２３", "ＡＢ２３"},             // full-width digits are not the digits 2 to 8
        {"say \"hi\"", "say＂hi＂"},          // the record format cannot hold a double quote
        {"a,b", "a,b"},
        {"Zoë 🎮", "Zo？？"},                  // characters CP932 cannot hold
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanName(QString::fromUtf8(c.typed)), QString::fromUtf8(c.stored)) << c.typed;
}

// The prompt puts the day's rank and the overall rank into four '\r'-separated lines. The cleaned
// answer is both returned and kept in program.playerName.
TEST(NameEntry, AsksWithTheFourLinePromptAndCleansTheAnswer)
{
    plat::ScriptedHost host;
    state::Program program(host);
    program.lists = Lists({"太郎"}, {"山田"}, {"鈴木一郎"});
    host.inputAnswers = {QStringLiteral("Player 2008")};
    EXPECT_EQ(AskPlayerName(program, 3, 17, true), QStringLiteral("Player00"));
    ASSERT_EQ(host.prompts.size(), 1);
    EXPECT_EQ(host.prompts[0], QStringLiteral("今日の順位は3位で、\r総合順位は17位で、\r名前を入力してください\r"
                                              "(何も入力しない場合はランダムな名前になります。)"));
    EXPECT_EQ(program.playerName, QStringLiteral("Player00"));
}

TEST(NameEntry, EmptyAnswersAndTestGamesTakeARandomNameThenAnonymous)
{
    plat::ScriptedHost host;
    state::Program program(host);
    program.lists = Lists({"太郎"}, {"山田"}, {"鈴木一郎"});
    const QStringList possible{QStringLiteral("山田太郎"), QStringLiteral("鈴木一郎")};

    // The first answer cleans to nothing and the second is a null string. Both lead to a random
    // name, which from these lists is one of the two in possible.
    host.inputAnswers = {QStringLiteral("2 8 3"), QString()};  // cleaned away; cancelled
    EXPECT_TRUE(possible.contains(AskPlayerName(program, 1, 1, true)));
    EXPECT_TRUE(possible.contains(AskPlayerName(program, 1, 1, true)));
    // Passing false asks nothing, so only the two earlier calls added prompts.
    EXPECT_TRUE(possible.contains(AskPlayerName(program, 1, 1, false)));
    EXPECT_EQ(host.prompts.size(), 2);  // no question in a test game
    EXPECT_TRUE(possible.contains(program.playerName));

    // With every list empty no random name can be made, and the fixed fallback name is used
    // instead.
    program.lists = Lists({}, {}, {});
    EXPECT_EQ(AskPlayerName(program, 1, 1, false), QStringLiteral("匿名"));
    EXPECT_EQ(program.playerName, QStringLiteral("匿名"));
}

// The surname form joins surname and given name with no space and falls back to whichever of those
// two lists has entries. It gives an empty name when both are empty, even with a full-name list.
// The full-name form draws only from the full-name list.
TEST(RandomName, TableOfListsAndForms)
{
    struct Case {
        bool surnameForm;
        QStringList given, surnames, full;
        const char* expected;
    } cases[] = {
        {true, {"太郎"}, {"山田"}, {"鈴木一郎"}, "山田太郎"},  // surname first, no space
        {false, {"太郎"}, {"山田"}, {"鈴木一郎"}, "鈴木一郎"},
        {true, {"太郎"}, {}, {"鈴木一郎"}, "太郎"},
        {true, {}, {"山田"}, {"鈴木一郎"}, "山田"},
        {true, {}, {}, {"鈴木一郎"}, ""},
        {false, {"太郎"}, {"山田"}, {}, ""},
    };
    for (const Case& c : cases) {
        plat::Random rng(SeedFor(c.surnameForm));
        EXPECT_EQ(RandomName(Lists(c.given, c.surnames, c.full), rng), QString::fromUtf8(c.expected)) << c.expected;
    }
}

// Seed 7 and 2000 draws must reach all six surname-given pairs and all four full names. Equality
// of the sets also rules out any name made some other way.
TEST(RandomName, DrawsEveryEntryAndNothingOutsideTheLists)
{
    const state::DataLists lists = Lists({"A", "B", "C"}, {"x", "y"}, {"F1", "F2", "F3", "F4"});
    plat::Random rng(7);
    QSet<QString> seen;
    for (int i = 0; i < 2000; ++i)
        seen.insert(RandomName(lists, rng));
    const QSet<QString> all{"xA", "xB", "xC", "yA", "yB", "yC", "F1", "F2", "F3", "F4"};
    EXPECT_EQ(seen, all);
}

// There is one name per game mode: the '+' form for a windStrength of 0.5 and the plain one for 0.
// Each of the four scales must give the same name, so the scale takes no part in it.
TEST(RankingFile, TwelveFileNamesAndTheScaleDoesNotEnter)
{
    const char* expected[6][2] = {{"PELVARO-1616.DAT", "PELVARO-1616+.DAT"}, {"PELVARO-168.DAT", "PELVARO-168+.DAT"},
                                  {"PELVARO-1624.DAT", "PELVARO-1624+.DAT"}, {"PELVARO-2416.DAT", "PELVARO-2416+.DAT"},
                                  {"PELVARO-816.DAT", "PELVARO-816+.DAT"},   {"PELVARO-4816.DAT", "PELVARO-4816+.DAT"}};
    plat::ScriptedHost host;
    state::Program program(host);
    program.dataDir = QStringLiteral("/data/");
    for (size_t m = 0; m < state::kGameModes.size(); ++m) {
        for (int wind = 0; wind < 2; ++wind) {
            for (double scale : {0.5, 1.0, 1.5, 2.0}) {
                program.settings.displayScale = scale;
                program.settings.glyphBase = state::kGameModes[m].glyphBase;
                program.settings.shipBase = state::kGameModes[m].shipBase;
                program.settings.windStrength = wind ? 0.5 : 0;
                EXPECT_EQ(RankingFilePath(program), QStringLiteral("/data/") + QLatin1String(expected[m][wind]))
                    << m << " " << wind << " " << scale;
            }
        }
    }
}

// Ties rank below the entries that already hold the score: 300 inserted into 500, 300, 300, 100
// comes fourth, and 301 comes second. A score of 0 or below gets rank 0 and leaves the list as it
// was. RankOf must agree with InsertScore's rank in every row.
TEST(RankingList, InsertAndRankTable)
{
    struct Case {
        RankingList list;
        int score;
        int rank;     // InsertScore's rank and RankOf's answer
        bool stored;
    } cases[] = {
        {{}, 100, 1, true},
        {Scores({500, 300, 300, 100}), 300, 4, true},  // ties go below the older entries
        {Scores({500, 300, 300, 100}), 301, 2, true},
        {Scores({500, 300, 300, 100}), 600, 1, true},
        {Scores({500, 300, 300, 100}), 100, 5, true},
        {Scores({500, 300, 300, 100}), 0, 0, false},
        {Scores({500, 300, 300, 100}), -7, 0, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RankOf(c.list, c.score), c.rank) << c.score;
        RankingList list = c.list;
        const Placement p = InsertScore(list, QStringLiteral("YOU"), c.score, QStringLiteral("d"));
        EXPECT_EQ(p.rank, c.rank) << c.score;
        EXPECT_EQ(p.stored, c.stored) << c.score;
        if (c.stored) {
            ASSERT_EQ(list.size(), c.list.size() + 1);
            // rank counts from 1, so the new entry sits at index rank - 1.
            EXPECT_EQ(list[size_t(p.rank - 1)].name, QStringLiteral("YOU"));
            EXPECT_EQ(list[size_t(p.rank - 1)].score, c.score);
            EXPECT_EQ(list[size_t(p.rank - 1)].date, QStringLiteral("d"));
        } else {
            EXPECT_EQ(list.size(), c.list.size());
        }
    }
}

// Once the score was sent a net list may hold this game's own entry: its rank is that entry's.
TEST(RankingList, NetRankOfTheGamesOwnEntryTable)
{
    const QString today = QStringLiteral("12-13-2026"), before = QStringLiteral("12-12-2026");
    auto entry = [](const char* name, int32_t score, const QString& date) {
        return RankingEntry{QString::fromUtf8(name), score, date};
    };
    // An own entry matches a list entry with the same name, the score 4200 and the same date; its
    // rank is then that entry's place, and two matches give the later one. With no match, or when
    // nothing was sent, the score ranks below its equals, so a lone 4200 already in the list gives
    // 2 and an empty list gives 1.
    const std::optional<OwnEntry> sent = OwnEntry{QStringLiteral("山田"), today};
    struct Case {
        const char* what;
        RankingList list;
        std::optional<OwnEntry> own;
        int rank;
    } cases[] = {
        {"not sent: where the score would stand", {entry("山田", 4200, today)}, std::nullopt, 2},
        {"sent, the list holds it first", {entry("山田", 4200, today)}, sent, 1},
        {"sent, below an older equal score", {entry("a", 4200, before), entry("山田", 4200, today), entry("b", 100, today)},
         sent, 2},
        {"the same name and score on another day", {entry("山田", 4200, before)}, sent, 2},
        {"the same name and score twice today: the later", {entry("山田", 4200, today), entry("山田", 4200, today)}, sent, 2},
        {"another name with the score", {entry("山田花子", 4200, today)}, sent, 2},
        {"a list without dates (the month's)", {entry("x", 9000, QString()), entry("山田", 4200, QString())}, sent, 2},
        {"not yet in the list", {entry("x", 9000, today)}, sent, 2},
        {"an empty list", {}, sent, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NetRankOf(c.list, 4200, c.own), c.rank) << c.what;
}

TEST(RankingList, AFullListDropsItsLastOrKeepsEverything)
{
    RankingList full;
    for (int i = 0; i < kRankingCapacity; ++i)
        full.push_back({QStringLiteral("n%1").arg(i + 1), kRankingCapacity - i, QString()});  // 3000 .. 1

    RankingList list = full;
    // A score of 1 ties the last entry, so it would rank one past the capacity. It is not stored,
    // and the list keeps n3000 at its end.
    Placement p = InsertScore(list, QStringLiteral("YOU"), 1);  // equal to the 3000th
    EXPECT_EQ(p.rank, 3001);
    EXPECT_FALSE(p.stored);
    EXPECT_EQ(RankOf(full, 1), 3001);
    EXPECT_EQ(list.size(), full.size());
    EXPECT_EQ(list.back().name, QStringLiteral("n3000"));

    // A score of 2 beats the last entry's 1, so it takes rank 3000 and pushes n3000 out, keeping
    // the list at capacity.
    p = InsertScore(list, QStringLiteral("YOU"), 2);
    EXPECT_EQ(p.rank, 3000);
    EXPECT_TRUE(p.stored);
    ASSERT_EQ(list.size(), size_t(kRankingCapacity));
    EXPECT_EQ(list[2998].name, QStringLiteral("n2999"));
    EXPECT_EQ(list.back().name, QStringLiteral("YOU"));

    list = full;
    // A new best moves every entry down one place, so n3000 falls off and n2999 is left last.
    p = InsertScore(list, QStringLiteral("YOU"), 5000);
    EXPECT_EQ(p.rank, 1);
    ASSERT_EQ(list.size(), size_t(kRankingCapacity));
    EXPECT_EQ(list.back().name, QStringLiteral("n2999"));
}

TEST(RankingList, SelectTodayKeepsOrderAndComparesTheWholeDate)
{
    RankingList overall = {{"a", 900, "12-13-2026"}, {"b", 800, "12-12-2026"}, {"c", 700, "12-13-2026"},
                           {"d", 600, "12-13-2026 "}, {"e", 500, "12-13-2025"}};
    // Matching compares the whole date string, so "12-13-2026 " with a trailing space and
    // "12-13-2025" are both left out. The kept entries stay in list order.
    RankingList today = SelectToday(overall, QStringLiteral("12-13-2026"));
    ASSERT_EQ(today.size(), 2u);
    EXPECT_EQ(today[0].name, QStringLiteral("a"));
    EXPECT_EQ(today[1].name, QStringLiteral("c"));
    EXPECT_EQ(today[1].score, 700);

    // SetNameAt counts from 1, so 2 names the second entry, today[1].
    SetNameAt(today, 2, QStringLiteral("named"));
    SetNameAt(today, 3, QStringLiteral("nowhere"));  // outside the list: ignored
    EXPECT_EQ(today[1].name, QStringLiteral("named"));
    EXPECT_EQ(today.size(), 2u);
}

TEST(RankingFile, ReadsByTheRecordRule)
{
    // Record rules traced: spaces around fields and a comma inside a quoted name are accepted, and
    // an empty name is kept. A record whose score is not a number is dropped, and one cut off
    // after its score is kept with an empty date.
    const QByteArray bytes = plat::EncodeCp932(QStringLiteral(
        "\"山田太郎\",5000,\"12-13-2026\"\r\n"
        "  \"a, b\" , 4000 ,\"12-12-2026\"\r\n"
        "\"\",3000,\"12-11-2026\"\r\n"
        "\"bad\",x,\"12-10-2026\"\r\n"
        "\"cut\",10\r\n"));
    const RankingList list = ParseRanking(bytes);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].name, QStringLiteral("山田太郎"));
    EXPECT_EQ(list[0].score, 5000);
    EXPECT_EQ(list[0].date, QStringLiteral("12-13-2026"));
    EXPECT_EQ(list[1].name, QStringLiteral("a, b"));
    EXPECT_EQ(list[1].score, 4000);
    EXPECT_EQ(list[2].name, QString());
    // "bad" has no positive score: it is left out.
    EXPECT_EQ(list[3].name, QStringLiteral("cut"));
    EXPECT_EQ(list[3].score, 10);
    EXPECT_EQ(list[3].date, QString());

    EXPECT_TRUE(ParseRanking(QByteArray()).empty());
    // Passing false reads the records without their dates.
    EXPECT_EQ(ParseRanking(bytes, false)[0].date, QString());
}

// A hand-edited file: records without a positive score take no part in placing a new score, and
// the file that is saved holds its records best first.
TEST(RankingFile, BadRecordsTakeNoPartAndTheSavedFileKeepsItsOrder)
{
    struct Case {
        const char* what;
        QString file;  // scores only; names and dates are filled in
        int32_t score;
        int rank;
        std::vector<int32_t> saved;
    };
    // In the third row the file runs 100, 7500, 300, 9000, yet 346 ranks third, behind 9000 and
    // 7500. The saved file then lists 9000, 7500, 346, 300, 100.
    const Case cases[] = {
        {"a text score at 4 and -50 at 5", "9000,8000,7600,lots,-50,7500,7000,6900", 346, 7,
         {9000, 8000, 7600, 7500, 7000, 6900, 346}},
        {"nan, inf and 0 among them", "9000,nan,inf,0,-inf,100", 346, 2, {9000, 346, 100}},
        {"edited out of order", "100,7500,300,9000", 346, 3, {9000, 7500, 346, 300, 100}},
        {"only bad records", "x,-1,0", 346, 1, {346}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("PELVARO-1616+.DAT");
        QString text;
        for (const QString& score : c.file.split(u','))
            text += QStringLiteral("\"n\",%1,\"12-12-2026\"\r\n").arg(score);
        WriteAll(path, plat::EncodeCp932(text));
        RankingList overall;
        ASSERT_TRUE(LoadRanking(path, overall));
        EXPECT_EQ(InsertScore(overall, "YOU", c.score, "12-13-2026").rank, c.rank);
        plat::ScriptedHost host;
        state::Program program(host);
        // SaveRanking takes a Program as well as the list, so a fresh one is built for it.
        ASSERT_TRUE(SaveRanking(path, overall, program));
        std::vector<int32_t> saved;
        for (const RankingEntry& e : ParseRanking(ReadAll(path)))
            saved.push_back(e.score);
        EXPECT_EQ(saved, c.saved);
    }
}

TEST(RankingFile, ALongFileKeepsItsFirst3000Records)
{
    QByteArray bytes;
    // Writes 3005 records scored 5000 down to 1996 in falling order. Only the first
    // kRankingCapacity are kept, so the last is n3000.
    for (int i = 0; i < 3005; ++i)
        bytes += QStringLiteral("\"n%1\",%2,\"x\"\r\n").arg(i + 1).arg(5000 - i).toLatin1();
    const RankingList list = ParseRanking(bytes);
    ASSERT_EQ(list.size(), size_t(kRankingCapacity));
    EXPECT_EQ(list.back().name, QStringLiteral("n3000"));
}

TEST(RankingFile, LoadCreatesAMissingFileAndReportsAnUnusableFolder)
{
    QTemporaryDir dir;
    // A missing file in an existing folder is created empty and read as an empty list, replacing
    // whatever list held before.
    const QString path = dir.filePath(QStringLiteral("PELVARO-1616.DAT"));
    RankingList list = Scores({1});
    QString error;
    ASSERT_TRUE(LoadRanking(path, list, &error)) << error.toStdString();
    EXPECT_TRUE(list.empty());
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);

    // When the folder itself is missing, the load fails, still empties the list, and names the
    // path in the error.
    const QString missing = dir.filePath(QStringLiteral("gone/PELVARO-1616.DAT"));
    list = Scores({1});
    EXPECT_FALSE(LoadRanking(missing, list, &error));
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(error.contains(missing)) << error.toStdString();
}

TEST(RankingFile, SaveWritesCp932RecordsAndNamesTheNameless)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("PELVARO-1616+.DAT"));
    plat::ScriptedHost host;
    state::Program program(host);
    program.lists = Lists({"太郎"}, {"山田"}, {"山田太郎"});  // every random name is 山田太郎

    // Traced: the empty name and the blank-only name are replaced with a random name, both in the
    // file and in the list. The entries scored 0 and -4 are not written. A double quote inside a
    // name is written as a two-byte character that reads back as a full-width quote.
    RankingList overall = {{"山田太郎", 5000, "12-13-2026"}, {"", 4000, "12-12-2026"}, {" ", 3500, "12-12-2026"},
                           {"zero", 0, "12-12-2026"},        {"a\"b", 20, "12-11-2026"}, {"neg", -4, "x"}};
    QString error;
    ASSERT_TRUE(SaveRanking(path, overall, program, &error)) << error.toStdString();
    const QByteArray yamada("\x8e\x52\x93\x63\x91\xbe\x98\x59");
    EXPECT_EQ(ReadAll(path), "\"" + yamada + "\",5000,\"12-13-2026\"\r\n"
                             "\"" + yamada + "\",4000,\"12-12-2026\"\r\n"
                             "\"" + yamada + "\",3500,\"12-12-2026\"\r\n"
                             "\"a\xfa\x57" "b\",20,\"12-11-2026\"\r\n");
    EXPECT_EQ(overall[1].name, QStringLiteral("山田太郎"));  // in the list as well
    EXPECT_EQ(overall[2].name, QStringLiteral("山田太郎"));

    // Everything written reads back as it stood.
    RankingList back;
    ASSERT_TRUE(LoadRanking(path, back));
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[3].name, QStringLiteral("a＂b"));
    EXPECT_EQ(back[3].date, QStringLiteral("12-11-2026"));

    // With all name lists empty a nameless record stays nameless.
    program.lists = Lists({}, {}, {});
    overall = {{"", 10, "12-13-2026"}};
    ASSERT_TRUE(SaveRanking(path, overall, program));
    EXPECT_EQ(ReadAll(path), QByteArray("\"\",10,\"12-13-2026\"\r\n"));

    // A folder that is not there: false with the path, nothing written.
    const QString missing = dir.filePath(QStringLiteral("gone/PELVARO-1616+.DAT"));
    EXPECT_FALSE(SaveRanking(missing, overall, program, &error));
    EXPECT_TRUE(error.contains(missing));
}

TEST(NetRankingFiles, ReadBothListsAndMissingFilesGiveEmptyLists)
{
    QTemporaryDir dir;
    const QString dataDir = dir.path() + QStringLiteral("/");
    // February gives month 2, so the month file read is veldoran_net_2.dat.
    const QDate february(2027, 2, 19);
    EXPECT_EQ(protocol::NetMonthLocalName(february.month()), QStringLiteral("veldoran_net_2.dat"));
    EXPECT_EQ(protocol::NetMonthLocalName(12), QStringLiteral("veldoran_net_12.dat"));

    // The wind-off boards' files carry "_nowind".
    EXPECT_EQ(protocol::NetOverallLocalName(protocol::Wind::Off), QStringLiteral("veldoran_net_nowind.dat"));
    EXPECT_EQ(protocol::NetMonthLocalName(february.month(), protocol::Wind::Off), QStringLiteral("veldoran_net_nowind_2.dat"));

    NetRankings net = LoadNetRankings(dataDir, february);
    EXPECT_TRUE(net.overall.empty());
    EXPECT_TRUE(net.month.empty());

    QFile o(dataDir + QStringLiteral("veldoran_net.dat"));
    ASSERT_TRUE(o.open(QIODevice::WriteOnly));
    // The overall file keeps its third field as written, even text that is not a date.
    o.write(plat::EncodeCp932(QStringLiteral("\"鈴木\",9000,\"東京\"\r\n\"b\",8000,\"x\"\r\n")));
    o.close();
    QFile m(dataDir + QStringLiteral("veldoran_net_2.dat"));
    ASSERT_TRUE(m.open(QIODevice::WriteOnly));
    // The month file's third field is dropped on loading, so its entry has an empty date.
    m.write("\"c\",700,\"dropped\"\r\n");
    m.close();

    net = LoadNetRankings(dataDir, february);
    ASSERT_EQ(net.overall.size(), 2u);
    EXPECT_EQ(net.overall[0].name, QStringLiteral("鈴木"));
    EXPECT_EQ(net.overall[0].date, QStringLiteral("東京"));
    ASSERT_EQ(net.month.size(), 1u);
    EXPECT_EQ(net.month[0].score, 700);
    EXPECT_EQ(net.month[0].date, QString());
}

// Full-width characters, Hangul and the symbols listed count two columns each, while half-width
// katakana and ë count one. "①×★α§─" is six characters and twelve columns.
TEST(ListLines, DisplayWidthCountsFullWidthAsTwoColumns)
{
    struct Case {
        const char* text;
        int columns;
    } cases[] = {
        {"YOU 123", 7},          {"山田太郎", 8},        {"ｼﾞｮﾝ", 4},           // half-width katakana
        {"ＡＢ１２", 8},          {"　", 2},              {"①×★α§─", 12},       // drawn full-width
        {"Zoë", 3},              {"한글", 4},             {"🎮", 2},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayWidth(QString::fromUtf8(c.text)), c.columns) << c.text;
}

// Layout traced for rank 12: "   12" fills five columns, 位 takes two and a space one, so the name
// starts at column 8. 山田太郎 takes 8 more, and ten spaces bring the score to column 26. "4500pt" and
// a space bring the date to column 33, and shorter scores are padded to the same seven columns. A
// name keeps at most 8 characters. In these rows it also leaves at least two spaces before the
// score, so with rank 123456 only seven full-width characters fit, padded by three.
TEST(ListLines, LayoutCountsColumns)
{
    struct Case {
        int rank;
        const char* name;
        int score;
        bool withDate;
        const char* line;
    } cases[] = {
        {1, "YOU", 3500, true, "    1位 YOU               3500pt 12-13-2026"},  // half-width name: padded to the full-width name's columns
        {1, "YOU", 3500, false, "    1位 YOU               3500pt"},
        {12, "山田太郎", 4500, true, "   12位 山田太郎          4500pt 12-13-2026"},
        {123, "ABCDEFGHIJKL", 77, true, "  123位 ABCDEFGH          77pt   12-13-2026"},  // 8 characters of a name
        {3000, "じゅげむじゅげむごこうのすりきれ", 1, false, " 3000位 じゅげむじゅげむ  1pt"},  // 8 full-width characters: 16 columns
        {5, "ｼﾞｮﾝ", 3000, true, "    5位 ｼﾞｮﾝ              3000pt 12-13-2026"},  // half-width katakana: one column each
        {2, "①×★α", 3100, false, "    2位 ①×★α          3100pt"},  // symbols Japanese fonts draw full-width
        {9, "ＡＢｃ12あい", 4000, true, "    9位 ＡＢｃ12あい      4000pt 12-13-2026"},
        {123456, "全角八文字の名前", 5, false, "123456位 全角八文字の名   5pt"},  // a long rank leaves less room; no character is split
        {1, "", 123456, true, "    1位                   123456pt 12-13-2026"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ListLine(c.rank, QString::fromUtf8(c.name), c.score, QStringLiteral("12-13-2026"), c.withDate),
                  QString::fromUtf8(c.line))
            << c.name;
    }
}

// Columns 26 and 33 are where the layout puts the score and the date. Measuring with DisplayWidth
// checks both for names of every width kind.
TEST(ListLines, ScoresAndDatesLineUpWhateverTheName)
{
    // Every line of a list of mixed names puts its score, and its date, at the same column.
    const char* names[] = {"YOU", "山田太郎", "ｼﾞｮﾝ･ｽﾐｽ", "Player00", "じゅげむじゅげむ", "ＡＢｃ12あい", "①×★α", ""};
    int rank = 0;
    for (const char* name : names) {
        ++rank;
        const QString line = ListLine(rank, QString::fromUtf8(name), 4000 + rank, QStringLiteral("12-13-2026"), true);
        const qsizetype score = line.indexOf(QString::number(4000 + rank) + QStringLiteral("pt"));
        ASSERT_GT(score, 0) << name;
        EXPECT_EQ(DisplayWidth(line.left(score)), 26) << name;
        EXPECT_EQ(DisplayWidth(line.left(line.indexOf(QStringLiteral("12-13-2026")))), 33) << name;
    }
}

// b and d have no positive score and are left out, but c is still shown as 3位. With dates, "5pt"
// is padded to seven columns before "d3".
TEST(ListLines, EntriesWithoutAPositiveScoreKeepTheirRankButAreNotListed)
{
    RankingList list = {{"a", 10, "d1"}, {"b", 0, "d2"}, {"c", 5, "d3"}, {"d", -1, "d4"}};
    const QStringList lines = ListLines(list, false);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("    1位 a                 10pt"));
    EXPECT_EQ(lines[1], QStringLiteral("    3位 c                 5pt"));
    EXPECT_EQ(ListLines(list, true)[1], QStringLiteral("    3位 c                 5pt    d3"));
}

// ListedEntry maps a shown row to its list index, skipping unlisted entries: row 1 is c at index
// 2, row 2 is e at index 4, and row 3 or a negative row gives nothing. RunTitle joins name, score
// and date with full-width spaces and leaves out an empty date.
TEST(ListLines, ALineIsTheEntryItShowsForWatching)
{
    const RankingList list = {{"a", 10, "d1"}, {"b", 0, "d2"}, {"c", 5, "d3"}, {"d", -1, "d4"}, {"e", 2, ""}};
    const std::pair<int, std::optional<size_t>> cases[] = {{0, 0}, {1, 2}, {2, 4}, {3, std::nullopt}, {-1, std::nullopt}};
    for (const auto& [row, entry] : cases)
        EXPECT_EQ(ListedEntry(list, row), entry) << row;
    EXPECT_EQ(RunTitle(list[2]), QStringLiteral("c　5pt　d3"));
    EXPECT_EQ(RunTitle(list[4]), QStringLiteral("e　2pt"));  // a month's entry has no date
}

// A known pair of glyph and ship bases is named as a mode, and any other pair by its numbers. A
// windStrength of 0.5 reads as 風あり and 0 as 風なし. The 2.0 scale in the third row changes nothing.
TEST(RankingRules, TheBoardIsNamedByModeWindAndWhere)
{
    struct Case {
        double glyphBase, shipBase, scale, wind;
        const char* local;
    } cases[] = {
        {16, 16, 1, 0.5, "ノーマルモード・風あり（ローカル）"},
        {16, 8, 1, 0, "小舟モード・風なし（ローカル）"},
        {48, 16, 2, 0.5, "大荒れモード・風あり（ローカル）"},  // the scale does not enter the file
        {10, 12, 1, 0, "文字10・船12・風なし（ローカル）"},
    };
    for (const Case& c : cases) {
        state::Settings s;
        s.glyphBase = c.glyphBase;
        s.shipBase = c.shipBase;
        s.displayScale = c.scale;
        s.windStrength = c.wind;
        EXPECT_EQ(LocalBoardText(s), QString::fromUtf8(c.local));
    }
    EXPECT_EQ(NetBoardText(protocol::Wind::On), QStringLiteral("ノーマルモード・風あり（ネット）"));
    EXPECT_EQ(NetBoardText(protocol::Wind::Off), QStringLiteral("ノーマルモード・風なし（ネット）"));
}

// Traced over these rows: only 16/16 at scale 1 with a score of 3000 or more gets the full hint
// and opens the dialog. A score of 2999 drops to the space hint, and the other modes and scales
// get only the enter hint. A non-empty code answers AlreadySent whether or not the score
// qualifies.
TEST(RankingRules, HintAndSendOverModeScaleScoreAndCode)
{
    const QString full = QStringLiteral("F12でﾗﾝｷﾝｸﾞ送信、ｽﾍﾟｰｽｷｰでﾈｯﾄﾗﾝｷﾝｸﾞ表示、ｴﾝﾀｰｷｰで戻ります。");
    const QString space = QStringLiteral("スペースキーでネットランキング表示、エンターキーで戻ります。");
    const QString enter = QStringLiteral("エンターキーで戻ります。");
    const QString code = QStringLiteral("1234567890123");
    struct Case {
        int glyphBase, shipBase;
        double scale;
        int score;
        QString code;
        QString hint;
        SendAnswer send;
    } cases[] = {
        {16, 16, 1, 3000, "", full, SendAnswer::OpenDialog},
        {16, 16, 1, 3000, code, full, SendAnswer::AlreadySent},
        {16, 16, 1, 99999, "", full, SendAnswer::OpenDialog},
        {16, 16, 1, 2999, "", space, SendAnswer::NotQualified},
        {16, 16, 1, 2999, code, space, SendAnswer::AlreadySent},
        {16, 16, 2, 5000, "", enter, SendAnswer::NotQualified},
        {16, 16, 0.5, 5000, "", enter, SendAnswer::NotQualified},
        {16, 8, 1, 5000, "", enter, SendAnswer::NotQualified},     // 小舟モード
        {8, 16, 2, 5000, "", enter, SendAnswer::NotQualified},     // 東京湾モード at scale 2: glyphs of 16
        {24, 16, 1, 5000, "", enter, SendAnswer::NotQualified},
    };
    for (const Case& c : cases) {
        state::Settings s;
        s.displayScale = c.scale;
        s.glyphBase = c.glyphBase;
        s.shipBase = c.shipBase;
        const auto where = testing::Message() << c.glyphBase << "/" << c.shipBase << " x" << c.scale << " "
                                              << c.score << " " << c.code.toStdString();
        EXPECT_EQ(HintText(s, c.score), c.hint) << where;
        EXPECT_EQ(AnswerSendRequest(s, c.score, c.code), c.send) << where;
    }
    EXPECT_EQ(SendRefusalText(SendAnswer::AlreadySent), QStringLiteral("一回しか、送信は出来ません。"));
    // The refusal says what would have qualified, in the settings dialog's own names.
    EXPECT_EQ(SendRefusalText(SendAnswer::NotQualified),
              QStringLiteral("ランキング条件を満たしていません\n"
                             "条件：ノーマルモード、画面モード640×400、3000マイル以上"));
}
