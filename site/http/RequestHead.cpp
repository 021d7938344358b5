/*
 * Holds the socket-free steps of reading a request. They turn an absolute-form target into a path,
 * find folded header lines, and copy a parsed head into a Request while counting its fields. They
 * also recover a cut request line for the log and work out when a body must have come further.
 */
#include "site/http/RequestHead.h"

#include <boost/beast/core/string.hpp>

#include <algorithm>

namespace site::http {

namespace beast = boost::beast;
namespace bhttp = beast::http;

std::string OriginForm(std::string_view target)
{
    const size_t scheme = target.find("://");
    // A target that starts with '/' is already a path, even when its query holds "://".
    if (scheme == std::string_view::npos || target.empty() || target[0] == '/')
        return std::string(target);
    const std::string_view name = target.substr(0, scheme);
    if (!beast::iequals(name, "http") && !beast::iequals(name, "https"))
        return std::string(target);
    const size_t path = target.find_first_of("/?", scheme + 3);
    if (path == std::string_view::npos)
        return "/";
    if (target[path] == '?')
        return "/" + std::string(target.substr(path));
    return std::string(target.substr(path));
}

bool HasFoldedLine(std::string_view head)
{
    // Callers pass the head up to its last line's break, so a space or tab after any line feed
    // marks a continuation.
    return head.find("\n ") != std::string_view::npos || head.find("\n\t") != std::string_view::npos;
}

int TakeHead(const bhttp::request_header<>& head, const Limits& limits, Request& request)
{
    request.method = std::string(head.method_string());
    request.target = OriginForm(head.target());
    for (const auto& field : head) {
        // This is checked before each field is added, so exactly maxHeaderLines fields pass and
        // one more gives 431.
        if (int(request.headers.size()) >= limits.maxHeaderLines)
            return 431;
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    if (head.version() >= 11 && head.find(bhttp::field::host) == head.end())
        return 400;
    return 0;
}

void TakeCutRequestLine(std::string_view held, Request& request)
{
    // At most 2048 bytes of the first line are read. When no CRLF is held, npos makes min pick
    // 2048.
    const std::string_view line = held.substr(0, std::min(held.find("\r\n"), size_t(2048)));
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return;
    request.method = std::string(line.substr(0, space));
    const std::string_view rest = line.substr(space + 1);
    const size_t end = rest.find(' ');
    // With no second space the target may still be arriving. It is kept only when the line ended
    // or was cut at 2048 bytes.
    if (end != std::string_view::npos || line.size() < held.size())
        request.target = OriginForm(rest.substr(0, end));
}

Clock::time_point BodyDeadline(const Limits& limits, Clock::time_point bodyStart, int64_t bodyBytes,
                               Clock::time_point now)
{
    // Take a grace of 2 s and a least rate of 1000 bytes/s: after 3000 bytes the rate limit lies
    // at start + 5 s. The earliest of the three limits wins.
    auto deadline = std::min(bodyStart + limits.bodyDeadline, now + limits.bodyReadTimeout);
    if (limits.minBodyBytesPerSecond > 0)
        deadline = std::min(deadline, bodyStart + limits.bodyRateGrace +
                                          std::chrono::milliseconds(bodyBytes * 1000 / limits.minBodyBytesPerSecond));
    return deadline;
}

}  // namespace site::http
