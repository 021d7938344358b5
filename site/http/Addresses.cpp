/*
 * Turns peer address text into binary with inet_pton and back with inet_ntop, so CanonicalAddress
 * gives one spelling for each address and AddressGroup gives the key connections are counted
 * under. Both return an empty string for text that parses as neither IPv4 nor IPv6.
 */
#include "site/http/Addresses.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace site::http {

namespace {

// An address in binary: 4 or 16 bytes, an IPv4-mapped IPv6 address made IPv4.
std::optional<std::vector<unsigned char>> ParseAddress(std::string_view text)
{
    if (text.empty() || text.size() > 64)
        return std::nullopt;
    // inet_pton needs a terminated string, which a string_view does not promise.
    const std::string s(text);
    unsigned char bytes[16];
    if (inet_pton(AF_INET, s.c_str(), bytes) == 1)
        return std::vector<unsigned char>(bytes, bytes + 4);
    if (inet_pton(AF_INET6, s.c_str(), bytes) == 1) {
        static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
        if (memcmp(bytes, mapped, 12) == 0)
            return std::vector<unsigned char>(bytes + 12, bytes + 16);
        return std::vector<unsigned char>(bytes, bytes + 16);
    }
    return std::nullopt;
}

std::string AddressText(const std::vector<unsigned char>& bytes)
{
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(bytes.size() == 4 ? AF_INET : AF_INET6, bytes.data(), text, sizeof text);
    return text;
}

}  // namespace

std::string CanonicalAddress(std::string_view text)
{
    const auto bytes = ParseAddress(text);
    return bytes ? AddressText(*bytes) : std::string();
}

std::string AddressGroup(std::string_view text)
{
    auto bytes = ParseAddress(text);
    if (!bytes)
        return {};
    if (bytes->size() == 4)
        return AddressText(*bytes);
    // Bytes 8 to 15 are zeroed and the /64 prefix kept: "2001:db8:1:2:3:4:5:6" becomes
    // "2001:db8:1:2::/64".
    std::fill(bytes->begin() + 8, bytes->end(), 0);
    return AddressText(*bytes) + "/64";
}

}  // namespace site::http
