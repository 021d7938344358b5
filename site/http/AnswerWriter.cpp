#include "site/http/AnswerWriter.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/serializer.hpp>

#include <sys/socket.h>

#include <array>

namespace site::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using error_code = boost::system::error_code;

AnswerWriter::AnswerWriter(asio::ip::tcp::socket& socket, Done done)
    : socket_(socket), done_(std::move(done)), fileSender_(socket, [this](error_code ec) { done_(ec); })
{
}

void AnswerWriter::Write(Response answer, bool headOnly, bool close, Exchange& exchange, std::shared_ptr<void> owner)
{
    file_ = std::move(answer.file);
    body_ = std::move(answer.body);
    exchange.status = answer.status;
    exchange.bodyBytes = file_ ? file_->size : int64_t(body_.size());

    Head head;
    head.result(unsigned(answer.status));
    for (auto& [name, value] : answer.headers) {
        if (beast::iequals(name, "X-Veldoran-Result"))
            exchange.result = value;
        // The names and values are the site's own; a line break could still never split one.
        std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
        head.insert(name, value);
    }
    // A 304 has no body, and a length would have to be the one of the answer it stands for.
    if (answer.status != 304)
        head.insert(bhttp::field::content_length, std::to_string(exchange.bodyBytes));
    if (close)
        head.insert(bhttp::field::connection, "close");
    Serialize(head);

    auto done = [this, owner](error_code ec, size_t) { done_(ec); };
    if (headOnly)
        return asio::async_write(socket_, asio::buffer(head_), std::move(done));
    // An empty file has nothing to follow its head: held back for more (MSG_MORE), the head
    // would wait for the kernel's cork timer, some 200 ms.
    if (!file_ || file_->size == 0) {
        const std::array<asio::const_buffer, 2> both{asio::buffer(head_), asio::buffer(body_)};
        return asio::async_write(socket_, both, std::move(done));
    }
    // A file goes from the page cache to the socket by sendfile, the head just before it.
    socket_.async_send(asio::buffer(head_), MSG_MORE, [this, owner = std::move(owner)](error_code ec, size_t n) {
        if (ec)
            return done_(ec);
        if (n < head_.size())
            return asio::async_write(socket_, asio::buffer(head_) + n, [this, owner](error_code ec, size_t) {
                ec ? done_(ec) : fileSender_.Send(*file_, owner);
            });
        fileSender_.Send(*file_, owner);
    });
}

// The serializer gives the head in pieces, a buffer for each field; they are gathered into one,
// since a send of many small buffers costs the system a copy for each (measured on list GETs:
// about 2 µs of CPU an answer).
void AnswerWriter::Serialize(const Head& head)
{
    head_.clear();
    bhttp::serializer<false, bhttp::empty_body> serializer(head);
    serializer.split(true);
    error_code ec;
    while (!ec && !serializer.is_header_done())
        serializer.next(ec, [&](error_code&, const auto& buffers) {
            const size_t n = asio::buffer_size(buffers);
            const size_t at = head_.size();
            head_.resize(at + n);
            asio::buffer_copy(asio::buffer(head_.data() + at, n), buffers);
            serializer.consume(n);
        });
}

void AnswerWriter::Clear()
{
    body_.clear();
    file_.reset();
}

}  // namespace site::http
