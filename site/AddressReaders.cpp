#include "site/AddressReaders.h"

#include <QStringDecoder>

#include <algorithm>

namespace site {

std::vector<std::pair<std::string, std::string>> ParseFormBody(const std::string& body)
{
    auto decode = [](std::string_view s) {
        std::string out;
        out.reserve(s.size());
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') {
                out += ' ';
            } else if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) && isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                out += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    std::vector<std::pair<std::string, std::string>> fields;
    std::string_view rest(body);
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        fields.emplace_back(decode(pair.substr(0, eq)),
                            eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1)));
    }
    return fields;
}

namespace {

// A query field's value with its escapes undone ("+" a space); none when an escape is broken.
std::optional<std::string> QueryValue(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] != '%') {
            out += text[i];
        } else if (i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// The date of a find: the lists' form mm-dd-yyyy, or yyyy/mm/dd.
std::optional<QDate> QueryDate(const std::string& text)
{
    const bool plain = text.size() == 10 && std::all_of(text.begin(), text.end(), [](char c) {
                           return (c >= '0' && c <= '9') || c == '-' || c == '/';
                       });
    if (!plain)
        return std::nullopt;
    const QString t = QString::fromLatin1(text.data(), qsizetype(text.size()));
    for (const char* form : {"MM-dd-yyyy", "yyyy/MM/dd"}) {
        const QDate d = QDate::fromString(t, QLatin1String(form));
        if (d.isValid() && d.toString(QLatin1String(form)) == t)
            return d;
    }
    return std::nullopt;
}

// Longest query a find takes, and longest name in it: a stored name is at most 32 characters.
constexpr size_t kMostQueryBytes = 1024;
constexpr size_t kMostNameBytes = 256;

// A find's fields as sent, each at most once.
struct FindFields {
    std::optional<std::string> wind, score, name, date;
};

// Splits a find's query into its fields; false for an unknown field, one given twice, a field
// without "=", a broken escape or a query over the limit.
bool SplitFindQuery(std::string_view query, FindFields& f)
{
    if (query.size() > kMostQueryBytes)
        return false;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const size_t eq = field.find('=');
        if (eq == std::string_view::npos)
            return false;
        const std::string_view key = field.substr(0, eq);
        std::optional<std::string>* slot = key == protocol::kFindWindField    ? &f.wind
                                           : key == protocol::kFindScoreField ? &f.score
                                           : key == protocol::kFindNameField  ? &f.name
                                           : key == protocol::kFindDateField  ? &f.date
                                                                               : nullptr;
        if (!slot || *slot)
            return false;
        *slot = QueryValue(field.substr(eq + 1));
        if (!*slot)
            return false;
    }
    return true;
}

// A name as a find may give it: UTF-8 within the limit, no control characters.
std::optional<QString> FindName(const std::string& bytes)
{
    if (bytes.empty() || bytes.size() > kMostNameBytes)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8(QByteArray::fromStdString(bytes));
    if (utf8.hasError() || std::any_of(name.begin(), name.end(), [](QChar c) {
            return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control;
        }))
        return std::nullopt;
    return name;
}

// Reads a find's query into a: wind "on" or "off", a score of at most 9 digits, a name, and
// the date when given. False when any of it is missing or malformed.
bool ReadFindQuery(std::string_view query, RunAddress& a)
{
    FindFields f;
    if (!SplitFindQuery(query, f) || !f.wind || !f.score || !f.name || (*f.wind != "on" && *f.wind != "off"))
        return false;
    a.wind = *f.wind == "on" ? protocol::Wind::On : protocol::Wind::Off;
    if (f.score->empty() || f.score->size() > 9 ||
        !std::all_of(f.score->begin(), f.score->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    a.score = int32_t(std::stol(*f.score));
    const std::optional<QString> name = FindName(*f.name);
    if (!name)
        return false;
    a.name = *name;
    if (f.date) {
        a.madeOn = QueryDate(*f.date);
        if (!a.madeOn)
            return false;
    }
    return true;
}

}  // namespace

std::optional<int64_t> PositiveNumber(std::string_view text, size_t digits)
{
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

RunAddress ParseRunAddress(std::string_view path, std::string_view query)
{
    RunAddress a;
    constexpr std::string_view runs = "runs/", replay = ".RPL";
    if (path.substr(0, runs.size()) != runs)
        return a;
    if (path == protocol::kFindRunReplayPath) {
        a.kind = RunAddress::Kind::FindReplay;
    } else if (path == protocol::kFindRunPath) {
        a.kind = RunAddress::Kind::Find;
    } else {
        // runs/<id>.RPL; anything else under runs/ is not one of these addresses.
        const std::string_view rest = path.substr(runs.size());
        if (rest.size() > replay.size() && rest.substr(rest.size() - replay.size()) == replay) {
            const std::string_view digits = rest.substr(0, rest.size() - replay.size());
            if (const std::optional<int64_t> id = PositiveNumber(digits, kRunIdDigits)) {
                a.kind = RunAddress::Kind::Replay;
                a.id = *id;
            }
        }
        return a;
    }

    a.malformed = !ReadFindQuery(query, a);
    return a;
}

// A path's percent escapes undone; false when an escape is broken.
bool PercentDecoded(std::string_view text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return true;
}

}  // namespace site
