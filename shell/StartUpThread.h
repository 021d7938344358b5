#pragma once
// Work the main window's first show waits for, done on a thread of its own while the main thread
// connects to the display and builds the window: reading the system's font configuration (most
// of what the window's first text costs), then, once the application object exists, filling
// Qt's font list and connecting to the session bus, which the accessibility support does when
// the first window shows. Qt does each only once, whichever thread asks first, so the main
// thread at most waits for what is under way.
#include <future>
#include <thread>

namespace shell {

class StartUpThread {
public:
    // Before the application object. Sets the program's locale from the environment first, as
    // the application object does, so the locale never changes while the thread reads.
    StartUpThread();
    // Finish().
    ~StartUpThread();
    StartUpThread(const StartUpThread&) = delete;
    StartUpThread& operator=(const StartUpThread&) = delete;

    // The application object exists: the thread may go on to Qt's part.
    void ApplicationCreated();
    // Waits for the thread; before the application object goes. Without ApplicationCreated the
    // thread stops after the font configuration.
    void Finish();

private:
    std::promise<bool> applicationCreated_;
    bool told_ = false;
    std::thread thread_;
};

}  // namespace shell
