#include "site/core/Answers.h"

#include "site/core/PageFrame.h"

#include <strings.h>
#include <sys/stat.h>

#include <charconv>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string_view>

namespace site {

namespace {

const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A time as HTTP writes it: "Sun, 06 Nov 1994 08:49:37 GMT", whatever the process's locale.
std::string HttpDate(time_t t)
{
    tm u {};
    gmtime_r(&t, &u);
    std::string text = "Sun, 00 Jan 0000 00:00:00 GMT";
    auto put = [&](size_t at, int n, int digits) {
        for (int i = digits - 1; i >= 0; --i, n /= 10)
            text[at + size_t(i)] = char('0' + n % 10);
    };
    text.replace(0, 3, kDays[u.tm_wday]);
    put(5, u.tm_mday, 2);
    text.replace(8, 3, kMonths[u.tm_mon]);
    put(12, u.tm_year + 1900, 4);
    put(17, u.tm_hour, 2);
    put(20, u.tm_min, 2);
    put(23, u.tm_sec, 2);
    return text;
}

// A date in that form; none for anything else (the older forms included), which a condition then
// ignores: the full answer is never wrong.
std::optional<time_t> ParseHttpDate(std::string_view text)
{
    if (text.size() != 29 || text.substr(3, 2) != ", " || text.substr(25) != " GMT")
        return std::nullopt;
    auto number = [&](size_t at, size_t digits) {
        int n = 0;
        for (size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            n = n * 10 + (text[i] - '0');
        }
        return n;
    };
    tm u {};
    u.tm_mon = -1;
    for (int m = 0; m < 12; ++m)
        if (text.substr(8, 3) == kMonths[m])
            u.tm_mon = m;
    u.tm_mday = number(5, 2);
    u.tm_year = number(12, 4) - 1900;
    u.tm_hour = number(17, 2);
    u.tm_min = number(20, 2);
    u.tm_sec = number(23, 2);
    if (u.tm_mon < 0 || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' || text[19] != ':' || text[22] != ':' ||
        u.tm_mday < 1 || u.tm_mday > 31 || u.tm_year < 70 || u.tm_hour < 0 || u.tm_hour > 23 || u.tm_min < 0 ||
        u.tm_min > 59 || u.tm_sec < 0 || u.tm_sec > 60)
        return std::nullopt;
    return timegm(&u);
}

std::string Hex(unsigned long long n)
{
    char text[16];
    return std::string(text, std::to_chars(text, text + sizeof text, n, 16).ptr);
}

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Whether an If-None-Match list names etag ("*" names any), compared as weak tags are.
bool NamesTag(const std::vector<std::string>& lines, std::string_view etag)
{
    for (const std::string& line : lines) {
        std::string_view rest = line;
        while (!rest.empty()) {
            const size_t comma = rest.find(',');
            std::string_view tag = Trimmed(rest.substr(0, comma));
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
            if (tag == "*")
                return true;
            if (tag.substr(0, 2) == "W/")
                tag.remove_prefix(2);
            if (tag == etag)
                return true;
        }
    }
    return false;
}

}  // namespace

http::Response Page(int status, const QString& page, const char* result)
{
    http::Response r;
    r.status = status;
    r.headers = {{"Content-Type", "text/html; charset=UTF-8"}};
    if (result)
        r.headers.emplace_back("X-Veldoran-Result", result);
    r.body = page.toStdString();
    return r;
}

http::Response Answer(Refusal refusal, const QString& page)
{
    http::Response r = Page(RefusalStatus(refusal), page, RefusalName(refusal));
    r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

http::Response Refused(Refusal refusal) { return Answer(refusal, RefusedPage(RefusalText(refusal))); }

http::Response NotFound(const PageContext* context)
{
    http::Response r = Page(404, NotFoundPage(context));
    r.headers.emplace_back("Cache-Control", "no-cache");
    return r;
}

http::Response LimitAnswer(int status)
{
    switch (status) {
    case 413:
        return Refused(Refusal::BodyTooLarge);
    case 503:
        return Refused(Refusal::Busy);
    case 500:
        return Page(500, RefusedPage(QStringLiteral("サイトの不具合のため、受け付けられませんでした。もう一度送信してください。")),
                    "site-error");
    default:
        return Page(status, RefusedPage(QStringLiteral("要求を読み取れませんでした。")));
    }
}

http::Response TransportRefusal(int status)
{
    http::Response answer = LimitAnswer(status);
    AddPolicyHeaders(answer);
    return answer;
}

const std::string& ContentSecurityPolicy()
{
    static const std::string policy = "default-src 'none'; style-src " + PageStyleSource().toStdString() +
                                      "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    return policy;
}

void AddPolicyHeaders(http::Response& answer)
{
    answer.headers.reserve(answer.headers.size() + 5);  // with the validators Finished may add
    answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
    answer.headers.emplace_back("Content-Security-Policy", ContentSecurityPolicy());
    answer.headers.emplace_back("Referrer-Policy", "no-referrer");
}

http::Response Finished(const http::Request& req, http::Response answer)
{
    AddPolicyHeaders(answer);
    if (answer.status != 200 || (req.method != "GET" && req.method != "HEAD"))
        return answer;

    std::string etag;
    std::optional<time_t> modified;
    if (answer.file) {
        struct stat st {};
        if (fstat(answer.file->fd, &st) != 0)
            return answer;
        // A list is written beside itself and renamed over: a new list is a new file, and a
        // rewrite within the same second still differs in its nanoseconds.
        etag = '"' + Hex(st.st_ino) + '-' + Hex(st.st_mtim.tv_sec * 1'000'000'000ull + st.st_mtim.tv_nsec) + '-' +
               Hex(answer.file->size) + '"';
        // A time in whole seconds tells this file from a later one only once its second is over
        // (and file times lag the clock a little): Last-Modified only for a file a second old.
        if (st.st_mtim.tv_sec < time(nullptr) - 1) {
            modified = st.st_mtim.tv_sec;
            answer.headers.emplace_back("Last-Modified", HttpDate(*modified));
        }
    } else {
        etag = '"' + Hex(std::hash<std::string_view>{}(answer.body)) + '-' + Hex(answer.body.size()) + '"';
    }
    answer.headers.emplace_back("ETag", etag);

    const std::vector<std::string> noneMatch = req.Headers("If-None-Match");
    bool unchanged = false;
    if (!noneMatch.empty()) {
        unchanged = NamesTag(noneMatch, etag);
    } else if (const std::vector<std::string> since = req.Headers("If-Modified-Since"); since.size() == 1 && modified) {
        const std::optional<time_t> t = ParseHttpDate(Trimmed(since[0]));
        unchanged = t && *modified <= *t;
    }
    if (!unchanged)
        return answer;
    // A 304 keeps the headers a cache updates from it (the validators, Cache-Control, the policy)
    // and drops those that describe a body.
    answer.status = 304;
    answer.body.clear();
    answer.file.reset();
    std::erase_if(answer.headers, [](const auto& header) {
        return strcasecmp(header.first.c_str(), "Content-Type") == 0 ||
               strcasecmp(header.first.c_str(), "Content-Disposition") == 0;
    });
    return answer;
}

}  // namespace site
