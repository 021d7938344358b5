#pragma once
// Writes one answer on a connection: its head made by Beast's serializer from a response
// message, then its body from memory or, for a file, from the page cache by sendfile.
#include "site/http/FileSender.h"
#include "site/http/Message.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

#include <functional>
#include <memory>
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
    using Head = boost::beast::http::response<boost::beast::http::empty_body>;
    void Serialize(const Head& head);

    boost::asio::ip::tcp::socket& socket_;
    Done done_;
    FileSender fileSender_;
    std::string head_;  // the serialized head, sent from one buffer
    std::string body_;
    std::shared_ptr<const OpenFile> file_;
};

}  // namespace site::http
