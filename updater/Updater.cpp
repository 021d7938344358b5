#include "updater/Updater.h"

#include "platform/Host.h"
#include "platform/RecordFile.h"
#include "updater/PackageSignature.h"
#include "updater/UpdaterWindow.h"
#include "updater/VersionList.h"

#include <QDir>
#include <QFile>
#include <sodium.h>

namespace updater {

QString KeptPackagePath(const UpdaterSetup& setup)
{
    return QDir::cleanPath(setup.folder + QLatin1String(kLocalPackage));
}

bool FetchPackageSignature(plat::Host& host, const UpdaterSetup& setup, QByteArray& signature)
{
    // A hidden file beside the kept package, gone again before this returns.
    const QString path = setup.folder + QStringLiteral(".veldoran_new.zip.sig");
    online::TransferLimits limits = setup.limits;
    limits.maxBytes = 4 * crypto_sign_BYTES;
    const bool fetched = online::DownloadFile(setup.siteBaseUrl + QLatin1String(protocol::kPackageSignatureName), path,
                                              host, limits) &&
                         plat::ReadFileBytes(path, signature);
    QFile::remove(path);
    return fetched;
}

bool KeptPackageVerifies(plat::Host& host, const UpdaterSetup& setup)
{
    if (setup.publicKey.isEmpty() || !QFile::exists(KeptPackagePath(setup)))
        return false;
    QByteArray signature;
    return FetchPackageSignature(host, setup, signature) && PackageVerifies(KeptPackagePath(setup), signature, setup.publicKey);
}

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

    // The newest version's package may be here already from an earlier run: then the player is
    // told so and where it is, rather than offered it as new.
    const bool kept = KeptPackageVerifies(host, setup);

    host.Beep();
    auto form = std::make_unique<UpdaterWindow>(host, setup);
    // The main program starts the updater minimised; the window stays so until the message.
    // It must not become the active window meanwhile: the message would then belong to it and
    // vanish with it as it is minimised.
    form->setAttribute(Qt::WA_ShowWithoutActivating, true);
    form->showMinimized();
    form->ShowVersionList(entries);
    QString found = QStringLiteral("ファイルの更新が見つかりました。");
    if (kept)
        found += QStringLiteral("\nこの更新はダウンロード済みで、署名も確かめました。");
    host.MessageBox(found, QStringLiteral("VELDORAN"));
    // After the message: the window grows for it, and without a window manager a taller window
    // would cover the message.
    if (kept)
        form->ShowKeptPackage(entries.front());
    form->setAttribute(Qt::WA_ShowWithoutActivating, false);
    form->showNormal();
    form->raise();
    form->activateWindow();
    return form;
}

}  // namespace updater
