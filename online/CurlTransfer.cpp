// Transfer's connection through libcurl, opened at run time (CurlLibrary). The multi handle
// stands for the internet connection, the easy handle for the opened address; curl's callbacks
// are given the session itself.
#include "online/CurlLibrary.h"
#include "online/TransferRules.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cstring>

namespace online::detail {
namespace {

class CurlSession final : public Session {
public:
    CurlSession(const CurlLibrary* curl, const QString& url, plat::Host& host, const TransferLimits& limits)
        : Session(host, limits), curl_(curl), address_(url.toUtf8())
    {
    }

    ~CurlSession() override
    {
        if (multi_ && easy_)
            curl_->multi_remove_handle(multi_, easy_);
        if (easy_)
            curl_->easy_cleanup(easy_);
        if (multi_)
            curl_->multi_cleanup(multi_);
        if (headers_)
            curl_->slist_free_all(headers_);
    }

    bool WaitForAnswer() override
    {
        multi_ = curl_->multi_init();
        easy_ = curl_->easy_init();
        if (!multi_ || !easy_)
            return false;
        SetOptions();
        if (curl_->multi_add_handle(multi_, easy_) != CURLM_OK)
            return false;
        while (!answered_ && !finished_) {
            Step();
            if (answered_ || finished_)
                break;
            WaitAndPump();
        }
        long status = 0;
        curl_->easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t length = -1;
        if (curl_->easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            total_ = length;
        return AnswerCarriesFile(status, tooLong_ || (finished_ && result_ != CURLE_OK));
    }

    int ReadChunk(ChunkBuffer& buffer) override
    {
        while (pending_.isEmpty()) {
            if (finished_)
                return 0;
            Step();
            if (pending_.isEmpty() && !finished_)
                WaitAndPump();
        }
        const int n = int(std::min<qsizetype>(pending_.size(), kChunkSize));
        std::memcpy(buffer.data(), pending_.constData(), size_t(n));
        pending_.remove(0, n);
        if (paused_ && pending_.size() < kChunkSize) {
            paused_ = false;
            // May hand over the held data at once, through OnBody.
            curl_->easy_pause(easy_, CURLPAUSE_CONT);
        }
        return n;
    }

    bool BodyComplete() const override { return finished_ && result_ == CURLE_OK && pending_.isEmpty(); }

protected:
    bool Ended() const override { return finished_; }

    // Ends the transfer without closing the connection; the owner closes it.
    void Stop() override
    {
        finished_ = true;
        result_ = CURLE_OPERATION_TIMEDOUT;
    }

private:
    static size_t OnBody(char* data, size_t size, size_t count, void* user)
    {
        CurlSession& c = *static_cast<CurlSession*>(user);
        const size_t len = size * count;
        // Hold curl back until the reader has taken what is here: the body is streamed, never
        // gathered in memory.
        if (c.pending_.size() >= kChunkSize) {
            c.paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // Past the limit nothing more is read: a short count ends the transfer with an error.
        if (!c.WithinLimit(c.received_ + int64_t(len))) {
            c.tooLong_ = true;
            return 0;
        }
        c.received_ += int64_t(len);
        c.pending_.append(data, qsizetype(len));
        c.answered_ = true;
        return len;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user)
    {
        CurlSession& c = *static_cast<CurlSession*>(user);
        const size_t len = size * count;
        const bool blankLine = len == 0 || data[0] == '\r' || data[0] == '\n';
        if (blankLine) {
            // The end of one response's headers. An interim answer (1xx) and a redirect that curl
            // follows are not the final answer; a redirect curl does not follow shows up as the
            // transfer's end.
            long code = 0;
            c.curl_->easy_getinfo(c.easy_, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200 && !(code >= 300 && code < 400))
                c.answered_ = true;
        }
        return len;
    }

    // The watchdog: curl's own low-speed limit reacts seconds late, so the transfer is ended here
    // as soon as it is out of time.
    static int OnProgress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
    {
        CurlSession& c = *static_cast<CurlSession*>(user);
        const auto now = Clock::now();
        if (received != c.lastReceived_) {
            c.lastReceived_ = received;
            c.Arrived(now);
        }
        c.CheckTime(now);
        return c.Abandoned() ? 1 : 0;
    }

    // The opened address's request: its headers, the protocols and redirects allowed, the
    // limits, and the callbacks.
    void SetOptions()
    {
        CURL* e = easy_;
        curl_->easy_setopt(e, CURLOPT_URL, address_.constData());
        curl_->easy_setopt(e, CURLOPT_USERAGENT, "Sample");
        // Always from the server, never from a cache on the way.
        headers_ = curl_->slist_append(headers_, "Cache-Control: no-cache");
        headers_ = curl_->slist_append(headers_, "Pragma: no-cache");
        curl_->easy_setopt(e, CURLOPT_HTTPHEADER, headers_);
        curl_->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_->easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_->easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
        curl_->easy_setopt(e, CURLOPT_BUFFERSIZE, long(kChunkSize));
        curl_->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(limits_.connectTimeout.count()));
        if (!limits_.caFile.isEmpty())
            curl_->easy_setopt(e, CURLOPT_CAINFO, QFile::encodeName(limits_.caFile).constData());
        void* self = this;
        curl_->easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
        curl_->easy_setopt(e, CURLOPT_WRITEDATA, self);
        curl_->easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_->easy_setopt(e, CURLOPT_HEADERDATA, self);
        curl_->easy_setopt(e, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_->easy_setopt(e, CURLOPT_XFERINFODATA, self);
        curl_->easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    }

    // Lets curl do whatever it can without waiting.
    void Step()
    {
        int running = 0;
        curl_->multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* msg = curl_->multi_info_read(multi_, &left)) {
            if (msg->msg == CURLMSG_DONE && !finished_) {
                finished_ = true;
                result_ = msg->data.result;
            }
        }
        // The watchdog also runs here, in case curl does not call it while it waits.
        CheckTime(Clock::now());
    }

    // Waits briefly for the network, then handles pending window events.
    void WaitAndPump()
    {
        curl_->multi_poll(multi_, nullptr, 0, int(kPollInterval.count()), nullptr);
        Pump();
    }

    const CurlLibrary* curl_;
    const QByteArray address_;
    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    curl_slist* headers_ = nullptr;

    QByteArray pending_;     // body bytes received and not yet read, about one chunk at most
    bool paused_ = false;    // the body callback asked curl to hold its data until we read
    bool answered_ = false;  // the final response's headers are complete
    bool finished_ = false;  // the transfer has ended
    CURLcode result_ = CURLE_OK;
    bool tooLong_ = false;   // the body passed the byte limit
    int64_t received_ = 0;
    curl_off_t lastReceived_ = -1;
};

}  // namespace

std::unique_ptr<Session> NewSession(const QString& url, plat::Host& host, const TransferLimits& limits)
{
    const CurlLibrary* curl = Curl();
    if (!curl)
        return nullptr;
    return std::make_unique<CurlSession>(curl, url, host, limits);
}

}  // namespace online::detail
