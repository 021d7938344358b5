#include "updater/Updater.h"

#include "platform/Host.h"
#include "platform/RecordFile.h"
#include "updater/UpdaterWindow.h"
#include "updater/VersionList.h"

namespace updater {

std::unique_ptr<UpdaterWindow> StartUp(plat::Host& host, const UpdaterSetup& setup)
{
    const double localVersion = ReadLocalVersion(setup.folder + QLatin1String(protocol::kInstalledVersionFile));

    // Without a fresh list there is nothing to compare: end as when nothing is newer, rather
    // than trust a list left over from an earlier run.
    const QString listPath = setup.folder + QLatin1String(protocol::kVersionListLocalName);
    if (!online::DownloadFile(setup.siteBaseUrl + QLatin1String(protocol::kVersionListRemoteName), listPath, host,
                              setup.limits, {}, ReadsAsVersionList))
        return nullptr;

    QByteArray bytes;
    plat::ReadFileBytes(listPath, bytes, nullptr, setup.limits.maxBytes);
    const std::vector<VersionEntry> entries = ReadVersionList(bytes);
    const double newest = entries.empty() ? 0 : entries.front().version;
    if (newest <= localVersion)
        return nullptr;

    host.Beep();
    auto form = std::make_unique<UpdaterWindow>(host, setup);
    // The main program starts the updater minimised; the window stays so until the message.
    // It must not become the active window meanwhile: the message would then belong to it and
    // vanish with it as it is minimised.
    form->setAttribute(Qt::WA_ShowWithoutActivating, true);
    form->showMinimized();
    form->ShowVersionList(entries);
    host.MessageBox(QStringLiteral("ファイルの更新が見つかりました。"), QStringLiteral("VELDORAN"));
    form->setAttribute(Qt::WA_ShowWithoutActivating, false);
    form->showNormal();
    form->raise();
    form->activateWindow();
    return form;
}

}  // namespace updater
