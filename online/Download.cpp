#include "online/Download.h"

#include "online/TransferRules.h"
#include "platform/Host.h"

#include <QByteArray>
#include <QSaveFile>

#ifndef VELDORAN_SITE_BASE_URL
#define VELDORAN_SITE_BASE_URL "http://127.0.0.1:8642/"
#endif

namespace online {
namespace detail {

bool FinalAnswerWithContent(long status)
{
    return status >= 200 && status < 300 && status != 204 && status != 205 && status != 206;
}

Session::Session(plat::Host& host, const TransferLimits& limits)
    : host_(host), limits_(limits), started_(Clock::now()), lastActivity_(started_)
{
}

void Session::Pump()
{
    host_.PumpEvents();
    if (!abandoned_ && !Ended() && limits_.Cancelled && limits_.Cancelled())
        Abandon();
}

void Session::Abandon()
{
    abandoned_ = true;
    Stop();
}

void Session::CheckTime(Clock::time_point now)
{
    if (abandoned_ || Ended())
        return;
    if (now - lastActivity_ >= limits_.stallTimeout || now - started_ >= limits_.deadline)
        Abandon();
}

bool Session::AnswerCarriesFile(long status, bool failed) const
{
    return FinalAnswerWithContent(status) && WithinLimit(total_) && !failed && !abandoned_;
}

}  // namespace detail

namespace {

// The guard that keeps transfers one at a time: a transfer handles window events while it waits,
// and a handler may try to start another one. Touched only from the window thread.
bool transferOpen = false;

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
    session_ = detail::NewSession(url, host, limits);
    if (!session_)
        return false;
    // Set before the wait: an event handled meanwhile starts no second transfer.
    transferOpen = true;
    if (!session_->WaitForAnswer()) {
        Close();
        return false;
    }
    return true;
}

int Transfer::ReadChunk(ChunkBuffer& buffer)
{
    if (!session_ || session_->Abandoned())
        return 0;
    return session_->ReadChunk(buffer);
}

bool Transfer::BodyComplete() const
{
    return session_ && !session_->Abandoned() && session_->BodyComplete();
}

int64_t Transfer::Total() const
{
    return session_ ? session_->Total() : -1;
}

void Transfer::PumpEvents()
{
    if (session_)
        session_->Pump();
}

void Transfer::Close()
{
    if (!session_)
        return;
    session_.reset();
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
