#include "site/Server.h"

#include "site/NetLists.h"
#include "site/Pages.h"

#include "platform/Cp932.h"

#include <httplib.h>

#include <QDateTime>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <future>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace site {

using Clock = std::chrono::steady_clock;

bool IsServableName(const QString& name)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,127}$"));
    return allowed.match(name).hasMatch();
}

std::vector<std::pair<std::string, std::string>> ParseFormBody(const std::string& body)
{
    auto decode = [](std::string_view s) {
        std::string out;
        out.reserve(s.size());
        for (size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') {
                out += ' ';
            } else if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) && isxdigit(static_cast<unsigned char>(s[i + 2]))) {
                out += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    std::vector<std::pair<std::string, std::string>> fields;
    std::string_view rest(body);
    while (!rest.empty()) {
        const size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        if (pair.empty())
            continue;
        const size_t eq = pair.find('=');
        fields.emplace_back(decode(pair.substr(0, eq)),
                            eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1)));
    }
    return fields;
}

namespace {

// Thrown when no re-play worker took a run in time.
struct ReplayBusy {};

// Re-plays on a few workers of their own, at a lower priority than the request threads.
class ReplayPool {
public:
    ReplayPool(int workers, int maxQueued) : maxQueued_(maxQueued)
    {
        for (int i = 0; i < workers; ++i)
            threads_.emplace_back([this] { Work(); });
    }
    ~ReplayPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    game::ReplayOutcome Play(const game::Replay& replay, std::chrono::seconds wait)
    {
        auto job = std::make_shared<Job>();
        job->replay = &replay;
        std::future<game::ReplayOutcome> result = job->promise.get_future();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (int(queue_.size()) >= maxQueued_)
                throw ReplayBusy{};
            queue_.push_back(job);
        }
        wake_.notify_one();
        if (result.wait_for(wait) != std::future_status::ready) {
            // Still queued: take it back so no worker plays a run nobody waits for. If a worker
            // has it already, wait for it, since it reads the caller's replay.
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto it = queue_.begin(); it != queue_.end(); ++it) {
                if (*it == job) {
                    queue_.erase(it);
                    throw ReplayBusy{};
                }
            }
        }
        return result.get();
    }

private:
    struct Job {
        const game::Replay* replay = nullptr;
        std::promise<game::ReplayOutcome> promise;
    };

    void Work()
    {
        // Linux gives each thread its own nice value: re-plays yield the cores to requests.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                job = queue_.front();
                queue_.pop_front();
            }
            try {
                job->promise.set_value(game::PlayReplay(*job->replay));
            } catch (...) {
                job->promise.set_exception(std::current_exception());
            }
        }
    }

    int maxQueued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// At most n submissions a minute from one address.
class SenderLimit {
public:
    explicit SenderLimit(int perMinute) : perMinute_(perMinute) {}
    bool Allow(const std::string& address)
    {
        if (perMinute_ <= 0)
            return true;
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(mutex_);
        if (seen_.size() > 100000)
            Prune(now);
        std::deque<Clock::time_point>& times = seen_[address];
        while (!times.empty() && now - times.front() >= std::chrono::minutes(1))
            times.pop_front();
        if (int(times.size()) >= perMinute_)
            return false;
        times.push_back(now);
        return true;
    }

private:
    void Prune(Clock::time_point now)
    {
        for (auto it = seen_.begin(); it != seen_.end();)
            it = !it->second.empty() && now - it->second.back() < std::chrono::minutes(1) ? std::next(it)
                                                                                           : seen_.erase(it);
    }
    int perMinute_;
    std::mutex mutex_;
    std::map<std::string, std::deque<Clock::time_point>> seen_;
};

std::string ContentTypeFor(const std::string& name)
{
    auto endsWith = [&](const char* ext) {
        const size_t n = strlen(ext);
        return name.size() >= n && name.compare(name.size() - n, n, ext) == 0;
    };
    if (endsWith(".txt"))
        return "text/plain; charset=Shift_JIS";
    if (endsWith(".zip"))
        return "application/zip";
    if (endsWith(".html"))
        return "text/html; charset=UTF-8";
    return "application/octet-stream";
}

std::string RegexEscaped(const std::string& s)
{
    return QRegularExpression::escape(QString::fromStdString(s)).toStdString();
}

thread_local Clock::time_point requestStart;

}  // namespace

struct Site::Impl {
    SiteConfig config;
    std::unique_ptr<ScoreStore> store;
    httplib::Server server;
    std::unique_ptr<ReplayPool> replays;
    SenderLimit senders;
    int publicFd = -1;
    std::thread serverThread;

    // Lists: a submission takes a ticket and waits until a writing has covered it; one writing
    // covers every ticket taken before it began, so many acceptances share one.
    std::thread listThread;
    std::mutex listMutex;
    std::condition_variable listWake;
    int64_t wanted = 0;
    int64_t written = 0;
    bool writing = false;
    Clock::time_point lastWritten;
    bool stopping = false;
    StoreVersion writtenVersion{-1, -1};
    QDate writtenDate;

    std::mutex logMutex;
    FILE* log = stderr;

    Impl(SiteConfig c, std::unique_ptr<ScoreStore> s) : config(std::move(c)), store(std::move(s)), senders(config.submissionsPerMinute) {}

    QDate Today() const { return config.today ? config.today() : QDate::currentDate(); }

    void Log(const httplib::Request& req, const httplib::Response& res)
    {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - requestStart).count();
        const std::string result = res.get_header_value("X-Veldoran-Result");
        std::lock_guard<std::mutex> lock(logMutex);
        fprintf(log, "%s %s %s %s %d %zuB %.1fms%s%s\n",
                QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8().constData(),
                Sender(req).c_str(), req.method.c_str(), req.path.c_str(), res.status, res.body.size(), ms,
                result.empty() ? "" : " ", result.c_str());
        fflush(log);
    }

    std::string Sender(const httplib::Request& req) const
    {
        if (config.trustForwardedFor && req.has_header("X-Forwarded-For")) {
            std::string chain = req.get_header_value("X-Forwarded-For");
            const size_t comma = chain.rfind(',');
            std::string last = comma == std::string::npos ? chain : chain.substr(comma + 1);
            last.erase(0, last.find_first_not_of(' '));
            return last;
        }
        return req.remote_addr;
    }

    // Writes the lists when asked, or when the store or the date changed (another process
    // accepted or removed a score; a new year began), at most once per interval.
    void ListLoop()
    {
        std::unique_lock<std::mutex> lock(listMutex);
        while (!stopping) {
            listWake.wait_for(lock, std::chrono::milliseconds(config.pollIntervalMs),
                              [this] { return stopping || wanted > written; });
            if (stopping)
                break;
            const int64_t target = wanted;
            writing = true;
            lock.unlock();
            WriteLists(target > written);
            lock.lock();
            writing = false;
            written = std::max(written, target);
            lastWritten = Clock::now();
            listWake.notify_all();
            // Under load the next writing waits a little, so one writing covers many scores.
            listWake.wait_for(lock, std::chrono::milliseconds(config.regenerateIntervalMs), [this] { return stopping; });
        }
    }

    void WriteLists(bool asked)
    {
        try {
            const StoreVersion version = store->Version();
            const QDate today = Today();
            if (!asked && version == writtenVersion && today.year() == writtenDate.year())
                return;
            QString error;
            if (!WriteNetLists(*store, config.publicDir, today, &error)) {
                LogLine("lists not written: " + error.toStdString());
                return;
            }
            writtenVersion = version;
            writtenDate = today;
        } catch (const std::exception& e) {
            LogLine(std::string("lists not written: ") + e.what());
        }
    }

    void LogLine(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(logMutex);
        fprintf(log, "%s %s\n", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8().constData(),
                text.c_str());
        fflush(log);
    }

    // Asks for the lists to be written. On a quiet site the answer waits for them, so a player's
    // next fetch shows the new score; under load (lists being written, or written a moment ago)
    // it does not wait, and the score shows within one interval.
    void ListsUpToDate()
    {
        std::unique_lock<std::mutex> lock(listMutex);
        const int64_t ticket = ++wanted;
        listWake.notify_all();
        const bool quiet = !writing && Clock::now() - lastWritten > std::chrono::milliseconds(config.regenerateIntervalMs);
        if (quiet)
            listWake.wait_for(lock, std::chrono::seconds(5), [&] { return written >= ticket || stopping; });
    }

    void ServeFile(const httplib::Request& req, httplib::Response& res)
    {
        const std::string name = req.matches[1];
        res.set_header("Cache-Control", "no-cache");
        if (IsServableName(QString::fromStdString(name))) {
            // Opened relative to the served folder, never through a symbolic link, and only a
            // plain file: nothing outside the folder can be reached by any name.
            const int fd = openat(publicFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                struct stat st {};
                std::string body;
                bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
                if (ok) {
                    body.resize(size_t(st.st_size));
                    size_t got = 0;
                    while (got < body.size()) {
                        const ssize_t n = read(fd, body.data() + got, body.size() - got);
                        if (n <= 0)
                            break;
                        got += size_t(n);
                    }
                    body.resize(got);
                }
                close(fd);
                if (ok) {
                    res.set_content(std::move(body), ContentTypeFor(name));
                    return;
                }
            }
        }
        res.status = 404;
        res.set_content(NotFoundPage().toStdString(), "text/html; charset=UTF-8");
    }

    void Answer(httplib::Response& res, Refusal refusal, const QString& page)
    {
        res.status = RefusalStatus(refusal);
        res.set_header("X-Veldoran-Result", RefusalName(refusal));
        res.set_content(page.toStdString(), "text/html; charset=UTF-8");
    }

    void Submit(const httplib::Request& req, httplib::Response& res)
    {
        res.set_header("Cache-Control", "no-store");
        if (!senders.Allow(Sender(req)))
            return Answer(res, Refusal::TooManySubmissions, RefusedPage(RefusalText(Refusal::TooManySubmissions)));

        // The page declares its charset and the form asks the browser to post in it; a browser
        // that says it posted UTF-8 (the _charset_ field) is read as UTF-8.
        std::string lank2, replay, charset;
        for (auto& [name, value] : ParseFormBody(req.body)) {
            if (name == "LANK2")
                lank2 = std::move(value);
            else if (name == game::kReplayFieldName)
                replay = std::move(value);
            else if (name == "_charset_")
                charset = std::move(value);
        }
        const bool utf8 = QString::fromStdString(charset).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
        const QByteArray lankBytes = QByteArray::fromStdString(lank2);
        const QString lankText = utf8 ? QString::fromUtf8(lankBytes) : plat::DecodeCp932(lankBytes);

        CheckedSubmission checked;
        try {
            checked = CheckSubmission(lankText, QByteArray::fromStdString(replay), Today(), config.limits,
                                      [this](const game::Replay& r) {
                                          return replays->Play(r, std::chrono::seconds(config.replayWaitSeconds));
                                      });
        } catch (const ReplayBusy&) {
            return Answer(res, Refusal::Busy, RefusedPage(RefusalText(Refusal::Busy)));
        }
        if (checked.refusal != Refusal::None)
            return Answer(res, checked.refusal, RefusedPage(RefusalText(checked.refusal)));

        const Acceptance a = store->Accept({checked.code, checked.replayDigest, checked.name, checked.score,
                                            checked.madeOn, QString::fromStdString(Sender(req))});
        if (!a.stored)
            return Answer(res, Refusal::AlreadyAccepted, RefusedPage(RefusalText(Refusal::AlreadyAccepted)));
        ListsUpToDate();
        Answer(res, Refusal::None,
               AcceptedPage(checked.name, checked.score, a.overallRank, checked.madeOn.month(), a.monthRank));
    }
};

Site::Site(SiteConfig config, std::unique_ptr<ScoreStore> store)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(store)))
{
    Impl& s = *impl_;
    if (!s.config.prefix.endsWith(u'/'))
        s.config.prefix += u'/';
    if (!s.config.prefix.startsWith(u'/'))
        s.config.prefix.prepend(u'/');
    if (!s.config.logPath.isEmpty()) {
        s.log = fopen(s.config.logPath.toLocal8Bit().constData(), "a");
        if (!s.log)
            s.log = stderr;
    }
    const int workers = s.config.replayWorkers > 0 ? s.config.replayWorkers
                                                   : int(std::max(1u, std::thread::hardware_concurrency()));
    s.replays = std::make_unique<ReplayPool>(workers, s.config.replayQueue);

    const int threads = std::max(4, s.config.threads);
    s.server.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    s.server.set_payload_max_length(size_t(s.config.maxBodyBytes));
    s.server.set_read_timeout(10);
    // A connection is kept for many requests: closing one after a few makes a client that has
    // just sent its next request on it see no answer.
    s.server.set_keep_alive_max_count(1000);
    s.server.set_keep_alive_timeout(30);
    s.server.set_write_timeout(10);
    s.server.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        requestStart = Clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    s.server.set_logger([&s](const httplib::Request& req, const httplib::Response& res) { s.Log(req, res); });
    s.server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty())
            return;
        if (res.status == 413) {
            res.set_header("X-Veldoran-Result", RefusalName(Refusal::BodyTooLarge));
            res.set_content(RefusedPage(RefusalText(Refusal::BodyTooLarge)).toStdString(), "text/html; charset=UTF-8");
        } else {
            res.set_content(NotFoundPage().toStdString(), "text/html; charset=UTF-8");
        }
    });
    s.server.set_exception_handler([&s](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        // A database that fails mid-request: nothing was stored, and the player may send again.
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            s.LogLine(std::string("request failed: ") + e.what());
        } catch (...) {
            s.LogLine("request failed");
        }
        res.status = 500;
        res.set_header("X-Veldoran-Result", "site-error");
        res.set_content(RefusedPage(QStringLiteral("サイトの不具合のため、受け付けられませんでした。もう一度送信してください。"))
                            .toStdString(),
                        "text/html; charset=UTF-8");
    });
    const std::string prefix = RegexEscaped(s.config.prefix.toStdString());
    s.server.Post(prefix + RegexEscaped(kSubmitPath),
                  [&s](const httplib::Request& req, httplib::Response& res) { s.Submit(req, res); });
    s.server.Get(prefix + "([^/]+)", [&s](const httplib::Request& req, httplib::Response& res) { s.ServeFile(req, res); });
}

Site::~Site()
{
    Stop();
    Wait();
    Impl& s = *impl_;
    {
        std::lock_guard<std::mutex> lock(s.listMutex);
        s.stopping = true;
    }
    s.listWake.notify_all();
    if (s.listThread.joinable())
        s.listThread.join();
    s.replays.reset();
    if (s.publicFd >= 0)
        close(s.publicFd);
    if (s.log != stderr)
        fclose(s.log);
}

int Site::Start(const QString& host, int port)
{
    Impl& s = *impl_;
    s.publicFd = open(s.config.publicDir.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (s.publicFd < 0) {
        s.LogLine("cannot open the served folder " + s.config.publicDir.toStdString());
        return -1;
    }
    s.WriteLists(true);
    s.listThread = std::thread([&s] { s.ListLoop(); });
    const std::string h = host.toStdString();
    const int bound = port == 0 ? s.server.bind_to_any_port(h) : (s.server.bind_to_port(h, port) ? port : -1);
    if (bound < 0)
        return -1;
    s.serverThread = std::thread([&s] { s.server.listen_after_bind(); });
    while (!s.server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    s.LogLine("serving " + s.config.publicDir.toStdString() + " at http://" + h + ":" + std::to_string(bound) +
              s.config.prefix.toStdString() + " (" + s.store->Engine().toStdString() + ")");
    return bound;
}

void Site::Wait()
{
    if (impl_->serverThread.joinable())
        impl_->serverThread.join();
}

void Site::Stop()
{
    if (impl_->server.is_running())
        impl_->server.stop();
}

ScoreStore& Site::Store() { return *impl_->store; }

}  // namespace site
