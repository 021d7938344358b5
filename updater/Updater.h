#pragma once
// TESSAVIK: compares the version installed here with the site's version list and, when the
// site has a newer one, shows the list and offers the new package.
#include "online/Download.h"
#include "protocol/SiteProtocol.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace plat {
class Host;
}

namespace updater {

class UpdaterWindow;

// The new package as kept in the updater's working folder, once its signature verifies. The
// other files, the installed version's among them, are named in protocol/SiteProtocol.h.
inline constexpr const char* kLocalPackage = "veldoran_new.zip";

struct UpdaterSetup {
    QString siteBaseUrl;  // the site's folder address, ending in "/"
    QString folder;       // the working folder, ending in "/"
    online::TransferLimits limits;  // the version list: a list's deadline and size limit
    online::TransferLimits packageLimits = online::PackageLimits();
    // The publisher's Ed25519 public key (32 bytes): a downloaded package is kept only when the
    // signature published beside it verifies. Empty: no package is downloaded, since none could
    // be verified; the player is told where to get the new version.
    QByteArray publicKey;
    // The game's folder, where the package is to be unpacked: only shown to the player.
    QString gameFolder;
};

// Where the package is kept once verified.
QString KeptPackagePath(const UpdaterSetup& setup);

// Fetches the signature the site publishes beside its package. False when it cannot be had.
bool FetchPackageSignature(plat::Host& host, const UpdaterSetup& setup, QByteArray& signature);

// True when the kept package is the one the site offers now: its bytes verify against the
// signature fetched afresh from the site with the publisher's key. Nothing is remembered
// between runs, so a file replaced or damaged since its download no longer counts.
bool KeptPackageVerifies(plat::Host& host, const UpdaterSetup& setup);

// The start-up procedure. Returns the shown window when the site lists a newer version (after
// the beep and the message, restored from minimised; when that version's package is already
// kept and verifies, the message and the window say so and where it is); nullptr when there is
// nothing newer or the version list could not be fetched or does not read as one, and the
// program is to end without showing anything. A site that crawls ends it within the list's deadline.
std::unique_ptr<UpdaterWindow> StartUp(plat::Host& host, const UpdaterSetup& setup);

}  // namespace updater
