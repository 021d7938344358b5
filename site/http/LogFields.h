#pragma once
// Client-sent text made safe for the log.
#include <string>
#include <string_view>

namespace site::http {

// Text for one field of a log line: bytes outside printable ASCII, spaces and backslashes
// written as \xNN, so no field can end the line or pass for another.
std::string LogField(std::string_view text);
// Text for a free-text log line: the same, but spaces and other printable text kept.
std::string LogText(std::string_view text);

}  // namespace site::http
