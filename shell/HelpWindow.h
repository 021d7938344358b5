#pragma once
// The program's own help display: the help document in a browser window of its own.
#include <QTextBrowser>

namespace shell {

class HelpWindow : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the HTML document at path and brings the window to the front; false (and nothing
    // shown) when it cannot be read. A window already showing it keeps its place in the document.
    bool ShowFile(const QString& path);

private:
    void BringToFront();
};

}  // namespace shell
