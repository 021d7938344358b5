/*
 * Maps request targets to site routes, and builds those addresses back, from one table of path
 * patterns. ReadTarget splits off the query, checks and strips the site path, percent-decodes the
 * rest and lets ReadPath try the rows in order through Fits; the row's method mask and, where the
 * row reads queries, a per-route query reader settle the verdict. Each placeholder is read by
 * ReadSlot, written by SlotText and exported by PathRegex as kSlots' regular expression, so the
 * three must accept the same values. The builders pick a row with RowOf or RowOfList and fill it
 * through PathOf.
 */
#include "protocol/SiteAddresses.h"

#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <array>

namespace protocol {
namespace {

constexpr AddressRow kRows[] = {
    {Route::Submit, kSubmitPath, kRead | kPost, ServedBy::Site, QueryFields::None},
    {Route::Top, "", kRead, ServedBy::Site, QueryFields::None},
    {Route::Top, "index.html", kRead, ServedBy::Site, QueryFields::None},
    {Route::Board, "boards/<wind>/<board>", kRead, ServedBy::Site, QueryFields::Own},
    {Route::Player, "player", kRead, ServedBy::Site, QueryFields::Own},
    {Route::FindRun, kFindRunPath, kRead, ServedBy::Site, QueryFields::Only},
    {Route::FindRunReplay, kFindRunReplayPath, kRead, ServedBy::Site, QueryFields::Only},
    {Route::Run, "runs/<id>", kRead, ServedBy::Site, QueryFields::None},
    {Route::RunReplay, "runs/<id>.RPL", kRead, ServedBy::Site, QueryFields::None},
    {Route::NetList, "veldoran_net.txt", kRead, ServedBy::File, QueryFields::None, Wind::On},
    {Route::NetList, "veldoran_net_<month>.txt", kRead, ServedBy::File, QueryFields::None, Wind::On},
    {Route::NetList, "veldoran_net_nowind.txt", kRead, ServedBy::File, QueryFields::None, Wind::Off},
    {Route::NetList, "veldoran_net_nowind_<month>.txt", kRead, ServedBy::File, QueryFields::None, Wind::Off},
    {Route::VersionList, kVersionListRemoteName, kRead, ServedBy::File, QueryFields::None},
    {Route::Package, kPackageName, kRead, ServedBy::File, QueryFields::None},
    {Route::PackageSignature, kPackageSignatureName, kRead, ServedBy::File, QueryFields::None},
    {Route::PublicFile, "<file>", kRead, ServedBy::File, QueryFields::None},
};

// ---- Placeholders

enum class Slot { Id, Month, Wind, Board, File };

// One placeholder kind; longest caps how many bytes Fits offers it, so it must be at least as long
// as any value ReadSlot accepts.
struct SlotRule {
    Slot slot;
    std::string_view name;  // as written in a pattern, without the angle brackets
    size_t longest;         // bytes
    const char* regex;      // the same values as ReadSlot takes, as a regular expression
};
// An id stays within 18 digits, so its value always fits int64_t; a month is 1 to 12 without a
// leading zero; a file name is 1 to 128 bytes with no slash and no leading dot or hyphen.
constexpr SlotRule kSlots[] = {
    {Slot::Id, "id", 18, "[1-9][0-9]{0,17}"},
    {Slot::Month, "month", 2, "([1-9]|1[0-2])"},
    {Slot::Wind, "wind", 3, "(on|off)"},
    {Slot::Board, "board", 7, "(overall|month)"},
    {Slot::File, "file", 128, "[A-Za-z0-9_][A-Za-z0-9_.-]{0,127}"},
};

const SlotRule& SlotNamed(std::string_view name)
{
    for (const SlotRule& s : kSlots)
        if (s.name == name)
            return s;
    std::abort();  // a pattern of the table names a placeholder that does not exist
}

// A decimal number of 1 to `digits` digits with no leading zero.
std::optional<int64_t> PositiveNumber(std::string_view text, size_t digits)
{
    // Rejects empty text, too many digits and any leading zero, so "0" and "07" fail and each
    // number has one spelling; up to 18 digits cannot overflow int64_t.
    if (text.empty() || text.size() > digits || text[0] == '0')
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool IsFileName(std::string_view name)
{
    auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
               c == '-';
    };
    // A slash is not allowed, so a file slot is always one path segment; a leading '.' or '-' is
    // refused, which also rules out "." and "..".
    return !name.empty() && name.size() <= 128 && name[0] != '.' && name[0] != '-' &&
           std::all_of(name.begin(), name.end(), allowed);
}

// Sets the slot's field of a from value; false when value is not one.
bool ReadSlot(Slot slot, std::string_view value, Address& a)
{
    switch (slot) {
    case Slot::Id:
        if (const auto id = PositiveNumber(value, 18)) {
            a.id = *id;
            return true;
        }
        return false;
    case Slot::Month:
        if (const auto m = PositiveNumber(value, 2); m && *m <= 12) {
            a.month = int(*m);
            return true;
        }
        return false;
    case Slot::Wind:
        if (value != "on" && value != "off")
            return false;
        a.wind = value == "on" ? Wind::On : Wind::Off;
        return true;
    case Slot::Board:
        if (value != "overall" && value != "month")
            return false;
        a.board = value == "overall" ? BoardKind::Overall : BoardKind::Month;
        return true;
    case Slot::File:
        if (!IsFileName(value))
            return false;
        a.file = std::string(value);
        return true;
    }
    return false;
}

// Writes each slot without padding or sign, the one spelling ReadSlot accepts, so a built path
// reads back to the same fields.
QString SlotText(Slot slot, const Address& a)
{
    switch (slot) {
    case Slot::Id:
        return QString::number(a.id);
    case Slot::Month:
        return QString::number(a.month);
    case Slot::Wind:
        return a.wind == Wind::On ? QStringLiteral("on") : QStringLiteral("off");
    case Slot::Board:
        return a.board == BoardKind::Overall ? QStringLiteral("overall") : QStringLiteral("month");
    case Slot::File:
        return QString::fromStdString(a.file);
    }
    return {};
}

// Whether path fits pattern, filling a's fields from its placeholders.
bool Fits(std::string_view pattern, std::string_view path, Address& a)
{
    // Matches the literal text before the first placeholder, then tries that placeholder at every
    // length from 1 to its longest and recurses on the rest, backtracking when the rest fails. For
    // runs/<id>.RPL against runs/42.RPL, n = 1 reads 4 but .RPL does not equal 2.RPL; n = 2 reads
    // 42 and the rest matches exactly.
    const size_t open = pattern.find('<');
    if (open == std::string_view::npos)
        return pattern == path;
    if (path.substr(0, open) != pattern.substr(0, open))
        return false;
    const size_t close = pattern.find('>', open);
    const SlotRule& slot = SlotNamed(pattern.substr(open + 1, close - open - 1));
    const std::string_view rest = pattern.substr(close + 1);
    path.remove_prefix(open);
    for (size_t n = 1; n <= std::min(slot.longest, path.size()); ++n) {
        // Each try fills a copy, so a failed length leaves a's fields as they were.
        Address tried = a;
        if (ReadSlot(slot.slot, path.substr(0, n), tried) && Fits(rest, path.substr(n), tried)) {
            a = std::move(tried);
            return true;
        }
    }
    return false;
}

unsigned MethodBit(std::string_view method)
{
    // An unknown method gives 0, which no row's method mask contains.
    return method == "GET" ? kGet : method == "HEAD" ? kHead : method == "POST" ? kPost : 0u;
}

// ---- Query values

// A name as the site stores it: UTF-8 within kMaxNameBytes, no control characters, at most
// maxLength characters.
std::optional<QString> ReadName(const std::string& bytes, int maxLength)
{
    if (bytes.empty() || bytes.size() > kMaxNameBytes)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    // maxLength counts code points via toUcs4, so a character outside the BMP counts as one;
    // invalid UTF-8 shows in hasError, and C0 controls, DEL and other control characters are
    // refused.
    if (utf8.hasError() || name.toUcs4().size() > maxLength || std::any_of(name.begin(), name.end(), [](QChar c) {
            return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control;
        }))
        return std::nullopt;
    return name;
}

// A find's date: the lists' form mm-dd-yyyy, or yyyy/mm/dd as FindRunPath writes it.
std::optional<QDate> ReadDate(const std::string& text)
{
    // Exactly ten digits, dashes or slashes, parsed by each form in turn; the round trip through
    // toString keeps only text written exactly as that form writes a valid date, so an impossible
    // day fails both.
    if (text.size() != 10 || !std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '/'; }))
        return std::nullopt;
    const QString t = QString::fromLatin1(text.data(), qsizetype(text.size()));
    for (const char* form : {"MM-dd-yyyy", "yyyy/MM/dd"}) {
        const QDate d = QDate::fromString(t, QLatin1String(form));
        if (d.isValid() && d.toString(QLatin1String(form)) == t)
            return d;
    }
    return std::nullopt;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// The first field with that name; ReadQuery refuses repeated names, so there is at most one.
const std::string* FieldOf(const Fields& fields, std::string_view name)
{
    for (const auto& [key, value] : fields)
        if (key == name)
            return &value;
    return nullptr;
}

using Problem = Target::Problem;

Problem ReadBoardQuery(const Fields& fields, Address& a)
{
    // The page is optional and other fields are ignored; when present it must be 1 to 9 digits
    // without a leading zero, else Problem::Page.
    if (const std::string* page = FieldOf(fields, kPageField)) {
        const std::optional<int64_t> n = PositiveNumber(*page, 9);
        if (!n)
            return Problem::Page;
        a.page = *n;
    }
    return Problem::None;
}

Problem ReadPlayerQuery(const Fields& fields, Address& a, int maxNameLength)
{
    // A missing or empty name is NoName, told apart from a present name that fails ReadName.
    const std::string* name = FieldOf(fields, kPlayerNameField);
    if (!name || name->empty())
        return Problem::NoName;
    const std::optional<QString> read = ReadName(*name, maxNameLength);
    if (!read)
        return Problem::Name;
    a.name = *read;
    return Problem::None;
}

// wind on|off, a score of 1 to 9 digits, a name, the date when given, and nothing else.
Problem ReadFindQuery(const Fields& fields, Address& a, int maxNameLength)
{
    // Unlike the board and player queries, any field outside these four is refused.
    for (const auto& [key, value] : fields)
        if (key != kFindWindField && key != kFindScoreField && key != kFindNameField && key != kFindDateField)
            return Problem::Fields;
    const std::string* wind = FieldOf(fields, kFindWindField);
    const std::string* score = FieldOf(fields, kFindScoreField);
    const std::string* name = FieldOf(fields, kFindNameField);
    const std::string* date = FieldOf(fields, kFindDateField);
    if (!wind || !score || !name || (*wind != "on" && *wind != "off"))
        return Problem::Fields;
    a.wind = *wind == "on" ? Wind::On : Wind::Off;
    // Nine digits at most keep stol within int32_t, as 999,999,999 is below 2,147,483,647; leading
    // zeros and 0 are accepted here, unlike a page.
    if (score->empty() || score->size() > 9 || !std::all_of(score->begin(), score->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return Problem::Fields;
    a.score = int32_t(std::stol(*score));
    const std::optional<QString> read = ReadName(*name, maxNameLength);
    if (!read)
        return Problem::Fields;
    a.name = *read;
    // The date is optional, but one that is given must read, or the whole query fails.
    if (date) {
        a.madeOn = ReadDate(*date);
        if (!a.madeOn)
            return Problem::Fields;
    }
    return Problem::None;
}

// The list row for a wind, with or without a month placeholder; aborts if the table lacks that
// pairing.
const AddressRow& RowOfList(Wind wind, bool month)
{
    for (const AddressRow& row : kRows)
        if (row.route == Route::NetList && row.wind == wind && month == (std::string_view(row.pattern).find("<month>") != std::string_view::npos))
            return row;
    std::abort();
}

// QUrl::toPercentEncoding leaves only unreserved ASCII, so '&', '=', '+' and spaces in a name
// cannot split the query ReadQuery reads back; the output is ASCII, hence fromLatin1.
QString Escaped(const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

QString Field(const char* name, const QString& value) { return QLatin1String(name) + QLatin1Char('=') + value; }

}  // namespace

std::span<const AddressRow> SiteAddressTable() { return kRows; }

const AddressRow& RowOf(Route route)
{
    for (const AddressRow& row : kRows)
        if (row.route == route)
            return row;
    std::abort();
}

std::optional<std::string> PercentDecoded(std::string_view text, bool plusIsSpace)
{
    auto hex = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    std::string out;
    out.reserve(text.size());
    // A '%' must be followed by two hex digits, else the whole text fails; '+' becomes a space
    // only with plusIsSpace, which ReadQuery sets and path decoding does not. With it, a%2Bb+c
    // decodes to a+b c.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+' && plusIsSpace) {
            out += ' ';
        } else if (text[i] != '%') {
            out += text[i];
        } else if (i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

std::optional<Fields> ReadQuery(std::string_view query)
{
    Fields fields;
    if (query.size() > kMaxQueryBytes)
        return std::nullopt;
    // An empty query gives no fields rather than failure; each '&'-separated field needs '=', so
    // a&b=1 fails, and name and value are decoded apart, so an encoded '=' or '&' stays inside
    // them.
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const size_t eq = field.find('=');
        if (eq == std::string_view::npos)
            return std::nullopt;
        std::optional<std::string> key = PercentDecoded(field.substr(0, eq), true);
        std::optional<std::string> value = PercentDecoded(field.substr(eq + 1), true);
        if (!key || !value || FieldOf(fields, *key))
            return std::nullopt;
        fields.emplace_back(std::move(*key), std::move(*value));
    }
    return fields;
}

std::optional<Address> ReadPath(std::string_view path)
{
    // Each row starts from its own wind, so the list rows, whose patterns hold no wind
    // placeholder, still yield theirs; a.row points into the static table and so stays valid.
    for (const AddressRow& row : kRows) {
        Address a;
        a.wind = row.wind;
        if (Fits(row.pattern, path, a)) {
            a.row = &row;
            return a;
        }
    }
    return std::nullopt;
}

Target ReadTarget(std::string_view method, std::string_view target, std::string_view sitePath, int maxNameLength)
{
    using Verdict = Target::Verdict;
    Target t;
    const size_t question = target.find('?');
    const std::string_view path = target.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    const unsigned bit = MethodBit(method);
    // The site path is compared before decoding. A reading request one character short of it, such
    // as /x for site path /x/, gets AddSlash; anything else outside it stays unmatched.
    if (path.substr(0, sitePath.size()) != sitePath) {
        if (path.size() + 1 == sitePath.size() && sitePath.substr(0, path.size()) == path && (bit & kRead))
            t.verdict = Verdict::AddSlash;
        return t;
    }
    // Decoding happens before matching, so an escaped '/' becomes a real slash and '+' stays as it
    // is.
    const std::optional<std::string> decoded = PercentDecoded(path.substr(sitePath.size()), false);
    if (!decoded)
        return t;
    std::optional<Address> a = ReadPath(*decoded);
    if (!a)
        return t;
    t.address = std::move(*a);
    // A found address with a method its row does not allow keeps the address but gets WrongMethod.
    if (!(t.address.row->methods & bit)) {
        t.verdict = Verdict::WrongMethod;
        return t;
    }
    t.verdict = Verdict::Found;
    // A query is read only where it means something, and only for reading.
    if (t.address.row->query == QueryFields::None || bit == kPost)
        return t;
    // A query that cannot be split or decoded is Malformed; otherwise the route's reader judges
    // the fields, and any problem turns Found into BadQuery.
    const std::optional<Fields> fields = ReadQuery(query);
    if (!fields) {
        t.problem = Problem::Malformed;
    } else {
        switch (t.address.row->route) {
        case Route::Board:
            t.problem = ReadBoardQuery(*fields, t.address);
            break;
        case Route::Player:
            t.problem = ReadPlayerQuery(*fields, t.address, maxNameLength);
            break;
        case Route::FindRun:
        case Route::FindRunReplay:
            t.problem = ReadFindQuery(*fields, t.address, maxNameLength);
            break;
        default:
            break;
        }
    }
    if (t.problem != Problem::None)
        t.verdict = Verdict::BadQuery;
    return t;
}

QString PathOf(const AddressRow& row, const Address& a)
{
    QString out;
    std::string_view pattern = row.pattern;
    // Copies the literal text and each placeholder's SlotText in turn; Board with wind On and
    // board Month gives boards/on/month.
    for (size_t open; (open = pattern.find('<')) != std::string_view::npos;) {
        const size_t close = pattern.find('>', open);
        out += QLatin1String(pattern.data(), qsizetype(open));
        out += SlotText(SlotNamed(pattern.substr(open + 1, close - open - 1)).slot, a);
        pattern.remove_prefix(close + 1);
    }
    return out + QLatin1String(pattern.data(), qsizetype(pattern.size()));
}

bool HasPlaceholders(const AddressRow& row) { return std::string_view(row.pattern).find('<') != std::string_view::npos; }

QString PathRegex(const AddressRow& row)
{
    QString out;
    std::string_view pattern = row.pattern;
    // Escapes regular-expression metacharacters in the literal parts while placeholders get
    // kSlots' expression, so runs/<id>.RPL gives runs/[1-9][0-9]{0,17}\.RPL; the result is not
    // anchored.
    auto literal = [&out](std::string_view text) {
        for (char c : text) {
            if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos)
                out += QLatin1Char('\\');
            out += QLatin1Char(c);
        }
    };
    for (size_t open; (open = pattern.find('<')) != std::string_view::npos;) {
        const size_t close = pattern.find('>', open);
        literal(pattern.substr(0, open));
        out += QLatin1String(SlotNamed(pattern.substr(open + 1, close - open - 1)).regex);
        pattern.remove_prefix(close + 1);
    }
    literal(pattern);
    return out;
}

QString TopPath() { return PathOf(RowOf(Route::Top), {}); }

QString BoardPath(Wind wind, BoardKind board, int64_t page)
{
    Address a;
    a.wind = wind;
    a.board = board;
    QString path = PathOf(RowOf(Route::Board), a);
    // Pages of 1 and below are left out, so the first page has one address, and reading it back
    // leaves page as Address sets it.
    if (page > 1)
        path += QLatin1Char('?') + Field(kPageField, QString::number(page));
    return path;
}

QString PlayerPath(const QString& name)
{
    return PathOf(RowOf(Route::Player), {}) + QLatin1Char('?') + Field(kPlayerNameField, Escaped(name));
}

QString FindRunPath(Wind wind, int32_t score, const QString& name, const std::optional<QDate>& madeOn, bool replay)
{
    QString path = PathOf(RowOf(replay ? Route::FindRunReplay : Route::FindRun), {}) + QLatin1Char('?') +
                   Field(kFindWindField, wind == Wind::On ? QStringLiteral("on") : QStringLiteral("off")) + QLatin1Char('&') +
                   Field(kFindScoreField, QString::number(score)) + QLatin1Char('&') + Field(kFindNameField, Escaped(name));
    // The date is written yyyy/MM/dd, the second form ReadDate accepts; an absent or invalid date
    // is left out.
    if (madeOn && madeOn->isValid())
        path += QLatin1Char('&') + Field(kFindDateField, madeOn->toString(QStringLiteral("yyyy/MM/dd")));
    return path;
}

// The last segment of the replay path, so id 42 gives runs/42.RPL and then VELDORAN_42.RPL.
QString RunReplayFileName(int64_t id) { return QStringLiteral("VELDORAN_") + RunReplayPath(id).section(QLatin1Char('/'), -1); }

QString RunPagePath(int64_t id)
{
    Address a;
    a.id = id;
    return PathOf(RowOf(Route::Run), a);
}

QString RunReplayPath(int64_t id)
{
    Address a;
    a.id = id;
    return PathOf(RowOf(Route::RunReplay), a);
}

QString NetOverallRemoteName(Wind wind) { return PathOf(RowOfList(wind, false), {}); }

// Month 3 without wind gives veldoran_net_nowind_3.txt, unpadded as SlotText writes it.
QString NetMonthRemoteName(int month, Wind wind)
{
    Address a;
    a.month = month;
    return PathOf(RowOfList(wind, true), a);
}

}  // namespace protocol
