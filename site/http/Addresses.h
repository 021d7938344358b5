#pragma once
// Peer addresses as the server counts and logs them.
#include <string>
#include <string_view>

namespace site::http {

// An address in the form it is counted by: IPv4 as it is, an IPv4-mapped IPv6 address as its
// IPv4, other IPv6 as the /64 it belongs to ("2001:db8:1:2::/64"). Empty when text is no address.
std::string AddressGroup(std::string_view text);
// The address written plainly (IPv6 in its shortest form); empty when text is no address.
std::string CanonicalAddress(std::string_view text);

}  // namespace site::http
