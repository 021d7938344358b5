/*
 * Writes the site's log. UtcNow stamps each line, SenderOf picks the address a request line names,
 * and SiteLog appends to a file or to standard error under one mutex, so lines from concurrent
 * threads never interleave. Each line is flushed as it is written.
 */
#include "site/core/SiteLog.h"

#include <QByteArray>

#include <chrono>
#include <ctime>
#include <vector>

namespace site {

std::string UtcNow()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm t {};
    gmtime_r(&now.tv_sec, &t);
    char text[32];
    // The millisecond field is tv_nsec / 1,000,000, truncated, so 412,999,999 ns prints as 412.
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec, int(now.tv_nsec / 1'000'000));
    return text;
}

std::string SenderOf(const http::Request& req, bool trustForwardedFor)
{
    if (trustForwardedFor) {
        const std::vector<std::string> lines = req.Headers("X-Forwarded-For");
        if (!lines.empty()) {
            const std::string& chain = lines.back();
            const size_t comma = chain.rfind(',');
            const std::string last = comma == std::string::npos ? chain : chain.substr(comma + 1);
            const std::string address = http::CanonicalAddress(QString::fromStdString(last).trimmed().toStdString());
            // An entry with an empty canonical form falls back to the connection's peer.
            if (!address.empty())
                return address;
        }
    }
    return req.peer;
}

SiteLog::SiteLog(const QString& path, bool trustForwardedFor) : trustForwardedFor_(trustForwardedFor)
{
    if (!path.isEmpty()) {
        file_ = fopen(path.toLocal8Bit().constData(), "a");
        // When the file cannot be opened, file_ becomes stderr, and the destructor's check then
        // leaves the standard stream open.
        if (!file_)
            file_ = stderr;
    }
}

SiteLog::~SiteLog()
{
    if (file_ != stderr)
        fclose(file_);
}

void SiteLog::Request(const http::Request& req, const http::Exchange& x)
{
    const std::string sender = SenderOf(req, trustForwardedFor_);
    const double ms = std::chrono::duration<double, std::milli>(x.took).count();
    // The line is built before the lock is taken, so formatting never holds back other threads.
    // The result field appears only when set, and "unsent" marks an answer that was not sent.
    const std::string line = UtcNow() + ' ' + http::LogField(sender) + ' ' + http::LogField(req.method) + ' ' +
                             http::LogField(req.target) + ' ' + std::to_string(x.status) + ' ' +
                             std::to_string(x.bodyBytes) + "B " + QByteArray::number(ms, 'f', 1).toStdString() + "ms" +
                             (x.result.empty() ? "" : ' ' + http::LogField(x.result)) + (x.sent ? "" : " unsent");
    std::lock_guard<std::mutex> lock(mutex_);
    fprintf(file_, "%s\n", line.c_str());
    fflush(file_);
}

void SiteLog::Line(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fprintf(file_, "%s %s\n", UtcNow().c_str(), http::LogText(text).c_str());
    fflush(file_);
}

}  // namespace site
