#pragma once
// Reads one request off a connection: its head whole, then its body under the body limits.
#include "site/http/Deadline.h"
#include "site/http/Message.h"
#include "site/http/Shared.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace site::http {

class RequestReader {
public:
    // What a read came to: a request to answer, a limit broken (the status to refuse it with),
    // or a client gone or silent, whose connection just closes.
    static constexpr int kRequest = 0;
    static constexpr int kGone = -1;
    using Done = std::function<void(int outcome)>;

    RequestReader(boost::asio::ip::tcp::socket& socket, boost::beast::flat_buffer& buffer, Deadline& deadline,
                  Shared& shared, const std::string& peer, const std::string& group, Done done);
    ~RequestReader() { ReleaseBody(); }

    // Reads the next request, whose first bytes may be in the buffer already. The pending reads
    // hold `owner` alive.
    void Read(std::shared_ptr<void> owner);

    // After kRequest: the request, and how it wants its answer.
    std::shared_ptr<Request> TakeRequest();
    bool KeepAlive() const { return keepAlive_; }
    bool HeadOnly() const { return headOnly_; }
    // After a refusal: the request as far as it was read, for the log.
    std::shared_ptr<Request> TakeRefused();

private:
    using error_code = boost::system::error_code;

    void ParseHead(std::shared_ptr<void> owner);
    void OnHead(error_code ec, std::shared_ptr<void> owner);
    void StartBody(std::shared_ptr<void> owner);
    void ArmBody(const std::shared_ptr<void>& owner);
    void ReadBody(std::shared_ptr<void> owner);
    void OnBodyRead(error_code ec, size_t n, std::shared_ptr<void> owner);
    void ReleaseBody();
    void Finish(int outcome);

    boost::asio::ip::tcp::socket& socket_;
    boost::beast::flat_buffer& buffer_;
    Deadline& deadline_;
    Shared& shared_;
    const std::string& peer_;
    const std::string& group_;
    Done done_;

    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    std::shared_ptr<Request> request_;
    bool holdsBody_ = false;
    Clock::time_point bodyStart_;
    int64_t bodyBytes_ = 0;  // read of the body so far, framing included
    bool keepAlive_ = true;
    bool headOnly_ = false;
};

}  // namespace site::http
