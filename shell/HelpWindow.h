#pragma once
// The program's own help display: the help document in a browser window of its own.
#include <QTextBrowser>

namespace shell {

class HelpWindow : public QTextBrowser {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Shows the HTML document at path; false (and nothing shown) when it cannot be read.
    bool ShowFile(const QString& path);
};

}  // namespace shell
