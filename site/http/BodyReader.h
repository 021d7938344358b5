#pragma once
// Reads a request's body under the body limits: one of the server's few body slots and of its
// address's fewer, a whole deadline, a longest pause between reads and a least average rate.
#include "site/http/Deadline.h"
#include "site/http/Shared.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <functional>
#include <memory>
#include <string>

namespace site::http {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// What reading a request came to: a request to answer, a limit broken (the status, 400 and up,
// to refuse it with), or a client gone or silent, whose connection just closes.
constexpr int kRequestRead = 0;
constexpr int kClientGone = -1;

class BodyReader {
public:
    using Done = std::function<void(int outcome)>;
    BodyReader(boost::asio::ip::tcp::socket& socket, boost::beast::flat_buffer& buffer, Deadline& deadline,
               Shared& shared, const std::string& group, Done done);
    ~BodyReader() { ReleaseSlot(); }

    // Reads the body the parser's head announced into the parser. The pending reads hold
    // `owner` alive.
    void Read(RequestParser& parser, std::shared_ptr<void> owner);

private:
    using error_code = boost::system::error_code;
    void Arm(const std::shared_ptr<void>& owner);
    void Continue(std::shared_ptr<void> owner);
    void OnRead(error_code ec, size_t n, std::shared_ptr<void> owner);
    void ReleaseSlot();

    boost::asio::ip::tcp::socket& socket_;
    boost::beast::flat_buffer& buffer_;
    Deadline& deadline_;
    Shared& shared_;
    const std::string& group_;
    Done done_;

    RequestParser* parser_ = nullptr;
    bool holdsSlot_ = false;
    Clock::time_point start_;
    int64_t bytes_ = 0;  // read of the body so far, framing included
};

}  // namespace site::http
