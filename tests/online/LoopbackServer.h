#pragma once
// A real HTTP server on 127.0.0.1 for the network tests, on a port the system picks. Handlers
// that stall watch `stopping`, so the server can always be stopped.
#include <httplib.h>

#include <QString>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_net {

struct SeenRequest {
    std::string path;
    std::string userAgent;
    std::string cacheControl;
    std::string pragma;
};

class LoopbackServer {
public:
    LoopbackServer()
    {
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer()
    {
        stopping = true;
        server_.stop();
        thread_.join();
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // The server's folder address, ending in "/".
    QString BaseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }
    QString Url(const std::string& path) const { return BaseUrl() + QString::fromStdString(path); }

    // The body with this status at /name; serving a name again replaces what it answers.
    void Serve(const std::string& name, std::string body, int status = 200)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const bool known = answers_.count(name) != 0;
        answers_[name] = {std::move(body), status};
        if (known)
            return;
        server_.Get("/" + name, [this, name](const httplib::Request& req, httplib::Response& res) {
            Log(req);
            std::lock_guard<std::mutex> lock(mutex_);
            const auto& [body, status] = answers_.at(name);
            res.status = status;
            res.set_content(body, "application/octet-stream");
        });
    }

    // Announces `declared` bytes, sends `sent` of them, then either drops the connection
    // (stall = false) or sends nothing more until the server stops (stall = true).
    void ServeCutOff(const std::string& name, size_t sent, size_t declared, bool stall)
    {
        server_.Get("/" + name, [this, sent, declared, stall](const httplib::Request& req,
                                                               httplib::Response& res) {
            Log(req);
            res.set_content_provider(
                declared, "application/octet-stream",
                [this, sent, stall](size_t offset, size_t, httplib::DataSink& sink) {
                    if (offset < sent) {
                        std::string part(sent - offset, 'x');
                        return sink.write(part.data(), part.size());
                    }
                    while (stall && !stopping)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return false;
                });
        });
    }

    // Accepts the request and answers nothing until the server stops.
    void ServeSilence(const std::string& name)
    {
        server_.Get("/" + name, [this](const httplib::Request& req, httplib::Response& res) {
            Log(req);
            while (!stopping)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content("late", "text/plain");
        });
    }

    // Answers with this status and body and no other header: a redirect without a target, a
    // 204 or 304 that a site sends where a file was asked for.
    void ServeStatus(const std::string& name, int status, std::string body = std::string())
    {
        server_.Get("/" + name, [this, status, body](const httplib::Request& req, httplib::Response& res) {
            Log(req);
            res.status = status;
            if (!body.empty())
                res.set_content(body, "text/html");
        });
    }

    // Sends one byte every `interval`, `total` bytes in all (announced), until the server stops:
    // never silent long enough for a stall limit.
    void ServeTrickle(const std::string& name, size_t total, std::chrono::milliseconds interval)
    {
        server_.Get("/" + name, [this, total, interval](const httplib::Request& req, httplib::Response& res) {
            Log(req);
            res.set_content_provider(total, "text/plain",
                                     [this, interval](size_t, size_t, httplib::DataSink& sink) {
                                         for (auto slept = std::chrono::milliseconds(0);
                                              slept < interval && !stopping; slept += std::chrono::milliseconds(5))
                                             std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                         return !stopping && sink.write("x", 1);
                                     });
        });
    }

    // The body (announced whole) in `pieces` equal parts with a pause of `gap` before each:
    // a transfer that takes a while, as a package over a real network does.
    void ServePaced(const std::string& name, std::string body, size_t pieces, std::chrono::milliseconds gap)
    {
        server_.Get("/" + name, [this, body, pieces, gap](const httplib::Request& req, httplib::Response& res) {
            Log(req);
            const size_t piece = (body.size() + pieces - 1) / pieces;
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [this, body, piece, gap](size_t offset, size_t, httplib::DataSink& sink) {
                                         std::this_thread::sleep_for(gap);
                                         const size_t n = std::min(piece, body.size() - offset);
                                         return !stopping && sink.write(body.data() + offset, n);
                                     });
        });
    }

    // A body without a length that never ends; `sent` counts the bytes handed to the network.
    void ServeEndless(const std::string& name)
    {
        server_.Get("/" + name, [this](const httplib::Request& req, httplib::Response& res) {
            Log(req);
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                static const std::string block(64 * 1024, 'x');
                if (stopping || !sink.write(block.data(), block.size()))
                    return false;
                sent += block.size();
                return true;
            });
        });
    }

    void Redirect(const std::string& name, const std::string& target)
    {
        server_.Get("/" + name, [this, target](const httplib::Request& req, httplib::Response& res) {
            Log(req);
            res.set_redirect("/" + target);
        });
    }

    std::vector<SeenRequest> Requests() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    int CountRequests(const std::string& name) const
    {
        int n = 0;
        for (const SeenRequest& r : Requests())
            n += r.path == "/" + name;
        return n;
    }

    std::atomic<bool> stopping{false};
    std::atomic<size_t> sent{0};

private:
    void Log(const httplib::Request& req)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back({req.path, req.get_header_value("User-Agent"), req.get_header_value("Cache-Control"),
                         req.get_header_value("Pragma")});
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<SeenRequest> seen_;
    std::map<std::string, std::pair<std::string, int>> answers_;
};

// An address on which nothing listens: a port the system gave out and that was closed again.
inline QString RefusingBaseUrl()
{
    LoopbackServer s;
    return s.BaseUrl();
}

}  // namespace testing_net
