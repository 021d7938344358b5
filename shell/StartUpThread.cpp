#include "shell/StartUpThread.h"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QStringList>
#include <clocale>
#include <fontconfig/fontconfig.h>

namespace shell {

StartUpThread::StartUpThread()
{
    std::setlocale(LC_ALL, "");
    thread_ = std::thread([created = applicationCreated_.get_future()]() mutable {
        // Needs nothing of Qt, so it runs while the application object connects to the display.
        FcInit();
        if (!created.get())
            return;
        QFontDatabase::families();
        QDBusConnection::sessionBus();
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
