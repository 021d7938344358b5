#include "updater/UpdaterWindow.h"

#include "platform/Fonts.h"
#include "platform/Host.h"
#include "platform/RecordFile.h"
#include "platform/System.h"
#include "platform/Twips.h"
#include "updater/PackageSignature.h"

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

namespace updater {
namespace {

using plat::TwipsToPixels;

// The progress bar counts in thousandths, so files of any length fit its int range.
constexpr int kProgressSteps = 1000;

// At most about 30 updates of the progress bar a second.
constexpr int kProgressIntervalMs = 33;

// The window's size as designed; it grows below it when the status is shown.
constexpr int kFormWidthTwips = 9180;
constexpr int kFormHeightTwips = 3630;

QString Shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}


}  // namespace

UpdaterWindow::UpdaterWindow(plat::Host& host, UpdaterSetup setup) : host_(host), setup_(std::move(setup))
{
    setObjectName(QStringLiteral("updaterWindow"));
    setWindowTitle(QStringLiteral("TESSAVIK 1.0.0"));
    setFixedSize(TwipsToPixels(kFormWidthTwips), TwipsToPixels(kFormHeightTwips));

    versionList_ = new QListWidget(this);
    versionList_->setObjectName(QStringLiteral("versionList"));
    versionList_->setGeometry(TwipsToPixels(120), TwipsToPixels(120), TwipsToPixels(8895), TwipsToPixels(2040));
    versionList_->setFont(plat::GothicFont(9));

    downloadButton_ = new QPushButton(QStringLiteral("ダウンロード"), this);
    downloadButton_->setObjectName(QStringLiteral("downloadButton"));
    downloadButton_->setGeometry(TwipsToPixels(120), TwipsToPixels(2280), TwipsToPixels(1335), TwipsToPixels(615));
    closeButton_ = new QPushButton(QStringLiteral("閉じる"), this);
    closeButton_->setObjectName(QStringLiteral("closeButton"));
    closeButton_->setGeometry(TwipsToPixels(120), TwipsToPixels(2880), TwipsToPixels(1335), TwipsToPixels(615));

    noticeLabel_ = new QLabel(QStringLiteral("VELDORANのファイルの更新が行われました。更新してください。"), this);
    noticeLabel_->setObjectName(QStringLiteral("noticeLabel"));
    noticeLabel_->setGeometry(TwipsToPixels(1440), TwipsToPixels(2280), TwipsToPixels(7815), TwipsToPixels(855));
    noticeLabel_->setWordWrap(true);
    noticeLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Below the notice, hidden until the first download.
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setGeometry(TwipsToPixels(1440), TwipsToPixels(3150), TwipsToPixels(120 + 8895 - 1440), TwipsToPixels(330));
    progressBar_->setRange(0, kProgressSteps);
    progressBar_->setValue(0);
    progressBar_->hide();

    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    statusLabel_->setWordWrap(true);
    statusLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The path and the command can be selected and copied.
    statusLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusLabel_->hide();

    connect(downloadButton_, &QPushButton::clicked, this, [this] { DownloadPackage(); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { End(); });
}

void UpdaterWindow::ShowVersionList(const std::vector<VersionEntry>& entries)
{
    versionList_->clear();
    versionList_->addItem(VersionListHeader());
    for (const VersionEntry& e : entries)
        versionList_->addItem(VersionListLine(e));
}

void UpdaterWindow::ShowKeptPackage(const VersionEntry& newest)
{
    ShowStatus(QStringLiteral("バージョン %1 はダウンロード済みで、署名も確かめました。\n%2\n")
                   .arg(newest.versionField.trimmed(), Shown(KeptPackagePath(setup_))) +
               InstallText());
}

// Short and true for this system.
QString UpdaterWindow::InstallText() const
{
    const QString folder = Shown(QDir::cleanPath(setup_.gameFolder.isEmpty() ? setup_.folder : setup_.gameFolder));
    const QString command = plat::UnzipOverCommand(KeptPackagePath(setup_), folder);
    // Unpacked with the desktop's own tool (Windows), the package shows the game's folder itself,
    // VELDORAN, at its top.
    if (command.isEmpty())
        return QStringLiteral("更新のしかた: VELDORANを閉じてから、このzipを展開し、中のVELDORANフォルダの中身をゲームのフォルダ %1 に上書きしてください。")
            .arg(folder);
    return QStringLiteral("更新のしかた: VELDORANを閉じてから、このzipをゲームのフォルダ %1 に上書きで展開してください。\n例: %2")
        .arg(folder, command);
}

// Below the buttons, across the window; the window's height follows the text.
void UpdaterWindow::ShowStatus(const QString& text)
{
    const int left = TwipsToPixels(120);
    const int top = TwipsToPixels(kFormHeightTwips - 60);
    const int width = TwipsToPixels(8895);
    statusLabel_->setText(text);
    const int height = statusLabel_->heightForWidth(width);
    statusLabel_->setGeometry(left, top, width, height);
    statusLabel_->show();
    setFixedSize(TwipsToPixels(kFormWidthTwips), top + height + TwipsToPixels(120));
}

void UpdaterWindow::HideStatus()
{
    statusLabel_->hide();
    setFixedSize(TwipsToPixels(kFormWidthTwips), TwipsToPixels(kFormHeightTwips));
}

// The bar stays, empty, with what went wrong in it; the status says the rest.
void UpdaterWindow::ShowFailure(const QString& what, const QString& barText)
{
    progressBar_->setRange(0, kProgressSteps);
    progressBar_->setValue(0);
    progressBar_->setFormat(barText);
    progressBar_->show();
    const QString kept = KeptPackagePath(setup_);
    ShowStatus(QFile::exists(kept) ? what + QStringLiteral("\n前にダウンロードしたパッケージはそのままです: ") + Shown(kept)
                                   : what);
}

void UpdaterWindow::DownloadPackage()
{
    // The click arrives again while the transfer handles window events: one download at a time.
    if (downloading_)
        return;

    const QString url = setup_.siteBaseUrl + QLatin1String(protocol::kPackageName);
    // A package that cannot be verified is never kept, so without the publisher's key there is
    // nothing to fetch: the player gets the package's address instead.
    if (setup_.publicKey.isEmpty()) {
        host_.MessageBox(QStringLiteral("新しいバージョンがあります。\n"
                                        "このTESSAVIKには更新を確かめる鍵がないため、ダウンロードしません。\n"
                                        "新しいバージョンは次の場所から入手してください。\n") +
                             url,
                         QStringLiteral("TESSAVIK"));
        return;
    }
    downloading_ = true;

    progressShown_.start();
    auto progress = [this](int64_t received, int64_t total) { ShowProgress(received, total); };
    progressBar_->setRange(0, kProgressSteps);
    progressBar_->setValue(0);
    progressBar_->setFormat(QStringLiteral("%p%"));
    HideStatus();
    const Outcome outcome = DownloadSignedPackage(url, progress);
    downloading_ = false;
    switch (outcome) {
    case Outcome::NotAnswered:
        // A package address that does not answer ends the program, as the updater always has.
        End();
        return;
    case Outcome::Kept:
        progressBar_->setRange(0, kProgressSteps);
        progressBar_->setValue(kProgressSteps);
        progressBar_->show();
        ShowStatus(QStringLiteral("ダウンロードして署名を確かめました。保存先:\n") + Shown(KeptPackagePath(setup_)) + u'\n' +
                   InstallText());
        host_.MessageBox(QStringLiteral("完了"), QStringLiteral("完了"));
        return;
    case Outcome::SignatureMismatch:
        ShowFailure(QStringLiteral("署名が一致しません。ダウンロードしたファイルは使わずに捨てました。"),
                    QStringLiteral("署名が一致しません"));
        host_.MessageBox(QStringLiteral("ダウンロードに失敗しました。"), QStringLiteral("TESSAVIK"));
        return;
    case Outcome::SignatureMissing:
        ShowFailure(QStringLiteral("このパッケージの署名を取得できませんでした。確かめられないので使わずに捨てました。"),
                    QStringLiteral("署名がありません"));
        host_.MessageBox(QStringLiteral("ダウンロードに失敗しました。"), QStringLiteral("TESSAVIK"));
        return;
    case Outcome::TransferFailed:
        ShowFailure(QStringLiteral("ダウンロードに失敗しました。もう一度「ダウンロード」を押してください。"),
                    QStringLiteral("失敗しました"));
        host_.MessageBox(QStringLiteral("ダウンロードに失敗しました。"), QStringLiteral("TESSAVIK"));
        return;
    }
}

// The bar appears with the first bytes, so a package address that does not answer ends the
// program before anything is shown. It follows at a human rate: redrawn for every 1 KB it took
// most of the processor and held the transfer far below the network's speed.
void UpdaterWindow::ShowProgress(int64_t received, int64_t total)
{
    if (!progressBar_->isVisible())
        progressBar_->show();
    if (progressShown_.elapsed() < kProgressIntervalMs && received != total)
        return;
    progressShown_.restart();
    if (total > 0) {
        progressBar_->setRange(0, kProgressSteps);
        progressBar_->setValue(int(std::min<int64_t>(received, total) * kProgressSteps / total));
        progressBar_->setFormat(QStringLiteral("%1 / %2 バイト").arg(received).arg(total));
    } else {
        // Without a length from the server the bar only shows that bytes arrive.
        progressBar_->setRange(0, 0);
        progressBar_->setFormat(QStringLiteral("%1 バイト").arg(received));
    }
}

UpdaterWindow::Outcome UpdaterWindow::DownloadSignedPackage(const QString& url, const online::ProgressFn& progress)
{
    // The package into a hidden file beside the kept one, then its signature (it is small); only
    // a package that verifies is renamed over the kept one, so a bad one never replaces it.
    const QString unverifiedPath = setup_.folder + QStringLiteral(".veldoran_new.zip.unverified");
    Outcome outcome = Outcome::TransferFailed;
    switch (online::FetchFile(url, unverifiedPath, host_, setup_.packageLimits, progress)) {
    case online::Fetched::NotAnswered:
        outcome = Outcome::NotAnswered;
        break;
    case online::Fetched::Failed:
        break;
    case online::Fetched::Stored: {
        QByteArray signature;
        if (!FetchPackageSignature(host_, setup_, signature))
            outcome = Outcome::SignatureMissing;
        else if (!PackageVerifies(unverifiedPath, signature, setup_.publicKey))
            outcome = Outcome::SignatureMismatch;
        else if (plat::MoveOver(unverifiedPath, KeptPackagePath(setup_)))
            outcome = Outcome::Kept;
        break;
    }
    }
    QFile::remove(unverifiedPath);
    return outcome;
}

void UpdaterWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    End();
}

void UpdaterWindow::End()
{
    if (EndProgram)
        EndProgram();
}

}  // namespace updater
