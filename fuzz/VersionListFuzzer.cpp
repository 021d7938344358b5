// The version list and the installed-version file on any bytes: at most 300 records, every
// version a finite number, every record shown as one line.
#include "FuzzCheck.h"
#include "FuzzFiles.h"
#include "protocol/SiteProtocol.h"
#include "updater/Updater.h"
#include "updater/VersionList.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<updater::VersionEntry> list = updater::ReadVersionList(bytes);
    FUZZ_CHECK(list.size() <= size_t(updater::kMaxVersionEntries));
    for (const updater::VersionEntry& e : list) {
        FUZZ_CHECK(std::isfinite(e.version));
        const QString line = updater::VersionListLine(e);
        FUZZ_CHECK(line.size() >= 3);
    }
    PutFuzzFile(QString::fromLatin1(protocol::kInstalledVersionFile), bytes);
    FUZZ_CHECK(std::isfinite(updater::ReadLocalVersion(FuzzDataDir() + QLatin1String(protocol::kInstalledVersionFile))));
    return 0;
}
