/*
 * Tests reading the data folder's CP932 text files into program.lists: game::LoadNameLists reads
 * the given-name, surname and full-name files line by line, and game::LoadGlyphList reads a count
 * followed by that many items. Each case writes its files into a temporary folder, points a
 * TestProgram at it, resets the lists, loads them, then checks the counts and the entries from
 * index 1 on. Missing or bad files must make the load fail with an error that names the file, and
 * the shipped data is checked for real names and one-character glyphs.
 */
#include "GameFixture.h"
#include "game/DataFiles.h"

using namespace gametest;

namespace {

struct NameCase {
    const char* what;
    QByteArray bytes;
    QStringList names;
};

// Entries start at index 1, so this skips slot 0 and returns the first count names.
QStringList Names(const QStringList& list, int count) { return list.mid(1, count); }

}  // namespace

TEST(NameLists, ReadLineByLine)
{
    QStringList many;
    for (int i = 1; i <= 305; ++i)
        many << QStringLiteral("名%1").arg(i);
    // The 305-line case expects only the first 300 names to be kept. The bad-bytes case expects a
    // single name, so its counts must be 1.
    const std::vector<NameCase> cases = {
        {"empty file", QByteArray(), {}},
        {"final line break gives no extra name", plat::EncodeCp932(u"山田\r\n佐藤\r\n"_qs), {u"山田"_qs, u"佐藤"_qs}},
        {"no final line break", plat::EncodeCp932(u"山田\r\n佐藤"_qs), {u"山田"_qs, u"佐藤"_qs}},
        {"bare LF", QByteArray("a\nb\n"), {"a", "b"}},
        {"comma and spaces kept", plat::EncodeCp932(u" 山田, 太郎 \r\n\"x\"\r\n"_qs), {u" 山田, 太郎 "_qs, u"\"x\""_qs}},
        {"empty line is an empty name", QByteArray("a\r\n\r\nb\r\n"), {"a", "", "b"}},
        {"bytes that are not CP932", QByteArray("a\x85\x40" "b\r\n"), {QString()}},  // checked below
        {"over 300 lines", plat::EncodeCp932(many.join(u"\r\n"_qs) + u"\r\n"_qs), many.mid(0, 300)},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString d = dir.path() + QLatin1Char('/');
        // The same bytes go into all three name files, so each list can be checked against one
        // expectation; the load needs all three files to be present.
        WriteBytes(d + game::GivenNameFile(), c.bytes);
        WriteBytes(d + game::SurnameFile(), c.bytes);
        WriteBytes(d + game::FullNameFile(), c.bytes);
        TestProgram t(d);
        game::ResetDataLists(t.program.lists);
        QString error;
        ASSERT_TRUE(game::LoadNameLists(t.program, &error)) << error.toStdString();
        const state::DataLists& l = t.program.lists;
        EXPECT_EQ(l.givenNameCount, c.names.size());
        EXPECT_EQ(l.surnameCount, c.names.size());
        EXPECT_EQ(l.fullNameCount, c.names.size());
        // Only the name of the case tells this case apart, because its expected list is a
        // placeholder.
        if (QByteArray(c.what) == "bytes that are not CP932") {
            // The bad pair becomes one replacement character; reading goes on.
            EXPECT_EQ(Names(l.givenNames, l.givenNameCount), QStringList{u"a\uFFFDb"_qs});
            continue;
        }
        EXPECT_EQ(Names(l.givenNames, l.givenNameCount), c.names);
        EXPECT_EQ(Names(l.fullNames, l.fullNameCount), c.names);
        // The lists keep their capacity; entries past the count are empty.
        EXPECT_EQ(l.givenNames.size(), 301);
        EXPECT_TRUE(l.givenNames[0].isEmpty());
    }
}

TEST(NameLists, MissingFileIsNamed)
{
    DataCopy data;
    // Only the surname file is removed, so the error must name that file and not another.
    QFile::remove(data.Path() + game::SurnameFile());
    TestProgram t(data.Path());
    QString error;
    EXPECT_FALSE(game::LoadNameLists(t.program, &error));
    EXPECT_TRUE(error.contains(game::SurnameFile())) << error.toStdString();
}

TEST(NameLists, ShippedListsHold300RealNamesEach)
{
    TestProgram t;
    game::ResetDataLists(t.program.lists);
    QString error;
    ASSERT_TRUE(game::LoadNameLists(t.program, &error)) << error.toStdString();
    const state::DataLists& l = t.program.lists;
    EXPECT_EQ(l.givenNameCount, 300);
    EXPECT_EQ(l.surnameCount, 300);
    EXPECT_EQ(l.fullNameCount, 300);
    for (const QStringList* list : {&l.givenNames, &l.surnames, &l.fullNames}) {
        const QStringList names = Names(*list, 300);
        // A set of 300 distinct entries shows that no name is repeated.
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 300);  // no repeats
        for (const QString& n : names) {
            EXPECT_FALSE(n.isEmpty());
            // A U+FFFD replacement character would mean that a byte of the shipped file did not
            // decode as CP932.
            EXPECT_FALSE(n.contains(QChar(0xFFFD))) << n.toStdString();
        }
    }
}

TEST(GlyphList, ItemsAcrossLinesOrOnOneLineReadTheSame)
{
    const QStringList expected = {u"岩"_qs, u"渦,波"_qs, u"鮫"_qs};
    // The three layouts are one item per line, all items on one line, and spaces around the fields
    // with a line break in the middle; the quoted field stays one item with its comma.
    const QString layouts[] = {
        u"3\r\n岩\r\n\"渦,波\"\r\n鮫\r\n"_qs,
        u"3,岩,\"渦,波\",鮫\r\n"_qs,
        u"  3 , 岩\r\n\"渦,波\",鮫"_qs,
    };
    for (const QString& text : layouts) {
        SCOPED_TRACE(text.toStdString());
        QTemporaryDir dir;
        WriteCp932(dir.path() + QLatin1Char('/') + game::GlyphListFile(), text);
        TestProgram t(dir.path() + QLatin1Char('/'));
        game::ResetDataLists(t.program.lists);
        QString error;
        ASSERT_TRUE(game::LoadGlyphList(t.program, &error)) << error.toStdString();
        EXPECT_EQ(t.program.lists.glyphCount, 3);
        EXPECT_EQ(t.program.lists.glyphNames.mid(1, 3), expected);
    }
}

TEST(GlyphList, CountsBeyondTheSpriteBoxesAndBadFiles)
{
    QStringList many;
    for (int i = 1; i <= 25; ++i)
        many << QStringLiteral("g%1").arg(i);
    struct Case {
        const char* what;
        QString text;
        bool ok;
        int count;
    } cases[] = {
        {"25 names: only 21 boxes, the rest ignored", u"25,"_qs + many.join(u","_qs), true, 21},
        {"count 0", u"0\r\n"_qs, true, 0},
        {"count not a number", u"x,岩,渦\r\n"_qs, false, 0},
        {"fewer names than the count", u"5,岩,渦\r\n"_qs, false, 2},
        {"empty file", QString(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        WriteCp932(dir.path() + QLatin1Char('/') + game::GlyphListFile(), c.text);
        TestProgram t(dir.path() + QLatin1Char('/'));
        game::ResetDataLists(t.program.lists);
        QString error;
        EXPECT_EQ(game::LoadGlyphList(t.program, &error), c.ok);
        EXPECT_EQ(t.program.lists.glyphCount, c.count);
        if (!c.ok)
            EXPECT_TRUE(error.contains(game::GlyphListFile())) << error.toStdString();
        // Only the 25-name case gives 21, and its glyphNames[21] being g21 shows the first 21
        // names were kept in order.
        if (c.count == 21)
            EXPECT_EQ(t.program.lists.glyphNames[21], u"g21"_qs);
    }
}

TEST(GlyphList, MissingFileIsNamed)
{
    // The folder is empty, so there is no glyph list file to read.
    QTemporaryDir dir;
    TestProgram t(dir.path() + QLatin1Char('/'));
    QString error;
    EXPECT_FALSE(game::LoadGlyphList(t.program, &error));
    EXPECT_TRUE(error.contains(game::GlyphListFile())) << error.toStdString();
}

TEST(GlyphList, ShippedListNamesAtLeastSevenGlyphs)
{
    TestProgram t;
    game::ResetDataLists(t.program.lists);
    QString error;
    ASSERT_TRUE(game::LoadGlyphList(t.program, &error)) << error.toStdString();
    EXPECT_GE(t.program.lists.glyphCount, 7);
    // Each shipped glyph name must be exactly one character.
    for (int i = 1; i <= t.program.lists.glyphCount; ++i)
        EXPECT_EQ(t.program.lists.glyphNames[i].size(), 1);
}
