#pragma once
// Everything the game asks of the window system besides drawing: events, keys, the clock,
// modal boxes, starting programs. QtHost is the real one; ScriptedHost serves tests.
#include <QDate>
#include <QString>
#include <cstdint>

// GrabScreen's image: only the hosts and the code that reads the screen need Qt Gui.
class QImage;
// windows.h renames MessageBox to MessageBoxW: where it came first, the host's keeps its name.
#undef MessageBox

namespace plat {

// Virtual key codes the program polls.
namespace vk {
constexpr int Enter = 13;
constexpr int Shift = 16;
constexpr int Escape = 27;
constexpr int Space = 32;
constexpr int Left = 37;
constexpr int Up = 38;
constexpr int Right = 39;
constexpr int Down = 40;
constexpr int Digit1 = '1';  // the digit and letter keys are their ASCII capitals' codes
constexpr int Digit2 = '2';
constexpr int Digit4 = '4';
constexpr int Digit8 = '8';
constexpr int R = 'R';
constexpr int W = 'W';
constexpr int F12 = 123;
}  // namespace vk

// The tick count advances in steps of 1/64 s, as the desktop the game was made for does.
constexpr int kTicksPerSecond = 64;
constexpr double kTickMs = 1000.0 / kTicksPerSecond;  // 15.625 ms

class Host {
public:
    virtual ~Host() = default;

    // Handles every pending window event, other handlers included, then returns.
    virtual void PumpEvents() = 0;
    // Handles window events until the tick count next advances, without spinning.
    virtual void WaitForNextTick() = 0;

    // Negative while the key is down (a tap between two polls still reads as down once).
    virtual int16_t GetKeyState(int virtualKey) = 0;
    bool KeyDown(int virtualKey) { return GetKeyState(virtualKey) < 0; }
    // Milliseconds since the host started, in 15.625 ms steps, as a signed 32-bit number.
    virtual int32_t GetTickCount() = 0;
    // The current local date.
    virtual QDate Today() = 0;

    // Modal boxes; a null title means the program's title.
    virtual void MessageBox(const QString& text, const QString& title = QString()) = 0;
    // The typed text, or an empty text on cancel.
    virtual QString InputBox(const QString& prompt, const QString& title = QString(),
                             const QString& initial = QString()) = 0;
    virtual void Beep() = 0;

    // Starts a program without waiting; false when it could not be started.
    virtual bool StartProgram(const QString& path, bool minimized) = 0;
    // Opens a document (a web page) with the desktop's program for it; false when the desktop
    // has nothing that could open it.
    virtual bool OpenDocument(const QString& path) = 0;

    // A copy of the w x h block of the whole screen at (x, y), in screen pixels; a null image
    // when the screen cannot be read.
    virtual QImage GrabScreen(int x, int y, int w, int h) = 0;

    // Ends the program at once: no window event runs after it. Whatever must be saved has
    // been written by the caller.
    [[noreturn]] virtual void EndProgram() = 0;
};

}  // namespace plat
