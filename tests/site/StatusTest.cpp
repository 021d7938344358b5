// The owner's status report, as `veldoran-site status` prints it over a home with a real store,
// and the commands that read a store (status, verify, remove) over a home or store not there.
#include "site/lists/NetLists.h"
#include "SqliteFile.h"
#include "site/commands/Status.h"
#include "site/store/Store.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace {

// The default exit code of -1 stands for a run that timed out or did not end normally, so a test
// expecting 0, 1 or 2 fails on it; out holds both streams of the command.
struct CommandRun {
    int exitCode = -1;
    QString out;
};

// Starts the built site program with the given arguments and gives it 30 s; on a timeout it kills
// it, waits up to 5 s more and returns the default run, with exit code -1 and no output.
CommandRun Site(const QStringList& arguments)
{
    QProcess command;
    command.start(QStringLiteral(VELDORAN_SITE_PROGRAM), arguments);
    if (!command.waitForFinished(30000)) {
        command.kill();
        command.waitForFinished(5000);
        return {};
    }
    // A crash counts as exit code -1. Standard output comes before standard error, so a
    // searched-for line may come from either stream, and their interleaving is lost.
    return {command.exitStatus() == QProcess::NormalExit ? command.exitCode() : -1,
            QString::fromLocal8Bit(command.readAllStandardOutput() + command.readAllStandardError())};
}

// Prefixes the "status" subcommand, so Status({"--home", h}) runs `status --home h`.
CommandRun Status(const QStringList& arguments) { return Site(QStringList{QStringLiteral("status")} + arguments); }

// A home with a store of two scores made today and its lists written.
void MakeHome(const QTemporaryDir& home)
{
    // The public directory must exist before WriteNetLists writes the lists into it.
    const QString publicDir = home.filePath(QStringLiteral("public"));
    QDir().mkpath(publicDir);
    auto store = site::OpenSqliteStore(home.filePath(QStringLiteral("scores.sqlite")));
    // Both scores are dated today, so they fall on this month's board, which the damage test later
    // counts on.
    for (const char* code : {"0000000000011", "0000000000012"})
        store->Accept({QLatin1String(code), QStringLiteral("run-") + QLatin1String(code), QStringLiteral("名前"), 4000,
                       QDate::currentDate(), QStringLiteral("127.0.0.1")});
    // An assertion here only leaves this helper, so callers wrap MakeHome in
    // ASSERT_NO_FATAL_FAILURE to stop the whole test.
    ASSERT_TRUE(site::WriteNetLists(*store, publicDir, QDate::currentDate()));
}

// Checks substrings in any order and reports each missing line separately, with the full output,
// so one run shows every absent line.
void ExpectLines(const CommandRun& run, const std::vector<QString>& lines, const char* what)
{
    for (const QString& line : lines)
        EXPECT_TRUE(run.out.contains(line)) << what << ": no \"" << line.toStdString() << "\" in\n" << run.out.toStdString();
}

// A loopback port nothing listens on.
int ClosedPort()
{
    // Binding to loopback port 0 lets the kernel pick a free port, and getsockname reads it back.
    // The socket never listens and is closed before returning, so connecting there finds nothing.
    // If bind or getsockname fails, the result is 0.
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
    ASSERT_NO_FATAL_FAILURE(MakeHome(home));
    // The state file sits in the home, and the serving mark's path is derived beside it, just as
    // status looks for both.
    const QString statePath = home.filePath(site::StateFileName());
    // A site serving the home, as far as its mark goes: this process holds it.
    const site::ServingMark serving(site::ServingPathBeside(statePath), QStringLiteral("127.0.0.1:1"));
    ASSERT_TRUE(serving.Held());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The offsets are chosen so the report's ages read "3 h", "30 min" and "10 min", and they keep
    // the order success < failure < recovery.
    const QDateTime success = now.addSecs(-3 * 3600), failure = now.addSecs(-30 * 60), recovery = now.addSecs(-10 * 60);
    // The embedded newline must come out as a space: the failure case expects "Permission denied
    // (read-only)" on one line.
    const QString reason = QStringLiteral("cannot write %1/veldoran_net.txt: Permission denied\n(read-only)").arg(publicDir);
    // One state object is shared by all cases, so each case builds on the one before and the array
    // order matters.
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
         {QStringLiteral("database: reachable (sqlite)"), QStringLiteral("integrity check: ok"),
          QStringLiteral("scores stored: 2"), QStringLiteral("rank counts: agree with the rows"),
          QStringLiteral("site: serving 127.0.0.1:1 pid "),
          QStringLiteral("list veldoran_net.txt: "), QStringLiteral("list veldoran_net_12.txt: "),
          QStringLiteral("list veldoran_net_nowind.txt: "), QStringLiteral("list veldoran_net_nowind_12.txt: "),
          QStringLiteral("last list write: none recorded"), QStringLiteral("last list-write failure: none recorded"),
          QStringLiteral("status: ok")}},
        {"a success", [&] { state.Succeeded(success); }, 0,
         {QStringLiteral("last list write: %1 (3 h ago)").arg(success.toString(Qt::ISODateWithMs)),
          QStringLiteral("status: ok")}},
        {"a failure after the success",
         [&] {
             // Two failures after the success give "2 failures since the last success"; the later
             // one, at `failure`, is the one reported as the last failure.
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
        // The state is saved to disk before every status run, because the command reads only the
        // file, not this object.
        ASSERT_TRUE(site::SaveListWriteState(statePath, state, &error)) << error.toStdString();
        const CommandRun run = Status({QStringLiteral("--home"), home.path()});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what << "\n" << run.out.toStdString();
        for (const QString& line : c.lines)
            EXPECT_TRUE(run.out.contains(line)) << c.what << ": no \"" << line.toStdString() << "\" in\n"
                                                << run.out.toStdString();
    }

    // A list the site never wrote, and a database that does not answer: a PostgreSQL address
    // nothing listens at (1), a SQLite file that is not there (2, and it is not made by looking).
    QFile::remove(publicDir + QStringLiteral("/veldoran_net_5.txt"));
    // This file is never created. The test checks at its end that status did not create it by
    // opening the path.
    const QString missingFile = home.filePath(QStringLiteral("elsewhere.sqlite"));
    struct Unreachable {
        QString database;
        int exitCode;
        QString reasonPart, trouble;
    };
    // An unreachable PostgreSQL address exits 1, while a missing SQLite file exits 2 ("no store").
    // Both must still print "scores stored: unknown" and report the list removed above as missing.
    const Unreachable unreachable[] = {
        {QStringLiteral("postgresql://127.0.0.1:%1/veldoran").arg(ClosedPort()), 1,
         QStringLiteral("database: not reachable: "), QStringLiteral("status: database not reachable")},
        {missingFile, 2, QStringLiteral("database: missing: SQLite: %1: no such file").arg(missingFile),
         QStringLiteral("status: no store")},
    };
    for (const Unreachable& u : unreachable) {
        const CommandRun run = Status({QStringLiteral("--home"), home.path(), QStringLiteral("--database"), u.database});
        EXPECT_EQ(run.exitCode, u.exitCode) << run.out.toStdString();
        ExpectLines(run, {u.reasonPart, QStringLiteral("scores stored: unknown"), QStringLiteral("list veldoran_net_5.txt: missing"),
                          u.trouble},
                    "unreachable");
    }
    // This proves the missing-file case only looked at the path.
    EXPECT_FALSE(QFile::exists(missingFile));
}

// A home or store that is not there is an error for every command that reads one, and none makes it.
TEST(SiteStatus, CommandsThatReadAStoreStopWhereThereIsNone)
{
    QTemporaryDir dir;
    // This path is never created, unlike emptyHome, which has a public directory but no
    // scores.sqlite.
    const QString nowhere = dir.filePath(QStringLiteral("mistyped-home"));
    const QString emptyHome = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(emptyHome + QStringLiteral("/public"));
    for (const QString& command : {QStringLiteral("status"), QStringLiteral("verify"), QStringLiteral("remove")}) {
        for (const QString& home : {nowhere, emptyHome}) {
            // --code is passed to every command, even status, so each command sees the same
            // arguments and must still exit 2 for either home.
            const CommandRun run = Site({command, QStringLiteral("--home"), home, QStringLiteral("--code"), QStringLiteral("0000000000011")});
            EXPECT_EQ(run.exitCode, 2) << command.toStdString() << " " << home.toStdString() << "\n" << run.out.toStdString();
            // Output containing "verified" would mean verify claimed success without a store.
            EXPECT_FALSE(run.out.contains(QStringLiteral("verified"))) << run.out.toStdString();
        }
    }
    // Neither the mistyped home nor a store file may appear after any of the runs.
    EXPECT_FALSE(QFileInfo::exists(nowhere));
    EXPECT_FALSE(QFileInfo::exists(emptyHome + QStringLiteral("/scores.sqlite")));
}

// What the store holds is checked, not taken on trust: a zeroed page fails the engine's check (and
// verify), a score moved to another month leaves its boards' counts short of the rows.
TEST(SiteStatus, FindsADamagedStoreAndCountsThatDoNotMatchTheRows)
{
    struct Case {
        const char* what;
        std::function<void(const QString& database)> damage;
        std::vector<QString> lines;
    };
    // Boards are named by month in yyyy-MM form, matching the expected rank-counts line.
    const QString thisMonth = QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
    const QString otherMonth = QDate::currentDate().addMonths(-1).toString(QStringLiteral("yyyy-MM"));
    const Case cases[] = {
        {"a score moved to another month",
         [](const QString& database) {
             // Only made_on changes, not the counts. This month's board then holds 1 row but
             // counts 2, and last month's holds 1 row but counts 0. ExecSql waits up to 10 s for
             // the lock.
             ASSERT_TRUE(sitetest::ExecSql(database, "UPDATE scores SET made_on = '" +
                                            QDate::currentDate().addMonths(-1).toString(Qt::ISODate).toStdString() +
                                            "' WHERE code = '0000000000012'"));
         },
         {QStringLiteral("integrity check: ok"), QStringLiteral("scores stored: 2"),
          QStringLiteral("rank counts: 2 counted; off on 2 boards: %1: 1 rows, counted 2; %2: 1 rows, counted 0")
              .arg(thisMonth, otherMonth),
          QStringLiteral("status: rank counts differ from the rows")}},
        {"a zeroed page of the scores",
         [](const QString& database) {
             sqlite3* db = nullptr;
             sqlite3_stmt* q = nullptr;
             ASSERT_EQ(sqlite3_open(database.toUtf8().constData(), &db), SQLITE_OK);
             // Reads the scores table's root page number and the page size in one row, to locate
             // that page in the file.
             ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                                              "WHERE name = 'scores'", -1, &q, nullptr), SQLITE_OK);
             ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
             const qint64 page = sqlite3_column_int64(q, 0), size = sqlite3_column_int64(q, 1);
             sqlite3_finalize(q);
             sqlite3_close(db);
             QFile file(database);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             // Pages are numbered from 1, so page p starts at byte (p-1)*size; for example, root
             // page 2 with 4096-byte pages starts at byte 4096.
             ASSERT_TRUE(file.seek((page - 1) * size));
             // Zeroing the whole page with the connection closed leaves a file SQLite still opens,
             // but the integrity check fails and the scores cannot be read.
             ASSERT_EQ(file.write(QByteArray(int(size), '\0')), size);
         },
         {QStringLiteral("integrity check: "), QStringLiteral("scores stored: unknown: "),
          QStringLiteral("status: integrity check failed; scores unreadable")}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh home, so one case's damage cannot affect the next.
        QTemporaryDir home;
        ASSERT_NO_FATAL_FAILURE(MakeHome(home));
        // Holding the serving mark keeps "site not serving" out of the report, so exit code 1
        // comes only from the damage.
        const site::ServingMark serving(site::ServingPathBeside(home.filePath(site::StateFileName())), QStringLiteral("127.0.0.1:1"));
        const QString database = home.filePath(QStringLiteral("scores.sqlite"));
        ASSERT_NO_FATAL_FAILURE(c.damage(database)) << c.what;
        const CommandRun run = Status({QStringLiteral("--home"), home.path()});
        EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << run.out.toStdString();
        ExpectLines(run, c.lines, c.what);
        // verify must also reject both kinds of damage, not just status.
        EXPECT_NE(Site({QStringLiteral("verify"), QStringLiteral("--home"), home.path()}).exitCode, 0) << c.what;
    }
}

// A site started on the home is seen serving, at its address, and seen gone once it stops.
TEST(SiteStatus, TellsWhetherASiteServesTheHome)
{
    QTemporaryDir home;
    ASSERT_NO_FATAL_FAILURE(MakeHome(home));
    QProcess serve;
    // Listening on port 0 lets the site choose a port, which the test reads from its first line of
    // standard output.
    serve.start(QStringLiteral(VELDORAN_SITE_PROGRAM), {QStringLiteral("serve"), QStringLiteral("--home"), home.path(),
                                                        QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    // This waits for any output on standard output; on a timeout, the site's standard error is
    // shown.
    ASSERT_TRUE(serve.waitForReadyRead(30000)) << serve.readAllStandardError().toStdString();
    // A first line that is not a number becomes 0, which the next assertion catches.
    const int port = serve.readLine().trimmed().toInt();
    ASSERT_GT(port, 0);
    const CommandRun running = Status({QStringLiteral("--home"), home.path()});
    EXPECT_EQ(running.exitCode, 0) << running.out.toStdString();
    // Status must name the real server: the chosen port and the pid QProcess reports for it.
    ExpectLines(running, {QStringLiteral("site: serving 127.0.0.1:%1 pid %2").arg(port).arg(serve.processId()),
                          QStringLiteral("status: ok")},
                "serving");

    // SIGTERM lets the site shut down by itself rather than be killed, and status is checked only
    // after it has exited.
    kill(pid_t(serve.processId()), SIGTERM);
    ASSERT_TRUE(serve.waitForFinished(30000));
    const CommandRun stopped = Status({QStringLiteral("--home"), home.path()});
    // Once the site is gone, status must report it not serving and exit 1.
    EXPECT_EQ(stopped.exitCode, 1) << stopped.out.toStdString();
    ExpectLines(stopped, {QStringLiteral("site: not serving"), QStringLiteral("status: site not serving")}, "stopped");
}

}  // namespace
