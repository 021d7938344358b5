#pragma once
// The updater's window: the version list, "ダウンロード", "閉じる" and the notice.
#include "updater/Updater.h"
#include "updater/VersionList.h"

#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace updater {

class UpdaterWindow : public QWidget {
public:
    UpdaterWindow(plat::Host& host, UpdaterSetup setup);

    // Empties the list and fills it: the header line, then one line a record.
    void ShowVersionList(const std::vector<VersionEntry>& entries);

    // Says that the offered version's package is already kept and verified, where it is, and
    // how to install it.
    void ShowKeptPackage(const VersionEntry& newest);

    // Called to end the program at once ("閉じる", closing the window, a package address that
    // does not answer). The program's main ends the process; tests record the call.
    std::function<void()> EndProgram;

    // "ダウンロード": fetches the package once and keeps it as "veldoran_new.zip" only when the
    // publisher's signature verifies, then says where it is and how to install it. Otherwise the
    // previous file stays, the message is "ダウンロードに失敗しました。" and the window says why
    // (a signature that does not match or cannot be had, or a failed transfer), the bar showing
    // the failure. Without the publisher's key nothing is fetched or kept: a message says that a
    // new version exists and where to get it. A click while a download runs is ignored.
    void DownloadPackage();
    bool Downloading() const { return downloading_; }

    QListWidget* VersionList() const { return versionList_; }
    QPushButton* DownloadButton() const { return downloadButton_; }  // "ダウンロード"
    QPushButton* CloseButton() const { return closeButton_; }        // "閉じる"
    QLabel* NoticeLabel() const { return noticeLabel_; }
    QProgressBar* ProgressBar() const { return progressBar_; }  // bytes received of the total while the package downloads
    // Below the buttons, hidden until there is something to say: what the last download did,
    // where the package is and how to install it. The window grows to hold it.
    QLabel* StatusLabel() const { return statusLabel_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    enum class Outcome { Kept, NotAnswered, TransferFailed, SignatureMissing, SignatureMismatch };

    void ShowProgress(int64_t received, int64_t total);
    void ShowFailure(const QString& what, const QString& barText);
    void ShowStatus(const QString& text);
    void HideStatus();
    QString InstallText() const;
    void End();
    // Fetches the package and its signature and keeps the package only when it verifies.
    Outcome DownloadSignedPackage(const QString& url, const online::ProgressFn& progress);

    plat::Host& host_;
    UpdaterSetup setup_;
    QListWidget* versionList_;
    QPushButton* downloadButton_;
    QPushButton* closeButton_;
    QLabel* noticeLabel_;
    QProgressBar* progressBar_;
    QLabel* statusLabel_;
    bool downloading_ = false;
    QElapsedTimer progressShown_;  // since the bar was last redrawn
};

}  // namespace updater
