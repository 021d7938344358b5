// The owner's status report, as `veldoran-site status` prints it over a home with a real store.
#include "site/NetLists.h"
#include "site/Status.h"
#include "site/Store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace {

struct CommandRun {
    int exitCode = -1;
    QString out;
};

CommandRun Status(const QStringList& arguments)
{
    QProcess command;
    command.start(QStringLiteral(VELDORAN_SITE_PROGRAM), QStringList{QStringLiteral("status")} + arguments);
    if (!command.waitForFinished(30000)) {
        command.kill();
        command.waitForFinished(5000);
        return {};
    }
    return {command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1,
            QString::fromLocal8Bit(command.readAllStandardOutput() + command.readAllStandardError())};
}

// A loopback port nothing listens on.
int ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), size) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

TEST(SiteStatus, SaysWhatIsStoredHowTheListsWentAndFailsWhenTheyOrTheDatabaseFail)
{
    QTemporaryDir home;
    const QString publicDir = home.filePath(QStringLiteral("public"));
    QDir().mkpath(publicDir);
    {
        auto store = site::OpenSqliteStore(home.filePath(QStringLiteral("scores.sqlite")));
        for (const char* code : {"0000000000011", "0000000000012"})
            store->Accept({QLatin1String(code), QStringLiteral("run-") + QLatin1String(code), QStringLiteral("名前"), 4000,
                           QDate::currentDate(), QStringLiteral("127.0.0.1")});
        ASSERT_TRUE(site::WriteNetLists(*store, publicDir, QDate::currentDate()));
    }
    const QString statePath = home.filePath(site::StateFileName());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QDateTime success = now.addSecs(-3 * 3600), failure = now.addSecs(-30 * 60), recovery = now.addSecs(-10 * 60);
    const QString reason = QStringLiteral("cannot write %1/veldoran_net.txt: Permission denied\n(read-only)").arg(publicDir);
    site::ListWriteState state;

    // Each case changes the recorded writing, then reads the report.
    struct Case {
        const char* what;
        std::function<void()> change;
        int exitCode;
        std::vector<QString> lines;
    };
    const Case cases[] = {
        {"nothing recorded yet", [] {}, 0,
         {QStringLiteral("database: reachable (sqlite)"), QStringLiteral("scores stored: 2"),
          QStringLiteral("list veldoran_net.txt: "), QStringLiteral("list veldoran_net_12.txt: "),
          QStringLiteral("list veldoran_net_nowind.txt: "), QStringLiteral("list veldoran_net_nowind_12.txt: "),
          QStringLiteral("last list write: none recorded"), QStringLiteral("last list-write failure: none recorded"),
          QStringLiteral("status: ok")}},
        {"a success", [&] { state.Succeeded(success); }, 0,
         {QStringLiteral("last list write: %1 (3 h ago)").arg(success.toString(Qt::ISODateWithMs)),
          QStringLiteral("status: ok")}},
        {"a failure after the success",
         [&] {
             state.Failed(failure.addSecs(-2), QStringLiteral("an earlier reason"));
             state.Failed(failure, reason);
         },
         1,
         {QStringLiteral("last list-write failure: %1 (30 min ago): cannot write %2/veldoran_net.txt: Permission denied (read-only)")
              .arg(failure.toString(Qt::ISODateWithMs), publicDir),
          QStringLiteral("status: lists not written: 2 failures since the last success")}},
        {"a success after the failure", [&] { state.Succeeded(recovery); }, 0,
         {QStringLiteral("last list write: %1 (10 min ago)").arg(recovery.toString(Qt::ISODateWithMs)),
          QStringLiteral("last list-write failure: %1 (30 min ago): cannot write").arg(failure.toString(Qt::ISODateWithMs)),
          QStringLiteral("status: ok")}},
    };
    for (const Case& c : cases) {
        c.change();
        QString error;
        ASSERT_TRUE(site::SaveListWriteState(statePath, state, &error)) << error.toStdString();
        const CommandRun run = Status({QStringLiteral("--home"), home.path()});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.out.toStdString();
        for (const QString& line : c.lines)
            EXPECT_TRUE(run.out.contains(line)) << c.what << ": no \"" << line.toStdString() << "\" in\n"
                                                << run.out.toStdString();
    }

    // A list the site never wrote, and a database that does not answer: a PostgreSQL address
    // nothing listens at, a SQLite file that is not there (and is not made by looking).
    QFile::remove(publicDir + QStringLiteral("/veldoran_net_5.txt"));
    const QString missingFile = home.filePath(QStringLiteral("elsewhere.sqlite"));
    struct Unreachable {
        QString database;
        QString reasonPart;
    };
    const Unreachable unreachable[] = {
        {QStringLiteral("postgresql://127.0.0.1:%1/veldoran").arg(ClosedPort()), QStringLiteral("Connection refused")},
        {missingFile, QStringLiteral("no such file")},
    };
    for (const Unreachable& u : unreachable) {
        const CommandRun run = Status({QStringLiteral("--home"), home.path(), QStringLiteral("--database"), u.database});
        EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
        for (const QString& line : {QStringLiteral("database: not reachable: "), u.reasonPart,
                                    QStringLiteral("scores stored: unknown"), QStringLiteral("list veldoran_net_5.txt: missing"),
                                    QStringLiteral("status: database not reachable")})
            EXPECT_TRUE(run.out.contains(line)) << "no \"" << line.toStdString() << "\" in\n" << run.out.toStdString();
    }
    EXPECT_FALSE(QFile::exists(missingFile));
}

}  // namespace
