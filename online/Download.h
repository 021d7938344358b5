#pragma once
// Copies a file from the game's site to a local file over HTTP(S). A Transfer owns the
// connection to one address; while it runs the window stays responsive because pending window
// events are handled between chunks and while the network is waited for. One transfer at a time
// per program: an event handled during a transfer (a key, a click) starts no second one.
//
// The request sends the user agent "Sample", asks every cache to go to the server
// ("Cache-Control: no-cache", "Pragma: no-cache"), follows at most 5 redirects (to http and https
// only) and uses the proxy the environment names (on Windows, the system's proxy settings).
// The client is libcurl on Linux and WinHTTP on Windows, with the same limits and answers.
// Only a final answer of 2xx with content counts as arrived: an error page, a redirect that is
// not followed, "304 Not Modified", "204 No Content" and the like are failures, never data.
#include "protocol/SiteProtocol.h"

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace plat {
class Host;
}

namespace online {
namespace detail {
class Session;
}

constexpr int kChunkSize = 1024;
using ChunkBuffer = std::array<char, kChunkSize>;

// How long and how much the network may keep us waiting. The defaults suit a list (the net lists,
// the version list): small, and fetched while someone waits.
struct TransferLimits {
    // A connection that cannot be made within this time fails.
    std::chrono::milliseconds connectTimeout{10000};
    // A transfer that receives nothing for this long fails (headers included).
    std::chrono::milliseconds stallTimeout{20000};
    // A transfer that has not ended this long after it began fails, however steadily a site
    // trickles bytes.
    std::chrono::milliseconds deadline{30000};
    // A body longer than this many bytes fails, and nothing past it is read; 0 for no limit.
    int64_t maxBytes = protocol::kMaxListBytes;
    // Asked whenever window events have run; true ends the transfer at once, as a failure
    // (someone stopped waiting for it).
    std::function<bool()> Cancelled;
    // A PEM file of the certificate authorities an https site's certificate is verified with,
    // in place of the system's bundle; empty: the system's. The programs never set it: it lets
    // a test stand a site behind a throwaway authority without turning verification off.
    // Ignored on Windows, where WinHTTP verifies with the Windows certificate store only.
    QString caFile;
};

// The limits for the new package: no size limit and a long deadline, since the window stays
// responsive and closable throughout.
TransferLimits PackageLimits();

// A check of a whole body before it replaces the local file: false keeps the old file.
using BodyCheck = std::function<bool(const QByteArray& body)>;

// Bytes received so far and the whole length, or -1 when the server does not give it.
using ProgressFn = std::function<void(int64_t received, int64_t total)>;

// One request's connection, from Open to Close (or the object's end, which closes it). Used from
// the window thread.
class Transfer {
public:
    Transfer();
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Opens the address and waits until the server has answered with its status. False when the
    // address cannot be reached, gives a final answer other than 2xx with content, announces
    // more than the limit, stalls, passes its deadline, is cancelled, or another transfer of the
    // program is open (no second transfer starts from an event handled during one). After true,
    // ReadChunk reads the body.
    bool Open(const QString& url, plat::Host& host, const TransferLimits& limits = {});

    // The next piece of the body, at most 1024 bytes, into buffer from index 0. 0 at the end of
    // the body or when the transfer failed; BodyComplete tells which.
    int ReadChunk(ChunkBuffer& buffer);

    // After ReadChunk gave 0: true when the whole body arrived (the transfer ended without error).
    bool BodyComplete() const;

    // The body's length as the server announced it, or -1.
    int64_t Total() const;

    // Handles pending window events, then asks whether the transfer is still wanted: a cancel
    // ends it as failed, and the next ReadChunk gives 0.
    void PumpEvents();

    // Closes the connection; harmless when none is open.
    void Close();

    // True between a successful Open and Close.
    bool IsOpen() const { return session_ != nullptr; }

private:
    std::unique_ptr<detail::Session> session_;
};

// True while a transfer of the program is open.
bool TransferRunning();

// How a download ended.
enum class Fetched {
    Stored,       // the whole body arrived and replaced the file
    NotAnswered,  // the address gave no answer with content (as Transfer::Open fails); nothing was read
    Failed,       // the answer came, but its body was cut off, refused or could not be stored
};

// Stores the body of url in the file at localPath, in one request. The body goes into a
// temporary file beside the target, which replaces the target only when the whole body has
// arrived; on any failure the file that was there stays as it was and no empty file is left.
// An empty url or path is NotAnswered at once. progress, when given, is told after every chunk.
// accept, when given, sees the whole body (held in memory, so only with a byte limit) and may
// refuse it: the file is then left as it was and the download fails.
Fetched FetchFile(const QString& url, const QString& localPath, plat::Host& host,
                  const TransferLimits& limits = {}, const ProgressFn& progress = {},
                  const BodyCheck& accept = {});

// FetchFile, true when the file was replaced.
bool DownloadFile(const QString& url, const QString& localPath, plat::Host& host,
                  const TransferLimits& limits = {}, const ProgressFn& progress = {},
                  const BodyCheck& accept = {});

// The site's folder address the build was configured with (ends in "/").
QString DefaultSiteBaseUrl();

}  // namespace online
