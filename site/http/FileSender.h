#pragma once
// Sends an open file over a connection's socket, from the page cache by sendfile.
#include "site/http/Message.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>

namespace site::http {

class FileSender {
public:
    using Done = std::function<void(boost::system::error_code)>;
    // The socket must be non-blocking: sendfile must not block the thread.
    FileSender(boost::asio::ip::tcp::socket& socket, Done done) : socket_(socket), done_(std::move(done)) {}

    // Sends the whole file, waiting whenever the socket is full, then calls done; the pending
    // waits hold `owner` alive. The file must stay until done is called.
    void Send(const OpenFile& file, std::shared_ptr<void> owner);

private:
    void Continue(std::shared_ptr<void> owner);

    boost::asio::ip::tcp::socket& socket_;
    Done done_;
    const OpenFile* file_ = nullptr;
    int64_t offset_ = 0;
};

}  // namespace site::http
