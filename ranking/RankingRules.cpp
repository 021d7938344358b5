/*
 * Turns ranking lists into the fixed-column lines the ranking window shows, and decides what the
 * window offers for a game's settings and score. Every column count comes from CharWidth: one for
 * ASCII and half-width katakana, two for the wide table, otherwise two exactly when CP932 holds
 * the character in two bytes. DisplayWidth, LeftColumns and PadColumns all sum those widths.
 * ListLines and ListedEntry skip entries whose score is not positive by the same test, so a row
 * index leads back to its entry. The board, hint and refusal texts rest on the protocol's
 * ranked-mode rules and the game mode table.
 */
#include "ranking/RankingRules.h"

#include "platform/Cp932.h"

#include <QList>
#include <algorithm>

namespace ranking {

namespace {

// Characters of East Asian width Wide or Fullwidth (Unicode 14), unassigned gaps bridged.
struct Range {
    // Both ends are inclusive. The table must stay sorted by first and free of overlaps, because
    // CharWidth finds a range by binary search.
    char32_t first, last;
};
constexpr Range kWide[] = {
    {0x1100, 0x115F}, {0x231A, 0x231B}, {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3},
    {0x25FD, 0x25FE}, {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
    {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4}, {0x26EA, 0x26EA},
    {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD}, {0x2705, 0x2705}, {0x270A, 0x270B},
    {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E}, {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797},
    {0x27B0, 0x27B0}, {0x27BF, 0x27BF}, {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x2E80, 0x303E},
    {0x3041, 0x3247}, {0x3250, 0x4DBF}, {0x4E00, 0xA4C6}, {0xA960, 0xA97C}, {0xAC00, 0xD7A3}, {0xF900, 0xFAD9},
    {0xFE10, 0xFE19}, {0xFE30, 0xFE6B}, {0xFF01, 0xFF60}, {0xFFE0, 0xFFE6}, {0x16FE0, 0x1B2FB},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7F0}, {0x1F90C, 0x1F93A},
    {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAF6}, {0x20000, 0x3134A},
};

// A name shows at most 8 characters; 8 full-width ones take 16 columns.
constexpr int kNameChars = 8;
// For example, rank 1 gives "1位", which is 1 + 2 = 3 columns, so four spaces go in front of it.
constexpr int kRankColumns = 7;       // "    1位"
// Example: a rank of 7 columns, a space and 8 full-width characters take 24 columns, and the
// padding adds the 25th column as a space.
constexpr int kNameFieldColumns = 25; // rank, a space, 16 columns of name, at least one space
// The column is 25 + a space + 4 digits + "pt" = 32. A 5-digit score already reaches 33, so
// PadColumns adds nothing and a single space comes before the date.
constexpr int kDateColumn = 32;       // where the date's space goes after a 4-digit score

int CharWidth(char32_t c)
{
    // Returning early here skips both the table search and the encoding for the most common
    // characters.
    if (c < 0x80 || (c >= 0xFF61 && c <= 0xFF9F))  // ASCII and the half-width katakana
        return 1;
    // upper_bound returns the first range that starts after c, so only the range just before it
    // can contain c.
    const Range* r = std::upper_bound(std::begin(kWide), std::end(kWide), c,
                                      [](char32_t v, const Range& range) { return v < range.first; });
    if (r != std::begin(kWide) && c <= (r - 1)->last)
        return 2;
    // East Asian Ambiguous characters (×, ①, ★, α, ─ ...) are full-width in Japanese fonts
    // exactly when the Japanese code page holds them in two bytes.
    bool lossless = false;
    const QByteArray bytes = plat::EncodeCp932(QString::fromUcs4(&c, 1), &lossless);
    return lossless && bytes.size() == 2 ? 2 : 1;
}

// The longest start of s that takes at most columns; a wide character is never split.
QString LeftColumns(const QString& s, int columns, int* taken)
{
    QString out;
    int used = 0;
    // toUcs4 joins surrogate pairs, so a character outside the BMP is measured and copied as one
    // unit.
    for (char32_t c : s.toUcs4()) {
        const int w = CharWidth(c);
        if (used + w > columns)
            break;
        out += QString::fromUcs4(&c, 1);
        used += w;
    }
    *taken = used;
    return out;
}

QString FirstChars(const QString& s, qsizetype n)
{
    // Counting code points rather than UTF-16 units keeps a surrogate pair from being cut in half.
    const QList<uint> chars = s.toUcs4();
    if (chars.size() <= n)
        return s;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), n);
}

QString PadColumns(QString s, int columns)
{
    const int width = DisplayWidth(s);
    if (width < columns)
        s += QString(columns - width, u' ');
    return s;
}

}  // namespace

int DisplayWidth(const QString& text)
{
    int width = 0;
    for (char32_t c : text.toUcs4())
        width += CharWidth(c);
    return width;
}

QString ListLine(int rank, const QString& name, int32_t score, const QString& date, bool withDate)
{
    QString rankField = QString::number(rank) + QStringLiteral("位");
    // The max keeps the count from going negative when the rank field is wider than 7 columns;
    // "100000位" takes 8 columns.
    rankField = QString(std::max(0, kRankColumns - DisplayWidth(rankField)), u' ') + rankField;
    int taken = 0;
    // The name is first cut to 8 characters and then to the columns left within 24, so at least
    // one space always follows it.
    QString line = LeftColumns(rankField + u' ' + FirstChars(name, kNameChars), kNameFieldColumns - 1, &taken);
    line += QString(kNameFieldColumns - taken, u' ');
    line += u' ' + QString::number(score) + QStringLiteral("pt");
    if (withDate)
        line = PadColumns(line, kDateColumn) + u' ' + date;
    return line;
}

QStringList ListLines(const RankingList& list, bool withDate)
{
    QStringList lines;
    for (size_t i = 0; i < list.size(); ++i) {
        // A skipped entry still uses up its index, so the lines after it keep their true ranks and
        // a gap appears.
        if (list[i].score > 0)
            lines << ListLine(int(i) + 1, list[i].name, list[i].score, list[i].date, withDate);
    }
    return lines;
}

std::optional<size_t> ListedEntry(const RankingList& list, int row)
{
    for (size_t i = 0; i < list.size(); ++i) {
        // Because of short-circuiting, row only counts down on listed entries. Row 0 is therefore
        // the first entry with a positive score.
        if (list[i].score > 0 && row-- == 0)
            return i;
    }
    return std::nullopt;
}

QString WatchHintText()
{
    return QStringLiteral("←→↑↓で選び、Wキーかダブルクリックでその記録のリプレイを見られます。");
}

QString RunTitle(const RankingEntry& entry)
{
    QString title = entry.name + QStringLiteral("　%1pt").arg(entry.score);
    if (!entry.date.isEmpty())
        title += QStringLiteral("　") + entry.date;
    return title;
}

bool GlyphTest(const state::Settings& s)
{
    return protocol::IsRankedMode(s.glyphBase, s.shipBase, s.displayScale);
}

bool RankingCondition(const state::Settings& s, int32_t score)
{
    return protocol::IsRankedGame(s.glyphBase, s.shipBase, s.displayScale, score);
}

namespace {

QString ModeName(double glyphBase, double shipBase)
{
    const int mode = state::GameModeIndex(glyphBase, shipBase);
    if (mode >= 0)
        return QString::fromUtf8(state::kGameModes[size_t(mode)].caption);
    // Base sizes missing from the mode table are named by their numbers instead.
    return QStringLiteral("文字%1・船%2").arg(glyphBase).arg(shipBase);
}

QString BoardText(const QString& mode, protocol::Wind wind, const QString& where)
{
    return mode + QStringLiteral("・") + (wind == protocol::Wind::On ? QStringLiteral("風あり") : QStringLiteral("風なし")) +
           QStringLiteral("（") + where + QStringLiteral("）");
}

}  // namespace

QString LocalBoardText(const state::Settings& s)
{
    return BoardText(ModeName(s.glyphBase, s.shipBase), protocol::WindOf(s.windStrength), QStringLiteral("ローカル"));
}

QString NetBoardText(protocol::Wind wind)
{
    QString ranked;
    // If several modes pass, the last one in the table names the board; if none passes, the name
    // is empty.
    for (const state::GameMode& m : state::kGameModes) {
        if (protocol::IsRankedMode(m.glyphBase, m.shipBase, 1))
            ranked = QString::fromUtf8(m.caption);
    }
    return BoardText(ranked, wind, QStringLiteral("ネット"));
}

QString HintText(const state::Settings& s, int32_t score)
{
    // The checks run in this order, so a game that qualifies gets the send hint rather than the
    // view-only hint.
    if (RankingCondition(s, score))
        return QStringLiteral("F12でﾗﾝｷﾝｸﾞ送信、ｽﾍﾟｰｽｷｰでﾈｯﾄﾗﾝｷﾝｸﾞ表示、ｴﾝﾀｰｷｰで戻ります。");
    if (GlyphTest(s))
        return QStringLiteral("スペースキーでネットランキング表示、エンターキーで戻ります。");
    return QStringLiteral("エンターキーで戻ります。");
}

QString NetHintText() { return QStringLiteral("F12でランキングに登録、エンターキーで戻ります。"); }

SendAnswer AnswerSendRequest(const state::Settings& s, int32_t score, const QString& submissionCode)
{
    // Any submission code counts as already sent, even for a game that does not qualify. Only a
    // qualifying game with no code opens the dialog.
    if (RankingCondition(s, score) && submissionCode.isEmpty())
        return SendAnswer::OpenDialog;
    if (!submissionCode.isEmpty())
        return SendAnswer::AlreadySent;
    return SendAnswer::NotQualified;
}

QString SendRefusalText(SendAnswer answer)
{
    switch (answer) {
    case SendAnswer::AlreadySent: return QStringLiteral("一回しか、送信は出来ません。");
    case SendAnswer::NotQualified:
        // The condition in the player's own terms: the mode and the screen mode as the settings
        // dialog names them (display scale 1 is its 640×400), the distance in miles.
        return QStringLiteral("ランキング条件を満たしていません\n条件：%1、画面モード640×400、%2マイル以上")
            .arg(QString::fromUtf8(state::kGameModes[0].caption))
            .arg(kRankedMinimumScore);
    // OpenDialog is not a refusal, so it falls through to the empty text.
    case SendAnswer::OpenDialog: break;
    }
    return QString();
}

}  // namespace ranking
