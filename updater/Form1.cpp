#include "updater/Form1.h"

#include "platform/Host.h"

#include <QCloseEvent>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

namespace updater {
namespace {

// Twips to pixels, at 15 twips a pixel.
constexpr int Px(int twips) { return twips / 15; }

// The progress bar counts in thousandths, so files of any length fit its int range.
constexpr int kProgressSteps = 1000;

}  // namespace

Form1::Form1(plat::Host& host, UpdaterSetup setup) : host_(host), setup_(std::move(setup))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("TESSAVIK 1.0.0"));
    setFixedSize(Px(9180), Px(3630));

    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setGeometry(Px(120), Px(120), Px(8895), Px(2040));
    QFont fixedPitch(QStringLiteral("IPAGothic"));
    fixedPitch.setStyleHint(QFont::Monospace);
    fixedPitch.setPointSize(9);
    List1->setFont(fixedPitch);

    Command2 = new QPushButton(QStringLiteral("ダウンロード"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    Command2->setGeometry(Px(120), Px(2280), Px(1335), Px(615));
    Command1 = new QPushButton(QStringLiteral("閉じる"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Px(120), Px(2880), Px(1335), Px(615));

    Label1 = new QLabel(QStringLiteral("VELDORANのファイルの更新が行われました。更新してください。"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(Px(1440), Px(2280), Px(7815), Px(855));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // Below the notice, hidden until the first download.
    Progress1 = new QProgressBar(this);
    Progress1->setObjectName(QStringLiteral("Progress1"));
    Progress1->setGeometry(Px(1440), Px(3150), Px(120 + 8895 - 1440), Px(330));
    Progress1->setRange(0, kProgressSteps);
    Progress1->setValue(0);
    Progress1->hide();

    connect(Command2, &QPushButton::clicked, this, [this] { DownloadPackage(); });
    connect(Command1, &QPushButton::clicked, this, [this] { End(); });
}

void Form1::ShowVersionList(const std::vector<VersionEntry>& entries)
{
    List1->clear();
    List1->addItem(VersionListHeader());
    for (const VersionEntry& e : entries)
        List1->addItem(VersionListLine(e));
}

void Form1::DownloadPackage()
{
    // The click arrives again while the transfer handles window events: one download at a time.
    if (downloading_)
        return;
    downloading_ = true;

    const QString url = setup_.siteBaseUrl + QLatin1String(kRemotePackage);
    // A package address that does not answer ends the program, as the updater always has.
    if (!online::OpenUrl(url, host_, setup_.limits)) {
        downloading_ = false;
        End();
        return;
    }
    online::CloseConnection();

    Progress1->setRange(0, kProgressSteps);
    Progress1->setValue(0);
    Progress1->setFormat(QStringLiteral("%p%"));
    Progress1->show();
    auto progress = [this](int64_t received, int64_t total) {
        if (total > 0) {
            Progress1->setRange(0, kProgressSteps);
            Progress1->setValue(int(std::min<int64_t>(received, total) * kProgressSteps / total));
            Progress1->setFormat(QStringLiteral("%1 / %2 バイト").arg(received).arg(total));
        } else {
            // Without a length from the server the bar only shows that bytes arrive.
            Progress1->setRange(0, 0);
            Progress1->setFormat(QStringLiteral("%1 バイト").arg(received));
        }
    };
    const bool ok = online::DownloadFile(url, setup_.folder + QLatin1String(kLocalPackage), host_,
                                         setup_.limits, progress);
    if (ok) {
        Progress1->setRange(0, kProgressSteps);
        Progress1->setValue(kProgressSteps);
        host_.MessageBox(QStringLiteral("完了"), QStringLiteral("完了"));
    } else {
        host_.MessageBox(QStringLiteral("ダウンロードに失敗しました。"), QStringLiteral("TESSAVIK"));
    }
    downloading_ = false;
}

void Form1::closeEvent(QCloseEvent* event)
{
    event->accept();
    End();
}

void Form1::End()
{
    if (endProgram)
        endProgram();
}

}  // namespace updater
