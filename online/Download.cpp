#include "online/Download.h"

#include "online/CurlLibrary.h"
#include "platform/Host.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cstring>

#ifndef VELDORAN_SITE_BASE_URL
#define VELDORAN_SITE_BASE_URL "http://127.0.0.1:8642/"
#endif

namespace online {
namespace {

using Clock = std::chrono::steady_clock;

// How long one wait for the network lasts before window events are handled again.
constexpr int kPollMs = 20;

// The one connection of the program. The multi handle stands for the internet connection, the
// easy handle for the opened address.
struct Connection {
    const CurlLibrary* curl = nullptr;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    plat::Host* host = nullptr;

    QByteArray pending;     // body bytes received and not yet read, about one chunk at most
    bool paused = false;    // the body callback asked curl to hold its data until we read
    bool answered = false;  // the final response's headers are complete
    bool finished = false;  // curl has ended the transfer
    CURLcode result = CURLE_OK;
    bool stalled = false;    // ended by the watchdog: silence, the deadline, or a cancel
    bool tooLong = false;    // the body passed the byte limit
    int64_t total = -1;
    int64_t received = 0;

    TransferLimits limits;
    Clock::time_point started;
    Clock::time_point lastActivity;
    curl_off_t lastReceived = -1;
};

Connection g;

size_t OnBody(char* data, size_t size, size_t count, void*)
{
    const size_t len = size * count;
    // Hold curl back until the reader has taken what is here: the body is streamed, never
    // gathered in memory.
    if (g.pending.size() >= kChunkSize) {
        g.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Past the limit nothing more is read: a short count ends the transfer with an error.
    if (g.limits.maxBytes > 0 && g.received + int64_t(len) > g.limits.maxBytes) {
        g.tooLong = true;
        return 0;
    }
    g.received += int64_t(len);
    g.pending.append(data, qsizetype(len));
    g.answered = true;
    return len;
}

size_t OnHeader(char* data, size_t size, size_t count, void*)
{
    const size_t len = size * count;
    const bool blankLine = len == 0 || data[0] == '\r' || data[0] == '\n';
    if (blankLine) {
        // The end of one response's headers. An interim answer (1xx) and a redirect that curl
        // follows are not the final answer; a redirect curl does not follow shows up as the
        // transfer's end.
        long code = 0;
        g.curl->easy_getinfo(g.easy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 200 && !(code >= 300 && code < 400))
            g.answered = true;
    }
    return len;
}

// True when the transfer has waited too long: nothing arrived for the stall limit, or the
// deadline has passed, however steadily bytes trickle in.
bool OutOfTime(Clock::time_point now)
{
    return now - g.lastActivity >= g.limits.stallTimeout || now - g.started >= g.limits.deadline;
}

// The watchdog: curl's own low-speed limit reacts seconds late, so the transfer is ended here as
// soon as it is out of time.
int OnProgress(void*, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    const auto now = Clock::now();
    if (received != g.lastReceived) {
        g.lastReceived = received;
        g.lastActivity = now;
    }
    if (OutOfTime(now)) {
        g.stalled = true;
        return 1;
    }
    return 0;
}

// Ends the transfer as failed without closing the connection; the owner closes it.
void Abandon()
{
    g.stalled = true;
    g.finished = true;
    g.result = CURLE_OPERATION_TIMEDOUT;
}

// Lets curl do whatever it can without waiting.
void Step()
{
    int running = 0;
    g.curl->multi_perform(g.multi, &running);
    int left = 0;
    while (CURLMsg* msg = g.curl->multi_info_read(g.multi, &left)) {
        if (msg->msg == CURLMSG_DONE) {
            g.finished = true;
            g.result = msg->data.result;
        }
    }
    // The watchdog also runs here, in case curl does not call it while it waits.
    if (!g.finished && OutOfTime(Clock::now()))
        Abandon();
}

// Handles pending window events, then asks whether the transfer is still wanted. False when the
// connection was closed by one of those events; a cancel ends the transfer as failed.
bool Pump()
{
    CURLM* multi = g.multi;
    g.host->PumpEvents();
    if (g.multi != multi || g.multi == nullptr)
        return false;
    if (!g.finished && g.limits.cancelled && g.limits.cancelled())
        Abandon();
    return true;
}

// Waits briefly for the network, then handles pending window events, as Pump.
bool WaitAndPump()
{
    g.curl->multi_poll(g.multi, nullptr, 0, kPollMs, nullptr);
    return Pump();
}

// Only a final 2xx answer carries the file. 204 and 205 say there is no content, and 206 is a
// part that was never asked for; 1xx and 3xx that reach us here were not followed.
bool FinalAnswerWithContent(long status)
{
    return status >= 200 && status < 300 && status != 204 && status != 205 && status != 206;
}

}  // namespace

TransferLimits PackageLimits()
{
    TransferLimits limits;
    limits.deadline = std::chrono::minutes(30);
    limits.maxBytes = 0;
    return limits;
}

bool TransferRunning()
{
    return g.multi != nullptr;
}

bool OpenUrl(const QString& url, plat::Host& host, const TransferLimits& limits)
{
    if (TransferRunning() || url.isEmpty())
        return false;
    const CurlLibrary* curl = Curl();
    if (!curl)
        return false;

    g = Connection{};
    g.curl = curl;
    g.host = &host;
    g.limits = limits;
    g.started = g.lastActivity = Clock::now();
    g.multi = curl->multi_init();
    g.easy = curl->easy_init();
    if (!g.multi || !g.easy) {
        CloseConnection();
        return false;
    }

    const QByteArray address = url.toUtf8();
    CURL* e = g.easy;
    curl->easy_setopt(e, CURLOPT_URL, address.constData());
    curl->easy_setopt(e, CURLOPT_USERAGENT, "Sample");
    // Always from the server, never from a cache on the way.
    g.headers = curl->slist_append(g.headers, "Cache-Control: no-cache");
    g.headers = curl->slist_append(g.headers, "Pragma: no-cache");
    curl->easy_setopt(e, CURLOPT_HTTPHEADER, g.headers);
    curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl->easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl->easy_setopt(e, CURLOPT_BUFFERSIZE, long(kChunkSize));
    curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeout.count()));
    if (!limits.caFile.isEmpty())
        curl->easy_setopt(e, CURLOPT_CAINFO, QFile::encodeName(limits.caFile).constData());
    curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl->easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl->easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl->easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    if (curl->multi_add_handle(g.multi, e) != CURLM_OK) {
        CloseConnection();
        return false;
    }

    while (!g.answered && !g.finished) {
        Step();
        if (g.answered || g.finished)
            break;
        if (!WaitAndPump())
            return false;
    }

    long status = 0;
    curl->easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    if (curl->easy_getinfo(e, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        g.total = length;
    const bool tooLong = g.tooLong || (g.limits.maxBytes > 0 && g.total > g.limits.maxBytes);
    const bool failed = g.stalled || (g.finished && g.result != CURLE_OK);
    if (!FinalAnswerWithContent(status) || tooLong || failed) {
        CloseConnection();
        return false;
    }
    return true;
}

int ReadChunk(ChunkBuffer& buffer)
{
    if (!g.easy)
        return 0;
    while (g.pending.isEmpty()) {
        if (g.finished)
            return 0;
        Step();
        if (g.pending.isEmpty() && !g.finished && !WaitAndPump())
            return 0;
    }
    const int n = int(std::min<qsizetype>(g.pending.size(), kChunkSize));
    std::memcpy(buffer.data(), g.pending.constData(), size_t(n));
    g.pending.remove(0, n);
    if (g.paused && g.pending.size() < kChunkSize) {
        g.paused = false;
        // May hand over the held data at once, through OnBody.
        g.curl->easy_pause(g.easy, CURLPAUSE_CONT);
    }
    return n;
}

bool BodyComplete()
{
    return g.easy && g.finished && g.result == CURLE_OK && !g.stalled && g.pending.isEmpty();
}

void CloseConnection()
{
    if (g.multi && g.easy)
        g.curl->multi_remove_handle(g.multi, g.easy);
    if (g.easy)
        g.curl->easy_cleanup(g.easy);
    if (g.multi)
        g.curl->multi_cleanup(g.multi);
    if (g.headers)
        g.curl->slist_free_all(g.headers);
    g = Connection{};
}

Fetched FetchFile(const QString& url, const QString& localPath, plat::Host& host,
                  const TransferLimits& limits, const ProgressFn& progress, const BodyCheck& accept)
{
    if (url.isEmpty() || localPath.isEmpty())
        return Fetched::NotAnswered;
    if (!OpenUrl(url, host, limits))
        return Fetched::NotAnswered;

    // The body goes into a temporary file beside the target; only a whole body replaces it.
    QSaveFile file(localPath);
    file.setDirectWriteFallback(false);
    // Unbuffered, so a write that does not fit (a full disk) fails at once and the old file
    // stays; buffered, it would fail only inside commit's flush.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (ok) {
        const int64_t total = g.total;
        int64_t received = 0;
        QByteArray body;  // only for a check, and then within the byte limit
        ChunkBuffer buffer;
        for (int n; (n = ReadChunk(buffer)) != 0;) {
            if (file.write(buffer.data(), n) != n) {
                ok = false;
                break;
            }
            if (accept)
                body.append(buffer.data(), n);
            received += n;
            if (progress)
                progress(received, total);
            if (!Pump()) {
                ok = false;
                break;
            }
        }
        ok = ok && BodyComplete() && (!accept || accept(body));
    }
    CloseConnection();
    if (ok && file.commit())
        return Fetched::Stored;
    file.cancelWriting();
    return Fetched::Failed;
}

bool DownloadFile(const QString& url, const QString& localPath, plat::Host& host,
                  const TransferLimits& limits, const ProgressFn& progress, const BodyCheck& accept)
{
    return FetchFile(url, localPath, host, limits, progress, accept) == Fetched::Stored;
}

QString DefaultSiteBaseUrl()
{
    return QStringLiteral(VELDORAN_SITE_BASE_URL);
}

}  // namespace online
