// The system's facts on Windows.
#include "platform/System.h"
#include "platform/Host.h"

#include <QProcess>
#include <windows.h>

namespace plat {

bool HelpersBesideProgram()
{
    return true;
}

QString ProgramFileName(const QString& name)
{
    return name + QStringLiteral(".exe");
}

QString UnzipOverCommand(const QString&, const QString&)
{
    return QString();
}

std::span<const DigitKeyPlace> DigitKeyPlaces()
{
    // Set 1 scan codes; the keypad's digits share the arrows' codes, which carry the extended bit.
    static constexpr DigitKeyPlace kPlaces[] = {
        {0x02, 0x4F, vk::Digit1}, {0x03, 0x50, vk::Digit2}, {0x05, 0x4B, vk::Digit4}, {0x09, 0x48, vk::Digit8}};
    return kPlaces;
}

void StartInOwnSession(QProcess& child)
{
    child.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* process) { process->flags |= CREATE_NEW_PROCESS_GROUP; });
}

}  // namespace plat
