#include "shell/HelpWindow.h"

#include <QFile>
#include <QUrl>

namespace shell {

HelpWindow::HelpWindow(QWidget* parent) : QTextBrowser(parent)
{
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("VELDORAN ヘルプ"));
    // Links inside the document move within it; nothing outside is opened from the help.
    setOpenExternalLinks(false);
    resize(640, 560);
}

bool HelpWindow::ShowFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() == 0)
        return false;
    f.close();
    // Loaded as HTML whatever the file's name says; the document names its own character set.
    setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
    show();
    raise();
    activateWindow();
    return true;
}

}  // namespace shell
