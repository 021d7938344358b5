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

// The connection of one transfer. The multi handle stands for the internet connection, the
// easy handle for the opened address; curl's callbacks are given the connection itself.
struct Link {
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

    ~Link()
    {
        if (multi && easy)
            curl->multi_remove_handle(multi, easy);
        if (easy)
            curl->easy_cleanup(easy);
        if (multi)
            curl->multi_cleanup(multi);
        if (headers)
            curl->slist_free_all(headers);
    }
};

// The guard that keeps transfers one at a time: a transfer handles window events while it waits,
// and a handler may try to start another one. Touched only from the window thread.
bool transferOpen = false;

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    Link& c = *static_cast<Link*>(user);
    const size_t len = size * count;
    // Hold curl back until the reader has taken what is here: the body is streamed, never
    // gathered in memory.
    if (c.pending.size() >= kChunkSize) {
        c.paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Past the limit nothing more is read: a short count ends the transfer with an error.
    if (c.limits.maxBytes > 0 && c.received + int64_t(len) > c.limits.maxBytes) {
        c.tooLong = true;
        return 0;
    }
    c.received += int64_t(len);
    c.pending.append(data, qsizetype(len));
    c.answered = true;
    return len;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    Link& c = *static_cast<Link*>(user);
    const size_t len = size * count;
    const bool blankLine = len == 0 || data[0] == '\r' || data[0] == '\n';
    if (blankLine) {
        // The end of one response's headers. An interim answer (1xx) and a redirect that curl
        // follows are not the final answer; a redirect curl does not follow shows up as the
        // transfer's end.
        long code = 0;
        c.curl->easy_getinfo(c.easy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 200 && !(code >= 300 && code < 400))
            c.answered = true;
    }
    return len;
}

// True when the transfer has waited too long: nothing arrived for the stall limit, or the
// deadline has passed, however steadily bytes trickle in.
bool OutOfTime(const Link& c, Clock::time_point now)
{
    return now - c.lastActivity >= c.limits.stallTimeout || now - c.started >= c.limits.deadline;
}

// The watchdog: curl's own low-speed limit reacts seconds late, so the transfer is ended here as
// soon as it is out of time.
int OnProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    Link& c = *static_cast<Link*>(user);
    const auto now = Clock::now();
    if (received != c.lastReceived) {
        c.lastReceived = received;
        c.lastActivity = now;
    }
    if (OutOfTime(c, now)) {
        c.stalled = true;
        return 1;
    }
    return 0;
}

// Ends the transfer as failed without closing the connection; the owner closes it.
void Abandon(Link& c)
{
    c.stalled = true;
    c.finished = true;
    c.result = CURLE_OPERATION_TIMEDOUT;
}

// Lets curl do whatever it can without waiting.
void Step(Link& c)
{
    int running = 0;
    c.curl->multi_perform(c.multi, &running);
    int left = 0;
    while (CURLMsg* msg = c.curl->multi_info_read(c.multi, &left)) {
        if (msg->msg == CURLMSG_DONE) {
            c.finished = true;
            c.result = msg->data.result;
        }
    }
    // The watchdog also runs here, in case curl does not call it while it waits.
    if (!c.finished && OutOfTime(c, Clock::now()))
        Abandon(c);
}

// Handles pending window events, then asks whether the transfer is still wanted; a cancel ends
// it as failed.
void Pump(Link& c)
{
    c.host->PumpEvents();
    if (!c.finished && c.limits.cancelled && c.limits.cancelled())
        Abandon(c);
}

// Waits briefly for the network, then handles pending window events, as Pump.
void WaitAndPump(Link& c)
{
    c.curl->multi_poll(c.multi, nullptr, 0, kPollMs, nullptr);
    Pump(c);
}

// Only a final 2xx answer carries the file. 204 and 205 say there is no content, and 206 is a
// part that was never asked for; 1xx and 3xx that reach us here were not followed.
bool FinalAnswerWithContent(long status)
{
    return status >= 200 && status < 300 && status != 204 && status != 205 && status != 206;
}

// The opened address's request: its headers, the protocols and redirects allowed, the limits,
// and the callbacks, which are given the connection itself.
void SetOptions(Link& c, const QByteArray& address)
{
    const CurlLibrary* curl = c.curl;
    CURL* e = c.easy;
    curl->easy_setopt(e, CURLOPT_URL, address.constData());
    curl->easy_setopt(e, CURLOPT_USERAGENT, "Sample");
    // Always from the server, never from a cache on the way.
    c.headers = curl->slist_append(c.headers, "Cache-Control: no-cache");
    c.headers = curl->slist_append(c.headers, "Pragma: no-cache");
    curl->easy_setopt(e, CURLOPT_HTTPHEADER, c.headers);
    curl->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl->easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
    curl->easy_setopt(e, CURLOPT_BUFFERSIZE, long(kChunkSize));
    curl->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(c.limits.connectTimeout.count()));
    if (!c.limits.caFile.isEmpty())
        curl->easy_setopt(e, CURLOPT_CAINFO, QFile::encodeName(c.limits.caFile).constData());
    Link* self = &c;
    curl->easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl->easy_setopt(e, CURLOPT_WRITEDATA, self);
    curl->easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
    curl->easy_setopt(e, CURLOPT_HEADERDATA, self);
    curl->easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl->easy_setopt(e, CURLOPT_XFERINFODATA, self);
    curl->easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
}

// Whether the transfer, once answered or ended, has a file to read within its limits.
bool AnswerCarriesFile(Link& c)
{
    long status = 0;
    c.curl->easy_getinfo(c.easy, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t length = -1;
    if (c.curl->easy_getinfo(c.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
        c.total = length;
    const bool tooLong = c.tooLong || (c.limits.maxBytes > 0 && c.total > c.limits.maxBytes);
    const bool failed = c.stalled || (c.finished && c.result != CURLE_OK);
    return FinalAnswerWithContent(status) && !tooLong && !failed;
}

}  // namespace

// What a Transfer owns while it is open.
struct Transfer::Connection : Link {};

TransferLimits PackageLimits()
{
    TransferLimits limits;
    limits.deadline = std::chrono::minutes(30);
    limits.maxBytes = 0;
    return limits;
}

bool TransferRunning()
{
    return transferOpen;
}

Transfer::Transfer() = default;

Transfer::~Transfer()
{
    Close();
}

bool Transfer::Open(const QString& url, plat::Host& host, const TransferLimits& limits)
{
    if (transferOpen || url.isEmpty())
        return false;
    const CurlLibrary* curl = Curl();
    if (!curl)
        return false;

    connection_ = std::make_unique<Connection>();
    transferOpen = true;
    Connection& c = *connection_;
    c.curl = curl;
    c.host = &host;
    c.limits = limits;
    c.started = c.lastActivity = Clock::now();
    c.multi = curl->multi_init();
    c.easy = curl->easy_init();
    if (!c.multi || !c.easy) {
        Close();
        return false;
    }

    SetOptions(c, url.toUtf8());
    if (curl->multi_add_handle(c.multi, c.easy) != CURLM_OK) {
        Close();
        return false;
    }

    while (!c.answered && !c.finished) {
        Step(c);
        if (c.answered || c.finished)
            break;
        WaitAndPump(c);
    }

    if (!AnswerCarriesFile(c)) {
        Close();
        return false;
    }
    return true;
}

int Transfer::ReadChunk(ChunkBuffer& buffer)
{
    if (!connection_)
        return 0;
    Connection& c = *connection_;
    while (c.pending.isEmpty()) {
        if (c.finished)
            return 0;
        Step(c);
        if (c.pending.isEmpty() && !c.finished)
            WaitAndPump(c);
    }
    const int n = int(std::min<qsizetype>(c.pending.size(), kChunkSize));
    std::memcpy(buffer.data(), c.pending.constData(), size_t(n));
    c.pending.remove(0, n);
    if (c.paused && c.pending.size() < kChunkSize) {
        c.paused = false;
        // May hand over the held data at once, through OnBody.
        c.curl->easy_pause(c.easy, CURLPAUSE_CONT);
    }
    return n;
}

bool Transfer::BodyComplete() const
{
    const Connection* c = connection_.get();
    return c && c->finished && c->result == CURLE_OK && !c->stalled && c->pending.isEmpty();
}

int64_t Transfer::Total() const
{
    return connection_ ? connection_->total : -1;
}

void Transfer::PumpEvents()
{
    if (connection_)
        Pump(*connection_);
}

void Transfer::Close()
{
    if (!connection_)
        return;
    connection_.reset();
    transferOpen = false;
}

Fetched FetchFile(const QString& url, const QString& localPath, plat::Host& host,
                  const TransferLimits& limits, const ProgressFn& progress, const BodyCheck& accept)
{
    if (url.isEmpty() || localPath.isEmpty())
        return Fetched::NotAnswered;
    Transfer transfer;
    if (!transfer.Open(url, host, limits))
        return Fetched::NotAnswered;

    // The body goes into a temporary file beside the target; only a whole body replaces it.
    QSaveFile file(localPath);
    file.setDirectWriteFallback(false);
    // Unbuffered, so a write that does not fit (a full disk) fails at once and the old file
    // stays; buffered, it would fail only inside commit's flush.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (ok) {
        const int64_t total = transfer.Total();
        int64_t received = 0;
        QByteArray body;  // only for a check, and then within the byte limit
        ChunkBuffer buffer;
        for (int n; (n = transfer.ReadChunk(buffer)) != 0;) {
            if (file.write(buffer.data(), n) != n) {
                ok = false;
                break;
            }
            if (accept)
                body.append(buffer.data(), n);
            received += n;
            if (progress)
                progress(received, total);
            transfer.PumpEvents();
        }
        ok = ok && transfer.BodyComplete() && (!accept || accept(body));
    }
    transfer.Close();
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
