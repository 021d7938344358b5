#pragma once
// What every answer of the site carries beyond what its handler wrote: headers that keep a
// browser from reading an answer as anything but what it says it is (no type sniffing, no
// script, no framing, no referrer), and validators, so a browser that holds a page or a list
// already asks again for the cost of a 304.
#include "site/http/Http.h"

#include <string>

namespace site {

// The policy of every answer: nothing loads but the pages' own style sheet (by its digest); no
// script, image, frame, form target or base address.
const std::string& ContentSecurityPolicy();

// Adds the headers every answer carries: nosniff, the policy above, no referrer.
void AddPolicyHeaders(http::Response& answer);

// The answer to req as it goes out: the policy headers added, and a 200 to a GET or HEAD given a
// validator (a served file the ETag of its identity and, once it is a second old, its
// Last-Modified; any other body the ETag of its bytes). It becomes 304, without its body, when
// If-None-Match names that ETag or, without If-None-Match, If-Modified-Since is not before
// Last-Modified.
http::Response Finished(const http::Request& req, http::Response answer);

}  // namespace site
