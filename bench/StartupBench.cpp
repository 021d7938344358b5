// Start-up to a visible window, against yardstick windows started the same way in the same run:
// a bare Qt main window, and one that shows menu text and a painted field as the game's window
// does. The programs are started in turn; the time runs from the start of the process to the X
// server's map of its first top-level window, and the median of each is reported, with the
// processor time each process had spent by then (less disturbed by other work on the machine).
// Run under an X display: bench/startup-time.sh <build> [rounds]
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Start {
    double ms = -1;   // wall time to the map
    double cpuMs = 0; // processor time of all the process's threads by then
};

// The scheduler's account of a process's processor time, all threads, in milliseconds.
double ProcessorMs(pid_t pid)
{
    double ns = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(tasks.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            if (FILE* f = std::fopen((tasks + "/" + e->d_name + "/schedstat").c_str(), "r")) {
                unsigned long long run = 0;
                if (std::fscanf(f, "%llu", &run) == 1)
                    ns += double(run);
                std::fclose(f);
            }
        }
        closedir(d);
    }
    return ns / 1e6;
}

// Starts a program in a folder and waits for its first window to be mapped; returns the time
// in milliseconds, or a negative number when no window came within ten seconds.
Start TimeToWindow(xcb_connection_t* c, xcb_window_t root, const std::string& folder, const std::string& program)
{
    // Drain what earlier programs left.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c))
        free(e);
    const std::string path = folder + "/" + program;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const std::string here = get_current_dir_name();
    if (chdir(folder.c_str()) != 0)
        return {};
    const auto t0 = Clock::now();
    const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
    if (chdir(here.c_str()) != 0 || rc != 0)
        return {};
    posix_spawn_file_actions_destroy(&actions);
    Start result;
    const int fd = xcb_get_file_descriptor(c);
    while (std::chrono::duration<double>(Clock::now() - t0).count() < 10) {
        xcb_generic_event_t* e = xcb_poll_for_event(c);
        if (!e) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            timeval tv{0, 20000};
            select(fd + 1, &set, nullptr, nullptr, &tv);
            continue;
        }
        const bool mapped = (e->response_type & 0x7F) == XCB_MAP_NOTIFY &&
                            reinterpret_cast<xcb_map_notify_event_t*>(e)->event == root &&
                            !reinterpret_cast<xcb_map_notify_event_t*>(e)->override_redirect;
        free(e);
        if (mapped) {
            result.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            result.cpuMs = ProcessorMs(pid);
            break;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return result;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// What a yardstick program is, by its file name.
std::string Describe(const std::string& name)
{
    if (name == "bare_window")
        return "bare Qt main window";
    if (name == "text_window")
        return "Qt main window with menu text and a painted field";
    return name;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: startup_bench <game folder> <rounds> <yardstick program>...\n");
        return 2;
    }
    const std::string gameFolder = argv[1];
    const int rounds = std::max(1, std::atoi(argv[2]));
    struct Yardstick {
        std::string folder, name;
        std::vector<double> ms, cpuMs;
    };
    std::vector<Yardstick> yardsticks;
    for (int i = 3; i < argc; ++i) {
        const std::string path = argv[i];
        yardsticks.push_back({path.substr(0, path.rfind('/')), path.substr(path.rfind('/') + 1), {}, {}});
    }

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    // One unmeasured start of each warms the file cache (and lets the game write its settings).
    TimeToWindow(c, root, gameFolder, "veldoran");
    for (const Yardstick& y : yardsticks)
        TimeToWindow(c, root, y.folder, y.name);
    std::vector<double> game, gameCpu;
    for (int i = 0; i < rounds; ++i) {
        const Start g = TimeToWindow(c, root, gameFolder, "veldoran");
        if (g.ms < 0) {
            std::fprintf(stderr, "the game's window did not appear\n");
            return 1;
        }
        game.push_back(g.ms);
        gameCpu.push_back(g.cpuMs);
        for (Yardstick& y : yardsticks) {
            const Start b = TimeToWindow(c, root, y.folder, y.name);
            if (b.ms < 0) {
                std::fprintf(stderr, "the window of %s did not appear\n", y.name.c_str());
                return 1;
            }
            y.ms.push_back(b.ms);
            y.cpuMs.push_back(b.cpuMs);
        }
    }
    const double g = Median(game), gc = Median(gameCpu);
    for (const Yardstick& y : yardsticks) {
        const double b = Median(y.ms), bc = Median(y.cpuMs);
        std::printf("start-up to a visible window: game %.0f ms, %s %.0f ms (medians of %d): ratio %.2f\n", g,
                    Describe(y.name).c_str(), b, rounds, g / b);
        std::printf("  processor time by then: game %.0f ms, the other %.0f ms: ratio %.2f\n", gc, bc, gc / bc);
    }
    xcb_disconnect(c);
    return 0;
}
