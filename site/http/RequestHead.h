#pragma once
// The pure steps of reading a request's head and body: what a connection decides from bytes and
// counts alone, apart from its socket.
#include "site/http/Limits.h"
#include "site/http/Message.h"

#include <boost/beast/http/message.hpp>

#include <string>
#include <string_view>

namespace site::http {

// A request's target as a path: an absolute-form target ("http://host/path?q") read as the path
// and query it names, any other form as it stands.
std::string OriginForm(std::string_view target);

// A line continued by leading white space (obs-fold) in a head, up to its last line break.
bool HasFoldedLine(std::string_view head);

// Fills the request's method, target and headers from a parsed head. Returns 0, or the status
// the head is refused with: too many lines, or HTTP/1.1 without Host.
int TakeHead(const boost::beast::http::request_header<>& head, const Limits& limits, Request& request);

// For the log of a head cut short: what its request line said so far, from the bytes held.
void TakeCutRequestLine(std::string_view held, Request& request);

// When the body must have come further: the soonest of its whole deadline, the longest wait for
// the next read, and the moment the bytes so far fall under the least rate.
Clock::time_point BodyDeadline(const Limits& limits, Clock::time_point bodyStart, int64_t bodyBytes,
                               Clock::time_point now);

}  // namespace site::http
