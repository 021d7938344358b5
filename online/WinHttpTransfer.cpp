// Transfer's connection through WinHTTP, Windows' own HTTP client. WinHTTP's blocking calls run on
// a worker thread, which hands the body to the window thread through a small queue; the window
// thread waits on the queue at most kPollInterval at a time, then handles window events and
// watches the cancel, the stall limit and the deadline. The worker is held while a chunk waits to
// be read, so the body is streamed, never gathered in memory.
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

class WinHttpSession final : public Session {
public:
    WinHttpSession(const QString& url, plat::Host& host, const TransferLimits& limits)
        : Session(host, limits), address_(url.toStdWString())
    {
    }

    ~WinHttpSession() override
    {
        if (worker_.joinable()) {
            StopWorker();
            worker_.join();
        }
        Close(request_);
        Close(connect_);
        Close(internet_);
    }

    bool WaitForAnswer() override
    {
        if (!Prepare())
            return false;
        worker_ = std::thread(&WinHttpSession::Work, this, request_);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (answered_ || ended_)
                    break;
            }
            WaitAndPump();
            if (Abandoned())
                return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        total_ = announced_;
        return AnswerCarriesFile(status_, ended_ && !whole_);
    }

    int ReadChunk(ChunkBuffer& buffer) override
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!pending_.isEmpty()) {
                    const int n = int(std::min<qsizetype>(pending_.size(), kChunkSize));
                    std::memcpy(buffer.data(), pending_.constData(), size_t(n));
                    pending_.remove(0, n);
                    changed_.notify_all();  // room for the worker's next chunk
                    return n;
                }
                if (ended_)
                    return 0;
            }
            WaitAndPump();
            if (Abandoned())
                return 0;
        }
    }

    bool BodyComplete() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_ && whole_ && pending_.isEmpty();
    }

protected:
    bool Ended() const override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ended_;
    }

    void Stop() override { StopWorker(); }

private:
    static void Close(HINTERNET& handle)
    {
        if (handle)
            WinHttpCloseHandle(handle);
        handle = nullptr;
    }

    // The handles of the request, its address, headers, limits and redirects. False when the
    // address is not an http or https address or WinHTTP refuses a step.
    bool Prepare()
    {
        URL_COMPONENTS parts = {};
        parts.dwStructSize = sizeof parts;
        parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = DWORD(-1);
        if (!WinHttpCrackUrl(address_.c_str(), DWORD(address_.size()), 0, &parts))
            return false;
        if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
            return false;
        const std::wstring hostName(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (path.empty())
            path = L"/";

        // The system's proxy settings (Windows 8.1 and later); before that, WinHTTP's own proxy
        // setting, which is what the system offers there.
        internet_ = WinHttpOpen(L"Sample", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0);
        if (!internet_)
            internet_ = WinHttpOpen(L"Sample", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0);
        if (!internet_)
            return false;
        connect_ = WinHttpConnect(internet_, hostName.c_str(), parts.nPort, 0);
        if (!connect_)
            return false;
        request_ = WinHttpOpenRequest(connect_, L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
        if (!request_)
            return false;

        // WinHTTP's own limits only bound the worker; the window thread ends the transfer at the
        // stall limit and the deadline itself.
        const int connect = Milliseconds(limits_.connectTimeout);
        const int stall = Milliseconds(limits_.stallTimeout);
        DWORD redirectPolicy = WINHTTP_OPTION_REDIRECT_POLICY_ALWAYS;  // between http and https both ways
        DWORD maxRedirects = 5;
        DWORD noCookies = WINHTTP_DISABLE_COOKIES;
        DWORD responseTimeout = DWORD(stall);
        // Always from the server, never from a cache on the way.
        const wchar_t* headers = L"Cache-Control: no-cache\r\nPragma: no-cache";
        return WinHttpSetTimeouts(request_, connect, connect, stall, stall) &&
               WinHttpSetOption(request_, WINHTTP_OPTION_REDIRECT_POLICY, &redirectPolicy, sizeof redirectPolicy) &&
               WinHttpSetOption(request_, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &maxRedirects,
                                sizeof maxRedirects) &&
               WinHttpSetOption(request_, WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof noCookies) &&
               WinHttpSetOption(request_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                                sizeof responseTimeout) &&
               WinHttpAddRequestHeaders(request_, headers, DWORD(-1), WINHTTP_ADDREQ_FLAG_ADD);
    }

    // The worker: sends the request, takes the final answer, and queues the body chunk by chunk.
    void Work(HINTERNET request)
    {
        if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
            !WinHttpReceiveResponse(request, nullptr))
            return Finish(false);
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return Finish(false);
        const int64_t length = ContentLength(request);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            status_ = long(status);
            announced_ = length;
            answered_ = true;
            ++arrivals_;
            changed_.notify_all();
        }
        // No body is read from an answer that carries no file or announces more than the limit.
        if (!FinalAnswerWithContent(long(status)) || !WithinLimit(length))
            return Finish(false);

        int64_t received = 0;
        ChunkBuffer chunk;
        for (;;) {
            DWORD available = 0;
            if (!WinHttpQueryDataAvailable(request, &available))
                return Finish(false);
            DWORD got = 0;
            if (available > 0 &&
                !WinHttpReadData(request, chunk.data(), std::min<DWORD>(available, kChunkSize), &got))
                return Finish(false);
            // The end of the body; a body shorter than announced was cut off.
            if (got == 0)
                return Finish(length < 0 || received == length);
            // Past the limit nothing more is read.
            if (!WithinLimit(received + got))
                return Finish(false);
            received += got;
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || pending_.size() < kChunkSize; });
            if (stop_)
                return;
            pending_.append(chunk.data(), qsizetype(got));
            ++arrivals_;
            changed_.notify_all();
        }
    }

    // The worker's end: whole when the body arrived without error.
    void Finish(bool whole)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
        whole_ = whole;
        changed_.notify_all();
    }

    // Tells the worker to stop and closes the request, which also ends a WinHTTP call the worker
    // is waiting in (at the latest, that call's own timeout ends it).
    void StopWorker()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            changed_.notify_all();
        }
        Close(request_);
    }

    // Waits briefly for the worker, notes what arrived, ends the transfer when it is out of time,
    // then handles pending window events.
    void WaitAndPump()
    {
        bool arrived = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait_for(lock, kPollInterval, [&] { return arrivals_ != seenArrivals_ || ended_; });
            arrived = arrivals_ != seenArrivals_;
            seenArrivals_ = arrivals_;
        }
        const auto now = Clock::now();
        if (arrived)
            Arrived(now);
        CheckTime(now);
        Pump();
    }

    const std::wstring address_;
    // Used by the window thread only; the worker has its own copy of the request handle.
    HINTERNET internet_ = nullptr;
    HINTERNET connect_ = nullptr;
    HINTERNET request_ = nullptr;
    std::thread worker_;
    uint64_t seenArrivals_ = 0;

    // Shared with the worker, under mutex_.
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    QByteArray pending_;       // body bytes received and not yet read, about one chunk at most
    bool answered_ = false;    // the final answer's headers came
    long status_ = 0;
    int64_t announced_ = -1;
    uint64_t arrivals_ = 0;    // counts the headers and every chunk
    bool ended_ = false;       // the worker has finished
    bool whole_ = false;       // ... after the whole body, without error
    bool stop_ = false;        // the window thread abandoned the transfer
};

}  // namespace

std::unique_ptr<Session> NewSession(const QString& url, plat::Host& host, const TransferLimits& limits)
{
    return std::make_unique<WinHttpSession>(url, host, limits);
}

}  // namespace online::detail
