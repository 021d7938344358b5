// The site against nginx on the same served folder, over loopback, in one run. Both serve the
// same public/ (the site's lists of 3000 scores, a 2 MiB package): the site as `veldoran-site
// serve`, nginx as an unprivileged process with its own prefix and a generated configuration
// that serves the folder's files and nothing else. For each server it measures list GETs
// (veldoran_net.txt) with 50 and 200 clients, on kept connections and on a new connection per
// GET, first alone, then with 1,000 idle and 200 slow-header connections held open by attackers
// (spread over many addresses, then all from one), and prints p50, p99, failed and unanswered
// requests, each server's peak memory and the ratios site ÷ nginx. A row runs in one-second
// turns, site then nginx, with both servers' attackers held throughout, so load from elsewhere
// on the machine falls on both servers alike. Then it floods the site with
// each attack of the hostile-client table (a chunked POST of 256 MiB, 4 heads of 100,000 lines, a
// GET of 400 ranges, 200 clients on new and on kept connections, pipelined requests) and prints
// the site's peak memory and whether a list GET from another address was still answered.
//
// The clients are one event loop each (epoll), so 1,400 connections cost the measuring side
// little. Clients and attackers connect from their own 127.x.y.z addresses, since the site
// limits connections per address.
//
// Run: bench/site-vs-nginx.sh <build> [seconds a row]
//      site_vs_nginx --site <build>/site/veldoran-site [--nginx /usr/sbin/nginx] [--seconds 5]
//                    [--scores 3200] [--no-floods] [--no-attackers]
#include "HttpWire.h"

#include "site/store/Store.h"

#include <QDate>
#include <QString>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

// Measures two local servers side by side and then stresses one of them, all driven from one
// process. Server keeps each server's pid and port and reads its memory from /proc, including the
// memory of any child processes. StartSite and StartNginx fill a Server in. Load drives
// closed-loop clients on one epoll loop and returns a LoadResult; main merges one LoadResult per
// turn into each Row and prints the Rows. Attackers and Probe each run their own thread beside the
// loads and must be stopped before their counts are final. The flood lambdas reuse Load and raw
// wire connections against the site only.
extern char** environ;

namespace {

namespace wire = sitetest::wire;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double MsBetween(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Sorts a copy and picks index floor(q·n), clamped to the last element. For example, 200 samples
// at q 0.99 give index 198, and q 1.0 gives index 200, clamped to 199, the maximum. An empty
// vector gives 0, which PrintRows treats as "no value" and prints "-" for in its ratios.
double Percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

// ---- Processes: the two servers, started and stopped by their ids.

// Started as a plain user: when the benchmark runs as root, the process is given nobody's ids
// before it starts.
pid_t SpawnUnprivileged(const std::vector<std::string>& args, const passwd* user)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The argument vector points into args, so args must outlive the exec. In the child it is used
    // only before execve copies it.
    const pid_t pid = fork();
    if (pid == 0) {
        // The supplementary groups and the gid are dropped before the uid, because once setuid
        // succeeds the process can no longer change its groups. Any failure exits with 127, which
        // StartNginx sees as an exited child.
        if (setgroups(0, nullptr) != 0 || setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)
            _exit(127);
        // execve does no PATH search, so argv[0] must be a path to the program.
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    return pid;
}

pid_t Spawn(const std::vector<std::string>& args, int stdoutFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative fd leaves the child's stdout as the benchmark's own. Otherwise dup2 puts the pipe
    // on stdout, and the new descriptor does not carry the pipe's close-on-exec flag.
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn, like execve, takes argv[0] as a path. A spawn failure is reported as pid -1,
    // which callers check.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void StopProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    // SIGTERM is followed by up to 100 polls 100 ms apart, so a server gets about 10 s to exit.
    // After that SIGKILL and a blocking waitpid make sure the child is reaped.
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(100ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

long StatusKb(pid_t pid, const char* field)
{
    // Finds the first line that starts with the field name, for example "VmHWM:", and parses the
    // number after it, which /proc gives in kB. atol skips the spaces. A vanished process or a
    // missing field gives 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return atol(line.c_str() + strlen(field));
    return 0;
}

// The processes whose parent is pid (nginx's workers).
std::vector<pid_t> ChildrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string all;
        std::getline(stat, all);
        // The command name inside parentheses may itself hold spaces or ')', so the last ')' is
        // searched for. Skipping ") " leaves the state letter and then the parent pid as the next
        // two fields.
        const size_t close = all.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(all.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        // Only direct children are found; grandchildren are not counted.
        if (ppid == parent)
            children.push_back(pid_t(atoi(name.c_str())));
    }
    return children;
}

// Identifies a running server by its pid. Processes() is recomputed on each call, so workers that
// started or exited since the last call are followed.
struct Server {
    std::string name;
    pid_t pid = -1;
    int port = 0;
    std::vector<pid_t> Processes() const
    {
        // The parent is counted together with its children, so a single-process server adds only
        // itself.
        std::vector<pid_t> all = ChildrenOf(pid);
        all.push_back(pid);
        return all;
    }
    // The peak is counted again from now (Linux: writing 5 to clear_refs).
    void ResetPeak() const
    {
        for (pid_t p : Processes()) {
            std::ofstream clear("/proc/" + std::to_string(p) + "/clear_refs");
            clear << "5";
        }
    }
    // Peak resident memory since the last reset, of all the server's processes together.
    double PeakMiB() const
    {
        // Each process's own peak is summed. Those peaks may fall at different moments, so the
        // figure is at least the peak of the total, never below it.
        long kb = 0;
        for (pid_t p : Processes())
            kb += StatusKb(p, "VmHWM:");
        return double(kb) / 1024.0;
    }
    double NowMiB() const
    {
        long kb = 0;
        for (pid_t p : Processes())
            kb += StatusKb(p, "VmRSS:");
        return double(kb) / 1024.0;
    }
};

bool StartSite(Server& s, const std::string& program, const std::string& home)
{
    // The site prints its chosen port as the first line of stdout, since it is started with port
    // 0. The pipe carries that line back here.
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    s.name = "site";
    s.pid = Spawn({program, "serve", "--home", home, "--listen", "127.0.0.1:0", "--base-url", "http://127.0.0.1/",
                   "--submissions-per-minute", "0"},
                  out[1]);
    // The parent's write end is closed, so read returns 0 if the site exits without printing,
    // instead of blocking until the deadline.
    close(out[1]);
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    const auto deadline = Clock::now() + 60s;
    // Reads until a newline arrives, the 60 s deadline passes, or the pipe closes.
    while (line.find('\n') == std::string::npos && poll(&p, 1, wire::MsLeft(deadline)) == 1) {
        char buffer[64];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, size_t(n));
    }
    close(out[0]);
    // atoi stops at the newline. Missing or non-numeric output gives port 0, which makes StartSite
    // fail; main then stops the pid that was spawned.
    s.port = atoi(line.c_str());
    return s.pid > 0 && s.port > 0;
}

int FreePort()
{
    // Binds to port 0 on loopback to let the kernel choose a free port, then closes the socket.
    // Another process may take the port before nginx binds it, which is why StartNginx retries. A
    // failed bind returns 0.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool Answers(int port, in_addr_t from)
{
    // One list GET from the given source address with a 2 s read limit. It reports only whether an
    // answer arrived, not its status.
    wire::Connection c(from, port, false);
    return c.Send(wire::Get("/veldoran_net.txt")) && c.Read(2000);
}

// nginx as a static file server of the folder, unprivileged, everything of its own under prefix.
// Its logs are on as the site's are (one line a request).
bool StartNginx(Server& s, const std::string& program, const std::string& prefix, const std::string& publicDir)
{
    std::filesystem::create_directories(prefix + "/tmp");
    // Running as root, nginx is started as nobody. If that user does not exist the start fails
    // rather than running nginx as root.
    const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
    if (geteuid() == 0 && !nobody)
        return false;
    if (nobody) {
        // Its own prefix is its to write; the served folder is only read.
        for (const std::string& dir : {prefix, prefix + "/tmp"})
            if (chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0)
                return false;
    }
    s.name = "nginx";
    // Each attempt picks a fresh port and rewrites the configuration. Up to 5 attempts cover a
    // port taken between FreePort and nginx's bind.
    for (int attempt = 0; attempt < 5; ++attempt) {
        s.port = FreePort();
        std::ofstream conf(prefix + "/nginx.conf");
        conf << "worker_processes auto;\n"
                "worker_rlimit_nofile 20000;\n"
                "pid " << prefix << "/nginx.pid;\n"
                "error_log " << prefix << "/error.log warn;\n"
                "events { worker_connections 8192; }\n"
                "http {\n"
                "  access_log " << prefix << "/access.log;\n"
                "  client_body_temp_path " << prefix << "/tmp/body;\n"
                "  proxy_temp_path " << prefix << "/tmp/proxy;\n"
                "  fastcgi_temp_path " << prefix << "/tmp/fastcgi;\n"
                "  uwsgi_temp_path " << prefix << "/tmp/uwsgi;\n"
                "  scgi_temp_path " << prefix << "/tmp/scgi;\n"
                "  types { text/plain txt; application/zip zip; }\n"
                "  default_type application/octet-stream;\n"
                "  sendfile on;\n"
                "  tcp_nopush on;\n"
                "  server {\n"
                "    listen 127.0.0.1:" << s.port << ";\n"
                "    root " << publicDir << ";\n"
                "    location / { add_header Cache-Control no-cache; }\n"
                "  }\n"
                "}\n";
        conf.close();
        const std::vector<std::string> args = {program, "-p", prefix + "/", "-c", prefix + "/nginx.conf",
                                               "-e", prefix + "/error.log", "-g", "daemon off;"};
        s.pid = nobody ? SpawnUnprivileged(args, nobody) : Spawn(args, -1);
        if (s.pid <= 0)
            return false;
        // Gives nginx up to 50 × 100 ms = 5 s to answer a list GET. The loop leaves early once
        // waitpid shows it has exited, for example on a bind failure.
        for (int i = 0; i < 50; ++i) {
            if (Answers(s.port, wire::Loopback("127.0.0.254")))
                return true;
            if (waitpid(s.pid, nullptr, WNOHANG) == s.pid)
                break;
            std::this_thread::sleep_for(100ms);
        }
        // A failed attempt is stopped and reaped before the next one, so at most one nginx from
        // this loop is alive.
        StopProcess(s.pid);
    }
    return false;
}

// ---- Measuring clients: closed loops on one epoll loop, each from its own address.

struct LoadShape {
    int clients = 50;
    bool keepAlive = true;
    int pipeline = 1;          // requests written at once on a connection
    double seconds = 5;
    size_t expectedBytes = 0;  // the list's size: a shorter body is a failure
};

struct LoadResult {
    std::vector<double> ms;  // each answered request, from its start (the connect, on a new connection)
    long answered = 0;
    long failed = 0;
    long unanswered = 0;
    // Failure and unanswered reasons mapped to how often each occurred. PrintRows prints them
    // under the row.
    std::map<std::string, long> why;
    // Only the sending windows are summed here, not the drain time after each window.
    double seconds = 0;
};

// One run's answers added to another's: the rows are measured in turns.
void Merge(LoadResult& into, const LoadResult& more)
{
    // Latencies are concatenated, not averaged, so percentiles over the merged result cover every
    // turn's answers together.
    into.ms.insert(into.ms.end(), more.ms.begin(), more.ms.end());
    into.answered += more.answered;
    into.failed += more.failed;
    into.unanswered += more.unanswered;
    for (const auto& [why, n] : more.why)
        into.why[why] += n;
    into.seconds += more.seconds;
}

in_addr_t ClientAddress(int i) { return htonl((127u << 24) | uint32_t(2 + i)); }  // 127.0.0.2 …

class Load {
public:
    // The request is the list GET repeated pipeline times, so with pipeline 10 each write carries
    // ten GETs back to back. clients_ is sized once here and never resized, because epoll events
    // find a client by its index.
    Load(int port, const LoadShape& shape) : port_(port), shape_(shape)
    {
        for (int i = 0; i < shape_.pipeline; ++i)
            request_ += wire::Get("/veldoran_net.txt");
        clients_.resize(size_t(shape_.clients));
        for (int i = 0; i < shape_.clients; ++i)
            clients_[size_t(i)].from = ClientAddress(i);
    }

    LoadResult Run()
    {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        const auto start = Clock::now();
        // After sendUntil_ no new connection or new request starts. Up to kTimeout more is spent
        // collecting answers that are already in flight.
        sendUntil_ = start + std::chrono::milliseconds(int64_t(shape_.seconds * 1000));
        const auto drainUntil = sendUntil_ + kTimeout;
        for (Client& c : clients_)
            Open(c, start);
        std::vector<epoll_event> events(1024);
        for (;;) {
            const auto now = Clock::now();
            const bool sending = now < sendUntil_;
            const bool waiting = std::any_of(clients_.begin(), clients_.end(), [](const Client& c) { return c.awaiting > 0; });
            // The loop ends when sending is over and no client waits for an answer, or at the hard
            // drain limit, whichever comes first.
            if ((!sending && !waiting) || now >= drainUntil)
                break;
            const int n = epoll_wait(epoll_, events.data(), int(events.size()), 5);
            for (int i = 0; i < n; ++i)
                Handle(clients_[events[size_t(i)].data.u32], events[size_t(i)].events);
            const auto after = Clock::now();
            for (Client& c : clients_) {
                // A request that has waited more than 5 s since its start counts as unanswered,
                // once per outstanding pipelined request. The connection is dropped and reopened
                // at once while sending is still on.
                if (c.awaiting > 0 && after - c.started > kTimeout) {
                    result_.unanswered += c.awaiting;
                    ++result_.why["no answer in 5 s"];
                    Drop(c, after, 0ms);
                } else if (c.fd < 0 && after >= c.retryAt) {
                    Open(c, after);
                }
            }
        }
        // Anything still awaited at the drain limit is counted as unanswered under a separate
        // reason, so it is not mixed up with the 5 s timeouts.
        for (Client& c : clients_) {
            if (c.awaiting > 0) {
                result_.unanswered += c.awaiting;
                ++result_.why["no answer by the end"];
            }
            if (c.fd >= 0)
                close(c.fd);
        }
        close(epoll_);
        // The result covers the sending window only, not the drain, so answered ÷ seconds stays
        // comparable between servers.
        result_.seconds = MsBetween(start, sendUntil_) / 1000;
        return std::move(result_);
    }

private:
    static constexpr auto kTimeout = 5s;

    struct Client {
        int fd = -1;
        in_addr_t from = 0;
        wire::AnswerReader reader{false};
        size_t written = 0;
        // How many of the requests written on this connection still lack an answer. It is set to
        // pipeline by Begin and counts down in Answered.
        int awaiting = 0;
        bool connecting = false;
        Clock::time_point started;
        // When a closed client may connect again; the value is set by Drop.
        Clock::time_point retryAt;
        // Drives Fail's backoff and is reset by any good answer.
        int failedInARow = 0;
    };

    void Open(Client& c, Clock::time_point now)
    {
        // No new connections are opened once the sending window is over, which lets Run wind down.
        if (now >= sendUntil_)
            return;
        c.fd = wire::ConnectFrom(c.from, port_, true);
        if (c.fd < 0) {
            Fail(c, "cannot connect", now);
            return;
        }
        // Latency on a new connection is measured from here, so it includes the connect. Handle
        // confirms the connect on the first event.
        c.connecting = true;
        Begin(c, now);
        epoll_event e{};
        e.events = EPOLLIN | EPOLLOUT;
        // The epoll data holds the client's index, not a pointer, which is valid only because
        // clients_ never reallocates.
        e.data.u32 = uint32_t(&c - clients_.data());
        epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &e);
    }

    // Starts a round of pipeline requests: the latency clock restarts, the write offset resets,
    // and whatever the reader held is taken and discarded.
    void Begin(Client& c, Clock::time_point now)
    {
        c.started = now;
        c.written = 0;
        c.awaiting = shape_.pipeline;
        c.reader.Take();
    }

    // Switches which readiness events the client is registered for, without re-adding the fd.
    void Want(Client& c, uint32_t events)
    {
        epoll_event e{};
        e.events = events;
        e.data.u32 = uint32_t(&c - clients_.data());
        epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &e);
    }

    // Closing here also clears awaiting, so a dropped client is never counted again by the timeout
    // sweep or at the end of Run.
    void Drop(Client& c, Clock::time_point now, std::chrono::milliseconds retryAfter)
    {
        if (c.fd >= 0)
            close(c.fd);
        c.fd = -1;
        c.awaiting = 0;
        c.retryAt = now + retryAfter;
    }

    void Fail(Client& c, const std::string& why, Clock::time_point now)
    {
        // Each outstanding request counts as failed, and a failed connect counts as one. The retry
        // delay grows 5 ms per failure in a row and is capped at 100 ms. For example, the third
        // failure in a row waits 15 ms and the twentieth waits 100 ms.
        result_.failed += std::max(1, c.awaiting);
        ++result_.why[why];
        // A server that keeps refusing is not hammered in a tight loop.
        Drop(c, now, std::chrono::milliseconds(std::min(100, ++c.failedInARow * 5)));
    }

    void Handle(Client& c, uint32_t events)
    {
        const auto now = Clock::now();
        // A non-blocking connect completes when the socket becomes writable. SO_ERROR tells a
        // refused or reset connect apart from a good one.
        if (c.connecting) {
            int error = 0;
            socklen_t len = sizeof error;
            getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &len);
            if (error != 0)
                return Fail(c, std::string("connect: ") + strerror(error), now);
            if (!(events & (EPOLLOUT | EPOLLIN | EPOLLHUP | EPOLLERR)))
                return;
            c.connecting = false;
        }
        // Partial sends resume from written on the next EPOLLOUT. EAGAIN just waits; any other
        // send error fails the client.
        if ((events & EPOLLOUT) && c.written < request_.size()) {
            const ssize_t n = send(c.fd, request_.data() + c.written, request_.size() - c.written, MSG_NOSIGNAL);
            if (n > 0)
                c.written += size_t(n);
            else if (errno != EAGAIN)
                return Fail(c, std::string("send: ") + strerror(errno), now);
            // Once the whole request is out, only EPOLLIN is wanted, otherwise the always-writable
            // socket would wake the loop for nothing.
            if (c.written == request_.size())
                Want(c, EPOLLIN);
        }
        if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR)))
            return;
        // One receive buffer per thread, shared by all clients, since each recv result is consumed
        // completely before the next one.
        static thread_local std::vector<char> buffer(256 * 1024);
        for (;;) {
            const ssize_t n = recv(c.fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EAGAIN)
                return;
            // On EOF or error the reader is told, so an answer delimited by the close can still
            // complete. Only when that fails and answers are still awaited does this count as a
            // failure.
            if (n <= 0) {
                c.reader.Closed();
                if (c.reader.Done() && Answered(c, now))
                    return;
                if (c.awaiting > 0)
                    return Fail(c, n == 0 ? "closed before the answer" : std::string("reset: ") + strerror(errno), now);
                // The connection closed with nothing outstanding, so it is simply reopened without
                // being counted.
                return Drop(c, now, 0ms);
            }
            size_t at = 0;
            // One recv may hold several pipelined answers or part of one, so bytes are fed until
            // they are consumed. Feeding stops when Answered has closed or restarted the
            // connection.
            while (at < size_t(n) && c.fd >= 0) {
                at += c.reader.Feed(buffer.data() + at, size_t(n) - at);
                if (c.reader.Bad())
                    return Fail(c, "not HTTP", now);
                if (c.reader.Done() && Answered(c, now))
                    return;
            }
            if (c.fd < 0)
                return;
        }
    }

    // One answer complete; true when the connection was closed or started again.
    bool Answered(Client& c, Clock::time_point now)
    {
        // Each answer decrements awaiting. A non-200 status or a body whose size differs from
        // expectedBytes counts as failed; only a 200 of the right size adds a latency.
        const wire::Answer a = c.reader.Take();
        --c.awaiting;
        if (a.status != 200) {
            ++result_.failed;
            ++result_.why["status " + std::to_string(a.status)];
        } else if (shape_.expectedBytes && a.bodyBytes != shape_.expectedBytes) {
            ++result_.failed;
            ++result_.why["short body"];
        } else {
            ++result_.answered;
            // Every answer of a pipelined batch is timed from the same start. With 10 GETs a
            // write, the tenth answer's time includes serving the nine before it.
            result_.ms.push_back(MsBetween(c.started, now));
            c.failedInARow = 0;
        }
        // The connection is kept as it is until the last pipelined answer has arrived.
        if (c.awaiting > 0)
            return false;
        // A server that announces Connection: close, or a run without keep-alive, gets a fresh
        // connection. A kept connection instead re-arms EPOLLOUT to write the next batch.
        const bool closing = a.Header("connection").find("close") != std::string::npos;
        if (shape_.keepAlive && !closing && now < sendUntil_) {
            Begin(c, now);
            Want(c, EPOLLIN | EPOLLOUT);
        } else {
            Drop(c, now, 0ms);
            Open(c, now);
        }
        return true;
    }

    int port_;
    LoadShape shape_;
    std::string request_;
    std::vector<Client> clients_;
    int epoll_ = -1;
    Clock::time_point sendUntil_;
    LoadResult result_;
};

// ---- Attackers: idle and slow-header connections held open, opened again when cut.

class Attackers {
public:
    // address(i): where the i-th connection comes from.
    Attackers(int port, int idle, int slow, std::function<in_addr_t(int)> address) : port_(port)
    {
        // The first idle connections are idle and the rest are slow. address(i) picks each one's
        // source, so callers decide how many connections share an address.
        for (int i = 0; i < idle + slow; ++i)
            conns_.push_back({-1, address(i), i >= idle});
        // The slow head never sends the blank line that ends a head. At one byte per 4 s, its more
        // than 4000 bytes would take over four hours, so it stays unfinished through any run.
        slowHead_ = "GET /veldoran_net.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + std::string(4000, 'x');
    }
    ~Attackers() { Stop(); }

    void Start()
    {
        // The loop runs on its own thread, so attackers keep their connections up while main
        // measures loads.
        thread_ = std::thread([this] { Loop(); });
    }
    void Stop()
    {
        // Stop is idempotent and is also called by the destructor. Loop closes every connection
        // and sets open_ to 0 before the join returns.
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Waits until every connection is open (or the time runs out); returns how many are.
    int Settle(std::chrono::milliseconds within)
    {
        // Polls open_ every 50 ms. A server that cuts connections may keep the count below the
        // total until the time limit.
        const auto until = Clock::now() + within;
        while (Clock::now() < until && open_ < int(conns_.size()))
            std::this_thread::sleep_for(50ms);
        return open_;
    }
    int Open() const { return open_; }
    long Cut() const { return cut_; }

private:
    struct Conn {
        int fd;
        in_addr_t from;
        bool slow;
        size_t sent = 0;
        bool established = false;
        // When the scheduling pass next acts on this connection: reconnect if closed, send a slow
        // byte if slow and established, or nothing until then.
        Clock::time_point next;
    };

    void Loop()
    {
        // All of the attacker's sockets share one epoll set owned by this thread, so no locking is
        // needed around conns_.
        const int epoll = epoll_create1(EPOLL_CLOEXEC);
        const auto begin = Clock::now();
        for (size_t i = 0; i < conns_.size(); ++i)
            conns_[i].next = begin + std::chrono::microseconds(i * 500);  // opened over a moment, as a crowd arrives
        std::vector<epoll_event> events(1024);
        std::vector<char> sink(64 * 1024);
        while (!stop_) {
            const int n = epoll_wait(epoll, events.data(), int(events.size()), 20);
            const auto now = Clock::now();
            for (int i = 0; i < n; ++i) {
                Conn& c = conns_[events[size_t(i)].data.u32];
                if (c.fd < 0)
                    continue;
                // The first event on a new socket shows whether its connect succeeded. Only then
                // is it counted as open and switched to read-only interest.
                if (!c.established) {
                    int error = 0;
                    socklen_t len = sizeof error;
                    getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &len);
                    if (error != 0) {
                        CutOff(c, now);
                        continue;
                    }
                    c.established = true;
                    ++open_;
                    epoll_event e{};
                    e.events = EPOLLIN;
                    e.data.u32 = events[size_t(i)].data.u32;
                    // Write interest is dropped so the level-triggered epoll does not report the
                    // writable socket again on every wait.
                    epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &e);
                    // An idle one asks for the list once, then sits; a slow one begins its head.
                    if (!c.slow)
                        send(c.fd, "GET /veldoran_net.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 51, MSG_NOSIGNAL);
                    else
                        SlowByte(c, now);
                    continue;
                }
                // Answers are read and dropped; the close is what matters.
                ssize_t got;
                // Reads until EAGAIN. EOF or an error other than EAGAIN means the server cut the
                // connection.
                while ((got = recv(c.fd, sink.data(), sink.size(), 0)) > 0) {
                }
                if (got == 0 || (got < 0 && errno != EAGAIN))
                    CutOff(c, now);
            }
            // The scheduling pass runs after every wait, at most 20 ms apart, and handles both
            // reconnects and slow bytes.
            for (size_t i = 0; i < conns_.size(); ++i) {
                Conn& c = conns_[i];
                if (now < c.next)
                    continue;
                if (c.fd < 0) {
                    c.fd = wire::ConnectFrom(c.from, port_, true);
                    c.sent = 0;
                    c.established = false;
                    // An hour ahead keeps this pass from acting on the socket until its connect
                    // resolves. An established idle connection keeps that value and so just sits.
                    // An immediate connect failure retries after 1 s.
                    c.next = now + 1h;
                    if (c.fd < 0) {
                        c.next = now + 1s;
                        continue;
                    }
                    epoll_event e{};
                    e.events = EPOLLOUT | EPOLLIN;
                    e.data.u32 = uint32_t(i);
                    epoll_ctl(epoll, EPOLL_CTL_ADD, c.fd, &e);
                } else if (c.established && c.slow) {
                    SlowByte(c, now);
                }
            }
        }
        for (Conn& c : conns_)
            if (c.fd >= 0)
                close(c.fd);
        open_ = 0;
        close(epoll);
    }

    void SlowByte(Conn& c, Clock::time_point now)
    {
        // Sends at most one byte, and the next byte comes 4 s later whether or not this one went
        // out.
        if (c.sent < slowHead_.size() && send(c.fd, slowHead_.data() + c.sent, 1, MSG_NOSIGNAL) == 1)
            ++c.sent;
        c.next = now + 4s;
    }

    // The server closed it: opened again a second later, as an attacker keeps its numbers up.
    void CutOff(Conn& c, Clock::time_point now)
    {
        // open_ drops only for connections that were counted as established, so a failed connect
        // does not lower the count.
        if (c.established)
            --open_;
        ++cut_;
        close(c.fd);
        c.fd = -1;
        c.next = now + 1s;
    }

    int port_;
    std::vector<Conn> conns_;
    std::string slowHead_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // Read from main through Settle and Open while the loop thread updates it, hence atomic.
    std::atomic<int> open_{0};
    std::atomic<long> cut_{0};
};

// ---- A list GET from an address of its own every 100 ms, on a new connection: is the site answering?

class Probe {
public:
    explicit Probe(int port) : port_(port)
    {
        // One request at a time, started every 100 ms. A request slower than that makes the next
        // one start at once rather than overlap.
        thread_ = std::thread([this] {
            while (!stop_) {
                const auto t0 = Clock::now();
                wire::Connection c(wire::Loopback("127.0.0.254"), port_, false);
                // Success means an answer was read within 5 s, whatever its status. Its time runs
                // from before the connect.
                const bool ok = c.Send(wire::Get("/veldoran_net.txt"), 5000) && c.Read(5000);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    ++sent_;
                    if (ok)
                        ms_.push_back(MsBetween(t0, Clock::now()));
                }
                // sleep_until a time already past returns at once, which keeps the 100 ms schedule
                // without catching up on missed slots.
                std::this_thread::sleep_until(t0 + 100ms);
            }
        });
    }
    ~Probe() { Stop(); }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::string Summary()
    {
        // Stops the probe thread first, so ms_ and sent_ are read after the join without the lock.
        Stop();
        char text[160];
        snprintf(text, sizeof text, "%zu/%d answered, p50 %.1f ms, max %.1f ms", ms_.size(), sent_,
                 Percentile(ms_, 0.5), Percentile(ms_, 1.0));
        return text;
    }
    // Reads without the lock, so call it only after Summary or Stop. A probe that sent nothing
    // counts as all answered.
    bool AllAnswered() const { return int(ms_.size()) == sent_; }

private:
    int port_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<double> ms_;
    int sent_ = 0;
};

// ---- The served folder.

// A store with `count` made-up accepted scores, so the site writes full lists.
void FillStore(const std::string& path, int count, const QDate& today)
{
    // The fixed seed gives the same names and scores on every run.
    auto store = site::OpenSqliteStore(QString::fromStdString(path));
    std::mt19937 random(7);
    static const char16_t* names[] = {u"山田", u"ＶＥＬＤＯＲＡＮ", u"たなか", u"Player", u"匿名", u"ねこ", u"ホシノ", u"sato"};
    for (int i = 0; i < count; ++i) {
        site::NewScore s;
        // The codes are distinct, one per i, starting at 1000000000000.
        s.code = QString::number(1000000000000LL + i);
        s.replayDigest = QStringLiteral("bench-run-%1").arg(i);
        s.name = QString::fromUtf16(names[random() % std::size(names)]) + QString::number(random() % 100000);
        // Scores fall in 3000 to 62999.
        s.score = int32_t(3000 + random() % 60000);
        s.madeOn = today;
        s.address = QStringLiteral("127.0.0.1");
        store->Accept(s);
    }
}

std::string Fmt(double v, int decimals = 2)
{
    char text[32];
    snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

struct Row {
    std::string attackers;
    int clients;
    bool keepAlive;
    // Index 0 is always the site and index 1 is nginx, here, in peak, and wherever main loops s
    // over 0 and 1.
    LoadResult result[2];  // site, nginx
    double peak[2] = {0, 0};
};

void PrintRows(const std::vector<Row>& rows)
{
    // The ÷ columns are site over nginx and are printed only on the nginx line, since they need
    // both results.
    printf("%-26s %4s %-9s | %-6s %8s %8s %8s %7s %6s %6s %8s | %6s %6s %6s %s\n", "attackers held open", "cli", "conn",
           "server", "answered", "p50 ms", "p99 ms", "max ms", "failed", "unans", "peak MiB", "÷ GETs", "÷ p50", "÷ p99",
           "p99 goal");
    for (const Row& r : rows) {
        for (int s = 0; s < 2; ++s) {
            const LoadResult& x = r.result[s];
            const double p50 = Percentile(x.ms, 0.5), p99 = Percentile(x.ms, 0.99);
            printf("%-26s %4d %-9s | %-6s %8ld %8.2f %8.2f %7.1f %6ld %6ld %8.1f |", s ? "" : r.attackers.c_str(),
                   r.clients, r.keepAlive ? "kept" : "new", s ? "nginx" : "site", x.answered, p50, p99,
                   Percentile(x.ms, 1.0), x.failed, x.unanswered, r.peak[s]);
            if (s == 1) {
                const double site50 = Percentile(r.result[0].ms, 0.5), site99 = Percentile(r.result[0].ms, 0.99);
                // The row's goal compares the two p99s. For example, nginx at 2.0 ms allows the
                // site up to 3.0 ms, so 2.9 is met and 3.1 is not; any unanswered site request
                // also fails the row.
                const bool met = site99 <= 1.5 * p99 && r.result[0].unanswered == 0;
                // Both rows ran the same seconds: answered ÷ answered is GETs a second ÷ GETs a second.
                printf(" %6s %6s %6s %s", x.answered > 0 ? Fmt(double(r.result[0].answered) / double(x.answered)).c_str() : "-",
                       p50 > 0 ? Fmt(site50 / p50).c_str() : "-", p99 > 0 ? Fmt(site99 / p99).c_str() : "-",
                       met ? "met" : "NOT MET");
            }
            printf("\n");
            for (const auto& [why, n] : x.why)
                printf("%-26s %4s %-9s |   %s: %s %ld\n", "", "", "", s ? "nginx" : "site", why.c_str(), n);
        }
    }
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    // Defaults apply when a flag is absent. An unknown flag prints the usage and exits with 2.
    std::string siteProgram, nginxProgram = "/usr/sbin/nginx";
    double seconds = 5;
    int scores = 3200;
    bool floods = true, attackers = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A flag given last with no value gets an empty string. For example, "--seconds" alone
        // parses to 0, so each row's clients send nothing.
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--site")
            siteProgram = next();
        else if (a == "--nginx")
            nginxProgram = next();
        else if (a == "--seconds")
            seconds = atof(next().c_str());
        else if (a == "--scores")
            scores = atoi(next().c_str());
        else if (a == "--no-floods")
            floods = false;
        else if (a == "--no-attackers")
            attackers = false;
        else {
            fprintf(stderr, "usage: site_vs_nginx --site PROGRAM [--nginx PROGRAM] [--seconds S] [--scores N] "
                            "[--no-floods] [--no-attackers]\n");
            return 2;
        }
    }
    if (siteProgram.empty()) {
        fprintf(stderr, "site_vs_nginx: --site is needed\n");
        return 2;
    }
    // With SIGPIPE ignored, writing to a socket the server has closed returns EPIPE instead of
    // ending the benchmark.
    signal(SIGPIPE, SIG_IGN);

    char dirTemplate[] = "/tmp/site-vs-nginx-XXXXXX";
    // mkdtemp creates the directory as 0700, which is why the chmod follows.
    const std::string root = mkdtemp(dirTemplate);
    chmod(root.c_str(), 0755);  // nginx may run as another user: it reads the served folder
    const std::string home = root + "/home", publicDir = home + "/public";
    std::filesystem::create_directories(publicDir);

    // The folder both serve: the lists of `scores` scores (written by the site from its store),
    // and a package of 2 MiB.
    const auto filling = Clock::now();
    // The store is filled before the site starts. The list size is read only after StartSite.
    FillStore(home + "/scores.sqlite", scores, QDate::currentDate());
    {
        // A fixed seed makes the package's bytes the same on every run.
        std::mt19937 random(3);
        std::string package(2 * 1024 * 1024, '\0');
        for (char& c : package)
            c = char(random());
        std::ofstream(publicDir + "/veldoran.zip", std::ios::binary) << package;
    }
    Server site, nginx;
    if (!StartSite(site, siteProgram, home)) {
        fprintf(stderr, "site_vs_nginx: the site did not start\n");
        StopProcess(site.pid);
        return 1;
    }
    if (!StartNginx(nginx, nginxProgram, root + "/nginx", publicDir)) {
        fprintf(stderr, "site_vs_nginx: nginx did not start (see %s/nginx/error.log)\n", root.c_str());
        StopProcess(site.pid);
        return 1;
    }
    // The list file must exist once the site has started; otherwise file_size throws and the run
    // ends there.
    const size_t listBytes = std::filesystem::file_size(publicDir + "/veldoran_net.txt");
    printf("served folder: veldoran_net.txt %zu bytes (%d scores stored in %.1f s), veldoran.zip 2 MiB\n", listBytes,
           scores, MsBetween(filling, Clock::now()) / 1000);
    printf("site: %s, pid %d, port %d; nginx: %s (%zu worker processes, static files, access log on), port %d\n",
           siteProgram.c_str(), site.pid, site.port, nginxProgram.c_str(), ChildrenOf(nginx.pid).size(), nginx.port);
    printf("%u cores; load average at the start: ", std::thread::hardware_concurrency());
    {
        std::ifstream load("/proc/loadavg");
        std::string l;
        std::getline(load, l);
        printf("%s\n", l.c_str());
    }
    printf("each row: %.0f s of closed-loop list GETs a server, in 1 s turns site then nginx, clients from 127.0.0.2 "
           "on (one address each), an answer not come in 5 s counted unanswered\n\n", seconds);
    fflush(stdout);

    // ---- Rows: alone, with attackers spread over addresses, with attackers from one address.
    struct AttackMode {
        const char* name;
        bool on;
        std::function<in_addr_t(int)> address;
    };
    // There is always a row set without attackers; --no-attackers drops the other two modes.
    std::vector<AttackMode> modes = {{"none", false, nullptr}};
    if (attackers) {
        // i / 8 puts eight connections on each address: connections 0–7 share the first and
        // 1192–1199 the 150th, so 1200 connections use 150 addresses.
        modes.push_back({"1000 idle+200 slow, 150 ad", true, [](int i) { return wire::LoopbackFromBlock(1, i / 8); }});
        modes.push_back({"1000 idle+200 slow, 1 addr", true, [](int) { return wire::Loopback("127.0.0.252"); }});
    }
    int rowsMet = 0, rowsAll = 0, newRowsMet = 0, newRowsAll = 0;
    long siteUnanswered = 0;
    for (const AttackMode& mode : modes) {
        std::vector<Row> rows;
        for (int clients : {50, 200})
            for (bool keepAlive : {true, false})
                rows.push_back({mode.name, clients, keepAlive, {}, {}});
        // Both servers' attackers are held at once, and each row runs in one-second turns, site
        // then nginx, so what else the machine does in a row falls on both alike.
        std::string attackNotes;
        std::unique_ptr<Attackers> attacks[2];
        for (int s = 0; s < 2 && mode.on; ++s) {
            // Both servers' attackers start before either is waited on, so the two 4 s settles
            // mostly overlap.
            attacks[s] = std::make_unique<Attackers>((s == 0 ? site : nginx).port, 1000, 200, mode.address);
            attacks[s]->Start();
        }
        for (int s = 0; s < 2 && mode.on; ++s) {
            // A server that limits connections per address may never reach 1200. The count
            // actually reached is printed rather than treated as an error.
            const int open = attacks[s]->Settle(4s);
            attackNotes += "  " + (s == 0 ? site : nginx).name + ": " + std::to_string(open) +
                           " of 1200 attacker connections open after 4 s\n";
        }
        // The row's seconds are rounded to whole turns, at least one. For example, 5 gives 5 turns
        // of 1 s per server and 2.4 gives 2 turns of 1.2 s.
        const int turns = std::max(1, int(seconds + 0.5));
        for (Row& row : rows) {
            // Peaks are reset before each row, so each row's peak covers only its own turns.
            site.ResetPeak();
            nginx.ResetPeak();
            for (int turn = 0; turn < turns; ++turn)
                for (int s = 0; s < 2; ++s) {
                    LoadShape shape;
                    shape.clients = row.clients;
                    shape.keepAlive = row.keepAlive;
                    shape.seconds = seconds / turns;
                    shape.expectedBytes = listBytes;
                    // Each turn is a fresh Load with new connections. Its drain of up to 5 s after
                    // the window is not counted in result seconds.
                    Merge(row.result[s], Load((s == 0 ? site : nginx).port, shape).Run());
                }
            for (int s = 0; s < 2; ++s) {
                // The peak is read after all turns, so it covers site and nginx turns alike.
                row.peak[s] = (s == 0 ? site : nginx).PeakMiB();
                fprintf(stderr, "  %s %s %d %s: %ld answered\n", mode.name, (s == 0 ? site : nginx).name.c_str(),
                        row.clients, row.keepAlive ? "kept" : "new", row.result[s].answered);
            }
        }
        // Attackers are stopped only after their counts have been read, since Stop resets the open
        // count to 0.
        for (int s = 0; s < 2 && mode.on; ++s) {
            attackNotes += "  " + (s == 0 ? site : nginx).name + ": " + std::to_string(attacks[s]->Open()) +
                           " open at the end, " + std::to_string(attacks[s]->Cut()) + " cut by the server during the rows\n";
            attacks[s]->Stop();
        }
        printf("== list GET, attackers: %s\n", mode.name);
        if (!attackNotes.empty())
            printf("%s", attackNotes.c_str());
        PrintRows(rows);
        printf("\n");
        for (const Row& r : rows) {
            ++rowsAll;
            // The same test as PrintRows' "p99 goal", counted across every mode.
            rowsMet += Percentile(r.result[0].ms, 0.99) <= 1.5 * Percentile(r.result[1].ms, 0.99) && r.result[0].unanswered == 0;
            siteUnanswered += r.result[0].unanswered;
            if (!r.keepAlive) {
                ++newRowsAll;
                // Applies to new-connection rows only. For example, nginx answering 10,000 means
                // the site must answer at least 9,000.
                newRowsMet += double(r.result[0].answered) >= 0.9 * double(r.result[1].answered);
            }
        }
    }

    // ---- Floods against the site, each with a probe from another address.
    bool memoryMet = true, probesMet = true;
    if (floods) {
        printf("== floods against the site (peak: the site's VmHWM during the flood; probe: a list GET on a new "
               "connection from 127.0.0.254 every 100 ms)\n");
        printf("site memory before the floods: %.1f MiB resident\n", site.NowMiB());
        // Each flood resets the site's peak, runs a probe beside it, and records whether both
        // goals held. Summary must come before AllAnswered, because it stops the probe.
        auto flood = [&](const char* what, const std::function<std::string()>& run) {
            site.ResetPeak();
            const double before = site.NowMiB();
            Probe probe(site.port);
            const auto t0 = Clock::now();
            const std::string outcome = run();
            const double took = MsBetween(t0, Clock::now()) / 1000;
            const std::string probed = probe.Summary();
            const double peak = site.PeakMiB();
            // A single flood over 100 MiB fails the memory goal for the whole run.
            memoryMet = memoryMet && peak <= 100;
            probesMet = probesMet && probe.AllAnswered();
            printf("%-40s peak %6.1f MiB (from %.1f) | %.1f s | probe %s\n    %s\n", what, peak, before, took,
                   probed.c_str(), outcome.c_str());
            fflush(stdout);
        };
        // A flood of one request is sent again, on a new connection each round, for the row's
        // time: the answers of every round are counted, the first round's story told.
        using Round = std::function<std::string(std::map<std::string, long>&)>;
        // Turns a one-round function into a flood that repeats for the row's seconds. It always
        // runs at least one round and at most 100,000.
        auto repeated = [&](const Round& round) {
            // round is captured by value because the temporary passed to repeated dies before
            // flood runs the result.
            return [&, round] {
                std::map<std::string, long> answers;
                const auto until = Clock::now() + std::chrono::milliseconds(int64_t(seconds * 1000));
                std::string first;
                long rounds = 0;
                do {
                    std::string story = round(answers);
                    if (rounds++ == 0)
                        first = std::move(story);
                } while (Clock::now() < until && rounds < 100000);
                std::string text = std::to_string(rounds) + " rounds, answers:";
                for (const auto& [answer, n] : answers)
                    text += " " + answer + " x" + std::to_string(n);
                return text + "; first round: " + first;
            };
        };

        flood("chunked POST of 256 MiB", repeated([&](std::map<std::string, long>& answers) {
            wire::Connection c(wire::Loopback("127.0.0.240"), site.port, false);
            c.Send("POST /veldoran_lank.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                   "Transfer-Encoding: chunked\r\n\r\n");
            // The chunk size 10000 is hexadecimal, which is 65536 bytes, so 4096 chunks make the
            // 256 MiB.
            const std::string chunk = "10000\r\n" + std::string(65536, 'A') + "\r\n";
            size_t sent = 0;
            const auto until = Clock::now() + 30s;
            // Writing stops early if the server closes or sends anything back, such as an early
            // refusal, or after 30 s.
            while (sent < (256u << 20) && Clock::now() < until && !c.ClosedWithin(0) && c.Unread().empty() &&
                   c.Send(chunk, 5000))
                sent += 65536;
            // The closing zero chunk is sent only when the full body went out, so an early stop
            // leaves the body unfinished.
            if (sent >= (256u << 20))
                c.Send("0\r\n\r\n");
            // The answer key joins the status and the x-veldoran-result header; "none" means no
            // answer within 10 s.
            const std::optional<wire::Answer> a = c.Read(10000);
            const std::string answer = a ? std::to_string(a->status) + " " + a->Header("x-veldoran-result") : std::string("none");
            ++answers[answer];
            return answer + " after " + Fmt(double(sent) / 1048576, 1) + " MiB of body written";
        }));

        flood("4 connections x 100,000 header lines", repeated([&](std::map<std::string, long>& answers) {
            std::vector<std::string> outcomes(4);
            std::vector<std::thread> senders;
            for (int k = 0; k < 4; ++k) {
                senders.emplace_back([&, k] {
                    wire::Connection c(wire::Loopback(("127.0.0." + std::to_string(241 + k)).c_str()), site.port, false);
                    std::string block;
                    for (int i = 0; i < 1000; ++i)
                        block += "X-Line: " + std::to_string(i) + "\r\n";
                    c.Send("GET /veldoran_net.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n");
                    int lines = 0;
                    const auto until = Clock::now() + 30s;
                    // Lines go out in blocks of 1000, 100 blocks making the 100,000. Writing stops
                    // early on a close, an early answer or 30 s.
                    while (lines < 100000 && Clock::now() < until && !c.ClosedWithin(0) && c.Unread().empty() &&
                           c.Send(block, 5000))
                        lines += 1000;
                    if (lines >= 100000)
                        c.Send("\r\n");
                    const std::optional<wire::Answer> a = c.Read(10000);
                    outcomes[size_t(k)] = a ? std::to_string(a->status) : std::string("none");
                    outcomes[size_t(k)] += " (" + std::to_string(lines) + " lines written)";
                });
            }
            for (auto& t : senders)
                t.join();
            std::string all;
            for (const std::string& o : outcomes) {
                // Only the status part before the first space is tallied, so "none" and each
                // status count once per connection.
                ++answers[o.substr(0, o.find(' '))];
                all += (all.empty() ? "" : ", ") + o;
            }
            return all;
        }));

        flood("GET of veldoran.zip with 400 ranges", repeated([&](std::map<std::string, long>& answers) {
            // 400 ranges, each "0-" meaning the whole file. Served in full, they would ask for 400
            // × 2 MiB = 800 MiB of body.
            std::string ranges = "bytes=0-";
            for (int i = 1; i < 400; ++i)
                ranges += ",0-";
            wire::Connection c(wire::Loopback("127.0.0.245"), site.port, false);
            c.Send(wire::Get("/veldoran.zip", "Range: " + ranges + "\r\n"));
            const std::optional<wire::Answer> a = c.Read(30000, size_t(1) << 30);
            // Without a complete answer, whatever had arrived is reported instead and marked
            // "(cut)".
            const wire::Answer& got = a ? *a : c.Partial();
            const std::string answer = got.status ? std::to_string(got.status) : std::string("none");
            ++answers[answer + " of " + Fmt(double(got.bodyBytes) / 1048576, 1) + " MiB" + (a ? "" : " (cut)")];
            return answer;
        }));

        // Reuses Load against the site alone, for the whole seconds value rather than in turns.
        // Pipeline 10 makes each write ten GETs.
        auto load = [&](int clients, bool keepAlive, int pipeline) {
            return [&, clients, keepAlive, pipeline] {
                LoadShape shape;
                shape.clients = clients;
                shape.keepAlive = keepAlive;
                shape.pipeline = pipeline;
                shape.seconds = seconds;
                shape.expectedBytes = listBytes;
                const LoadResult r = Load(site.port, shape).Run();
                std::string text = std::to_string(r.answered) + " answered, p99 " + Fmt(Percentile(r.ms, 0.99)) + " ms, " +
                                   std::to_string(r.failed) + " failed, " + std::to_string(r.unanswered) + " unanswered";
                for (const auto& [why, n] : r.why)
                    text += " (" + why + ": " + std::to_string(n) + ")";
                return text;
            };
        };
        flood("200 clients, a new connection per GET", load(200, false, 1));
        flood("200 clients on kept connections", load(200, true, 1));
        flood("50 clients pipelining 10 GETs a write", load(50, true, 10));
        printf("\n");
    }

    printf("== goals\n");
    // These totals cover every mode's rows. --no-attackers leaves only the four rows without
    // attackers.
    printf("site p99 <= 1.5 x nginx p99, with 0 unanswered: %d of %d rows\n", rowsMet, rowsAll);
    printf("site requests unanswered in all rows: %ld\n", siteUnanswered);
    printf("site GETs a second >= 0.9 x nginx's on a new connection per GET: %d of %d rows\n", newRowsMet, newRowsAll);
    if (floods) {
        printf("site peak memory <= 100 MiB under every flood: %s\n", memoryMet ? "met" : "NOT MET");
        printf("probe answered during every flood: %s\n", probesMet ? "yes" : "NO");
    }

    // The servers are stopped before the temporary folder they serve is removed.
    StopProcess(nginx.pid);
    StopProcess(site.pid);
    std::filesystem::remove_all(root);
    return 0;
}
