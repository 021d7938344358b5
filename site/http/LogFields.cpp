/*
 * Escapes client text for the log. One loop keeps each byte that the caller's test accepts and
 * writes every other byte, and each backslash, as \xNN in lower-case hex.
 */
#include "site/http/LogFields.h"

namespace site::http {

namespace {

// The bytes for which keep(b) is false written as \xNN, and backslashes always.
template <typename Keep>
std::string Escaped(std::string_view text, Keep keep)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (keep(b) && b != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

}  // namespace

std::string LogField(std::string_view text)
{
    const std::string out = Escaped(text, [](unsigned char b) { return b > 0x20 && b < 0x7f; });
    // An empty field is written as "-" so the line keeps its count of fields. A lone space still
    // gives "\x20".
    return out.empty() ? std::string("-") : out;
}

std::string LogText(std::string_view text)
{
    return Escaped(text, [](unsigned char b) { return b >= 0x20 && b != 0x7f; });
}

}  // namespace site::http
