#include "site/http/FileSender.h"

#include <boost/asio/post.hpp>

#include <sys/sendfile.h>

#include <algorithm>
#include <cerrno>

namespace site::http {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

void FileSender::Send(const OpenFile& file, std::shared_ptr<void> owner)
{
    file_ = &file;
    offset_ = 0;
    Continue(std::move(owner));
}

// At most a few megabytes a turn, so the other connections of this thread get theirs.
void FileSender::Continue(std::shared_ptr<void> owner)
{
    const int socketFd = socket_.native_handle();
    for (int64_t turn = 0; offset_ < file_->size;) {
        if (turn >= (4 << 20))
            return asio::post(socket_.get_executor(), [this, owner]() mutable { Continue(std::move(owner)); });
        off_t offset = off_t(offset_);
        const ssize_t n = ::sendfile(socketFd, file_->fd, &offset, size_t(std::min<int64_t>(file_->size - offset_, 1 << 20)));
        if (n > 0) {
            offset_ += n;
            turn += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return socket_.async_wait(asio::ip::tcp::socket::wait_write, [this, owner](error_code ec) mutable {
                ec ? done_(ec) : Continue(std::move(owner));
            });
        // The file ended early (cut short where it lies) or the socket failed: the answer
        // cannot be whole, so the connection ends with it.
        return done_(n == 0 ? error_code(asio::error::eof) : error_code(errno, boost::system::system_category()));
    }
    done_({});
}

}  // namespace site::http
