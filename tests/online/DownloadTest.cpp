// Downloads against a loopback server: whole bodies, error answers, refused connections, cut-off
// and stalled transfers, what the server sees, and the net ranking fetch.
#include "online/LoopbackServer.h"

#ifndef _WIN32
#include "online/CurlLibrary.h"
#endif
#include "online/Download.h"
#include "online/KeptRuns.h"
#include "game/Replay.h"
#include "online/NetRanking.h"
#include "platform/QtHost.h"
#include "platform/ScriptedHost.h"
#include "state/Program.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testing_net::LoopbackServer;

namespace {

// Bytes that differ from position to position, so a chunk out of order shows.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    // Each byte is (i*31 + i/256 + 7) mod 256, so the pattern does not repeat every 256 bytes:
    // byte 0 is 7 and byte 256 is (7936 + 1 + 7) mod 256 = 8, which lets a chunk that is misplaced
    // or repeated show up in a comparison.
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 31 + i / 256 + 7) & 0xFF);
    return s;
}

// Gives the marker "<missing>" when the file cannot be opened, so a check can tell an absent file
// from an empty one, as the overall-list-missing case does for the monthly file.
std::string ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<missing>";
    return f.readAll().toStdString();
}

void WriteAll(const QString& path, const std::string& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Writes the raw bytes with no text conversion, so the file holds exactly the given string;
    // the QFile closes when it leaves scope.
    f.write(bytes.data(), qint64(bytes.size()));
}

// The names in a folder, to show that no temporary file is left behind.
QStringList Entries(const QString& dir)
{
    // Files only, hidden ones included and sorted by name, so a leftover dot-file or partial
    // download would appear and the lists compare in a stable order.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The stall cases below set the second bound to 500 ms and expect a silent server to end the
// transfer after at least 450 ms; these values keep refused, cut and stalled cases short.
const online::TransferLimits kShortLimits{2000ms, 400ms};

}  // namespace

// libcurl is opened at the first transfer: a library that is missing, or is not libcurl, gives no
// table (every transfer then fails) rather than a crash at a call through a null function.
TEST(CurlLibrary, OpensOnlyALibraryWithEveryFunction)
{
#ifdef _WIN32
    // The test is reported as skipped rather than passed on this platform.
    GTEST_SKIP() << "Windows transfers go through WinHTTP, a part of the system: there is no libcurl to open";
#else
    // A name no library has and a real library without the curl functions must both give false
    // instead of a table with missing entries.
    EXPECT_FALSE(online::OpenCurlLibrary("libveldoran-no-such-library.so.4"));
    EXPECT_FALSE(online::OpenCurlLibrary("libm.so.6"));
    // The system's, by the name the build found it under.
    EXPECT_NE(online::Curl(), nullptr);
#endif
}

// Each case downloads over a file holding "OLD"; a failure must leave it exactly so.
TEST(Download, ReplacesTheFileOnlyWithAWholeBody)
{
    LoopbackServer server;
    server.Serve("b1024", Pattern(1024));
    server.Serve("b2500", Pattern(2500));
    server.Serve("empty", "");
    server.Serve("missing", "<html>Not Found</html>", 404);
    server.Serve("broken", "<html>Internal Server Error</html>", 500);
    server.ServeCutOff("cut", 2000, 5000, false);
    server.Redirect("moved", "b2500");
    // An address where no connection is accepted; the cases append a path to it.
    const QString refusing = testing_net::RefusingBaseUrl();

    struct Case {
        const char* what;
        QString url;
        bool ok;
        std::string content;  // the file's content afterwards
    };
    // The first two sizes straddle the 1024-byte chunk size: one exact chunk, and 2500 = 1024 +
    // 1024 + 452.
    const Case cases[] = {
        {"exactly one chunk", server.Url("b1024"), true, Pattern(1024)},
        {"two chunks and a rest", server.Url("b2500"), true, Pattern(2500)},
        {"empty body", server.Url("empty"), true, ""},
        {"redirect followed", server.Url("moved"), true, Pattern(2500)},
        {"404 with a page", server.Url("missing"), false, "OLD"},
        {"500 with a page", server.Url("broken"), false, "OLD"},
        {"connection cut mid-body", server.Url("cut"), false, "OLD"},
        {"connection refused", refusing + "b1024", false, "OLD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so the Entries check sees only that case's files.
        QTemporaryDir dir;
        const QString path = dir.filePath("list.dat");
        WriteAll(path, "OLD");
        plat::ScriptedHost host;
        EXPECT_EQ(online::DownloadFile(c.url, path, host, kShortLimits), c.ok);
        EXPECT_EQ(ReadAll(path), c.content);
        // Exactly one entry whether the download succeeded or failed: nothing partial or temporary
        // is left beside the target.
        EXPECT_EQ(Entries(dir.path()), QStringList{"list.dat"});
        // The single transfer slot must be free after every call, or the next case could not open.
        EXPECT_FALSE(online::TransferRunning());
    }
}

// Redirects are followed five deep; a sixth in a row gives no file.
TEST(Download, FollowsAtMostFiveRedirects)
{
    LoopbackServer server;
    server.Serve("end", "arrived");
    // rN redirects to rN-1, and r1 to the file: rN takes N redirects.
    for (int i = 1; i <= 6; ++i)
        server.Redirect("r" + std::to_string(i), i == 1 ? "end" : "r" + std::to_string(i - 1));
    QTemporaryDir dir;
    plat::ScriptedHost host;
    // r5 needs five redirects in a row, the most that are followed.
    EXPECT_TRUE(online::DownloadFile(server.Url("r5"), dir.filePath("five.dat"), host, kShortLimits));
    EXPECT_EQ(ReadAll(dir.filePath("five.dat")), "arrived");
    // r6 needs six, so the download fails and six.dat is never created.
    EXPECT_FALSE(online::DownloadFile(server.Url("r6"), dir.filePath("six.dat"), host, kShortLimits));
    EXPECT_EQ(Entries(dir.path()), QStringList{"five.dat"});
    // Only the r5 download reached the end file; the r6 chain stopped before requesting it.
    EXPECT_EQ(server.CountRequests("end"), 1);
}

TEST(Download, FailureCreatesNoFileWhereNoneWas)
{
    LoopbackServer server;
    server.Serve("missing", "gone", 404);
    QTemporaryDir dir;
    plat::ScriptedHost host;
    // Neither a 404 nor a refused connection may create the target file.
    EXPECT_FALSE(online::DownloadFile(server.Url("missing"), dir.filePath("a.dat"), host, kShortLimits));
    EXPECT_FALSE(online::DownloadFile(testing_net::RefusingBaseUrl() + "x", dir.filePath("b.dat"), host,
                                      kShortLimits));
    EXPECT_TRUE(Entries(dir.path()).isEmpty());
}

TEST(Download, EmptyUrlOrPathLeavesTheFileAlone)
{
    LoopbackServer server;
    server.Serve("b1024", Pattern(1024));
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.dat");
    WriteAll(path, "OLD");
    plat::ScriptedHost host;
    // Both empty arguments are refused before any connection is made, as the zero request count
    // below confirms.
    EXPECT_FALSE(online::DownloadFile(QString(), path, host));
    EXPECT_FALSE(online::DownloadFile(server.Url("b1024"), QString(), host));
    EXPECT_EQ(ReadAll(path), "OLD");
    EXPECT_EQ(server.Requests().size(), 0u);
}

TEST(Download, ReadsTheBodyInChunksOfAtMost1024Bytes)
{
    LoopbackServer server;
    server.Serve("b2500", Pattern(2500));
    plat::ScriptedHost host;
    online::Transfer transfer;
    // A successful Open holds the transfer slot; ReadChunk then gives the number of bytes copied
    // into the buffer, and 0 at the end.
    ASSERT_TRUE(transfer.Open(server.Url("b2500"), host));
    std::string body;
    online::ChunkBuffer buffer;
    int chunks = 0;
    for (int n; (n = transfer.ReadChunk(buffer)) != 0; ++chunks) {
        EXPECT_LE(n, online::kChunkSize);
        body.append(buffer.data(), size_t(n));
    }
    // Once ReadChunk has returned 0 the body is complete, and any further read keeps returning 0.
    EXPECT_TRUE(transfer.BodyComplete());
    EXPECT_EQ(transfer.ReadChunk(buffer), 0);
    transfer.Close();
    EXPECT_EQ(body, Pattern(2500));
    // 2500 bytes in chunks of at most 1024 need at least three reads.
    EXPECT_GE(chunks, 3);
    EXPECT_FALSE(online::TransferRunning());
}

TEST(Download, OpenFailsOnErrorStatusAndRefusal)
{
    LoopbackServer server;
    server.Serve("ok", "fine");
    server.Serve("missing", "gone", 404);
    plat::ScriptedHost host;
    online::Transfer transfer;
    // A failed Open, whether from an error status or a refusal, leaves nothing running; only the
    // successful Open below holds the slot, until Close.
    EXPECT_FALSE(transfer.Open(server.Url("missing"), host, kShortLimits));
    EXPECT_FALSE(online::TransferRunning());
    EXPECT_FALSE(transfer.Open(testing_net::RefusingBaseUrl() + "ok", host, kShortLimits));
    EXPECT_FALSE(online::TransferRunning());
    ASSERT_TRUE(transfer.Open(server.Url("ok"), host, kShortLimits));
    EXPECT_TRUE(online::TransferRunning());
    transfer.Close();
    EXPECT_FALSE(online::TransferRunning());
}

// A transfer its owner lets go of, as when an exception leaves the owner's scope, closes its
// connection and lets the next one open.
TEST(Download, ATransferClosesWhenItsOwnerLetsItGo)
{
    LoopbackServer server;
    server.Serve("ok", "fine");
    plat::ScriptedHost host;
    {
        // Leaving this block destroys the transfer, which must free the slot so that the Open of
        // next succeeds.
        online::Transfer transfer;
        ASSERT_TRUE(transfer.Open(server.Url("ok"), host, kShortLimits));
        EXPECT_TRUE(online::TransferRunning());
    }
    EXPECT_FALSE(online::TransferRunning());
    online::Transfer next;
    EXPECT_TRUE(next.Open(server.Url("ok"), host, kShortLimits));
}

TEST(Download, ServerSeesTheUserAgentAndNoCache)
{
    LoopbackServer server;
    server.Serve("list.txt", "a");
    plat::ScriptedHost host;
    QTemporaryDir dir;
    ASSERT_TRUE(online::DownloadFile(server.Url("list.txt"), dir.filePath("list.dat"), host));
    // Requests lists what the server received, with the headers the checks below read.
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/list.txt");
    EXPECT_EQ(seen[0].userAgent, "Sample");
    EXPECT_EQ(seen[0].cacheControl, "no-cache");
    EXPECT_EQ(seen[0].pragma, "no-cache");
}

// An event handled during a transfer cannot start a second one; the first goes on unharmed.
TEST(Download, NoSecondTransferFromAnEventDuringOne)
{
    LoopbackServer server;
    // A 20000-byte body takes many chunks, so the host is pumped repeatedly while the download
    // runs.
    server.Serve("big", Pattern(20000));
    server.Serve("other", "other");
    QTemporaryDir dir;
    WriteAll(dir.filePath("other.dat"), "OLD");
    plat::ScriptedHost host;
    int refused = 0;
    // Each pump tries both a whole download and a bare Open; both must be refused while the first
    // transfer runs.
    host.OnPump = [&] {
        refused += !online::DownloadFile(server.Url("other"), dir.filePath("other.dat"), host);
        online::Transfer other;
        refused += !other.Open(server.Url("other"), host);
    };
    ASSERT_TRUE(online::DownloadFile(server.Url("big"), dir.filePath("big.dat"), host));
    host.OnPump = nullptr;
    EXPECT_GT(refused, 0);
    // An even count means every pump had both of its attempts refused, never only one.
    EXPECT_EQ(refused % 2, 0);
    EXPECT_EQ(ReadAll(dir.filePath("big.dat")), Pattern(20000));
    EXPECT_EQ(ReadAll(dir.filePath("other.dat")), "OLD");
    // The refused attempts never reached the server, so the refusal comes before any connection.
    EXPECT_EQ(server.CountRequests("other"), 0);
}

TEST(Download, ProgressCountsBytesOfTheAnnouncedTotal)
{
    LoopbackServer server;
    server.Serve("b2500", Pattern(2500));
    QTemporaryDir dir;
    plat::ScriptedHost host;
    std::vector<std::pair<int64_t, int64_t>> seen;
    // Default limits, then a callback that receives the bytes received so far and the total the
    // server announced.
    ASSERT_TRUE(online::DownloadFile(server.Url("b2500"), dir.filePath("x"), host, {},
                                     [&](int64_t got, int64_t total) { seen.emplace_back(got, total); }));
    // At least three calls for 2500 bytes, matching one call per chunk of at most 1024.
    ASSERT_GE(seen.size(), 3u);
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].second, 2500);
        if (i)
            EXPECT_GT(seen[i].first, seen[i - 1].first);
    }
    // The last call reports the whole body.
    EXPECT_EQ(seen.back().first, 2500);
}

// A site that answers without the file: whatever the status carries, the old file stays.
TEST(Download, OnlyAFinal2xxAnswerWithContentArrives)
{
    LoopbackServer server;
    const std::string page = "<html><body>moved</body></html>";
    // Redirect statuses without a target, 2xx answers other than a plain success, and error
    // statuses: none of them counts as the file.
    const std::pair<const char*, int> answers[] = {
        {"302 without a target", 302}, {"301 without a target", 301}, {"303 without a target", 303},
        {"307 without a target", 307}, {"308 without a target", 308}, {"300 multiple choices", 300},
        {"304 not modified", 304},     {"204 no content", 204},       {"205 reset content", 205},
        {"206 partial content", 206},  {"404 not found", 404},        {"503 unavailable", 503},
    };
    for (const auto& [what, status] : answers) {
        SCOPED_TRACE(what);
        const std::string name = "s" + std::to_string(status);
        // 204 and 304 carry no body under HTTP, so they are served empty.
        server.ServeStatus(name, status, status == 204 || status == 304 ? std::string() : page);
        QTemporaryDir dir;
        const QString path = dir.filePath("list.dat");
        WriteAll(path, "OLD");
        plat::ScriptedHost host;
        online::Transfer transfer;
        // Open itself refuses each of these statuses and leaves the slot free.
        EXPECT_FALSE(transfer.Open(server.Url(name), host, kShortLimits));
        EXPECT_FALSE(online::TransferRunning());
        EXPECT_FALSE(online::DownloadFile(server.Url(name), path, host, kShortLimits));
        EXPECT_EQ(ReadAll(path), "OLD");
        EXPECT_EQ(Entries(dir.path()), QStringList{"list.dat"});
    }
}

// No transfer lasts without end: a site that goes quiet (before its answer or mid-body), trickles
// bytes, or sends without end, or a player who gives up, ends the transfer within its bounds; the
// old file stays and the window's events keep running meanwhile.
TEST(Download, EveryTransferEndsWithinItsBoundsWhileEventsRun)
{
    LoopbackServer server;
    // Server behaviours: a body that stops and then stays silent, no answer at all, one byte every
    // 100 ms, and a body without end.
    server.ServeCutOff("stall-body", 1024, 3000, true);
    server.ServeSilence("stall-head");
    server.ServeTrickle("trickle", 100000, 100ms);
    server.ServeEndless("endless");
    server.Serve("b20000", Pattern(20000));

    struct Case {
        const char* what;
        std::string name;
        online::TransferLimits limits;
        qint64 atLeastMs, atMostMs;
    };
    // Going by the cases, the third bound limits the whole transfer (the 1500 ms trickle case must
    // take at least 1400 ms) and the fourth caps the body in bytes (64 KiB against the endless
    // body, 10000 against 20000 bytes).
    online::TransferLimits stall{2000ms, 500ms};
    online::TransferLimits deadline{2000ms, 500ms, 1500ms};
    online::TransferLimits small{2000ms, 500ms, 10000ms, 64 * 1024};
    online::TransferLimits cancelled{2000ms, 500ms, 10000ms};
    int asked = 0;
    // Cancelled is polled during the transfer; this one answers true at its fifth call, after the
    // trickle has begun.
    cancelled.Cancelled = [&] { return ++asked >= 5; };
    online::TransferLimits cancelledAtOnce{2000ms, 500ms, 10000ms};
    // Answers true at the first poll, before any answer has arrived.
    cancelledAtOnce.Cancelled = [] { return true; };
    // A lower bound of 0 means the case may end at once; the silent cases must last close to the
    // 500 ms silence bound.
    const Case cases[] = {
        {"silent mid-body", "stall-body", stall, 450, 8000},
        {"silent before the answer", "stall-head", stall, 450, 8000},
        {"a byte every 100 ms passes the deadline", "trickle", deadline, 1400, 5000},
        {"an endless body passes the byte limit", "endless", small, 0, 5000},
        {"a body longer than the limit", "b20000", {2000ms, 500ms, 10000ms, 10000}, 0, 5000},
        {"the player gives up mid-body", "trickle", cancelled, 0, 5000},
        {"the player gives up before the answer", "trickle", cancelledAtOnce, 0, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath("list.dat");
        WriteAll(path, "OLD");
        // The timer ticks only if Qt events are processed while the download waits, which the tick
        // check below requires.
        plat::QtHost host(QStringLiteral("test"));
        int timerTicks = 0;
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++timerTicks; });
        timer.start(10);
        QElapsedTimer clock;
        clock.start();
        // server.sent counts bytes the server has sent; reading it before and after measures this
        // case alone.
        const size_t sentBefore = server.sent;
        EXPECT_FALSE(online::DownloadFile(server.Url(c.name), path, host, c.limits));
        const qint64 ms = clock.elapsed();
        EXPECT_GE(ms, c.atLeastMs);
        EXPECT_LT(ms, c.atMostMs);
        // Only cases that must wait at least 450 ms check the ticks, since 10 ticks of 10 ms fit
        // well inside that wait.
        if (c.atLeastMs > 0)
            EXPECT_GE(timerTicks, 10);
        EXPECT_EQ(ReadAll(path), "OLD");
        EXPECT_EQ(Entries(dir.path()), QStringList{"list.dat"});
        EXPECT_FALSE(online::TransferRunning());
        // Reading stopped at the limit: the network took in little more than the limit allows.
        if (c.name == "endless")
            EXPECT_LT(server.sent - sentBefore, size_t(16) << 20);
    }
    // The cancelling callback was asked at least five times, so its cancel came from its count and
    // not at the first poll.
    EXPECT_GE(asked, 5);
}

// A check of the body decides whether it replaces the file.
TEST(Download, ARefusedBodyKeepsTheOldFile)
{
    LoopbackServer server;
    server.Serve("list.txt", "<html>error</html>");
    QTemporaryDir dir;
    const QString path = dir.filePath("list.dat");
    WriteAll(path, "OLD");
    plat::ScriptedHost host;
    QByteArray seen;
    // The check receives the whole body before the file is replaced; this one records the body and
    // refuses it.
    auto refuse = [&](const QByteArray& body) {
        seen = body;
        return false;
    };
    // Default limits and no progress callback, then the body check.
    EXPECT_FALSE(online::DownloadFile(server.Url("list.txt"), path, host, {}, {}, refuse));
    EXPECT_EQ(seen, "<html>error</html>");
    EXPECT_EQ(ReadAll(path), "OLD");
    EXPECT_EQ(Entries(dir.path()), QStringList{"list.dat"});
    // Accepting the same body replaces the file, even though the body is HTML.
    EXPECT_TRUE(online::DownloadFile(server.Url("list.txt"), path, host, {}, {}, [](const QByteArray&) { return true; }));
    EXPECT_EQ(ReadAll(path), "<html>error</html>");
}

// ---- The net ranking fetch ----

namespace {

// Sets up a program whose data folder is a temporary folder and whose site is the loopback server;
// the host's date decides which monthly list is fetched.
struct NetFixture {
    QTemporaryDir dir;
    plat::ScriptedHost host;
    // Declared after host, so host is already built when program is given it, since members are
    // initialised in declaration order.
    state::Program program{host};
    NetFixture(const LoopbackServer& server, QDate today)
    {
        host.date = today;
        program.dataDir = dir.path() + "/";
        program.siteBaseUrl = server.BaseUrl();
    }
    // dataDir ends with a slash, so a name is appended directly.
    QString Path(const char* name) const { return program.dataDir + name; }
};

}  // namespace

TEST(NetRanking, FetchesOverallAndThisMonthsListOfTheWindSetting)
{
    struct Case {
        QDate today;
        double wind;
        const char* overallRemote;
        const char* overallLocal;
        const char* remote;
        const char* local;
    };
    // Local names swap .txt for .dat; the month number of the host's date is appended after an
    // underscore (month 12 gives _12), and a wind strength of 0 adds _nowind.
    const Case cases[] = {
        {QDate(2025, 2, 19), 0.5, "veldoran_net.txt", "veldoran_net.dat", "veldoran_net_2.txt", "veldoran_net_2.dat"},
        {QDate(2024, 12, 31), 0.5, "veldoran_net.txt", "veldoran_net.dat", "veldoran_net_12.txt", "veldoran_net_12.dat"},
        {QDate(2025, 2, 19), 0, "veldoran_net_nowind.txt", "veldoran_net_nowind.dat", "veldoran_net_nowind_2.txt",
         "veldoran_net_nowind_2.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote);
        LoopbackServer server;
        server.Serve(c.overallRemote, "\"A\",900,\"x\"\r\n");
        server.Serve(c.remote, "\"B\",800,\"y\"\r\n");
        // The other wind setting's boards, never asked for.
        server.Serve(c.wind != 0 ? "veldoran_net_nowind.txt" : "veldoran_net.txt", "\"C\",700,\"z\"\r\n");
        NetFixture f(server, c.today);
        f.program.settings.windStrength = c.wind;
        EXPECT_TRUE(online::FetchNetRanking(f.program));
        EXPECT_EQ(ReadAll(f.Path(c.overallLocal)), "\"A\",900,\"x\"\r\n");
        EXPECT_EQ(ReadAll(f.Path(c.local)), "\"B\",800,\"y\"\r\n");
        // Each list is requested exactly once per fetch.
        EXPECT_EQ(server.CountRequests(c.overallRemote), 1);
        EXPECT_EQ(server.CountRequests(c.remote), 1);
        // A second fetch in the same month replaces the same two files.
        EXPECT_TRUE(online::FetchNetRanking(f.program));
        // A second fetch in the same month leaves only the same two local files, with no extra or
        // temporary file.
        EXPECT_EQ(Entries(f.dir.path()), (QStringList{c.overallLocal, c.local}));
    }
}

TEST(NetRanking, MissingListKeepsItsLocalCopy)
{
    {
        SCOPED_TRACE("monthly list missing");
        LoopbackServer server;
        server.Serve("veldoran_net.txt", "\"new\",1,\"overall\"\r\n");
        NetFixture f(server, QDate(2025, 2, 19));
        WriteAll(f.Path("veldoran_net.dat"), "old overall");
        WriteAll(f.Path("veldoran_net_2.dat"), "old month");
        // The monthly list is missing, so the fetch fails, yet the overall list fetched before it
        // is still stored.
        EXPECT_FALSE(online::FetchNetRanking(f.program));
        EXPECT_EQ(ReadAll(f.Path("veldoran_net.dat")), "\"new\",1,\"overall\"\r\n");
        EXPECT_EQ(ReadAll(f.Path("veldoran_net_2.dat")), "old month");
    }
    {
        SCOPED_TRACE("overall list missing");
        LoopbackServer server;
        server.Serve("veldoran_net_2.txt", "\"new\",1,\"month\"\r\n");
        NetFixture f(server, QDate(2025, 2, 19));
        WriteAll(f.Path("veldoran_net.dat"), "old overall");
        // With the overall list missing, the monthly list is never requested and no monthly file
        // is written.
        EXPECT_FALSE(online::FetchNetRanking(f.program));
        EXPECT_EQ(ReadAll(f.Path("veldoran_net.dat")), "old overall");
        EXPECT_EQ(ReadAll(f.Path("veldoran_net_2.dat")), "<missing>");
        EXPECT_EQ(server.CountRequests("veldoran_net_2.txt"), 0);
    }
    {
        SCOPED_TRACE("site unreachable");
        QTemporaryDir dir;
        plat::ScriptedHost host;
        state::Program program(host);
        program.dataDir = dir.path() + "/";
        program.siteBaseUrl = testing_net::RefusingBaseUrl();
        // An unreachable site fails the fetch and writes nothing into the data folder.
        EXPECT_FALSE(online::FetchNetRanking(program));
        EXPECT_TRUE(Entries(dir.path()).isEmpty());
    }
}

TEST(NetRanking, OnlyABodyThatReadsAsAListIsAList)
{
    struct Case {
        const char* what;
        QByteArray body;
        bool list;
    };
    // A list is lines of a quoted name, a numeric score and a quoted field; an empty body counts,
    // the last line break is optional, and text or nan scores, short records, control bytes or
    // bytes invalid as CP932 make it no list.
    const Case cases[] = {
        {"records", "\"A\",900,\"x\"\r\n\"B\",800,\"y\"\r\n", true},
        {"an empty list", "", true},
        {"Japanese names in CP932", QByteArray("\"\x93\xfa\x96\x7b\",12,\"\"\r\n"), true},
        {"no line break at the end", "\"A\",900,\"x\"", true},
        {"an HTML error page", "<html>\n<head><title>Error</title></head>\n<body>sorry</body>\n</html>\n", false},
        {"an HTML page with commas", "<p>Sorry, the list, is gone</p>\r\n", false},
        {"a text score", "\"A\",900,\"x\"\r\n\"B\",lots,\"y\"\r\n", false},
        {"nan as a score", "\"A\",nan,\"x\"\r\n", false},
        {"a record cut short", "\"A\",900\r\n", false},
        {"binary bytes", QByteArray("\"A\",900,\"\x00\x01\"\r\n", 13), false},
        {"bytes that are not CP932", "\"\x81\x20\xfd\",12,\"\"\r\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(online::ReadsAsNetList(c.body), c.list) << c.what;
}

// A site that answers a list address with a page that is no list: the fetch fails and both local
// lists stay as they were, whichever list the page stands for.
TEST(NetRanking, APageThatIsNoListKeepsBothLocalLists)
{
    const std::string page = "<html><body><h1>503</h1>Please come back later.</body></html>\n";
    const std::string list = "\"A\",900,\"x\"\r\n";
    for (const bool overallIsPage : {true, false}) {
        SCOPED_TRACE(overallIsPage ? "overall list" : "monthly list");
        LoopbackServer server;
        server.Serve("veldoran_net.txt", overallIsPage ? page : list);
        server.Serve("veldoran_net_2.txt", overallIsPage ? list : page);
        NetFixture f(server, QDate(2025, 2, 19));
        WriteAll(f.Path("veldoran_net.dat"), "\"old\",5,\"\"\r\n");
        WriteAll(f.Path("veldoran_net_2.dat"), "\"old\",4,\"\"\r\n");
        // A page in either place fails the fetch: a page for the overall list changes neither
        // file, while a page for the monthly list still leaves the overall list fetched before it
        // stored.
        EXPECT_FALSE(online::FetchNetRanking(f.program));
        EXPECT_EQ(ReadAll(f.Path("veldoran_net.dat")), overallIsPage ? "\"old\",5,\"\"\r\n" : list);
        EXPECT_EQ(ReadAll(f.Path("veldoran_net_2.dat")), "\"old\",4,\"\"\r\n");
    }
}

// ---- Kept runs ----

TEST(KeptRuns, ARunsAddressGivesItsReplaysAddress)
{
    // Only an http or https address ending in runs/ and a positive number, with or without .RPL
    // already, gives a replay address; zero, a trailing slash, a query, a non-number, another
    // scheme or a bare path give none.
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:8642/runs/12", "http://127.0.0.1:8642/runs/12.RPL"},
        {"https://example.org/veldoran/runs/7.RPL", "https://example.org/veldoran/runs/7.RPL"},
        {"http://site/runs/0", nullptr},
        {"http://site/runs/12/", nullptr},
        {"http://site/runs/12?x=1", nullptr},
        {"http://site/runs/find.RPL", nullptr},
        {"ftp://site/runs/12", nullptr},
        {"/home/player/VELDORAN_12.RPL", nullptr},
        {"runs/12", nullptr},
    };
    for (const auto& [address, replay] : cases) {
        SCOPED_TRACE(address);
        const std::optional<QString> url = online::RunReplayUrl(QString::fromUtf8(address));
        if (!replay) {
            EXPECT_FALSE(url.has_value());
            continue;
        }
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(*url, QString::fromUtf8(replay));
    }
    // The local replay file name keeps the run number and the .RPL ending.
    EXPECT_EQ(online::RunReplayFileName(QStringLiteral("http://site/runs/12.RPL")), QStringLiteral("VELDORAN_12.RPL"));
}

TEST(KeptRuns, AnEntrysRunIsAskedForByWindScoreNameAndDate)
{
    // The name is percent-encoded as UTF-8 (space as %20, & and < escaped); a date written as two
    // fields then the year is sent with the year first and the two fields after it in their order.
    EXPECT_EQ(online::FindReplayUrl(QStringLiteral("http://s/"), protocol::Wind::On, 4200, QStringLiteral("山田 & <b>"),
                                    QStringLiteral("12-02-2026")),
              QStringLiteral("http://s/runs/find.RPL?wind=on&score=4200&name=%E5%B1%B1%E7%94%B0%20%26%20%3Cb%3E"
                             "&date=2026/12/02"));
    // The month's list gives no date.
    EXPECT_EQ(online::FindReplayUrl(QStringLiteral("http://s/"), protocol::Wind::Off, 5000, QStringLiteral("d"), QString()),
              QStringLiteral("http://s/runs/find.RPL?wind=off&score=5000&name=d"));
}

TEST(KeptRuns, OnlyAnIntactReplayWithinItsLimitIsKept)
{
    game::Replay r;
    // A small replay is encoded to give an intact body; the same bytes without the last one must
    // be refused.
    r.keys = {0, 1, 2};
    r.finalScore = 3;
    const QByteArray good = game::EncodeReplay(r);
    struct Case {
        const char* what;
        std::string body;
        online::Fetched result;
    } cases[] = {
        {"a replay", good.toStdString(), online::Fetched::Stored},
        {"a page", "<html>no run</html>", online::Fetched::Failed},
        {"a replay cut short", good.left(good.size() - 1).toStdString(), online::Fetched::Failed},
        {"more than a replay may hold", std::string(size_t(game::kMaxReplayBytes) + 1, 'V'), online::Fetched::NotAnswered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server;
        server.Serve("runs/1.RPL", c.body);
        QTemporaryDir dir;
        plat::ScriptedHost host;
        const QString path = dir.path() + "/VELDORAN_1.RPL";
        WriteAll(path, "old");
        // A body one byte over kMaxReplayBytes is reported as NotAnswered, while a whole body that
        // is not a replay is reported as Failed.
        EXPECT_EQ(online::FetchReplay(server.Url("runs/1.RPL"), path, host), c.result);
        // Only Stored replaces the file; every other result leaves "old" in place.
        EXPECT_EQ(ReadAll(path), c.result == online::Fetched::Stored ? c.body : "old");
    }
}
