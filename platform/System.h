#pragma once
// What the programs need to know of the system they run on, asked as facts rather than by the
// system's name: each system answers in a file of its own (SystemLinux.cpp, SystemWindows.cpp).
#include <QString>
#include <cstdint>
#include <span>

class QProcess;

namespace plat {

// Whether the programs the game starts lie beside it rather than in its data folder: on Windows
// they share the game's libraries, which lie beside it.
bool HelpersBesideProgram();

// A program's file name from its name ("TESSAVIK.exe" on Windows).
QString ProgramFileName(const QString& name);

// The command that unpacks a zip archive over a folder, as a person types it in this system's
// shell; empty where a person unpacks with the desktop's own tool.
QString UnzipOverCommand(const QString& archive, const QString& folder);

// Where the digit keys 1, 2, 4 and 8 lie, as the window system's scan codes of the top row's key
// and the keypad's.
struct DigitKeyPlace {
    uint32_t topRow, keypad;
    int key;  // vk::Digit1 ...
};
std::span<const DigitKeyPlace> DigitKeyPlaces();

// Makes a child start in a session of its own (a process group on Windows), so a Ctrl+C or a
// hang-up meant for this program does not reach it.
void StartInOwnSession(QProcess& child);

}  // namespace plat
