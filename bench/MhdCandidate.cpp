// The other HTTP library weighed for the site: GNU libmicrohttpd serving a folder's plain files
// with the limits the site holds (epoll, a pool of one thread per core, connections per address,
// memory per connection, a connection timeout, the system's listen queue). Only GETs of files:
// enough to set it beside the site and nginx on the same list GETs.
//   http_candidate_mhd FOLDER PORT [CONNECTIONS PER ADDRESS]
#include <microhttpd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

int folderFd = -1;

bool Servable(const char* name)
{
    if (!*name || *name == '.' || strlen(name) > 128)
        return false;
    for (const char* p = name; *p; ++p)
        if (!(isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '-' || *p == '.'))
            return false;
    return true;
}

MHD_Result Answer(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t*, void**)
{
    if (strcmp(method, "GET") != 0)
        return MHD_NO;
    const char* name = url[0] == '/' ? url + 1 : url;
    int fd = Servable(name) ? openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    struct stat st {};
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        fd = -1;
    }
    MHD_Response* response;
    unsigned status = 200;
    if (fd < 0) {
        static const char notFound[] = "not found";
        response = MHD_create_response_from_buffer(sizeof notFound - 1, const_cast<char*>(notFound), MHD_RESPMEM_PERSISTENT);
        status = 404;
    } else {
        response = MHD_create_response_from_fd(uint64_t(st.st_size), fd);
        MHD_add_response_header(response, "Content-Type", "text/plain; charset=Shift_JIS");
    }
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s FOLDER PORT [CONNECTIONS PER ADDRESS]\n", argv[0]);
        return 2;
    }
    folderFd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        perror(argv[1]);
        return 1;
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_USE_ERROR_LOG, uint16_t(atoi(argv[2])), nullptr, nullptr, &Answer, nullptr,
        MHD_OPTION_THREAD_POOL_SIZE, cores, MHD_OPTION_CONNECTION_TIMEOUT, 10u, MHD_OPTION_PER_IP_CONNECTION_LIMIT, argc == 4 ? unsigned(atoi(argv[3])) : 64u,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(16 * 1024), MHD_OPTION_CONNECTION_LIMIT, 20000u,
        MHD_OPTION_LISTEN_BACKLOG_SIZE, 4096u, MHD_OPTION_END);
    if (!daemon) {
        fprintf(stderr, "cannot start on port %s\n", argv[2]);
        return 1;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    int signal = 0;
    sigwait(&stop, &signal);
    MHD_stop_daemon(daemon);
    return 0;
}
