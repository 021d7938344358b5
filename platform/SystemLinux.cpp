// The system's facts on Linux.
#include "platform/System.h"
#include "platform/Host.h"

#include <QProcess>
#include <unistd.h>

namespace plat {

namespace {

// A path as a shell reads it: quoted unless it holds only characters a shell leaves alone.
QString ShellWord(const QString& path)
{
    for (QChar c : path)
        if (!(c.isLetterOrNumber() || QStringLiteral("/._-+,:@%").contains(c)))
            return u'\'' + QString(path).replace(QStringLiteral("'"), QStringLiteral("'\\''")) + u'\'';
    return path;
}

}  // namespace

bool HelpersBesideProgram()
{
    return false;
}

QString ProgramFileName(const QString& name)
{
    return name;
}

QString UnzipOverCommand(const QString& archive, const QString& folder)
{
    return QStringLiteral("unzip -o %1 -d %2").arg(ShellWord(archive), ShellWord(folder));
}

std::span<const DigitKeyPlace> DigitKeyPlaces()
{
    // X and Wayland key codes: the kernel's key codes plus 8.
    static constexpr DigitKeyPlace kPlaces[] = {
        {10, 87, vk::Digit1}, {11, 88, vk::Digit2}, {13, 83, vk::Digit4}, {17, 80, vk::Digit8}};
    return kPlaces;
}

void StartInOwnSession(QProcess& child)
{
    child.setChildProcessModifier([] { ::setsid(); });
}

}  // namespace plat
