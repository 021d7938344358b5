// The listener: the server's event loops, its listening sockets, and the connections it admits.
#include "site/http/Http.h"

#include "site/http/Connection.h"
#include "site/http/Shared.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <sys/resource.h>
#include <sys/socket.h>

#include <fstream>
#include <thread>
#include <vector>

namespace site::http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// The system's longest listen queue.
int ListenBacklog()
{
    std::ifstream in("/proc/sys/net/core/somaxconn");
    int n = 0;
    if (in >> n && n > 0)
        return n;
    return SOMAXCONN;
}

}  // namespace

// One event loop per thread, each with its own connections, as a server with one process per
// core would have: a connection's operations never cross threads, so they need no strand and no
// lock. Each loop has its own listening socket on the one port (SO_REUSEPORT), so the system
// spreads new connections over the loops and each accepts and serves its own without handing
// them across threads. Where a port cannot be shared, the first loop accepts for all, in turn.
struct Server::Impl {
    std::vector<std::unique_ptr<asio::io_context>> loops;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;  // one a loop, on it; or one, on the first
    std::vector<std::unique_ptr<asio::steady_timer>> acceptPauses;
    std::vector<tcp::endpoint> peers;  // each acceptor's: the address of the connection it accepts
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::vector<std::thread> threads;
    size_t next = 0;  // with one acceptor: the loop the next connection goes to

    explicit Impl(int threadCount)
    {
        for (int i = 0; i < std::max(1, threadCount); ++i) {
            loops.push_back(std::make_unique<asio::io_context>(1));
            work.push_back(asio::make_work_guard(*loops.back()));
        }
    }
    ~Impl()
    {
        // The acceptors and timers belong to the loops: they go before them.
        acceptPauses.clear();
        acceptors.clear();
        work.clear();
        loops.clear();
    }

    // Opens the listening socket of loop i; shared: with SO_REUSEPORT, so the other loops' sockets
    // can take the same port. The first is bound before it shares, so a port someone else holds
    // still fails as "in use".
    std::unique_ptr<tcp::acceptor> Open(size_t i, const tcp::endpoint& endpoint, bool shared, error_code& ec)
    {
        auto a = std::make_unique<tcp::acceptor>(*loops[i]);
        auto share = [&] {
            const int one = 1;
            if (setsockopt(a->native_handle(), SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0)
                ec = error_code(errno, boost::system::system_category());
        };
        a->open(endpoint.protocol(), ec);
        if (!ec)
            a->set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec && shared && i > 0)
            share();
        if (!ec)
            a->bind(endpoint, ec);
        if (!ec && shared && i == 0)
            share();
        if (!ec)
            a->listen(ListenBacklog(), ec);
        if (ec) {
            error_code ignored;
            a->close(ignored);
            return nullptr;
        }
        return a;
    }

    int Listen(tcp::endpoint endpoint, error_code& ec)
    {
        acceptors.clear();
        if (loops.size() > 1) {
            for (size_t i = 0; i < loops.size(); ++i) {
                auto a = Open(i, endpoint, true, ec);
                if (!a)
                    break;
                if (i == 0)
                    endpoint.port(a->local_endpoint().port());  // port 0: the others take the one it got
                acceptors.push_back(std::move(a));
            }
            if (acceptors.size() == loops.size())
                return endpoint.port();
            acceptors.clear();
        }
        auto a = Open(0, endpoint, false, ec);
        if (!a)
            return -1;
        acceptors.push_back(std::move(a));
        return acceptors.front()->local_endpoint().port();
    }

    void StartAccepting()
    {
        acceptPauses.clear();
        peers.assign(acceptors.size(), tcp::endpoint());
        for (size_t i = 0; i < acceptors.size(); ++i) {
            acceptPauses.push_back(std::make_unique<asio::steady_timer>(acceptors[i]->get_executor()));
            Accept(i);
        }
    }

    void Accept(size_t i)
    {
        tcp::acceptor& acceptor = *acceptors[i];
        asio::io_context& loop = acceptors.size() > 1 ? *loops[i] : *loops[next++ % loops.size()];
        acceptor.async_accept(loop, peers[i], [this, i](error_code ec, tcp::socket socket) {
            if (!acceptors[i]->is_open())
                return;
            if (ec) {
                // Out of descriptors, or the like: the next accept waits a moment instead of spinning.
                if (ec == asio::error::no_descriptors || ec.value() == ENFILE || ec == asio::error::no_buffer_space ||
                    ec == asio::error::no_memory) {
                    acceptPauses[i]->expires_after(std::chrono::milliseconds(50));
                    return acceptPauses[i]->async_wait([this, i](error_code) { Accept(i); });
                }
                return Accept(i);
            }
            Admit(std::move(socket), peers[i], acceptors.size() > 1);
            Accept(i);
        });
    }

    void Admit(tcp::socket socket, const tcp::endpoint& remote, bool onThisLoop)
    {
        error_code ec;
        const std::string peer = CanonicalAddress(remote.address().to_string());
        const std::string group = AddressGroup(peer);
        if (!shared->Admit(group)) {
            socket.set_option(asio::socket_base::linger(true, 0), ec);
            socket.close(ec);
            return;
        }
        socket.set_option(tcp::no_delay(true), ec);
        auto connection = std::make_shared<Connection>(std::move(socket), shared, peer, group);
        if (onThisLoop)
            return connection->Start();
        // The connection starts on its own loop's thread.
        asio::post(connection->Executor(), [connection] { connection->Start(); });
    }
};

Server::Server(Limits limits, int threads, Handler handler, RefusalAnswer refusal, Logger log)
    : impl_(std::make_unique<Impl>(threads))
{
    impl_->shared->limits = limits;
    impl_->shared->handler = std::move(handler);
    impl_->shared->refusal = std::move(refusal);
    impl_->shared->log = std::move(log);
}

Server::~Server()
{
    Stop();
    Wait();
}

int Server::Listen(const std::string& host, int port, std::string* error)
{
    // Every connection is a descriptor: take as many as the system lets this process have.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    error_code ec;
    const asio::ip::address address = asio::ip::make_address(host == "localhost" ? "127.0.0.1" : host, ec);
    if (ec) {
        if (error)
            *error = "not an address: " + host;
        return -1;
    }
    const int bound = impl_->Listen(tcp::endpoint(address, uint16_t(port)), ec);
    if (bound < 0 && error)
        *error = ec.message();
    return bound;
}

void Server::Start()
{
    impl_->StartAccepting();
    for (auto& loop : impl_->loops)
        impl_->threads.emplace_back([&loop] { loop->run(); });
}

void Server::Stop()
{
    for (auto& loop : impl_->loops)
        loop->stop();
}

void Server::Wait()
{
    for (std::thread& t : impl_->threads)
        if (t.joinable())
            t.join();
    impl_->threads.clear();
}

}  // namespace site::http
