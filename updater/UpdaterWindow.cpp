#include "updater/UpdaterWindow.h"

#include "platform/Fonts.h"
#include "platform/Host.h"
#include "platform/RecordFile.h"
#include "platform/Twips.h"
#include "updater/PackageSignature.h"

#include <QCloseEvent>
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

}  // namespace

UpdaterWindow::UpdaterWindow(plat::Host& host, UpdaterSetup setup) : host_(host), setup_(std::move(setup))
{
    setObjectName(QStringLiteral("updaterWindow"));
    setWindowTitle(QStringLiteral("TESSAVIK 1.0.0"));
    setFixedSize(TwipsToPixels(9180), TwipsToPixels(3630));

    versionList = new QListWidget(this);
    versionList->setObjectName(QStringLiteral("versionList"));
    versionList->setGeometry(TwipsToPixels(120), TwipsToPixels(120), TwipsToPixels(8895), TwipsToPixels(2040));
    versionList->setFont(plat::GothicFont(9));

    downloadButton = new QPushButton(QStringLiteral("ダウンロード"), this);
    downloadButton->setObjectName(QStringLiteral("downloadButton"));
    downloadButton->setGeometry(TwipsToPixels(120), TwipsToPixels(2280), TwipsToPixels(1335), TwipsToPixels(615));
    closeButton = new QPushButton(QStringLiteral("閉じる"), this);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setGeometry(TwipsToPixels(120), TwipsToPixels(2880), TwipsToPixels(1335), TwipsToPixels(615));

    noticeLabel = new QLabel(QStringLiteral("VELDORANのファイルの更新が行われました。更新してください。"), this);
    noticeLabel->setObjectName(QStringLiteral("noticeLabel"));
    noticeLabel->setGeometry(TwipsToPixels(1440), TwipsToPixels(2280), TwipsToPixels(7815), TwipsToPixels(855));
    noticeLabel->setWordWrap(true);
    noticeLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Below the notice, hidden until the first download.
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setGeometry(TwipsToPixels(1440), TwipsToPixels(3150), TwipsToPixels(120 + 8895 - 1440), TwipsToPixels(330));
    progressBar->setRange(0, kProgressSteps);
    progressBar->setValue(0);
    progressBar->hide();

    connect(downloadButton, &QPushButton::clicked, this, [this] { DownloadPackage(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { End(); });
}

void UpdaterWindow::ShowVersionList(const std::vector<VersionEntry>& entries)
{
    versionList->clear();
    versionList->addItem(VersionListHeader());
    for (const VersionEntry& e : entries)
        versionList->addItem(VersionListLine(e));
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
    progressBar->setRange(0, kProgressSteps);
    progressBar->setValue(0);
    progressBar->setFormat(QStringLiteral("%p%"));
    const online::Fetched result = DownloadSignedPackage(url, progress);
    downloading_ = false;
    switch (result) {
    case online::Fetched::NotAnswered:
        // A package address that does not answer ends the program, as the updater always has.
        End();
        return;
    case online::Fetched::Stored:
        progressBar->setRange(0, kProgressSteps);
        progressBar->setValue(kProgressSteps);
        progressBar->show();
        host_.MessageBox(QStringLiteral("完了"), QStringLiteral("完了"));
        return;
    case online::Fetched::Failed:
        host_.MessageBox(QStringLiteral("ダウンロードに失敗しました。"), QStringLiteral("TESSAVIK"));
        return;
    }
}

// The bar appears with the first bytes, so a package address that does not answer ends the
// program before anything is shown. It follows at a human rate: redrawn for every 1 KB it took
// most of the processor and held the transfer far below the network's speed.
void UpdaterWindow::ShowProgress(int64_t received, int64_t total)
{
    if (!progressBar->isVisible())
        progressBar->show();
    if (progressShown_.elapsed() < kProgressIntervalMs && received != total)
        return;
    progressShown_.restart();
    if (total > 0) {
        progressBar->setRange(0, kProgressSteps);
        progressBar->setValue(int(std::min<int64_t>(received, total) * kProgressSteps / total));
        progressBar->setFormat(QStringLiteral("%1 / %2 バイト").arg(received).arg(total));
    } else {
        // Without a length from the server the bar only shows that bytes arrive.
        progressBar->setRange(0, 0);
        progressBar->setFormat(QStringLiteral("%1 バイト").arg(received));
    }
}

online::Fetched UpdaterWindow::DownloadSignedPackage(const QString& url, const online::ProgressFn& progress)
{
    // The package into a hidden file beside the kept one, then its signature (it is small); only
    // a package that verifies is renamed over the kept one, so a bad one never replaces it.
    const QString signaturePath = setup_.folder + QStringLiteral(".veldoran_new.zip.sig");
    const QString unverifiedPath = setup_.folder + QStringLiteral(".veldoran_new.zip.unverified");
    online::Fetched result = online::FetchFile(url, unverifiedPath, host_, setup_.packageLimits, progress);
    if (result == online::Fetched::Stored) {
        QByteArray signature;
        const bool verified = online::DownloadFile(setup_.siteBaseUrl + QLatin1String(protocol::kPackageSignatureName),
                                                   signaturePath, host_, setup_.limits) &&
                              plat::ReadFileBytes(signaturePath, signature) &&
                              PackageVerifies(unverifiedPath, signature, setup_.publicKey) &&
                              plat::MoveOver(unverifiedPath, setup_.folder + QLatin1String(kLocalPackage));
        if (!verified)
            result = online::Fetched::Failed;
    }
    QFile::remove(signaturePath);
    QFile::remove(unverifiedPath);
    return result;
}

void UpdaterWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    End();
}

void UpdaterWindow::End()
{
    if (endProgram)
        endProgram();
}

}  // namespace updater
