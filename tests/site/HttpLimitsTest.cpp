// The site's HTTP layer tried as a hostile client would, over raw loopback sockets with small
// limits: heads too big or too long, heads and bodies that trickle in, idle connections, bodies
// over the limit on every framing, framing two readers could take two ways, many ranges,
// pipelined requests, many connections and bodies from one address, and a request log nobody
// can write into. Every wait has a deadline.
#include "HttpWire.h"
#include "SiteFixture.h"

#include "platform/RecordFile.h"

#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sitetest::TestSite;
using sitetest::wire::Answer;
using sitetest::wire::Clock;
using sitetest::wire::Connection;
using sitetest::wire::Get;

double MsSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Deterministic bytes of a given size, unlike any other file's.
QByteArray Bytes(int size, char seed)
{
    QByteArray b(size, '\0');
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (char& c : b) {
        x = x * 1664525u + 1013904223u;
        c = char('a' + (x >> 24) % 26);
    }
    return b;
}

// A site with three files of its own beside the lists.
struct LimitSite : TestSite {
    explicit LimitSite(site::SiteConfig config) : TestSite(std::move(config))
    {
        for (const auto& [name, bytes] : {std::pair{"a.txt", a}, std::pair{"b.txt", b}, std::pair{"pkg.zip", pkg}}) {
            QFile f(publicDir + u'/' + QLatin1String(name));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
    }
    // A GET from another address, answered in full.
    bool Answers(const char* from, const char* path = "/a.txt")
    {
        Connection c(from, port);
        if (!c.Send(Get(path)))
            return false;
        const std::optional<Answer> r = c.Read(5000);
        return r && r->status == 200 && r->body == std::string(path == std::string("/a.txt") ? a : b);
    }
    std::string Log()
    {
        QByteArray log;
        plat::ReadFileBytes(home.filePath(QStringLiteral("site.log")), log);
        return log.toStdString();
    }

    const QByteArray a = Bytes(40 * 1024, 'a');
    const QByteArray b = Bytes(3000, 'b');
    const QByteArray pkg = Bytes(256 * 1024, 'p');
};

site::SiteConfig SmallLimits()
{
    site::SiteConfig config;
    config.submissionsPerMinute = 0;
    config.http.maxHeaderBytes = 2048;
    config.http.maxHeaderLines = 16;
    config.http.maxBodyBytes = 16 * 1024;
    config.http.headDeadline = 2000ms;
    config.http.idleTimeout = 1000ms;
    config.http.bodyDeadline = 1000ms;
    config.http.connectionsPerAddress = 4;
    return config;
}

std::string Chunked(size_t chunks, size_t chunkSize)
{
    std::string body;
    char size[32];
    snprintf(size, sizeof size, "%zx\r\n", chunkSize);
    for (size_t i = 0; i < chunks; ++i)
        body += size + std::string(chunkSize, 'A') + "\r\n";
    return body + "0\r\n\r\n";
}

std::string PostHead(const std::string& framing)
{
    return "POST /veldoran_lank.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\n"
           "Content-Type: application/x-www-form-urlencoded\r\n" + framing + "\r\n";
}

TEST(HttpLimitsTest, RequestsOverALimitGetTheirAnswerAndTheConnectionCloses)
{
    std::string manyLines = "GET /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; i < 40; ++i)
        manyLines += "X-Line-" + std::to_string(i) + ": v\r\n";
    manyLines += "\r\n";
    // A form body of 12 KiB: over an 8 KiB cap some servers keep for forms, within the site's 16 KiB.
    const std::string formBody = "LANK2=1&REPLAY=" + std::string(12 * 1024, 'A');
    const std::string chunkedForm = "6\r\nLANK2=\r\n1\r\n1\r\n0\r\n\r\n";

    struct Case {
        const char* what;
        std::string request;
        int status;
        const char* result;  // X-Veldoran-Result, when the answer is the site's own page
        const char* pagePart;
        bool closes;
    };
    const Case cases[] = {
        {"head over the byte limit", Get("/a.txt", "X-Pad: " + std::string(3000, 'p') + "\r\n"), 431, "", "", true},
        {"head over the line limit", manyLines, 431, "", "", true},
        {"Content-Length over the body limit, body not sent", PostHead("Content-Length: 100000000\r\n"), 413,
         "body-too-large", "送信されたデータが大きすぎます", true},
        {"chunked body over the body limit", PostHead("Transfer-Encoding: chunked\r\n") + Chunked(64, 1024), 413,
         "body-too-large", "送信されたデータが大きすぎます", true},
        {"chunked body of 256 MiB declared in its first chunk",
         PostHead("Transfer-Encoding: chunked\r\n") + "10000000\r\n" + std::string(64 * 1024, 'A'), 413,
         "body-too-large", "送信されたデータが大きすぎます", true},
        // Within the limits: read and checked, the connection kept.
        {"form body within the limit", PostHead("Content-Length: " + std::to_string(formBody.size()) + "\r\n") + formBody,
         400, "malformed-code", "送信コード", false},
        {"chunked form body within the limit", PostHead("Transfer-Encoding: chunked\r\n") + chunkedForm, 400,
         "malformed-code", "送信コード", false},
        {"head just within both limits", Get("/a.txt", "X-Pad: " + std::string(1500, 'p') + "\r\n"), 200, "", "", false},
    };
    LimitSite s(SmallLimits());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connection conn("127.0.0.2", s.port);
        ASSERT_TRUE(conn.Open());
        conn.Send(c.request);  // the site may close before all of an oversized request is written
        const std::optional<Answer> r = conn.Read(5000);
        ASSERT_TRUE(r) << "no answer; closed: " << conn.Closed() << ", reset: " << conn.Reset();
        EXPECT_EQ(r->status, c.status);
        if (*c.result) {
            EXPECT_EQ(r->Header("x-veldoran-result"), c.result);
            EXPECT_NE(r->body.find(c.pagePart), std::string::npos) << r->body;
        }
        if (c.closes)
            EXPECT_TRUE(conn.ClosedWithin(3000)) << "the connection stays open";
        else
            EXPECT_FALSE(conn.ClosedWithin(300)) << "a request within the limits closed its connection";
        EXPECT_TRUE(s.Answers("127.0.0.3")) << "the site stopped answering";
    }
}

TEST(HttpLimitsTest, FramingTheFrontWouldRefuseIsAnswered400AndAbsoluteTargetsAreReadAsPaths)
{
    struct Case {
        const char* what;
        std::string request;
        int status;
        std::string body;  // empty: not compared
        bool closes;
    };
    LimitSite s(SmallLimits());
    const Case cases[] = {
        {"a header continued on a line starting with a space", Get("/a.txt", "X-A: 1\r\n folded\r\n"), 400, "", true},
        {"a header continued on a line starting with a tab", Get("/a.txt", "X-A: 1\r\n\tfolded\r\n"), 400, "", true},
        {"HTTP/1.1 without Host", "GET /a.txt HTTP/1.1\r\nUser-Agent: t\r\n\r\n", 400, "", true},
        {"a chunk size of -1", PostHead("Transfer-Encoding: chunked\r\n") + "-1\r\nLANK2=1\r\n0\r\n\r\n", 400, "", true},
        {"a chunk size that is no number", PostHead("Transfer-Encoding: chunked\r\n") + "zz\r\nLANK2=1\r\n0\r\n\r\n", 400, "",
         true},
        {"an absolute-form target", Get("http://127.0.0.1/a.txt"), 200, s.a.toStdString(), false},
        {"an absolute-form target, scheme in capitals, with a query", Get("HTTP://example.org:8080/b.txt?x=1"), 200,
         s.b.toStdString(), false},
        {"HTTP/1.0 without Host", "GET /b.txt HTTP/1.0\r\n\r\n", 200, s.b.toStdString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connection conn("127.0.0.2", s.port);
        ASSERT_TRUE(conn.Send(c.request));
        const std::optional<Answer> r = conn.Read(3000);
        ASSERT_TRUE(r) << "no answer; closed: " << conn.Closed();
        EXPECT_EQ(r->status, c.status);
        if (!c.body.empty())
            EXPECT_TRUE(r->body == c.body);
        if (c.closes)
            EXPECT_TRUE(conn.ClosedWithin(3000)) << "the connection stays open";
        else
            EXPECT_FALSE(conn.ClosedWithin(200));
    }
}

TEST(HttpLimitsTest, AHeadCutByItsDeadlineIsLoggedWithWhatItsRequestLineSaid)
{
    site::SiteConfig config = SmallLimits();
    config.http.headDeadline = 500ms;
    LimitSite s(config);
    const std::string partial[] = {"GET /slow-path?q=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n", "POST /veldoran_lank.cgi"};
    for (size_t i = 0; i < std::size(partial); ++i) {
        Connection conn(("127.0.4." + std::to_string(i + 1)).c_str(), s.port);
        ASSERT_TRUE(conn.Send(partial[i]));
        const std::optional<Answer> r = conn.Read(3000);
        ASSERT_TRUE(r) << i;
        EXPECT_EQ(r->status, 408);
    }
    std::this_thread::sleep_for(200ms);
    const std::string log = s.Log();
    EXPECT_NE(log.find(" 127.0.4.1 GET /slow-path?q=1 408 "), std::string::npos) << log;
    // A request line not yet ended: its method is known, its target may not be whole.
    EXPECT_NE(log.find(" 127.0.4.2 POST - 408 "), std::string::npos) << log;
}

// A submission from another address whose body the site read: refused for its content (400),
// not for want of a body slot (503).
bool BodyRead(int port, const char* from)
{
    Connection c(from, port);
    const std::string body = "LANK2=1";
    const std::optional<Answer> r =
        c.Send(PostHead("Content-Length: " + std::to_string(body.size()) + "\r\n") + body) ? c.Read(3000) : std::nullopt;
    return r && r->status == 400 && r->Header("x-veldoran-result") == "malformed-code";
}

TEST(HttpLimitsTest, SlowBodiesFromOneAddressTakeOnlyItsFewBodySlots)
{
    site::SiteConfig config = SmallLimits();
    config.http.maxBodiesAtOnce = 8;
    config.http.bodiesPerAddress = 2;
    config.http.connectionsPerAddress = 16;
    config.http.bodyDeadline = 20000ms;  // only the slots are tried here, not the deadlines
    config.http.bodyReadTimeout = 20000ms;
    config.http.minBodyBytesPerSecond = 0;
    LimitSite s(config);
    // One address starts 8 bodies that never end: as many as the whole site may read at once.
    std::vector<std::unique_ptr<Connection>> slow;
    int busy = 0;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<Connection>("127.0.0.20", s.port));
        ASSERT_TRUE(slow.back()->Send(PostHead("Content-Length: 5000\r\n") + "LANK2="));
        const std::optional<Answer> r = slow.back()->Read(i < 2 ? 300 : 3000);
        if (r) {
            EXPECT_EQ(r->status, 503) << i;
            busy += r->status == 503;
        }
    }
    EXPECT_EQ(busy, 6) << "bodies from one address beyond its slots were not told busy";
    for (const char* from : {"127.0.0.21", "127.0.0.22", "127.0.0.23"})
        EXPECT_TRUE(BodyRead(s.port, from)) << from << ": a body from another address was not read";

    // Six more addresses holding two each fill the site's eight: then anyone is told busy, until
    // one lets go.
    std::vector<std::unique_ptr<Connection>> more;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 2; ++j) {
            more.push_back(std::make_unique<Connection>(("127.0.0." + std::to_string(30 + i)).c_str(), s.port));
            ASSERT_TRUE(more.back()->Send(PostHead("Content-Length: 5000\r\n") + "LANK2="));
        }
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(BodyRead(s.port, "127.0.0.24")) << "more bodies read at once than the site's limit";
    more.clear();
    bool again = false;
    for (int i = 0; i < 20 && !again; ++i) {
        std::this_thread::sleep_for(100ms);
        again = BodyRead(s.port, "127.0.0.24");
    }
    EXPECT_TRUE(again) << "a body slot given back was not taken again";
}

TEST(HttpLimitsTest, ABodyUnderTheLeastRateOrPausingTooLongIsCut)
{
    site::SiteConfig config = SmallLimits();
    config.http.bodyDeadline = 10000ms;
    config.http.bodyRateGrace = 500ms;
    config.http.minBodyBytesPerSecond = 1000;
    config.http.bodyReadTimeout = 800ms;
    struct Case {
        const char* what;
        size_t firstBytes;  // sent with the head
        size_t stepBytes;   // then this many every 100 ms
        int cutFromMs, cutByMs;  // -1: read whole
    };
    const Case cases[] = {
        {"a byte every 100 ms", 0, 1, 400, 1500},
        {"at the least rate's double", 0, 200, -1, -1},
        {"a fast start, then nothing", 3000, 0, 700, 1800},
    };
    LimitSite s(config);
    const size_t total = 3600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connection conn("127.0.0.2", s.port);
        const std::string body = "LANK2=1&REPLAY=" + std::string(total - 15, 'A');
        ASSERT_TRUE(conn.Send(PostHead("Content-Length: " + std::to_string(total) + "\r\n") + body.substr(0, c.firstBytes)));
        const auto start = Clock::now();
        size_t sent = c.firstBytes;
        std::optional<Answer> r;
        for (int step = 0; step < 60 && !r; ++step) {  // at most 6 s
            if (c.stepBytes > 0 && sent < total) {
                conn.Send(body.substr(sent, c.stepBytes), 100);
                sent += std::min(c.stepBytes, total - sent);
            }
            r = conn.Read(100);
            if (!r && conn.Closed())
                break;
        }
        const double ms = MsSince(start);
        ASSERT_TRUE(r) << "no answer within 6 s; closed: " << conn.Closed();
        if (c.cutFromMs < 0) {
            EXPECT_EQ(r->status, 400) << "a body at a fair rate was not read whole";
            EXPECT_EQ(r->Header("x-veldoran-result"), "malformed-code");
        } else {
            EXPECT_EQ(r->status, 408);
            EXPECT_GE(ms, c.cutFromMs);
            EXPECT_LE(ms, c.cutByMs);
            EXPECT_TRUE(conn.ClosedWithin(3000));
        }
    }
    EXPECT_TRUE(s.Answers("127.0.0.3"));
}

TEST(HttpLimitsTest, APortTheSiteServesOnCannotBeTakenByAnotherServer)
{
    site::SiteConfig config = SmallLimits();
    config.ioThreads = 3;  // a listening socket on each loop, all on the one port
    LimitSite s(config);
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        site::http::Server other({}, threads, [](const auto&, site::http::Respond) {}, [](int) { return site::http::Response{}; },
                                 nullptr);
        std::string error;
        EXPECT_EQ(other.Listen("127.0.0.1", s.port, &error), -1) << "a second server took the site's port";
        EXPECT_FALSE(error.empty());
    }
    for (int i = 0; i < 12; ++i)  // new connections, spread over the loops, all answered
        EXPECT_TRUE(s.Answers(("127.0.5." + std::to_string(i + 1)).c_str())) << i;
}

// Connections from their own addresses that keep sending a byte of a head that never ends.
struct Tricklers {
    Tricklers(int count, int port)
    {
        for (int i = 0; i < count; ++i)
            conns.push_back(std::make_unique<Connection>(("127.0.1." + std::to_string(i + 1)).c_str(), port));
        cutAfterMs.assign(size_t(count), -1);
    }
    // Sends the next byte on every open connection and notes those the site closed.
    void Step(const std::string& text, size_t byte, Clock::time_point firstByte)
    {
        for (size_t i = 0; i < conns.size(); ++i) {
            if (cutAfterMs[i] >= 0)
                continue;
            if (conns[i]->ClosedWithin(0) || (byte < text.size() && !conns[i]->Send(text.substr(byte, 1), 100)))
                cutAfterMs[i] = MsSince(firstByte);
        }
    }
    bool AllCut() const { return std::none_of(cutAfterMs.begin(), cutAfterMs.end(), [](double t) { return t < 0; }); }

    std::vector<std::unique_ptr<Connection>> conns;
    std::vector<double> cutAfterMs;
};

TEST(HttpLimitsTest, HeadsThatTrickleInAreCutAtTheHeadDeadlineWhileOthersAreAnswered)
{
    // More slow connections than a thread-per-connection server has threads, each from its own
    // address, each sending a byte every 250 ms of a head that would take 15 s.
    site::SiteConfig config = SmallLimits();
    config.http.headDeadline = 2000ms;
    config.http.idleTimeout = 10000ms;  // the head's own deadline cuts them, not the idle one
    LimitSite s(config);
    Tricklers slow(80, s.port);
    const std::string head = "GET /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + std::string(20, 'x') + "\r\n";
    const auto first = Clock::now();
    double answeredAtMs = -1;
    for (size_t byte = 0; byte < 24 && !slow.AllCut(); ++byte) {
        slow.Step(head, byte, first);
        if (byte == 1 && s.Answers("127.0.0.4"))
            answeredAtMs = MsSince(first);
        std::this_thread::sleep_for(250ms);
    }
    for (size_t i = 0; i < slow.conns.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_GE(slow.cutAfterMs[i], 0) << "a slow head was never cut";
        EXPECT_GE(slow.cutAfterMs[i], 1800) << "cut before its deadline";
        EXPECT_LE(slow.cutAfterMs[i], 5500);
        // The site may say why (408) before it closes; it says nothing else.
        const std::string& said = slow.conns[i]->Unread();
        EXPECT_TRUE(said.empty() || said.rfind("HTTP/1.1 408", 0) == 0) << said;
    }
    ASSERT_GE(answeredAtMs, 0) << "another client was not answered while the slow heads were open";
    EXPECT_LT(answeredAtMs, *std::min_element(slow.cutAfterMs.begin(), slow.cutAfterMs.end()));
}

TEST(HttpLimitsTest, ABodyThatTricklesInIsCutAtTheBodyDeadline)
{
    LimitSite s(SmallLimits());  // body deadline 1 s
    Connection conn("127.0.0.2", s.port);
    ASSERT_TRUE(conn.Send(PostHead("Content-Length: 200\r\n") + "LANK2="));
    const auto start = Clock::now();
    double cutMs = -1;
    for (int i = 0; i < 40 && cutMs < 0; ++i) {  // a byte every 200 ms would take 40 s
        if (conn.ClosedWithin(200) || !conn.Send("1", 100))
            cutMs = MsSince(start);
    }
    ASSERT_GE(cutMs, 0) << "a trickling body was never cut";
    EXPECT_GE(cutMs, 800);
    EXPECT_LE(cutMs, 4500);
    EXPECT_TRUE(s.Answers("127.0.0.3"));
}

TEST(HttpLimitsTest, AnIdleKeepAliveConnectionIsClosedAfterTheIdleTimeout)
{
    LimitSite s(SmallLimits());  // idle timeout 1 s
    Connection conn("127.0.0.2", s.port);
    // Requests 600 ms apart on one connection, longer in all than the idle timeout: each new
    // request starts the idle time again.
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            std::this_thread::sleep_for(600ms);
        ASSERT_TRUE(conn.Send(Get("/b.txt"))) << i;
        const std::optional<Answer> r = conn.Read(3000);
        ASSERT_TRUE(r) << "request " << i << " on a kept connection was not answered";
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->body, s.b.toStdString());
    }
    const auto idleFrom = Clock::now();
    EXPECT_FALSE(conn.ClosedWithin(500)) << "an HTTP/1.1 connection was not kept alive";
    EXPECT_TRUE(conn.ClosedWithin(4000)) << "an idle connection stays open";
    EXPECT_GE(MsSince(idleFrom), 800);

    // A connection that never sends a byte is not kept either.
    Connection silent("127.0.0.3", s.port);
    ASSERT_TRUE(silent.Open());
    EXPECT_TRUE(silent.ClosedWithin(6000)) << "a silent connection stays open";
}

TEST(HttpLimitsTest, ManyRangesAnswerTheWholeFileOnce)
{
    LimitSite s(SmallLimits());
    std::string many = "bytes=0-";
    for (int i = 1; i < 400; ++i)
        many += ",0-";
    for (const std::string& ranges : {many, std::string("bytes=0-9"), std::string("bytes=0-,100-200,-5")}) {
        SCOPED_TRACE(ranges.substr(0, 20));
        Connection conn("127.0.0.2", s.port);
        ASSERT_TRUE(conn.Send(Get("/pkg.zip", "Range: " + ranges + "\r\nConnection: close\r\n")));
        // Read at most a little more than the file: a server sending it 400 times shows here.
        const std::optional<Answer> r = conn.Read(10000, size_t(s.pkg.size()) + 1024);
        ASSERT_TRUE(r) << "body bytes read before giving up: " << conn.Partial().bodyBytes << ", status "
                       << conn.Partial().status;
        EXPECT_EQ(r->status, 200);
        EXPECT_EQ(r->bodyBytes, size_t(s.pkg.size()));
        EXPECT_TRUE(r->body == s.pkg.toStdString());
        EXPECT_EQ(r->Header("content-type").find("multipart"), std::string::npos);
    }
}

TEST(HttpLimitsTest, PipelinedRequestsAreAnsweredInOrderEachInFull)
{
    LimitSite s(SmallLimits());
    Connection conn("127.0.0.2", s.port);
    // Five requests in one write: files, a missing one, a submission between them.
    ASSERT_TRUE(conn.Send(Get("/a.txt") + Get("/missing.txt") + PostHead("Content-Length: 7\r\n") + "LANK2=1" +
                          Get("/b.txt") + Get("/a.txt")));
    struct Expected {
        int status;
        std::string body;  // empty: not compared
        const char* result;
    };
    const Expected expected[] = {{200, s.a.toStdString(), ""},
                                 {404, "", ""},
                                 {400, "", "malformed-code"},
                                 {200, s.b.toStdString(), ""},
                                 {200, s.a.toStdString(), ""}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const std::optional<Answer> r = conn.Read(5000);
        ASSERT_TRUE(r) << "pipelined request " << i << " was not answered";
        EXPECT_EQ(r->status, expected[i].status);
        if (!expected[i].body.empty())
            EXPECT_TRUE(r->body == expected[i].body) << "answer " << i << " is not its own request's";
        if (*expected[i].result)
            EXPECT_EQ(r->Header("x-veldoran-result"), expected[i].result);
    }
    EXPECT_FALSE(conn.ClosedWithin(200));
    EXPECT_TRUE(conn.Unread().empty()) << "more answers than requests";
}

TEST(HttpLimitsTest, AHeadIsAnsweredItsLengthAloneAndAnEmptyFileItsEmptyBody)
{
    LimitSite s(SmallLimits());
    {
        QFile empty(s.publicDir + QStringLiteral("/empty.txt"));
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    auto head = [](const std::string& path) { return "HEAD" + Get(path).substr(3); };
    Connection conn("127.0.0.2", s.port);
    // On one kept connection, pipelined: a body sent where none belongs would be read as the
    // next answer's head.
    ASSERT_TRUE(conn.Send(head("/a.txt") + head("/missing.txt") + Get("/empty.txt") + Get("/missing.txt") + Get("/b.txt")));
    std::vector<Answer> answers;
    for (const bool isHead : {true, true, false, false, false}) {
        if (isHead)
            conn.ExpectNoBody();
        const std::optional<Answer> r = conn.Read(5000);
        ASSERT_TRUE(r) << "answer " << answers.size() << " did not come";
        answers.push_back(*r);
    }
    EXPECT_EQ(answers[0].status, 200);
    EXPECT_EQ(answers[0].Header("content-length"), std::to_string(s.a.size()));  // the file's, from a file answer
    EXPECT_EQ(answers[1].status, 404);
    EXPECT_EQ(answers[1].Header("content-length"), std::to_string(answers[3].body.size()));  // the page's, from memory
    EXPECT_EQ(answers[3].status, 404);
    EXPECT_FALSE(answers[3].body.empty());
    EXPECT_EQ(answers[2].status, 200);
    EXPECT_EQ(answers[2].Header("content-length"), "0");
    EXPECT_EQ(answers[2].body, "");
    EXPECT_EQ(answers[4].status, 200);
    EXPECT_TRUE(answers[4].body == s.b.toStdString());
    EXPECT_FALSE(conn.ClosedWithin(200));
    EXPECT_TRUE(conn.Unread().empty()) << "bytes beyond the answers: " << conn.Unread().substr(0, 80);
}

TEST(HttpLimitsTest, ConnectionsBeyondThePerAddressLimitAreClosedWhileAnotherAddressIsAnswered)
{
    LimitSite s(SmallLimits());  // 4 connections an address
    std::vector<std::unique_ptr<Connection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<Connection>("127.0.0.5", s.port));
        ASSERT_TRUE(held.back()->Send(Get("/b.txt")));
        const std::optional<Answer> r = held.back()->Read(3000);
        ASSERT_TRUE(r && r->status == 200) << "connection " << i << " within the limit was not answered";
    }
    Connection fifth("127.0.0.5", s.port);
    fifth.Send(Get("/b.txt"));  // may already be refused
    EXPECT_FALSE(fifth.Read(3000)) << "a connection beyond the limit was answered";
    EXPECT_TRUE(fifth.Closed());
    EXPECT_TRUE(s.Answers("127.0.0.6"));
    for (auto& c : held)
        EXPECT_FALSE(c->ClosedWithin(0)) << "a connection within the limit was closed";

    // Once one of the four is gone, the address may open another.
    held.pop_back();
    bool again = false;
    for (int i = 0; i < 20 && !again; ++i) {
        std::this_thread::sleep_for(100ms);
        again = s.Answers("127.0.0.5", "/b.txt");
    }
    EXPECT_TRUE(again) << "a closed connection still counts against its address";
}

TEST(HttpLimitsTest, ManyConnectionsFromOneAddressDoNotStopAnotherAddresssGet)
{
    site::SiteConfig config;  // the site's own limit of connections an address
    config.submissionsPerMinute = 0;
    config.http.headDeadline = 60000ms;  // so that only that limit closes any of them here
    config.http.idleTimeout = 60000ms;
    LimitSite s(config);
    // 300 connections from one address: half silent, half with a head begun and never ended.
    std::vector<std::unique_ptr<Connection>> flood;
    for (int i = 0; i < 300; ++i) {
        flood.push_back(std::make_unique<Connection>("127.0.0.7", s.port));
        if (i % 2)
            flood.back()->Send("GET /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n", 200);
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(s.Answers("127.0.0.8")) << i;
    // Beyond the site's 64 an address, the flood's connections were closed.
    const auto until = Clock::now() + 3s;
    size_t open = 0;
    for (auto& c : flood)
        open += c->ClosedWithin(sitetest::wire::MsLeft(until)) ? 0 : 1;
    EXPECT_LE(open, 64u);
    EXPECT_GE(open, 1u) << "the address's connections within the limit were closed too";
}

TEST(HttpLimitsTest, TwoHundredClientsAtOnceAreAllAnswered)
{
    site::SiteConfig config;
    config.submissionsPerMinute = 0;
    LimitSite s(config);
    // Each client from its own address: three GETs on one kept connection, then three on a new
    // connection each.
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 200; ++c) {
        clients.emplace_back([&, c] {
            const std::string from = "127.0.2." + std::to_string(c + 1);
            Connection kept(from.c_str(), s.port);
            for (int i = 0; i < 3; ++i) {
                const std::optional<Answer> r = kept.Send(Get("/a.txt")) ? kept.Read(10000) : std::nullopt;
                answered += r && r->status == 200 && r->bodyBytes == size_t(s.a.size());
            }
            for (int i = 0; i < 3; ++i) {
                Connection fresh(from.c_str(), s.port);
                const std::optional<Answer> r = fresh.Send(Get("/a.txt")) ? fresh.Read(10000) : std::nullopt;
                answered += r && r->status == 200 && r->bodyBytes == size_t(s.a.size());
            }
        });
    }
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(answered.load(), 200 * 6);
}

TEST(HttpLimitsTest, TheLogEscapesWhatClientsSendAndGivesEveryRequestItsSenderAndDuration)
{
    const std::string forged = "2026-03-14T00:00:00.000Z 127.0.0.9 POST /veldoran_lank.cgi 200 1B 1.0ms accepted";
    std::string forgedPath = "/x";
    for (char c : "\n" + forged)
        forgedPath += c == ' ' ? std::string("%20") : c == '\n' ? std::string("%0a") : std::string(1, c);
    std::string manyLines = Get("/a.txt");
    manyLines.resize(manyLines.size() - 2);
    for (int i = 0; i < 40; ++i)
        manyLines += "X-Line: v\r\n";
    manyLines += "\r\n";

    // Each request from its own address, so its line is found by its sender.
    struct Case {
        const char* what;
        std::string request;
    };
    const Case cases[] = {
        {"a path that decodes to a line break and a forged line", Get(forgedPath)},
        {"a path with control characters", Get("/a%01%1b%5b2J%7f.txt")},
        // Raw bytes a parser lets through: a C1 control (U+0085) and a line separator (U+2028).
        {"a raw path with a next-line and a line separator", Get("/a\xc2\x85" "b\xe2\x80\xa8" "c.txt")},
        {"a header value with control characters", Get("/a.txt", std::string("User-Agent: a\x01\x1b[2J\x7f") + "\r\n")},
        {"a plain GET", Get("/a.txt")},
        {"a refused head", manyLines},
        {"a refused body", PostHead("Content-Length: 100000000\r\n")},
        {"not HTTP", "\x01\x02 \x7f\r\n\r\n"},
    };
    site::SiteConfig config = SmallLimits();
    config.trustForwardedFor = true;
    LimitSite s(config);
    for (size_t i = 0; i < std::size(cases); ++i) {
        Connection conn(("127.0.3." + std::to_string(i + 1)).c_str(), s.port);
        conn.Send(cases[i].request);
        conn.Read(3000);
    }
    // Behind a balancer the sender comes from a header: a tab in it stays in its field.
    {
        Connection conn("127.0.3.100", s.port);
        conn.Send(Get("/a.txt", "X-Forwarded-For: 10.3.3.3\tforged\r\n"));
        conn.Read(3000);
    }
    std::this_thread::sleep_for(200ms);
    const std::string log = s.Log();
    std::vector<std::string> lines;
    for (size_t at = 0; at < log.size();) {
        const size_t nl = log.find('\n', at);
        lines.push_back(log.substr(at, nl - at));
        at = nl == std::string::npos ? log.size() : nl + 1;
    }
    // C0 controls, DEL, and in UTF-8 the C1 controls and the line and paragraph separators.
    auto hasControl = [](const std::string& line) {
        for (size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            const auto next = i + 1 < line.size() ? static_cast<unsigned char>(line[i + 1]) : 0;
            const auto third = i + 2 < line.size() ? static_cast<unsigned char>(line[i + 2]) : 0;
            if (c < 0x20 || c == 0x7f || (c == 0xc2 && next >= 0x80 && next <= 0x9f) ||
                (c == 0xe2 && next == 0x80 && (third == 0xa8 || third == 0xa9)))
                return true;
        }
        return false;
    };
    static const QRegularExpression duration(QStringLiteral(" (\\d+(?:\\.\\d+)?)ms( |$)"));
    int requestLines = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(hasControl(line)) << "a control character in the log";
        EXPECT_NE(line.rfind("2026-03-14T00:00:00.000Z", 0), 0u) << "a forged line";
        const QRegularExpressionMatch ms = duration.match(QString::fromStdString(line));
        if (!ms.hasMatch())
            continue;  // not a request's line
        ++requestLines;
        const std::string sender = line.substr(line.find(' ') + 1, line.find(' ', line.find(' ') + 1) - line.find(' ') - 1);
        EXPECT_TRUE(sender.rfind("127.0.3.", 0) == 0 || sender.rfind("10.3.3.3", 0) == 0) << "sender: " << sender;
        EXPECT_LT(ms.captured(1).toDouble(), 5000) << "a duration no request took";
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string sender = " 127.0.3." + std::to_string(i + 1) + " ";
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(sender) != std::string::npos; }))
            << cases[i].what << ": no line in the log\n" << log;
    }
    EXPECT_GE(requestLines, int(std::size(cases)) + 1);
    // The forged text stays inside its request's line, escaped or as sent; the header's sender
    // keeps its tab escaped, or the site took the connection's own address instead.
    EXPECT_TRUE(log.find("\\x0a2026-03-14T00:00:00.000Z") != std::string::npos ||
                log.find("%0a2026-03-14T00:00:00.000Z") != std::string::npos)
        << log;
    EXPECT_TRUE(log.find(" 10.3.3.3\\x09forged ") != std::string::npos || log.find(" 127.0.3.100 ") != std::string::npos)
        << log;
}

}  // namespace
