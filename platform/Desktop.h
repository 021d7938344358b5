#pragma once
// What both programs carry on the desktop: the program's icon on every window, and Qt's own
// texts (the colour chooser, the buttons of message and input boxes) in Japanese like the rest.
#include <QString>
#include <QStringList>

namespace plat {

// The icon for every window of the application, at the sizes a desktop asks for.
void SetProgramIcon();

// The folders to look in for Qt's Japanese texts, in order: the installed Qt's own translations
// (they match its version), then the copy shipped in the program's data folder.
QStringList QtTranslationFolders(const QString& dataFolder);

// Installs Qt's Japanese texts from the first folder that holds them; false when none does
// (Qt's texts stay English). Call it once the application object exists, before any window.
bool InstallQtTranslations(const QStringList& folders);

}  // namespace plat
