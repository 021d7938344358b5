// Saving never loses a file: a saver killed at any moment leaves the complete old or the
// complete new version of each file, and a save into a full or read-only folder fails with the
// path and the system's reason and leaves the old files exactly as they were.
#include "SaveVersions.h"

#include "platform/ScriptedHost.h"
#include "state/Program.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

const char* const kSaver = VELDORAN_SAVE_LOOP;
// The hidden temporary a save writes before renaming it into place.
const QRegularExpression kTemporary(QStringLiteral("^\\.(VELDORAN\\.ini|PELVARO-1616\\+\\.DAT)\\.saving-\\w{6}$"));

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString Sha1(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

// The version a settings file holds, or -1 when its bytes are not exactly one version.
int SettingsVersionOf(const QByteArray& bytes)
{
    const int v = bytes.left(bytes.indexOf(',')).toInt();
    return bytes == robustness::SettingsVersion(v) ? v : -1;
}

int RankingVersionOf(const QByteArray& bytes)
{
    const ranking::RankingList list = ranking::ParseRanking(bytes);
    if (list.empty())
        return -1;
    static const QRegularExpression first(QStringLiteral("^航海(\\d+)号-0$"));
    const auto m = first.match(list.front().name);
    if (!m.hasMatch())
        return -1;
    const int v = m.captured(1).toInt();
    return bytes == ranking::FormatRanking(robustness::RankingVersion(v)) ? v : -1;
}

void WriteVersion(const QString& dataDir, int v)
{
    plat::ScriptedHost host;
    state::Program program(host);
    state::Settings s;
    robustness::SettingsVersion(v, &s);
    ASSERT_TRUE(state::WriteSettingsFile(dataDir, s, v, 4110 - v % 100));
    ranking::RankingList list = robustness::RankingVersion(v);
    ASSERT_TRUE(ranking::SaveRanking(robustness::RankingPath(dataDir), list, program));
}

struct OnceResult {
    QString settingsError, rankingError;
    QStringList files;  // "name size sha1"
    int exitCode = -1;
};

OnceResult Parse(const QByteArray& out, int exitCode)
{
    OnceResult r;
    r.exitCode = exitCode;
    for (const QByteArray& raw : out.split('\n')) {
        const QString line = QString::fromLocal8Bit(raw);
        if (line.startsWith(QStringLiteral("settings ")))
            r.settingsError = line.mid(9);
        else if (line.startsWith(QStringLiteral("ranking ")))
            r.rankingError = line.mid(8);
        else if (line.startsWith(QStringLiteral("file ")))
            r.files << line.mid(5);
    }
    return r;
}

OnceResult RunOnce(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    return Parse(p.readAllStandardOutput(), p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1);
}

QStringList ExpectedFiles(int v)
{
    const QByteArray settings = robustness::SettingsVersion(v);
    const QByteArray rankingBytes = ranking::FormatRanking(robustness::RankingVersion(v));
    return {QStringLiteral("%1 %2 %3").arg(ranking::RankingFileName(16, 16, true)).arg(rankingBytes.size()).arg(Sha1(rankingBytes)),
            QStringLiteral("VELDORAN.ini %1 %2").arg(settings.size()).arg(Sha1(settings))};
}

}  // namespace

TEST(NoLostData, KillingTheSaverAtRandomMomentsLeavesTheOldOrTheNewVersionWhole)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.path() + u'/';
    WriteVersion(dir, 0);

    std::mt19937 rng(20240214);
    const int kills = 200;
    int lastSettings = 0, lastRanking = 0, killedMidRun = 0, changed = 0, temporariesSeen = 0;
    for (int round = 1; round <= kills; ++round) {
        int out[2];
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        const QByteArray first = QByteArray::number(round * 100000);
        const QByteArray dirBytes = dir.toLocal8Bit();
        char* argv[] = {const_cast<char*>(kSaver), const_cast<char*>("loop"), const_cast<char*>(dirBytes.constData()),
                        const_cast<char*>(first.constData()), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, kSaver, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);

        // Each kill comes a random moment after the saver's first saved pair, so the kills land
        // in every stage of a save (a pair takes some tens of milliseconds).
        pollfd pfd{out[0], POLLIN, 0};
        if (poll(&pfd, 1, 20000) == 1)
            ++killedMidRun;
        usleep(std::uniform_int_distribution<int>(0, 100000)(rng));
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(out[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the saver ended by itself";

        const int s = SettingsVersionOf(ReadAll(dir + QStringLiteral("VELDORAN.ini")));
        const int r = RankingVersionOf(ReadAll(robustness::RankingPath(dir)));
        ASSERT_GE(s, lastSettings) << "kill " << round << ": the settings file is not a whole version";
        ASSERT_GE(r, lastRanking) << "kill " << round << ": the ranking file is not a whole version";
        if (s != lastSettings || r != lastRanking)
            ++changed;
        lastSettings = s;
        lastRanking = r;
        // Besides the two files only a save's hidden temporary may be left, at most one per file
        // (the saver's next save removes it).
        QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
        const int temporaries = int(left.filter(kTemporary).size());
        temporariesSeen += temporaries;
        ASSERT_EQ(left.size() - temporaries, 2) << "kill " << round << " left: " << left.join(u' ').toStdString();
        ASSERT_LE(temporaries, 2) << "kill " << round << " left: " << left.join(u' ').toStdString();
    }
    // A save after the last kill leaves the two files alone.
    WriteVersion(dir, lastSettings + 1);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
    // The kills really interrupted a saver at work.
    EXPECT_EQ(killedMidRun, kills);
    EXPECT_GE(changed, kills * 9 / 10);
    std::printf("%d kills, %d after the first save, %d changed a file, %d left a temporary, nothing lost\n", kills,
                killedMidRun, changed, temporariesSeen);
}

TEST(NoLostData, ASaveThatDoesNotFitFailsWithThePathAndLeavesTheOldFileWhole)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    WriteVersion(dir, 1);
    // Any file this saver writes may hold 1000 bytes: the settings line fits, the ranking does not.
    const OnceResult r = RunOnce(kSaver, {QStringLiteral("once"), dir, QStringLiteral("2"), QStringLiteral("--fsize"),
                                          QStringLiteral("1000")});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.settingsError, QStringLiteral("ok"));
    EXPECT_TRUE(r.rankingError.startsWith(robustness::RankingPath(dir) + QStringLiteral(": ")) &&
                r.rankingError.contains(QString::fromLocal8Bit(std::strerror(EFBIG))))
        << r.rankingError.toStdString();
    EXPECT_EQ(SettingsVersionOf(ReadAll(dir + QStringLiteral("VELDORAN.ini"))), 2);
    EXPECT_EQ(RankingVersionOf(ReadAll(robustness::RankingPath(dir))), 1);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

// Both saves failed with the file's path and the system's reason, and version 1 is still whole.
static void ExpectBothSavesFailedKeepingVersionOne(const OnceResult& r, const QString& dir, int error)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    EXPECT_TRUE(r.settingsError.startsWith(dir + QStringLiteral("VELDORAN.ini: ")) && r.settingsError.contains(reason))
        << r.settingsError.toStdString();
    EXPECT_TRUE(r.rankingError.startsWith(robustness::RankingPath(dir) + QStringLiteral(": ")) &&
                r.rankingError.contains(reason))
        << r.rankingError.toStdString();
    EXPECT_EQ(r.files, ExpectedFiles(1));
}

TEST(NoLostData, AReadOnlyFolderFailsBothSavesWithThePathAndKeepsTheOldFiles)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    WriteVersion(dir, 1);
    ASSERT_EQ(chmod(QFile::encodeName(tmp.path()).constData(), 0555), 0);
    // Root ignores permissions; the saver gives up that power first, so the folder binds it too.
    const OnceResult r = RunOnce(kSaver, {QStringLiteral("once"), dir, QStringLiteral("2"), QStringLiteral("--drop-dac")});
    chmod(QFile::encodeName(tmp.path()).constData(), 0755);
    ASSERT_EQ(r.exitCode, 0);
    ExpectBothSavesFailedKeepingVersionOne(r, dir, EACCES);
}

TEST(NoLostData, AFullDiskFailsBothSavesWithThePathAndKeepsTheOldFiles)
{
    // A small tmpfs of its own, in a mount namespace of its own (root: unshare -m; a user:
    // unshare -rm). The saver writes version 1, fills the disk, then tries version 2.
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=256k veldoran-full \"$1\" || exit 77; "
        "\"$2\" once \"$1\" 1 > /dev/null && exec \"$2\" once \"$1\" 2 --fill");
    QStringList args{QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral("sh"), dir,
                     QString::fromLocal8Bit(kSaver)};
    if (geteuid() != 0)
        args.prepend(QStringLiteral("-r"));
    const OnceResult r = RunOnce(QStringLiteral("unshare"), args);
    if (r.exitCode == 77 || (r.exitCode != 0 && r.files.isEmpty()))
        GTEST_SKIP() << "no mount namespace here for a small file system";
    ASSERT_EQ(r.exitCode, 0);
    ExpectBothSavesFailedKeepingVersionOne(r, dir, ENOSPC);
}

TEST(NoLostData, ASaveRemovesTheTemporaryAKilledSaveLeftAndNothingElse)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + u'/';
    const QStringList before{QStringLiteral(".VELDORAN.ini.saving-Ab12Cd"), QStringLiteral("VELDORAN.ini.backup"),
                             QStringLiteral(".VELDORAN.ini.saving-toolong1"), QStringLiteral(".other.saving-Ab12Cd")};
    for (const QString& name : before) {
        QFile f(dir + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half");
    }
    WriteVersion(dir, 7);
    QStringList after = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    EXPECT_EQ(after, (QStringList{QStringLiteral(".VELDORAN.ini.saving-toolong1"), QStringLiteral(".other.saving-Ab12Cd"),
                                  ranking::RankingFileName(16, 16, true), QStringLiteral("VELDORAN.ini"),
                                  QStringLiteral("VELDORAN.ini.backup")}));
    EXPECT_EQ(SettingsVersionOf(ReadAll(dir + QStringLiteral("VELDORAN.ini"))), 7);
    EXPECT_EQ(QFileInfo(dir + QStringLiteral("VELDORAN.ini")).permissions() & QFileDevice::ReadOther,
              QFileDevice::ReadOther);
}
