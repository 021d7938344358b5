#pragma once
// One client connection, its operations run one at a time on its loop's thread. It waits for a
// request, has it read within its limits (RequestReader), hands it to the handler, has the answer
// written (AnswerWriter), and waits for the next; a limit broken is answered, and the connection
// closed.
#include "site/http/AnswerWriter.h"
#include "site/http/Deadline.h"
#include "site/http/Message.h"
#include "site/http/RequestReader.h"
#include "site/http/Shared.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <memory>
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
    enum class Phase { Idle, Reading, Handling, Writing, Closing };

    void TimedOut();
    void WaitForRequest();
    void Read();
    void OnRead(int outcome);
    void Dispatch();
    void Refuse(int status);
    void Write(Response answer);
    void Written(error_code ec);
    void Linger();
    void Drain();
    void Close();

    boost::asio::ip::tcp::socket socket_;
    std::shared_ptr<Shared> shared_;
    std::string peer_;
    std::string group_;
    boost::beast::flat_buffer buffer_;
    Deadline deadline_;
    RequestReader reader_;
    AnswerWriter writer_;

    Phase phase_ = Phase::Idle;
    std::shared_ptr<Request> request_;  // the one being answered
    Exchange exchange_;
    bool keepAlive_ = true;
    bool headOnly_ = false;
    bool closeAfter_ = false;
    static constexpr size_t kScratchBytes = 16 * 1024;
    std::unique_ptr<char[]> scratch_;  // only while lingering: most connections never need it
    size_t drained_ = 0;
};

}  // namespace site::http
