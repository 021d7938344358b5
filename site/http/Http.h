#pragma once
// The site's HTTP/1.1 server. A few threads wait on every connection at once, so no client holds
// a thread by being slow, and every limit a client could abuse is explicit (Limits.h). Requests on
// one connection are answered in order, pipelined or not. Ranges are not served: a GET answers the
// whole file, since nothing the game or the updater fetches needs a part of one.
//
// Laid out in floors: the listener (Listener.cpp) accepts and counts connections; a connection
// (Connection.h) reads each request within its limits and writes its answer; the handler, a free
// function of the site's, knows nothing of sockets.
#include "site/http/Addresses.h"
#include "site/http/Limits.h"
#include "site/http/LogFields.h"
#include "site/http/Message.h"

#include <memory>
#include <string>

namespace site::http {

class Server {
public:
    // Serves on `threads` threads of its own, each waiting on its share of the connections.
    Server(Limits limits, int threads, Handler handler, RefusalAnswer refusal, Logger log);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds with the system's longest listen queue. port 0 takes any free port. Returns the
    // port, or -1 with the reason in *error.
    int Listen(const std::string& host, int port, std::string* error = nullptr);
    // Starts accepting and serving, until Stop().
    void Start();
    void Stop();
    // Returns once the threads have ended.
    void Wait();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace site::http
