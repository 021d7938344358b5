#include "shell/StartUpThread.h"

#include <QFontDatabase>
#include <QStringList>
#include <clocale>
#ifndef _WIN32
#include <QDBusConnection>
#include <fontconfig/fontconfig.h>
#endif

namespace shell {

StartUpThread::StartUpThread()
{
    std::setlocale(LC_ALL, "");
    thread_ = std::thread([created = applicationCreated_.get_future()]() mutable {
#ifndef _WIN32
        // Needs nothing of Qt, so it runs while the application object connects to the display.
        FcInit();
#endif
        if (!created.get())
            return;
        QFontDatabase::families();
#ifndef _WIN32
        QDBusConnection::sessionBus();
#endif
    });
}

StartUpThread::~StartUpThread()
{
    Finish();
}

void StartUpThread::ApplicationCreated()
{
    if (told_)
        return;
    told_ = true;
    applicationCreated_.set_value(true);
}

void StartUpThread::Finish()
{
    if (!told_) {
        told_ = true;
        applicationCreated_.set_value(false);
    }
    if (thread_.joinable())
        thread_.join();
}

}  // namespace shell
