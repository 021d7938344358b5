// The child the data-safety tests start: it saves the settings file and a ranking file through
// the game's own save functions.
//   SaveLoop loop DIR FIRST      saves versions FIRST, FIRST+1, ... alternately, until killed;
//                                prints "saved N" after each pair
//   SaveLoop once DIR V [--drop-dac] [--fsize BYTES] [--fill]
//                                saves version V once and prints the error of each save
//                                ("ok" when it worked), then every file left in DIR with its size
//                                and a hash. --drop-dac makes root obey file permissions,
//                                --fsize caps the size of any file written (a full disk for
//                                this process), --fill fills the file system first.
#include "SaveVersions.h"

#include "platform/ScriptedHost.h"
#include "state/Program.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool SaveBoth(state::Program& program, int v, QString* settingsError, QString* rankingError)
{
    state::Settings s;
    robustness::SettingsVersion(v, &s);
    program.settings = s;
    const bool a = state::WriteSettingsFile(program.dataDir, s, v, 4110 - v % 100, settingsError);
    ranking::RankingList list = robustness::RankingVersion(v);
    const bool b = ranking::SaveRanking(robustness::RankingPath(program.dataDir), list, program, rankingError);
    return a && b;
}

// Leaves root without the capabilities that let it ignore file permissions.
bool DropFilePermissionOverride()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    return syscall(SYS_capset, &header, data) == 0;
}

void FillFileSystem(const QString& dir)
{
    QFile filler(dir + QStringLiteral("filler"));
    if (!filler.open(QIODevice::WriteOnly))
        return;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    // Single bytes until not even one more fits.
    while (filler.write("x", 1) == 1 && filler.flush()) {
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    plat::ScriptedHost host;
    state::Program program(host);
    program.dataDir = QString::fromLocal8Bit(argv[2]);
    if (!program.dataDir.endsWith(u'/'))
        program.dataDir += u'/';
    const int first = std::atoi(argv[3]);

    if (std::strcmp(argv[1], "loop") == 0) {
        for (int v = first;; ++v) {
            SaveBoth(program, v, nullptr, nullptr);
            std::printf("saved %d\n", v);
            std::fflush(stdout);
        }
    }

    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--drop-dac") == 0) {
            if (!DropFilePermissionOverride())
                return 3;
        } else if (std::strcmp(argv[i], "--fsize") == 0 && i + 1 < argc) {
            std::signal(SIGXFSZ, SIG_IGN);  // the write fails with an error instead
            const rlim_t bytes = rlim_t(std::atoll(argv[++i]));
            const rlimit limit{bytes, bytes};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
                return 3;
        } else if (std::strcmp(argv[i], "--fill") == 0) {
            FillFileSystem(program.dataDir);
        }
    }
    QString settingsError, rankingError;
    SaveBoth(program, first, &settingsError, &rankingError);
    std::printf("settings %s\n", settingsError.isEmpty() ? "ok" : qPrintable(settingsError));
    std::printf("ranking %s\n", rankingError.isEmpty() ? "ok" : qPrintable(rankingError));
    const QDir dir(program.dataDir);
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (f.fileName() == QStringLiteral("filler"))
            continue;
        QFile file(f.filePath());
        QByteArray hash;
        if (file.open(QIODevice::ReadOnly))
            hash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
        std::printf("file %s %lld %s\n", qPrintable(f.fileName()), static_cast<long long>(f.size()), hash.constData());
    }
    return 0;
}
