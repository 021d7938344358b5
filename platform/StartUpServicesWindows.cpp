// The start-up services on Windows: the system reads its fonts and has no session bus.
#include "platform/StartUpServices.h"

namespace plat {

void ReadFontConfiguration() {}

void ConnectSessionBus() {}

}  // namespace plat
