#pragma once
// The system's services a windowed program's first window waits for, asked for early (the main
// window's start-up thread does). Each system in a file of its own (StartUpServicesLinux.cpp,
// StartUpServicesWindows.cpp); where a system has no such service, the call does nothing.
namespace plat {

// Reads the system's font configuration (fontconfig on Linux). Needs nothing of Qt: it may run
// before the application object exists.
void ReadFontConfiguration();

// Connects to the desktop's session bus, which the accessibility support does when the first
// window shows (D-Bus on Linux). Once the application object exists.
void ConnectSessionBus();

}  // namespace plat
