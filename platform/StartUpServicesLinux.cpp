// The start-up services on Linux: fontconfig and the D-Bus session bus.
#include "platform/StartUpServices.h"

#include <QDBusConnection>
#include <fontconfig/fontconfig.h>

namespace plat {

void ReadFontConfiguration()
{
    FcInit();
}

void ConnectSessionBus()
{
    QDBusConnection::sessionBus();
}

}  // namespace plat
