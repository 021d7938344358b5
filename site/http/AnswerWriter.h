#pragma once
// Writes one answer on a connection: its head by Beast's serializer, then its body from memory
// or, for a file, from the page cache by sendfile.
#include "site/http/FileSender.h"
#include "site/http/Message.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/serializer.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace site::http {

class AnswerWriter {
public:
    using Done = std::function<void(boost::system::error_code)>;
    // The socket must be non-blocking (FileSender).
    AnswerWriter(boost::asio::ip::tcp::socket& socket, Done done);

    // Writes the answer, its head alone when headOnly (a HEAD request), saying "Connection: close"
    // when close; then calls done. Fills the exchange's status, body size and result for the
    // log. The pending writes hold `owner` alive.
    void Write(Response answer, bool headOnly, bool close, Exchange& exchange, std::shared_ptr<void> owner);
    // Lets go of the answer written: its head, body and file.
    void Clear();

private:
    using Message = boost::beast::http::response<boost::beast::http::buffer_body>;
    void WriteHeadBeforeFile(std::shared_ptr<void> owner);

    boost::asio::ip::tcp::socket& socket_;
    Done done_;
    FileSender fileSender_;
    std::optional<Message> message_;
    std::optional<boost::beast::http::response_serializer<boost::beast::http::buffer_body>> serializer_;
    std::string body_;
    std::shared_ptr<const OpenFile> file_;
};

}  // namespace site::http
