#include "shell/StartUpThread.h"

#include "platform/StartUpServices.h"

#include <QFontDatabase>
#include <QStringList>
#include <clocale>

namespace shell {

StartUpThread::StartUpThread()
{
    std::setlocale(LC_ALL, "");
    thread_ = std::thread([created = applicationCreated_.get_future()]() mutable {
        // Needs nothing of Qt, so it runs while the application object connects to the display.
        plat::ReadFontConfiguration();
        if (!created.get())
            return;
        QFontDatabase::families();
        plat::ConnectSessionBus();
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
