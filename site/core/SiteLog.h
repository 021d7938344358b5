#pragma once
// The site's log: one line a request (time, sender, method, path, status, bytes, milliseconds,
// and a submission's result) and free-text lines for what went wrong beside the requests. Every
// field that came from outside is escaped, so no client can end a line or forge one.
#include "site/http/Http.h"

#include <QString>

#include <cstdio>
#include <mutex>
#include <string>

namespace site {

// The time as the log writes it: UTC, to the millisecond ("2026-03-14T10:21:07.412Z").
std::string UtcNow();

// Who sent a request. Behind a balancer (trustForwardedFor), the last address of the last
// X-Forwarded-For line: the one the balancer itself added; what a client wrote before it counts
// for nothing.
std::string SenderOf(const http::Request& req, bool trustForwardedFor);

class SiteLog {
public:
    // Appends to the file at path; standard error when path is empty or cannot be opened.
    // trustForwardedFor: a request's sender is read as SenderOf reads it.
    SiteLog(const QString& path, bool trustForwardedFor);
    ~SiteLog();
    SiteLog(const SiteLog&) = delete;
    SiteLog& operator=(const SiteLog&) = delete;

    void Request(const http::Request& req, const http::Exchange& x);
    void Line(const std::string& text);

private:
    const bool trustForwardedFor_;
    std::mutex mutex_;
    FILE* file_ = stderr;
};

}  // namespace site
