#include "site/http/AnswerWriter.h"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/write.hpp>

#include <sys/socket.h>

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
    serializer_.reset();
    file_ = std::move(answer.file);
    body_ = std::move(answer.body);
    exchange.status = answer.status;
    exchange.bodyBytes = file_ ? file_->size : int64_t(body_.size());

    Message& message = message_.emplace();
    message.result(unsigned(answer.status));
    for (auto& [name, value] : answer.headers) {
        if (beast::iequals(name, "X-Veldoran-Result"))
            exchange.result = value;
        // The names and values are the site's own; a line break could still never split one.
        std::erase_if(value, [](char c) { return c == '\r' || c == '\n'; });
        message.insert(name, value);
    }
    // A 304 has no body, and a length would have to be the one of the answer it stands for.
    if (answer.status != 304)
        message.insert(bhttp::field::content_length, std::to_string(exchange.bodyBytes));
    if (close)
        message.insert(bhttp::field::connection, "close");
    const bool fromFile = !headOnly && file_ && file_->size > 0;
    if (!headOnly && !fromFile) {
        message.body().data = body_.data();
        message.body().size = body_.size();
    }
    message.body().more = false;
    serializer_.emplace(message);

    if (!fromFile)
        return bhttp::async_write(socket_, *serializer_,
                                  [this, owner = std::move(owner)](error_code ec, size_t) { done_(ec); });
    serializer_->split(true);
    WriteHeadBeforeFile(std::move(owner));
}

// The head of a file answer is sent held back for more (MSG_MORE), so it leaves with the file's
// first bytes. (An empty file has nothing to follow it: held back, its head would wait for the
// kernel's cork timer, some 200 ms; it goes by the plain write above.)
void AnswerWriter::WriteHeadBeforeFile(std::shared_ptr<void> owner)
{
    error_code ec;
    serializer_->next(ec, [&](error_code&, const auto& buffers) {
        socket_.async_send(buffers, MSG_MORE, [this, owner = std::move(owner)](error_code ec, size_t n) mutable {
            if (ec)
                return done_(ec);
            serializer_->consume(n);
            if (!serializer_->is_header_done())
                return WriteHeadBeforeFile(std::move(owner));
            fileSender_.Send(*file_, std::move(owner));
        });
    });
    if (ec)
        done_(ec);
}

void AnswerWriter::Clear()
{
    serializer_.reset();
    message_.reset();
    body_.clear();
    file_.reset();
}

}  // namespace site::http
