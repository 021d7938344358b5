#pragma once
// The site's standard answers, through which every service answers: a page with its status, a
// refusal in words, the answers to a broken limit. And what every answer carries beyond what its
// service wrote: headers that keep a
// browser from reading an answer as anything but what it says it is (no type sniffing, no
// script, no framing, no referrer), and validators, so a browser that holds a page or a list
// already asks again for the cost of a 304.
#include "site/http/Http.h"
#include "site/core/PageFrame.h"
#include "site/core/Refusal.h"

#include <QString>

#include <string>

namespace site {

// An HTML page with its status and, for the log, the result it stands for.
http::Response Page(int status, const QString& page, const char* result = nullptr);
// A submission's answer, never kept by a cache: its page under the refusal's status and log name.
http::Response Answer(Refusal refusal, const QString& page);
// The refusal's own page.
http::Response Refused(Refusal refusal);
// 404 with the not-found page, asked again every time (a file or run may appear).
http::Response NotFound(const PageContext* context = nullptr);
// The answers given when a request breaks a limit (400, 408, 413, 431, 503) or the site fails (500).
http::Response LimitAnswer(int status);
// The same as the HTTP layer gives it by itself, before any service: with the policy headers.
http::Response TransportRefusal(int status);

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
