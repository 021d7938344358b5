#pragma once
// One client connection, its operations run one at a time on its loop's thread. It waits for a
// request, reads its head and body within their limits (ReadRequest.cpp), hands it to the
// handler, writes the answer (WriteAnswer.cpp), and waits for the next; a limit broken is
// answered, and the connection closed.
#include "site/http/Deadline.h"
#include "site/http/FileSender.h"
#include "site/http/Message.h"
#include "site/http/Shared.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/parser.hpp>

#include <memory>
#include <optional>
#include <string>

namespace site::http {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(boost::asio::ip::tcp::socket socket, std::shared_ptr<Shared> shared, std::string peer, std::string group);
    ~Connection();

    void Start();
    boost::asio::any_io_executor Executor() { return socket_.get_executor(); }

private:
    using error_code = boost::system::error_code;
    enum class Phase { Idle, Head, Body, Handling, Writing, Closing };

    void Arm(std::chrono::milliseconds after) { deadline_.Arm(after, shared_from_this()); }
    void TimedOut();
    void WaitForRequest();

    // Reading a request: its head, then its body under the body limits.
    void ReadHead();
    void ParseHead();
    void OnHead(error_code ec);
    void StartBody();
    void ArmBody();
    void ReadBody();
    void OnBodyRead(error_code ec, size_t n);
    void ReleaseBody();

    void Dispatch();
    void Refuse(int status);

    // Writing the answer, then lingering or waiting for the next request.
    void Write(Response answer);
    void Written(error_code ec);
    void Linger();
    void Drain();
    void Close();

    boost::asio::ip::tcp::socket socket_;
    Deadline deadline_;
    FileSender fileSender_;
    std::shared_ptr<Shared> shared_;
    std::string peer_;
    std::string group_;

    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::shared_ptr<Request> request_;
    std::string head_;  // the answer's status line and headers
    std::string body_;
    std::shared_ptr<const OpenFile> file_;
    Exchange exchange_;
    static constexpr size_t kScratchBytes = 16 * 1024;
    std::unique_ptr<char[]> scratch_;  // only while lingering: most connections never need it
    size_t drained_ = 0;

    Phase phase_ = Phase::Idle;
    bool timedOut_ = false;
    bool holdsBody_ = false;
    Clock::time_point bodyStart_;
    int64_t bodyBytes_ = 0;  // read of the body so far, framing included
    bool keepAlive_ = true;
    bool closeAfter_ = false;
    bool headRequest_ = false;
};

}  // namespace site::http
