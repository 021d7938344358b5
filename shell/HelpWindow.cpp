#include "shell/HelpWindow.h"

#include <QFile>
#include <QKeySequence>
#include <QShortcut>
#include <QUrl>

namespace shell {

HelpWindow::HelpWindow(QWidget* parent) : QTextBrowser(parent)
{
    setWindowFlag(Qt::Window);
    setWindowTitle(QStringLiteral("VELDORAN ヘルプ"));
    // Links inside the document move within it; nothing outside is opened from the help.
    setOpenExternalLinks(false);
    resize(640, 560);
    // Escape closes the help, as it closes a dialog.
    auto* closeKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
}

bool HelpWindow::ShowFile(const QString& path)
{
    // Already open on this document: brought to the front where the player left it.
    if (isVisible() && source() == QUrl::fromLocalFile(path)) {
        BringToFront();
        return true;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() == 0)
        return false;
    f.close();
    // Loaded as HTML whatever the file's name says; the document names its own character set.
    setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
    BringToFront();
    return true;
}

void HelpWindow::BringToFront()
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

}  // namespace shell
