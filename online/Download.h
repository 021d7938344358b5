#pragma once
// Copies a file from the game's site to a local file over HTTP(S). One transfer at a time per
// program: the connection lives in module state between OpenUrl and CloseConnection, and while
// it runs the window stays responsive because pending window events are handled between chunks
// and while the network is waited for.
//
// The request sends the user agent "Sample", asks every cache to go to the server
// ("Cache-Control: no-cache", "Pragma: no-cache") and uses the proxy the environment names.
// A status of 400 or above counts as a failure to open: an error page is never taken as data.
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

namespace plat {
class Host;
}

namespace online {

constexpr int kChunkSize = 1024;
using ChunkBuffer = std::array<char, kChunkSize>;

// How long the network may keep us waiting.
struct TransferLimits {
    // A connection that cannot be made within this time fails.
    std::chrono::milliseconds connectTimeout{10000};
    // A transfer that receives nothing for this long fails (headers included).
    std::chrono::milliseconds stallTimeout{20000};
};

// Bytes received so far and the whole length, or -1 when the server does not give it.
using ProgressFn = std::function<void(int64_t received, int64_t total)>;

// Opens the address and waits until the server has answered with its status. False when the
// address cannot be reached, answers with 400 or above, stalls, or another transfer is running
// (no second transfer starts from an event handled during one). After true, ReadChunk reads the
// body and CloseConnection must follow.
bool OpenUrl(const QString& url, plat::Host& host, const TransferLimits& limits = {});

// The next piece of the body, at most 1024 bytes, into buffer from index 0. 0 at the end of the
// body or when the transfer failed; BodyComplete tells which.
int ReadChunk(ChunkBuffer& buffer);

// After ReadChunk gave 0: true when the whole body arrived (the transfer ended without error).
bool BodyComplete();

// Closes the connection opened by OpenUrl; harmless when none is open.
void CloseConnection();

// True while a connection is open (between OpenUrl and CloseConnection).
bool TransferRunning();

// Stores the body of url in the file at localPath. The body goes into a temporary file beside
// the target, which replaces the target only when the whole body has arrived; on any failure the
// file that was there stays as it was and no empty file is left. True when the file was replaced.
// An empty url or path returns false at once. progress, when given, is told after every chunk.
bool DownloadFile(const QString& url, const QString& localPath, plat::Host& host,
                  const TransferLimits& limits = {}, const ProgressFn& progress = {});

// The site's folder address the build was configured with (ends in "/").
QString DefaultSiteBaseUrl();

}  // namespace online
