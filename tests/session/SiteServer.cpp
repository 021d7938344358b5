// The game's site on the loopback address for the whole-session test: serves the files of one
// folder, logs every request as "GET /path?query status" on stdout, and runs until it is killed.
//   SiteServer FOLDER PORT
#include <httplib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    httplib::Server server;
    // Plenty of workers and short keep-alive, so an idle connection never delays the next client.
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    server.set_keep_alive_timeout(1);
    if (!server.set_mount_point("/", argv[1]))
        return 2;
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::printf("%s %s %d\n", req.method.c_str(), req.target.c_str(), res.status);
        std::fflush(stdout);
    });
    if (!server.bind_to_port("127.0.0.1", std::atoi(argv[2]))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%s\n", argv[2]);
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
