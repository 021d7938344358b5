// The system's facts on Windows.
#include "platform/System.h"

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

void StartInOwnSession(QProcess& child)
{
    child.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments* process) { process->flags |= CREATE_NEW_PROCESS_GROUP; });
}

}  // namespace plat
