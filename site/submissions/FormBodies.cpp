/*
 * Turns posted form bodies into ordered name/value pairs of raw bytes. Urlencoded bodies are split
 * on & and =, and multipart bodies are cut at their boundary delimiters. MultipartBoundary reads
 * the boundary from the Content-Type for ParseMultipartBody. HeaderParameters parses the
 * ;-separated parameters of that header and of each part's Content-Disposition. Repeated names are
 * all kept, in body order.
 */
#include "site/submissions/FormBodies.h"

#include <QString>

namespace site {

std::vector<std::pair<std::string, std::string>> ParseFormBody(const std::string& body)
{
    auto decode = [](std::string_view s) {
        std::string out;
        out.reserve(s.size());
        for (size_t i = 0; i < s.size(); ++i) {
            // Only % followed by two hex digits is decoded. "a%20b+c" gives "a b c", while "100%"
            // or "%zz" stay as sent.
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
    // Empty pairs, as between && or after a trailing &, are skipped. A pair without = gives an
    // empty value.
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

// The parameters of a header value after its first item: key=value or key="value" pairs,
// separated by ";". Keys as written; quoted values with their backslash escapes undone.
std::vector<std::pair<std::string, std::string>> HeaderParameters(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    while (i < text.size()) {
        skipSpace();
        const size_t keyStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != ';')
            ++i;
        std::string key(text.substr(keyStart, i - keyStart));
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        std::string value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            skipSpace();
            if (i < text.size() && text[i] == '"') {
                // Inside quotes a backslash takes the next character as it is, so "a\"b" reads
                // a"b. Anything between the closing quote and the next ; is dropped, and an
                // unclosed quote runs to the end.
                for (++i; i < text.size() && text[i] != '"'; ++i) {
                    if (text[i] == '\\' && i + 1 < text.size())
                        ++i;
                    value += text[i];
                }
                ++i;
                while (i < text.size() && text[i] != ';')
                    ++i;
            } else {
                const size_t valueStart = i;
                while (i < text.size() && text[i] != ';')
                    ++i;
                value = std::string(text.substr(valueStart, i - valueStart));
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                    value.pop_back();
            }
        }
        // A parameter with no key, such as one from a stray ;, is dropped.
        if (!key.empty())
            out.emplace_back(std::move(key), std::move(value));
        if (i < text.size() && text[i] == ';')
            ++i;
    }
    return out;
}

}  // namespace

std::string MultipartBoundary(std::string_view contentType)
{
    const size_t semicolon = contentType.find(';');
    std::string_view type = contentType.substr(0, semicolon);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.remove_suffix(1);
    // Without a ; there are no parameters and so no boundary. The type is compared
    // case-insensitively.
    if (semicolon == std::string_view::npos || !QString::fromLatin1(type.data(), qsizetype(type.size()))
                                                     .trimmed()
                                                     .compare(QLatin1String("multipart/form-data"), Qt::CaseInsensitive) == 0)
        return {};
    for (const auto& [name, value] : HeaderParameters(contentType.substr(semicolon + 1)))
        if (QString::fromStdString(name).compare(QLatin1String("boundary"), Qt::CaseInsensitive) == 0)
            return value.size() <= 70 ? value : std::string();
    return {};
}

std::vector<std::pair<std::string, std::string>> ParseMultipartBody(std::string_view body, std::string_view boundary)
{
    std::vector<std::pair<std::string, std::string>> fields;
    if (boundary.empty())
        return fields;
    const std::string delimiter = "\r\n--" + std::string(boundary);
    // The first delimiter may open the body without the line break before it.
    size_t at = body.substr(0, delimiter.size() - 2) == std::string_view(delimiter).substr(2) ? 0 : body.find(delimiter);
    if (at == std::string_view::npos)
        return fields;
    at += at == 0 ? delimiter.size() - 2 : delimiter.size();
    // At most 256 parts are read. A missing line end, blank line or next delimiter stops the loop,
    // and the fields found so far are kept.
    for (int parts = 0; parts < 256; ++parts) {
        if (body.substr(at, 2) == "--")
            break;  // the closing delimiter
        // lineEnd closes the delimiter's own line; the part's headers start after it.
        const size_t lineEnd = body.find("\r\n", at);
        if (lineEnd == std::string_view::npos)
            break;
        const size_t headEnd = body.find("\r\n\r\n", lineEnd);
        if (headEnd == std::string_view::npos)
            break;
        const size_t contentStart = headEnd + 4;
        // The search starts at the blank line's second CRLF, so a delimiter right after the
        // headers is still found. For a well-formed empty part, next equals contentStart and the
        // value is empty.
        const size_t next = body.find(delimiter, headEnd + 2);
        if (next == std::string_view::npos)
            break;
        std::string name;
        bool hasName = false;
        // Only Content-Disposition headers are read, matched case-insensitively. Their name
        // parameter is matched case-sensitively, and the last one wins.
        for (std::string_view head = body.substr(lineEnd + 2, headEnd + 2 - (lineEnd + 2)); !head.empty();) {
            const size_t end = head.find("\r\n");
            const std::string_view line = head.substr(0, end);
            head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos ||
                QString::fromLatin1(line.data(), qsizetype(colon)).trimmed().compare(QLatin1String("Content-Disposition"), Qt::CaseInsensitive) != 0)
                continue;
            for (const auto& [key, value] : HeaderParameters(line.substr(colon + 1)))
                if (key == "name") {
                    name = value;
                    hasName = true;
                }
        }
        // A part whose delimiter starts inside the headers' blank line leaves next before
        // contentStart. Such a part is skipped, like one without a name.
        if (contentStart <= next && hasName)
            fields.emplace_back(std::move(name), std::string(body.substr(contentStart, next - contentStart)));
        at = next + delimiter.size();
    }
    return fields;
}

}  // namespace site
