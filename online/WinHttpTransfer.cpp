// Transfer's connection through WinHTTP, Windows' own HTTP client. WinHTTP's blocking calls run on
// a worker thread, which hands the body to the window thread through a small queue; the window
// thread waits on the queue at most kPollInterval at a time, then handles window events and
// watches the cancel, the stall limit and the deadline. The worker is held while a chunk waits to
// be read, so the body is streamed, never gathered in memory.
//
// Only the worker touches its WinHTTP handles. A transfer that ends early tells the worker to stop
// and lets it go: the window never waits for it, and it ends at its next return from WinHTTP, at
// the latest when WinHTTP's own timeouts (the connect and stall limits) end the call. (Closing the
// request from the window thread would not be safe: a closed handle's value can be given to the
// next transfer's request while the worker is about to use it, and closing does not end a
// waiting call everywhere.)
//
// Certificates are verified with the Windows certificate store; TransferLimits::caFile is not used.
#include "online/TransferRules.h"

#include <windows.h>
#include <winhttp.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace online::detail {
namespace {

int Milliseconds(std::chrono::milliseconds t)
{
    return int(std::clamp<int64_t>(t.count(), 0, INT_MAX));
}

// The length the answer announces, or -1.
int64_t ContentLength(HINTERNET request)
{
    wchar_t text[32] = {};
    DWORD size = sizeof text;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                             WINHTTP_NO_HEADER_INDEX))
        return -1;
    bool ok = false;
    const qlonglong n = QString::fromWCharArray(text, int(size / sizeof(wchar_t))).trimmed().toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

// What the worker and the window thread share; the worker keeps it alive after its transfer has
// been let go of.
struct Exchange {
    std::mutex mutex;
    std::condition_variable changed;
    QByteArray pending;     // body bytes received and not yet read, about one chunk at most
    bool answered = false;  // the final answer's headers came
    long status = 0;
    int64_t announced = -1;
    uint64_t arrivals = 0;  // counts the headers and every chunk
    bool ended = false;     // the worker has finished
    bool whole = false;     // ... after the whole body, without error
    bool stop = false;      // the window thread let the transfer go
};

// The handles of one request, closed together, the request first.
struct Handles {
    HINTERNET internet = nullptr;
    HINTERNET connect = nullptr;
    HINTERNET request = nullptr;
    Handles() = default;
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    ~Handles()
    {
        for (HINTERNET h : {request, connect, internet})
            if (h)
                WinHttpCloseHandle(h);
    }
};

// The handles of the request, its address, headers, limits and redirects; null when the address is
// not an http or https address or WinHTTP refuses a step.
std::unique_ptr<Handles> OpenRequest(const std::wstring& address, const TransferLimits& limits)
{
    URL_COMPONENTS parts = {};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
    if (!WinHttpCrackUrl(address.c_str(), DWORD(address.size()), 0, &parts))
        return nullptr;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        return nullptr;
    const std::wstring hostName(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty())
        path = L"/";

    auto h = std::make_unique<Handles>();
    // The system's proxy settings (Windows 8.1 and later); before that, WinHTTP's own proxy
    // setting, the one the system offers there.
    h->internet = WinHttpOpen(L"Sample", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h->internet)
        h->internet = WinHttpOpen(L"Sample", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
    if (!h->internet)
        return nullptr;
    h->connect = WinHttpConnect(h->internet, hostName.c_str(), parts.nPort, 0);
    if (!h->connect)
        return nullptr;
    h->request = WinHttpOpenRequest(h->connect, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
    if (!h->request)
        return nullptr;

    // WinHTTP's own limits bound the worker; the window thread ends the transfer at the stall
    // limit and the deadline itself.
    const int connect = Milliseconds(limits.connectTimeout);
    const int stall = Milliseconds(limits.stallTimeout);
    DWORD responseTimeout = DWORD(stall);
    DWORD redirectPolicy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;  // between http and https both ways
    DWORD maxRedirects = 5;
    // No cookies kept between answers, and the connection ends with the transfer: a new transfer
    // opens its own, so none is left open in a pool after Close.
    DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_KEEP_ALIVE;
    // Always from the server, never from a cache on the way.
    const wchar_t* headers = L"Cache-Control: no-cache\r\nPragma: no-cache";
    const bool set =
        WinHttpSetTimeouts(h->request, connect, connect, stall, stall) &&
        WinHttpSetOption(h->request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                         sizeof responseTimeout) &&
        WinHttpSetOption(h->request, WINHTTP_OPTION_REDIRECT_POLICY, &redirectPolicy, sizeof redirectPolicy) &&
        WinHttpSetOption(h->request, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &maxRedirects,
                         sizeof maxRedirects) &&
        WinHttpSetOption(h->request, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled) &&
        WinHttpAddRequestHeaders(h->request, headers, DWORD(-1), WINHTTP_ADDREQ_FLAG_ADD);
    return set ? std::move(h) : nullptr;
}

// The worker's end: whole when the body arrived without error.
void Finish(Exchange& x, bool whole)
{
    std::lock_guard<std::mutex> lock(x.mutex);
    x.ended = true;
    x.whole = whole;
    x.changed.notify_all();
}

// The worker: sends the request, takes the final answer, and queues the body chunk by chunk
// until the end, a failure, or the window thread lets the transfer go. maxBytes as in
// TransferLimits.
void Work(std::unique_ptr<Handles> h, std::shared_ptr<Exchange> exchange, int64_t maxBytes)
{
    Exchange& x = *exchange;
    const HINTERNET request = h->request;
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request, nullptr))
        return Finish(x, false);
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
        return Finish(x, false);
    const int64_t length = ContentLength(request);
    {
        std::lock_guard<std::mutex> lock(x.mutex);
        x.status = long(status);
        x.announced = length;
        x.answered = true;
        ++x.arrivals;
        x.changed.notify_all();
    }
    // No body is read from an answer that carries no file or announces more than the limit.
    if (!FinalAnswerWithContent(long(status)) || !WithinByteLimit(length, maxBytes))
        return Finish(x, false);

    int64_t received = 0;
    ChunkBuffer chunk;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available))
            return Finish(x, false);
        DWORD got = 0;
        if (available > 0 && !WinHttpReadData(request, chunk.data(), std::min<DWORD>(available, kChunkSize), &got))
            return Finish(x, false);
        // The end of the body; a body shorter than announced was cut off.
        if (got == 0)
            return Finish(x, length < 0 || received == length);
        // Past the limit nothing more is read.
        if (!WithinByteLimit(received + got, maxBytes))
            return Finish(x, false);
        received += got;
        std::unique_lock<std::mutex> lock(x.mutex);
        x.changed.wait(lock, [&] { return x.stop || x.pending.size() < kChunkSize; });
        if (x.stop)
            return;
        x.pending.append(chunk.data(), qsizetype(got));
        ++x.arrivals;
        x.changed.notify_all();
    }
}

class WinHttpSession final : public Session {
public:
    WinHttpSession(const QString& url, plat::Host& host, const TransferLimits& limits)
        : Session(host, limits), address_(url.toStdWString()), x_(std::make_shared<Exchange>())
    {
    }

    ~WinHttpSession() override { Stop(); }

    bool WaitForAnswer() override
    {
        std::unique_ptr<Handles> handles = OpenRequest(address_, limits_);
        if (!handles)
            return false;
        std::thread(Work, std::move(handles), x_, limits_.maxBytes).detach();
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(x_->mutex);
                if (x_->answered || x_->ended)
                    break;
            }
            WaitAndPump();
            if (Abandoned())
                return false;
        }
        std::lock_guard<std::mutex> lock(x_->mutex);
        total_ = x_->announced;
        return AnswerCarriesFile(x_->status, x_->ended && !x_->whole);
    }

    int ReadChunk(ChunkBuffer& buffer) override
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(x_->mutex);
                if (!x_->pending.isEmpty()) {
                    const int n = int(std::min<qsizetype>(x_->pending.size(), kChunkSize));
                    std::memcpy(buffer.data(), x_->pending.constData(), size_t(n));
                    x_->pending.remove(0, n);
                    x_->changed.notify_all();  // room for the worker's next chunk
                    return n;
                }
                if (x_->ended)
                    return 0;
            }
            WaitAndPump();
            if (Abandoned())
                return 0;
        }
    }

    bool BodyComplete() const override
    {
        std::lock_guard<std::mutex> lock(x_->mutex);
        return x_->ended && x_->whole && x_->pending.isEmpty();
    }

protected:
    bool Ended() const override
    {
        std::lock_guard<std::mutex> lock(x_->mutex);
        return x_->ended;
    }

    // Lets the worker go; see the top of the file.
    void Stop() override
    {
        std::lock_guard<std::mutex> lock(x_->mutex);
        x_->stop = true;
        x_->changed.notify_all();
    }

private:
    // Waits briefly for the worker, notes what arrived, ends the transfer when it is out of time,
    // then handles pending window events.
    void WaitAndPump()
    {
        bool arrived = false;
        {
            std::unique_lock<std::mutex> lock(x_->mutex);
            x_->changed.wait_for(lock, kPollInterval, [&] { return x_->arrivals != seenArrivals_ || x_->ended; });
            arrived = x_->arrivals != seenArrivals_;
            seenArrivals_ = x_->arrivals;
        }
        const auto now = Clock::now();
        if (arrived)
            Arrived(now);
        CheckTime(now);
        Pump();
    }

    const std::wstring address_;
    const std::shared_ptr<Exchange> x_;
    uint64_t seenArrivals_ = 0;
};

}  // namespace

std::unique_ptr<Session> NewSession(const QString& url, plat::Host& host, const TransferLimits& limits)
{
    return std::make_unique<WinHttpSession>(url, host, limits);
}

}  // namespace online::detail
