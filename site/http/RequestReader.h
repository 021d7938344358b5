#pragma once
// Reads one request off a connection: its head whole, checked before the parser sees it, then
// its body, if any, by a BodyReader.
#include "site/http/BodyReader.h"
#include "site/http/Deadline.h"
#include "site/http/Message.h"
#include "site/http/Shared.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace site::http {

class RequestReader {
public:
    // Called with kRequestRead, a refusal status or kClientGone (BodyReader.h).
    using Done = std::function<void(int outcome)>;

    RequestReader(boost::asio::ip::tcp::socket& socket, boost::beast::flat_buffer& buffer, Deadline& deadline,
                  Shared& shared, const std::string& peer, const std::string& group, Done done);

    // Reads the next request, whose first bytes may be in the buffer already. The pending reads
    // hold `owner` alive.
    void Read(std::shared_ptr<void> owner);

    // After kRequestRead: the request, and how it wants its answer.
    std::shared_ptr<Request> TakeRequest();
    bool KeepAlive() const { return keepAlive_; }
    bool HeadOnly() const { return headOnly_; }
    // After a refusal: the request as far as it was read, for the log.
    std::shared_ptr<Request> TakeRefused();

private:
    using error_code = boost::system::error_code;

    void ParseHead(std::shared_ptr<void> owner);
    void OnHead(error_code ec, std::shared_ptr<void> owner);
    void Finish(int outcome);

    boost::asio::ip::tcp::socket& socket_;
    boost::beast::flat_buffer& buffer_;
    Deadline& deadline_;
    Shared& shared_;
    const std::string& peer_;
    Done done_;
    BodyReader bodyReader_;

    std::optional<RequestParser> parser_;
    std::shared_ptr<Request> request_;
    bool keepAlive_ = true;
    bool headOnly_ = false;
};

}  // namespace site::http
