/*
 * Answers every host call from the public fields a test sets: waits count ticks and pump, keys
 * read as held while pressed, boxes and launches are recorded, and ending throws.
 */
#include "platform/ScriptedHost.h"

#include <cmath>

namespace plat {

void ScriptedHost::PumpEvents()
{
    ++pumps;
    if (OnPump)
        OnPump();
}

void ScriptedHost::WaitForNextTick()
{
    ++ticks;
    PumpEvents();
}

int16_t ScriptedHost::GetKeyState(int virtualKey)
{
    // -128 marks a held key; no tap is remembered, so a released key reads 0 at once.
    return keys.count(virtualKey) ? int16_t(-128) : int16_t(0);
}

int32_t ScriptedHost::GetTickCount()
{
    // Floored like the Qt host's count, so both give the same milliseconds for a tick.
    return static_cast<int32_t>(std::floor(double(ticks) * kTickMs));
}

void ScriptedHost::MessageBox(const QString& text, const QString& title)
{
    messages << text;
    messageTitles << title;
}

QString ScriptedHost::InputBox(const QString& prompt, const QString&, const QString&)
{
    prompts << prompt;
    if (inputAnswers.empty())
        return QString();
    QString a = inputAnswers.front();
    inputAnswers.pop_front();
    return a;
}

bool ScriptedHost::StartProgram(const QString& path, bool)
{
    started << path;
    return true;
}

bool ScriptedHost::OpenDocument(const QString& path)
{
    opened << path;
    return documentsOpen;
}

QImage ScriptedHost::GrabScreen(int x, int y, int w, int h)
{
    grabs.push_back(QRect(x, y, w, h));
    if (screen.isNull())
        return QImage();
    return screen.copy(x, y, w, h);
}

void ScriptedHost::EndProgram()
{
    // A test catches this instead of the process exiting.
    throw ProgramEnded();
}

}  // namespace plat
