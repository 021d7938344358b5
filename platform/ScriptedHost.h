#pragma once
// A host for tests: a clock they advance, keys they hold, answers they give. Waiting for the
// next tick advances the clock by one tick, so a game runs at full speed and plays the same
// every time.
#include "platform/Host.h"

#include <QImage>
#include <QRect>
#include <QStringList>
#include <deque>
#include <functional>
#include <set>
#include <stdexcept>
#include <vector>

namespace plat {

struct ProgramEnded : std::runtime_error {
    ProgramEnded() : std::runtime_error("program ended") {}
};

class ScriptedHost : public Host {
public:
    void PumpEvents() override;
    void WaitForNextTick() override;
    int16_t GetKeyState(int virtualKey) override;
    int32_t GetTickCount() override;
    QDate Today() override { return date; }
    void MessageBox(const QString& text, const QString& title) override;
    QString InputBox(const QString& prompt, const QString& title, const QString& initial) override;
    void Beep() override { ++beeps; }
    bool StartProgram(const QString& path, bool minimized) override;
    bool OpenDocument(const QString& path) override;
    // The block of `screen` at (x, y); every request is recorded in `grabs`.
    QImage GrabScreen(int x, int y, int w, int h) override;
    [[noreturn]] void EndProgram() override;

    void Press(int virtualKey) { keys.insert(virtualKey); }
    void Release(int virtualKey) { keys.erase(virtualKey); }
    void AdvanceTicks(int n) { ticks += n; }

    // The state a test sets and reads.
    std::set<int> keys;
    int64_t ticks = 0;                    // in 1/64 s steps
    QDate date = QDate(2026, 12, 13);     // what Today() answers
    std::deque<QString> inputAnswers;     // answers to InputBox, in order; empty answer when none left
    QStringList messages, messageTitles, prompts, started, opened;
    bool documentsOpen = true;            // what OpenDocument answers
    int beeps = 0;
    int pumps = 0;
    QImage screen;                        // what the desktop shows, for GrabScreen
    std::vector<QRect> grabs;
    std::function<void()> OnPump;         // runs inside every PumpEvents, as a window event would
};

}  // namespace plat
