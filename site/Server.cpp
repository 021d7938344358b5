#include "site/Server.h"

#include "site/Answers.h"
#include "site/NetLists.h"
#include "site/PageCache.h"
#include "site/PageMaker.h"
#include "site/PageRoutes.h"
#include "site/Pages.h"
#include "site/SenderLimit.h"
#include "site/Status.h"

#include "game/Play.h"
#include "platform/Cp932.h"

#include <QDateTime>
#include <QUrl>
#include <QStringDecoder>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cerrno>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <future>
#include <map>
#include <string_view>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace site {

using Clock = std::chrono::steady_clock;

bool IsServableName(std::string_view name)
{
    auto allowed = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    };
    return !name.empty() && name.size() <= 128 && name[0] != '.' && name[0] != '-' &&
           std::all_of(name.begin(), name.end(), allowed);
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

// The parameters of a header value after its first item: key=value or key="value" pairs,
// separated by ";". Keys as written; quoted values with their backslash escapes undone.
std::vector<std::pair<std::string, std::string>> HeaderParameters(std::string_view text)
{
    std::vector<std::pair<std::string, std::string>> out;
    size_t i = 0;
    auto skipSpace = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    while (i < text.size()) {
        skipSpace();
        const size_t keyStart = i;
        while (i < text.size() && text[i] != '=' && text[i] != ';')
            ++i;
        std::string key(text.substr(keyStart, i - keyStart));
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        std::string value;
        if (i < text.size() && text[i] == '=') {
            ++i;
            skipSpace();
            if (i < text.size() && text[i] == '"') {
                for (++i; i < text.size() && text[i] != '"'; ++i) {
                    if (text[i] == '\\' && i + 1 < text.size())
                        ++i;
                    value += text[i];
                }
                ++i;
                while (i < text.size() && text[i] != ';')
                    ++i;
            } else {
                const size_t valueStart = i;
                while (i < text.size() && text[i] != ';')
                    ++i;
                value = std::string(text.substr(valueStart, i - valueStart));
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                    value.pop_back();
            }
        }
        if (!key.empty())
            out.emplace_back(std::move(key), std::move(value));
        if (i < text.size() && text[i] == ';')
            ++i;
    }
    return out;
}

}  // namespace

std::string MultipartBoundary(std::string_view contentType)
{
    const size_t semicolon = contentType.find(';');
    std::string_view type = contentType.substr(0, semicolon);
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.remove_suffix(1);
    if (semicolon == std::string_view::npos || !QString::fromLatin1(type.data(), qsizetype(type.size()))
                                                     .trimmed()
                                                     .compare(QLatin1String("multipart/form-data"), Qt::CaseInsensitive) == 0)
        return {};
    for (const auto& [name, value] : HeaderParameters(contentType.substr(semicolon + 1)))
        if (QString::fromStdString(name).compare(QLatin1String("boundary"), Qt::CaseInsensitive) == 0)
            return value.size() <= 70 ? value : std::string();
    return {};
}

std::vector<std::pair<std::string, std::string>> ParseMultipartBody(std::string_view body, std::string_view boundary)
{
    std::vector<std::pair<std::string, std::string>> fields;
    if (boundary.empty())
        return fields;
    const std::string delimiter = "\r\n--" + std::string(boundary);
    // The first delimiter may open the body without the line break before it.
    size_t at = body.substr(0, delimiter.size() - 2) == std::string_view(delimiter).substr(2) ? 0 : body.find(delimiter);
    if (at == std::string_view::npos)
        return fields;
    at += at == 0 ? delimiter.size() - 2 : delimiter.size();
    for (int parts = 0; parts < 256; ++parts) {
        if (body.substr(at, 2) == "--")
            break;  // the closing delimiter
        const size_t lineEnd = body.find("\r\n", at);
        if (lineEnd == std::string_view::npos)
            break;
        const size_t headEnd = body.find("\r\n\r\n", lineEnd);
        if (headEnd == std::string_view::npos)
            break;
        const size_t contentStart = headEnd + 4;
        const size_t next = body.find(delimiter, headEnd + 2);
        if (next == std::string_view::npos)
            break;
        std::string name;
        bool hasName = false;
        for (std::string_view head = body.substr(lineEnd + 2, headEnd + 2 - (lineEnd + 2)); !head.empty();) {
            const size_t end = head.find("\r\n");
            const std::string_view line = head.substr(0, end);
            head = end == std::string_view::npos ? std::string_view() : head.substr(end + 2);
            const size_t colon = line.find(':');
            if (colon == std::string_view::npos ||
                QString::fromLatin1(line.data(), qsizetype(colon)).trimmed().compare(QLatin1String("Content-Disposition"), Qt::CaseInsensitive) != 0)
                continue;
            for (const auto& [key, value] : HeaderParameters(line.substr(colon + 1)))
                if (key == "name") {
                    name = value;
                    hasName = true;
                }
        }
        if (contentStart <= next && hasName)
            fields.emplace_back(std::move(name), std::string(body.substr(contentStart, next - contentStart)));
        at = next + delimiter.size();
    }
    return fields;
}

namespace {

// A query field's value with its escapes undone ("+" a space); none when an escape is broken.
std::optional<std::string> QueryValue(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] != '%') {
            out += text[i];
        } else if (i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// The date of a find: the lists' form mm-dd-yyyy, or yyyy/mm/dd.
std::optional<QDate> QueryDate(const std::string& text)
{
    const bool plain = text.size() == 10 && std::all_of(text.begin(), text.end(), [](char c) {
                           return (c >= '0' && c <= '9') || c == '-' || c == '/';
                       });
    if (!plain)
        return std::nullopt;
    const QString t = QString::fromLatin1(text.data(), qsizetype(text.size()));
    for (const char* form : {"MM-dd-yyyy", "yyyy/MM/dd"}) {
        const QDate d = QDate::fromString(t, QLatin1String(form));
        if (d.isValid() && d.toString(QLatin1String(form)) == t)
            return d;
    }
    return std::nullopt;
}

// Longest query a find takes, and longest name in it: a stored name is at most 32 characters.
constexpr size_t kMostQueryBytes = 1024;
constexpr size_t kMostNameBytes = 256;

// A find's fields as sent, each at most once.
struct FindFields {
    std::optional<std::string> wind, score, name, date;
};

// Splits a find's query into its fields; false for an unknown field, one given twice, a field
// without "=", a broken escape or a query over the limit.
bool SplitFindQuery(std::string_view query, FindFields& f)
{
    if (query.size() > kMostQueryBytes)
        return false;
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view field = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const size_t eq = field.find('=');
        if (eq == std::string_view::npos)
            return false;
        const std::string_view key = field.substr(0, eq);
        std::optional<std::string>* slot = key == protocol::kFindWindField    ? &f.wind
                                           : key == protocol::kFindScoreField ? &f.score
                                           : key == protocol::kFindNameField  ? &f.name
                                           : key == protocol::kFindDateField  ? &f.date
                                                                               : nullptr;
        if (!slot || *slot)
            return false;
        *slot = QueryValue(field.substr(eq + 1));
        if (!*slot)
            return false;
    }
    return true;
}

// A name as a find may give it: UTF-8 within the limit, no control characters.
std::optional<QString> FindName(const std::string& bytes)
{
    if (bytes.empty() || bytes.size() > kMostNameBytes)
        return std::nullopt;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString name = utf8(QByteArray::fromStdString(bytes));
    if (utf8.hasError() || std::any_of(name.begin(), name.end(), [](QChar c) {
            return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control;
        }))
        return std::nullopt;
    return name;
}

// Reads a find's query into a: wind "on" or "off", a score of at most 9 digits, a name, and
// the date when given. False when any of it is missing or malformed.
bool ReadFindQuery(std::string_view query, RunAddress& a)
{
    FindFields f;
    if (!SplitFindQuery(query, f) || !f.wind || !f.score || !f.name || (*f.wind != "on" && *f.wind != "off"))
        return false;
    a.wind = *f.wind == "on" ? protocol::Wind::On : protocol::Wind::Off;
    if (f.score->empty() || f.score->size() > 9 ||
        !std::all_of(f.score->begin(), f.score->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    a.score = int32_t(std::stol(*f.score));
    const std::optional<QString> name = FindName(*f.name);
    if (!name)
        return false;
    a.name = *name;
    if (f.date) {
        a.madeOn = QueryDate(*f.date);
        if (!a.madeOn)
            return false;
    }
    return true;
}

}  // namespace

std::optional<int64_t> PositiveNumber(std::string_view text, size_t digits)
{
    if (text.empty() || text.size() > digits || text[0] == '0')
        return std::nullopt;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

RunAddress ParseRunAddress(std::string_view path, std::string_view query)
{
    RunAddress a;
    constexpr std::string_view runs = "runs/", replay = ".RPL";
    if (path.substr(0, runs.size()) != runs)
        return a;
    if (path == protocol::kFindRunReplayPath) {
        a.kind = RunAddress::Kind::FindReplay;
    } else if (path == protocol::kFindRunPath) {
        a.kind = RunAddress::Kind::Find;
    } else {
        // runs/<id>.RPL; anything else under runs/ is not one of these addresses.
        const std::string_view rest = path.substr(runs.size());
        if (rest.size() > replay.size() && rest.substr(rest.size() - replay.size()) == replay) {
            const std::string_view digits = rest.substr(0, rest.size() - replay.size());
            if (const std::optional<int64_t> id = PositiveNumber(digits, kRunIdDigits)) {
                a.kind = RunAddress::Kind::Replay;
                a.id = *id;
            }
        }
        return a;
    }

    a.malformed = !ReadFindQuery(query, a);
    return a;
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

// A path's percent escapes undone; false when an escape is broken.
bool PercentDecoded(std::string_view text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        out += char(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
        i += 2;
    }
    return true;
}

// Submissions are checked and stored, and pages made, on threads of their own, so the
// connections' threads never wait for a re-play or the database. Beyond the queue's length a
// request is told "busy".
class TaskPool {
public:
    TaskPool(int threads, int maxQueued) : maxQueued_(maxQueued)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Work(); });
    }
    ~TaskPool()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    bool Post(std::function<void()> job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_ || int(queue_.size()) >= maxQueued_)
                return false;
            queue_.push_back(std::move(job));
        }
        wake_.notify_one();
        return true;
    }

private:
    void Work()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty())
                    return;
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            job();
        }
    }
    int maxQueued_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The served folder's files kept open while each stays the same file (the lists are written
// beside themselves and renamed over, so a new list is a new file): a GET then costs one stat by
// name, and the answers send from the page cache.
class OpenFiles {
public:
    // The file the served folder holds under name, when it is a plain file; null when not.
    std::shared_ptr<const http::OpenFile> Get(int folderFd, const std::string& name)
    {
        struct stat st {};
        if (fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            return nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = kept_.find(name);
            if (it != kept_.end() && it->second.id == IdentityOf(st))
                return it->second.file;
        }
        // Opened without following a symbolic link, and kept as what it is once open.
        const int fd = openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            return nullptr;
        }
        auto file = std::make_shared<const http::OpenFile>(fd, int64_t(st.st_size));
        std::lock_guard<std::mutex> lock(mutex_);
        if (kept_.size() >= kMostKept)
            kept_.clear();  // names beyond the lists and the package: start afresh
        kept_[name] = {IdentityOf(st), file};
        return file;
    }

private:
    static constexpr size_t kMostKept = 256;
    struct Identity {
        dev_t device;
        ino_t inode;
        time_t seconds;
        long nanoseconds;
        off_t size;
        bool operator==(const Identity&) const = default;
    };
    static Identity IdentityOf(const struct stat& st)
    {
        return {st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_size};
    }
    struct Entry {
        Identity id{};
        std::shared_ptr<const http::OpenFile> file;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> kept_;
};

http::Response Page(int status, const QString& page, const char* result = nullptr)
{
    http::Response r;
    r.status = status;
    r.headers = {{"Content-Type", "text/html; charset=UTF-8"}};
    if (result)
        r.headers.emplace_back("X-Veldoran-Result", result);
    r.body = page.toStdString();
    return r;
}

// The time as the log writes it: UTC, to the millisecond ("2026-03-14T10:21:07.412Z").
std::string UtcNow()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm t {};
    gmtime_r(&now.tv_sec, &t);
    char text[32];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
             t.tm_hour, t.tm_min, t.tm_sec, int(now.tv_nsec / 1'000'000));
    return text;
}

}  // namespace

struct Site::Impl {
    SiteConfig config;
    std::unique_ptr<ScoreStore> store;
    std::unique_ptr<ReplayPool> replays;
    std::unique_ptr<TaskPool> submissions;
    // Pages for people: made from the store on threads of their own, kept made for a while. A
    // page asked for again while it is being made waits for that making.
    std::unique_ptr<TaskPool> pageMakers;
    PageCache pages;
    // When a page's making last failed on the store; a failure this recent means it still fails.
    std::atomic<Clock::time_point> pageStoreFailedAt{};
    static constexpr std::chrono::seconds kStoreFailingFor{10};
    std::mutex pageMakingMutex;
    std::map<std::string, std::vector<http::Respond>> pagesBeingMade;
    std::unique_ptr<http::Server> server;
    SenderLimit senders;
    OpenFiles files;
    int publicFd = -1;
    std::string prefix;  // the site's path, "/" at both ends

    // Lists: the keeper writes them (as the one writer among the processes on the store) or copies
    // them (as any other). A submission whose score can change a list takes a ticket and may wait
    // until the folder's lists include its change; one round covers every change before it. A
    // round that fails covers nothing and is tried again.
    std::unique_ptr<ListKeeper> lists;
    std::thread listThread;
    std::mutex listMutex;
    std::condition_variable listWake;
    int64_t wanted = 0;
    int64_t tried = 0;    // tickets a round has been tried for, done or not
    int64_t covered = 0;  // the store's list-changing acceptances the folder's lists include
    bool writingForSends = false;  // a round asked for by submissions is running (a poll round is not load)
    bool listsFailing = false;
    Clock::time_point lastWritten;  // the last round that wrote the folder
    bool stopping = false;
    ListWriteState listState;  // as the status command reads it
    Clock::time_point listStateSaved;

    std::mutex logMutex;
    FILE* log = stderr;

    Impl(SiteConfig c, std::unique_ptr<ScoreStore> s)
        : config(std::move(c)), store(std::move(s)),
          pages({config.pageCachePages, config.pageCacheBytes, std::chrono::milliseconds(config.pageCacheMs),
                 std::chrono::milliseconds(config.pageStandInMs)}),
          senders(config.submissionsPerMinute)
    {
    }

    QDate Today() const { return config.today ? config.today() : QDate::currentDate(); }

    // Where the pages stand: links under the site's path, commands under its address, today's month.
    PageContext Context() const { return {config.prefix, config.address, Today()}; }

    void Log(const http::Request& req, const http::Exchange& x)
    {
        const double ms = std::chrono::duration<double, std::milli>(x.took).count();
        const std::string line = UtcNow() + ' ' +
                                 http::LogField(Sender(req)) + ' ' + http::LogField(req.method) + ' ' +
                                 http::LogField(req.target) + ' ' + std::to_string(x.status) + ' ' +
                                 std::to_string(x.bodyBytes) + "B " + QByteArray::number(ms, 'f', 1).toStdString() +
                                 "ms" + (x.result.empty() ? "" : ' ' + http::LogField(x.result)) +
                                 (x.sent ? "" : " unsent");
        std::lock_guard<std::mutex> lock(logMutex);
        fprintf(log, "%s\n", line.c_str());
        fflush(log);
    }

    // Who sent a request. Behind a balancer, the last address of the last X-Forwarded-For line:
    // the one the balancer itself added; what a client wrote before it counts for nothing.
    std::string Sender(const http::Request& req) const
    {
        if (config.trustForwardedFor) {
            const std::vector<std::string> lines = req.Headers("X-Forwarded-For");
            if (!lines.empty()) {
                const std::string& chain = lines.back();
                const size_t comma = chain.rfind(',');
                const std::string last = comma == std::string::npos ? chain : chain.substr(comma + 1);
                const std::string address = http::CanonicalAddress(QString::fromStdString(last).trimmed().toStdString());
                if (!address.empty())
                    return address;
            }
        }
        return req.peer;
    }

    // Keeps the lists: a round when a submission asks, else every poll interval (the writer looks
    // at the store's change counters, the others at what it published, both cheap). After a round
    // that wrote, the next waits a little, so under load one round covers many scores; after a
    // failure, longer, so a lasting fault is tried again without flooding the log.
    void ListLoop()
    {
        std::unique_lock<std::mutex> lock(listMutex);
        while (!stopping) {
            listWake.wait_for(lock, std::chrono::milliseconds(config.pollIntervalMs),
                              [this] { return stopping || wanted > tried; });
            if (stopping)
                break;
            const int64_t target = wanted;
            writingForSends = target > tried;
            lock.unlock();
            bool wrote = false;
            const bool ok = WriteLists(&wrote);
            lock.lock();
            writingForSends = false;
            listsFailing = !ok;
            covered = std::max(covered, lists->Covered().acceptances);
            tried = std::max(tried, target);
            if (wrote) {
                lastWritten = Clock::now();
                // A page made before may show a list as it no longer stands: those read lately
                // are made again at once, the rest dropped.
                for (const auto& [key, request] : pages.Changed())
                    MakePageFor(key, request, nullptr);
            }
            listWake.notify_all();
            if (wrote || !ok)
                listWake.wait_for(lock, std::chrono::milliseconds(ok ? config.regenerateIntervalMs : config.listRetryMs),
                                  [this] { return stopping; });
        }
    }

    // One round of the keeper; a failure is logged and recorded for the status command.
    bool WriteLists(bool* wrote)
    {
        QString error;
        try {
            if (lists->Keep(Today(), &error, wrote)) {
                if (*wrote || listsFailing)
                    NoteListWrite(true, {});
                return true;
            }
        } catch (const std::exception& e) {
            error = QString::fromLocal8Bit(e.what());
        }
        LogLine("lists not written: " + error.toStdString());
        NoteListWrite(false, error);
        return false;
    }

    // Records how a writing of the lists went where the owner looks. Every failure is recorded;
    // a success after a failure at once, otherwise at most once a minute, since each record is
    // a write to the disk.
    void NoteListWrite(bool ok, const QString& error)
    {
        const bool wasFailing = listState.Failing();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (ok)
            listState.Succeeded(now);
        else
            listState.Failed(now, error);
        if (config.statePath.isEmpty() || (ok && !wasFailing && Clock::now() - listStateSaved < std::chrono::minutes(1)))
            return;
        listStateSaved = Clock::now();
        QString saveError;
        if (!SaveListWriteState(config.statePath, listState, &saveError))
            LogLine("state not written: " + saveError.toStdString());
    }

    void LogLine(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(logMutex);
        fprintf(log, "%s %s\n", UtcNow().c_str(), http::LogText(text).c_str());
        fflush(log);
    }

    // Asks for the lists to show an acceptance's change (Acceptance::listChange; 0: it changes no
    // list). On a quiet site the answer waits until the folder's lists include it, so a player's
    // next fetch shows the new score; under load (lists being written for other submissions, or
    // written a moment ago) it does not wait, and the score shows within an interval. A poll round
    // running at the moment is no load: the round asked for here follows it at once. False when the lists cannot be
    // written now: the score is stored, but no list shows it yet.
    bool ListsUpToDate(int64_t change)
    {
        std::unique_lock<std::mutex> lock(listMutex);
        if (change <= 0)
            return !listsFailing;
        const int64_t ticket = ++wanted;
        listWake.notify_all();
        const bool quiet = !writingForSends && Clock::now() - lastWritten > std::chrono::milliseconds(config.regenerateIntervalMs);
        if (quiet)
            listWake.wait_for(lock, std::chrono::seconds(5),
                              [&] { return covered >= change || (tried >= ticket && listsFailing) || stopping; });
        return !listsFailing;
    }

    http::Response ServeFile(const std::string& name)
    {
        http::Response res;
        // Looked up relative to the served folder, never through a symbolic link, and only a
        // plain file: nothing outside the folder can be reached by any name.
        if (IsServableName(name) && (res.file = files.Get(publicFd, name))) {
            res.headers = {{"Content-Type", ContentTypeFor(name)}, {"Cache-Control", "no-cache"}};
            return res;
        }
        const PageContext context = Context();
        res = Page(404, NotFoundPage(&context));
        res.headers.emplace_back("Cache-Control", "no-cache");
        return res;
    }

    http::Response Answer(Refusal refusal, const QString& page)
    {
        http::Response r = Page(RefusalStatus(refusal), page, RefusalName(refusal));
        r.headers.emplace_back("Cache-Control", "no-store");
        return r;
    }
    http::Response Refused(Refusal refusal) { return Answer(refusal, RefusedPage(RefusalText(refusal))); }

    // The answers the HTTP layer gives by itself when a request breaks a limit.
    http::Response LimitAnswer(int status)
    {
        switch (status) {
        case 413:
            return Refused(Refusal::BodyTooLarge);
        case 503:
            return Refused(Refusal::Busy);
        case 500:
            return Page(500, RefusedPage(QStringLiteral("サイトの不具合のため、受け付けられませんでした。もう一度送信してください。")),
                        "site-error");
        default:
            return Page(status, RefusedPage(QStringLiteral("要求を読み取れませんでした。")));
        }
    }

    static http::Response PageAnswer(const CachedPage& page)
    {
        http::Response r;
        r.status = page.status;
        r.headers = {{"Content-Type", "text/html; charset=UTF-8"}, {"Cache-Control", "no-cache"}};
        r.body = page.body;
        return r;
    }

    // A page for people: from the cache when it holds it, which asks nothing of the store; else
    // made on a page thread, once for all who ask for it meanwhile. Never waits on a re-play.
    // After the lists change, a page being made again is answered as it was until the new one is
    // in, for at most pageStaleMs.
    void ServePage(const PageRequest& request, http::Respond respond)
    {
        if (request.kind == PageRequest::Kind::SendHowTo || request.kind == PageRequest::Kind::Bad) {
            const PageContext context = Context();
            return respond(PageAnswer(MakePage(*store, context, request)));  // asks nothing of the store
        }
        const std::string key = request.Key();
        const PageCache::Found kept = pages.Find(key);
        if (kept.page && kept.current)
            return respond(PageAnswer(*kept.page));
        {
            std::lock_guard<std::mutex> lock(pageMakingMutex);
            const auto making = pagesBeingMade.find(key);
            if (kept.page && making != pagesBeingMade.end() &&
                pages.SinceChange() < std::chrono::milliseconds(config.pageStaleMs))
                return respond(PageAnswer(*kept.page));
        }
        // While the store fails, a page kept from before is answered at once as it was, and one
        // making at a time tries the store again.
        if (Clock::now() - pageStoreFailedAt.load() < kStoreFailingFor) {
            if (const auto stale = pages.Stale(key)) {
                MakePageFor(key, request, {});
                return respond(PageAnswer(*stale));
            }
        }
        MakePageFor(key, request, std::move(respond));
    }

    // Makes a page on a page thread and answers everyone waiting for it; respond may be empty (a
    // page made again after a change, before anyone asks).
    void MakePageFor(const std::string& key, const PageRequest& request, http::Respond respond)
    {
        {
            std::lock_guard<std::mutex> lock(pageMakingMutex);
            auto [it, first] = pagesBeingMade.try_emplace(key);
            if (respond)
                it->second.push_back(std::move(respond));
            if (!first)
                return;
        }
        const bool queued = pageMakers->Post([this, request, key] {
            // Taken before the store is asked: a change of the lists from now on makes the page old.
            const Clock::time_point began = Clock::now();
            auto made = std::make_shared<CachedPage>();
            try {
                *made = MakePage(*store, Context(), request);
                pageStoreFailedAt = Clock::time_point{};
            } catch (const std::exception& e) {
                LogLine(std::string("page not made: ") + e.what());
                pageStoreFailedAt = Clock::now();
                // The page kept from before stands in while the store cannot answer.
                if (const auto stale = pages.Stale(key))
                    return AnswerPageWaiters(key, *stale);
                *made = {503, BusyPage(nullptr).toStdString()};
            }
            if (made->status == 200)
                pages.Keep(key, request, made, began);
            else
                pages.Drop(key);
            AnswerPageWaiters(key, *made);
        });
        if (!queued) {
            const auto stale = pages.Stale(key);
            AnswerPageWaiters(key, stale ? *stale : CachedPage{503, BusyPage(nullptr).toStdString()});
        }
    }

    void AnswerPageWaiters(const std::string& key, const CachedPage& page)
    {
        std::vector<http::Respond> waiting;
        {
            std::lock_guard<std::mutex> lock(pageMakingMutex);
            const auto it = pagesBeingMade.find(key);
            if (it == pagesBeingMade.end())
                return;
            waiting = std::move(it->second);
            pagesBeingMade.erase(it);
        }
        for (http::Respond& respond : waiting)
            respond(PageAnswer(page));
    }

    void Handle(const std::shared_ptr<const http::Request>& req, http::Respond respond)
    {
        const std::string& target = req->target;
        const size_t question = target.find('?');
        const std::string path = target.substr(0, question);
        const std::string_view query = question == std::string::npos ? std::string_view() : std::string_view(target).substr(question + 1);
        std::string name;
        const bool underSite = path.size() >= prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                               PercentDecoded(std::string_view(path).substr(prefix.size()), name);
        if (req->method == "POST") {
            if (!underSite || name != protocol::kSubmitPath)
                return respond(Page(404, NotFoundPage()));
            // The check and the store run on a submission thread; the connection waits for its
            // answer without holding one of the server's threads.
            const Clock::time_point arrived = Clock::now();
            const bool queued = submissions->Post([this, req, respond, arrived] {
                http::Response answer;
                try {
                    answer = Submit(*req, arrived);
                } catch (const std::exception& e) {
                    // A database that fails mid-request: nothing was stored, and the player may send again.
                    LogLine(std::string("request failed: ") + e.what());
                    answer = LimitAnswer(500);
                }
                respond(std::move(answer));
            });
            if (!queued)
                respond(Refused(Refusal::Busy));
            return;
        }
        if (req->method == "GET" || req->method == "HEAD") {
            if (!underSite) {
                // The site's path without its last "/" leads to its top page.
                if (path.size() + 1 == prefix.size() && prefix.compare(0, path.size(), path) == 0) {
                    http::Response r = Page(301, NotFoundPage());
                    r.headers.emplace_back("Location", prefix);
                    return respond(std::move(r));
                }
                return respond(Page(404, NotFoundPage()));
            }
            if (const RunAddress run = ParseRunAddress(name, query); run.kind != RunAddress::Kind::None)
                return ServeRunAddress(run, std::move(respond));
            const PageRequest page = ParsePageRequest(name, query, config.limits.maxNameLength);
            if (page.kind != PageRequest::Kind::None)
                return ServePage(page, std::move(respond));
            return respond(ServeFile(name));
        }
        http::Response r = Page(405, NotFoundPage());
        r.headers.emplace_back("Allow", "GET, HEAD, POST");
        respond(std::move(r));
    }

    // A kept run's replay, or the run a list record shows. The store is asked on a submission
    // thread, so that a connection's thread never waits for the database.
    void ServeRunAddress(const RunAddress& run, http::Respond respond)
    {
        if (run.malformed)
            return respond(LimitAnswer(400));
        const bool queued = submissions->Post([this, run, respond] {
            http::Response answer;
            try {
                answer = RunAnswer(run);
            } catch (const std::exception& e) {
                LogLine(std::string("run not served: ") + e.what());
                answer = Refused(Refusal::Busy);
            }
            respond(std::move(answer));
        });
        if (!queued)
            respond(Refused(Refusal::Busy));
    }

    http::Response RunAnswer(const RunAddress& run)
    {
        std::optional<int64_t> id = run.id;
        if (run.kind != RunAddress::Kind::Replay)
            id = store->FindRun(run.wind, run.score, run.name, run.madeOn);
        http::Response r;
        if (id && run.kind == RunAddress::Kind::Find) {
            r.status = 303;
            r.headers = {{"Location", prefix + protocol::RunPagePath(*id).toStdString()}, {"Cache-Control", "no-cache"}};
            return r;
        }
        const std::optional<QByteArray> replay = id ? store->ReplayOf(*id) : std::nullopt;
        if (!replay) {
            r = Page(404, NotFoundPage());
            r.headers.emplace_back("Cache-Control", "no-cache");
            return r;
        }
        // The name the game gives a downloaded run's replay, so a browser keeps it under the same.
        r.headers = {{"Content-Type", "application/x-veldoran-replay"},
                     {"Content-Disposition", "attachment; filename=\"VELDORAN_" + std::to_string(*id) + ".RPL\""},
                     {"Cache-Control", "no-cache"}};
        r.body = replay->toStdString();
        return r;
    }

    http::Response Submit(const http::Request& req, Clock::time_point arrived)
    {
        const std::string sender = Sender(req);
        const std::string group = http::AddressGroup(sender).empty() ? sender : http::AddressGroup(sender);
        if (!senders.Allow(group))
            return Refused(Refusal::TooManySubmissions);

        // The page declares its charset and the form asks the browser to post in it; a browser
        // that says it posted UTF-8 (the _charset_ field) is read as UTF-8. A form posts its
        // fields urlencoded or, with enctype multipart/form-data, as parts.
        const std::string boundary = MultipartBoundary(req.Header("Content-Type"));
        std::string lank2, replay, charset;
        for (auto& [name, value] : boundary.empty() ? ParseFormBody(req.body) : ParseMultipartBody(req.body, boundary)) {
            if (name == protocol::kCodeFieldName)
                lank2 = std::move(value);
            else if (name == protocol::kReplayFieldName)
                replay = std::move(value);
            else if (name == protocol::kCharsetFieldName)
                charset = std::move(value);
        }
        const bool utf8 = QString::fromStdString(charset).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
        const QByteArray lankBytes = QByteArray::fromStdString(lank2);
        const QString lankText = utf8 ? QString::fromUtf8(lankBytes) : plat::DecodeCp932(lankBytes);

        CheckedSubmission checked;
        const Clock::time_point checkBegan = Clock::now();
        try {
            checked = CheckSubmission(lankText, QByteArray::fromStdString(replay), Today(), config.limits,
                                      [this](const game::Replay& r) {
                                          return replays->Play(r, std::chrono::seconds(config.replayWaitSeconds));
                                      });
        } catch (const ReplayBusy&) {
            return Refused(Refusal::Busy);
        }
        if (checked.refusal != Refusal::None)
            return Refused(checked.refusal);

        NewScore score{checked.code, checked.replayDigest, checked.name, checked.score, checked.madeOn,
                       QString::fromStdString(sender), checked.wind, checked.replay};
        // Counted again by the store, over every process on it.
        score.sender = QString::fromStdString(group);
        score.sendsPerMinute = std::max(0, config.submissionsPerMinute);
        score.sentAtMs = QDateTime::currentMSecsSinceEpoch();
        // The waits for the database end by one deadline from the submission's arrival, its
        // re-play aside, however they fall: a stalled database holds no submission longer.
        const Clock::time_point storeDeadline =
            arrived + (Clock::now() - checkBegan) + std::chrono::milliseconds(config.submissionStoreWaitMs);
        Acceptance a;
        try {
            const OperationDeadline deadline(storeDeadline);
            if (Clock::now() >= storeDeadline)
                throw StoreUnavailable("no time left of the submission's " + std::to_string(config.submissionStoreWaitMs) +
                                       " ms for the database");
            a = store->Accept(score);
        } catch (const StoreUnavailable& e) {
            // The database did not answer in time: nothing was stored, and the player may send again.
            LogLine(std::string("submission not stored: ") + e.what());
            http::Response busy = Refused(Refusal::Busy);
            for (auto& [name, value] : busy.headers)
                if (name == "X-Veldoran-Result")
                    value = "store-unavailable";
            return busy;
        }
        if (a.overSenderLimit)
            return Refused(Refusal::TooManySubmissions);
        if (!a.stored)
            return Refused(Refusal::AlreadyAccepted);
        const bool listed = ListsUpToDate(a.listChange);
        const AcceptedRun run{checked.name, checked.score, checked.wind, a.id, a.overallRank, checked.madeOn.month(), a.monthRank};
        const PageContext context = Context();
        return Answer(Refusal::None, listed ? AcceptedPage(context, run) : AcceptedUnlistedPage(context, run));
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
    s.prefix = s.config.prefix.toStdString();
    if (!s.config.logPath.isEmpty()) {
        s.log = fopen(s.config.logPath.toLocal8Bit().constData(), "a");
        if (!s.log)
            s.log = stderr;
    }
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    s.replays = std::make_unique<ReplayPool>(s.config.replayWorkers > 0 ? s.config.replayWorkers : cores, s.config.replayQueue);
    s.submissions = std::make_unique<TaskPool>(std::max(1, s.config.threads), s.config.replayQueue);
    s.pageMakers = std::make_unique<TaskPool>(std::max(1, s.config.pageThreads), std::max(1, s.config.pageQueue));
    const int ioThreads = s.config.ioThreads > 0 ? s.config.ioThreads : cores;
    s.server = std::make_unique<http::Server>(
        s.config.http, ioThreads,
        // Every answer leaves through Finished (site/Answers.h): the policy headers, validators, 304.
        [&s](const std::shared_ptr<const http::Request>& req, http::Respond respond) {
            s.Handle(req, [req, respond = std::move(respond)](http::Response answer) { respond(Finished(*req, std::move(answer))); });
        },
        [&s](int status) {
            http::Response answer = s.LimitAnswer(status);
            AddPolicyHeaders(answer);
            return answer;
        },
        [&s](const http::Request& req, const http::Exchange& x) { s.Log(req, x); });
}

Site::~Site()
{
    Impl& s = *impl_;
    s.server->Stop();
    s.server->Wait();
    {
        std::lock_guard<std::mutex> lock(s.listMutex);
        s.stopping = true;
    }
    s.listWake.notify_all();
    if (s.listThread.joinable())
        s.listThread.join();
    // Submissions still in hand finish (their answers go nowhere), then the re-plays stop, then
    // the connections they answered are let go with the server.
    s.submissions.reset();
    s.pageMakers.reset();
    s.replays.reset();
    s.server.reset();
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
    if (!s.config.statePath.isEmpty())
        s.listState = LoadListWriteState(s.config.statePath);
    s.lists = std::make_unique<ListKeeper>(*s.store, s.config.publicDir);
    bool wrote = false;
    s.listsFailing = !s.WriteLists(&wrote);
    s.covered = s.lists->Covered().acceptances;
    s.listThread = std::thread([&s] { s.ListLoop(); });
    std::string error;
    const int bound = s.server->Listen(host.toStdString(), port, &error);
    if (bound < 0) {
        s.LogLine("cannot listen at " + host.toStdString() + ":" + std::to_string(port) + ": " + error);
        return -1;
    }
    if (s.config.address.isEmpty()) {
        // The pages name runs by the address the site answers at, unless told the one people use.
        QUrl address;
        address.setScheme(QStringLiteral("http"));
        address.setHost(host);
        address.setPort(bound);
        address.setPath(s.config.prefix);
        s.config.address = address.toString();
    }
    s.server->Start();
    s.LogLine("serving " + s.config.publicDir.toStdString() + " at http://" + host.toStdString() + ":" +
              std::to_string(bound) + s.prefix + " (" + s.store->Engine().toStdString() + ")");
    return bound;
}

void Site::Wait() { impl_->server->Wait(); }

void Site::Stop() { impl_->server->Stop(); }

ScoreStore& Site::Store() { return *impl_->store; }

}  // namespace site
