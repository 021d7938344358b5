// veldoran-site: the game's site. One command runs it over a folder of its own:
//   veldoran-site serve --home DIR
// serves DIR/public at the game's site address, keeps the scores in DIR/scores.sqlite (or in
// PostgreSQL with --database) and logs one line a request to DIR/site.log.
#include "platform/Cp932.h"
#include "site/lists/NetLists.h"
#include "site/commands/Publish.h"
#include "site/Site.h"
#include "site/commands/Status.h"
#include "site/commands/Verify.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <csignal>
#include <functional>
#include <cstdio>
#include <pthread.h>
#include <sodium.h>

namespace {

int Fail(const QString& message, int code = 1)
{
    fprintf(stderr, "veldoran-site: %s\n", message.toLocal8Bit().constData());
    return code;
}

// A home, or a store, that is not there: the commands that read one stop on it.
constexpr int kMissing = 2;

struct Places {
    QString home;
    QString publicDir;
    QString database;
    QString log;
    QString state;  // how the lists' writing went, for the status command
};

Places PlacesFrom(const QCommandLineParser& args)
{
    Places p;
    const QString home = args.value(QStringLiteral("home"));
    if (!home.isEmpty()) {
        p.home = home;
        p.publicDir = home + QStringLiteral("/public");
        p.database = home + QStringLiteral("/scores.sqlite");
        p.log = home + QStringLiteral("/site.log");
        p.state = home + u'/' + site::StateFileName();
    }
    if (args.isSet(QStringLiteral("public")))
        p.publicDir = args.value(QStringLiteral("public"));
    if (args.isSet(QStringLiteral("database")))
        p.database = args.value(QStringLiteral("database"));
    if (args.isSet(QStringLiteral("log")))
        p.log = args.value(QStringLiteral("log"));
    if (args.isSet(QStringLiteral("state")))
        p.state = args.value(QStringLiteral("state"));
    return p;
}

// serve and publish make the home and its public/ folder when they are not there yet.
void MakeHome(const Places& places)
{
    if (!places.home.isEmpty())
        QDir().mkpath(places.home + QStringLiteral("/public"));
}

// remove, verify and status read a site that exists: a home that is not a folder is an error
// (a mistyped --home must not look like an empty site). Empty when it is there.
QString MissingHome(const Places& places)
{
    if (!places.home.isEmpty() && !QFileInfo(places.home).isDir())
        return QStringLiteral("no site home at %1").arg(places.home);
    return QString();
}

// The site's settings from the command line: the served folder, the path and address it
// answers under, the log and state files, and the limits given.
site::SiteConfig ServeConfig(const QCommandLineParser& args, const Places& places, const QUrl& base)
{
    site::SiteConfig config;
    config.publicDir = places.publicDir;
    config.prefix = base.path().isEmpty() ? QStringLiteral("/") : base.path();
    config.address = base.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
    if (!config.address.endsWith(u'/'))
        config.address += u'/';
    config.logPath = places.log;
    config.statePath = places.state;
    config.trustForwardedFor = args.isSet(QStringLiteral("trust-forwarded-for"));
    if (args.isSet(QStringLiteral("submissions-per-minute")))
        config.submissionsPerMinute = args.value(QStringLiteral("submissions-per-minute")).toInt();
    if (args.isSet(QStringLiteral("threads")))
        config.threads = args.value(QStringLiteral("threads")).toInt();
    if (args.isSet(QStringLiteral("io-threads")))
        config.ioThreads = args.value(QStringLiteral("io-threads")).toInt();
    if (args.isSet(QStringLiteral("connections-per-address")))
        config.http.connectionsPerAddress = args.value(QStringLiteral("connections-per-address")).toInt();
    // Behind a balancer every body comes from its address: counted by address, it would have one
    // address's share of the site's bodies.
    if (args.isSet(QStringLiteral("bodies-per-address")))
        config.http.bodiesPerAddress = args.value(QStringLiteral("bodies-per-address")).toInt();
    else if (config.trustForwardedFor)
        config.http.bodiesPerAddress = config.http.maxBodiesAtOnce;
    if (args.isSet(QStringLiteral("list-interval")))
        config.regenerateIntervalMs = args.value(QStringLiteral("list-interval")).toInt();
    if (args.isSet(QStringLiteral("replay-workers")))
        config.replayWorkers = args.value(QStringLiteral("replay-workers")).toInt();
    return config;
}

int Serve(const QCommandLineParser& args, const Places& places)
{
    if (places.publicDir.isEmpty() || places.database.isEmpty())
        return Fail(QStringLiteral("serve needs --home, or --public and --database"));
    MakeHome(places);
    // The game's own address tells where to listen and under which path, unless told otherwise.
    const QUrl base(args.isSet(QStringLiteral("base-url")) ? args.value(QStringLiteral("base-url"))
                                                           : QStringLiteral(VELDORAN_SITE_BASE_URL));
    QString host = base.host();
    int port = base.port(80);
    if (args.isSet(QStringLiteral("listen"))) {
        const QString listen = args.value(QStringLiteral("listen"));
        const qsizetype colon = listen.lastIndexOf(u':');
        host = listen.left(colon);
        port = listen.mid(colon + 1).toInt();
    }

    const site::SiteConfig config = ServeConfig(args, places, base);

    // The signals are taken by this thread alone, with sigwait; every other thread is started
    // with them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<site::ScoreStore> store;
    try {
        store = site::OpenStore(places.database);
    } catch (const std::exception& e) {
        return Fail(QString::fromLocal8Bit(e.what()));
    }
    site::Site siteServer(config, std::move(store));
    const int bound = siteServer.Start(host, port);
    if (bound < 0)
        return Fail(QStringLiteral("cannot serve at %1:%2").arg(host).arg(port));
    // The mark the status command looks for, held until the process ends.
    std::unique_ptr<site::ServingMark> mark;
    if (const QString path = site::ServingPathBeside(places.state); !path.isEmpty())
        mark = std::make_unique<site::ServingMark>(path, QStringLiteral("%1:%2").arg(host).arg(bound));
    // The port on standard output, for whoever started the site with port 0.
    printf("%d\n", bound);
    fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    siteServer.Stop();
    siteServer.Wait();
    return 0;
}

int Publish(const QCommandLineParser& args, const Places& places)
{
    for (const char* needed : {"package", "version", "secret-key"})
        if (!args.isSet(QLatin1String(needed)))
            return Fail(QStringLiteral("publish needs --%1").arg(QLatin1String(needed)));
    if (places.publicDir.isEmpty())
        return Fail(QStringLiteral("publish needs --home or --public"));
    MakeHome(places);
    QByteArray secret;
    QString error;
    if (!site::ReadSecretKey(args.value(QStringLiteral("secret-key")), secret, &error))
        return Fail(error);
    bool number = false;
    site::Release release;
    release.version = args.value(QStringLiteral("version")).toDouble(&number);
    if (!number)
        return Fail(QStringLiteral("--version must be a number"));
    release.date = args.value(QStringLiteral("date"));
    if (release.date.isEmpty())
        release.date = QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd"));
    release.importance = args.value(QStringLiteral("importance"));
    release.comment = args.value(QStringLiteral("comment"));
    if (!site::PublishPackage(places.publicDir, args.value(QStringLiteral("package")), release, secret, &error))
        return Fail(error);

    // What was published, and with which key: an updater keeps the package only when it was
    // built with this public key.
    QByteArray publicKey(crypto_sign_PUBLICKEYBYTES, '\0');
    crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(publicKey.data()),
                                 reinterpret_cast<const unsigned char*>(secret.constData()));
    const QString folder = QDir(places.publicDir).absolutePath();
    const QFileInfo package(folder + u'/' + QLatin1String(protocol::kPackageName));
    const QByteArray hex = publicKey.toHex();
    printf("Published version %s (%s) in %s\n", qPrintable(args.value(QStringLiteral("version"))), qPrintable(release.date),
           qPrintable(folder));
    printf("  %s: %lld bytes, copied from %s\n", protocol::kPackageName, static_cast<long long>(package.size()),
           qPrintable(QFileInfo(args.value(QStringLiteral("package"))).absoluteFilePath()));
    printf("  %s: signed with the secret key %s, whose public key is %s\n", protocol::kPackageSignatureName,
           qPrintable(QFileInfo(args.value(QStringLiteral("secret-key"))).absoluteFilePath()), hex.constData());
    printf("  %s: its first record is now %s\n", protocol::kVersionListRemoteName,
           qPrintable(plat::DecodeCp932(site::VersionRecord(release)).trimmed()));
    printf("TESSAVIK keeps this package only when the game is built with -DVELDORAN_UPDATE_PUBLIC_KEY=%s\n", hex.constData());
    return 0;
}

// Runs a command on the home's existing store: what work returns, 2 when there is no store, 1
// with the reason when the store fails.
int OnExistingStore(const Places& places, const char* command, const std::function<int(site::ScoreStore&)>& work)
{
    if (places.database.isEmpty() || places.publicDir.isEmpty())
        return Fail(QLatin1String(command) + QStringLiteral(" needs --home, or --public and --database"));
    if (const QString missing = MissingHome(places); !missing.isEmpty())
        return Fail(missing, kMissing);
    try {
        auto store = site::OpenExistingStore(places.database);
        return work(*store);
    } catch (const site::StoreMissing& e) {
        return Fail(QString::fromLocal8Bit(e.what()), kMissing);
    } catch (const std::exception& e) {
        return Fail(QString::fromLocal8Bit(e.what()));
    }
}

int Remove(const QCommandLineParser& args, const Places& places)
{
    return OnExistingStore(places, "remove", [&](site::ScoreStore& store) {
        QString code = args.value(QStringLiteral("code"));
        if (args.isSet(QStringLiteral("rank"))) {
            const int rank = args.value(QStringLiteral("rank")).toInt();
            const auto best = rank >= 1 ? store.Best(protocol::Wind::On, 1, rank - 1) : std::vector<site::StoredScore>{};
            if (best.empty())
                return Fail(QStringLiteral("no score at rank %1").arg(rank));
            code = best.front().code;
        }
        if (code.isEmpty())
            return Fail(QStringLiteral("remove needs --code or --rank"));
        if (!store.Remove(code))
            return Fail(QStringLiteral("no score with the code %1").arg(code));
        QString error;
        if (!site::WriteNetListsAfterRemoval(store, places.publicDir, QDate::currentDate(), &error))
            return Fail(error);
        printf("removed %s\n", code.toUtf8().constData());
        return 0;
    });
}

// Re-plays every kept run with the current rules; a line for each that no longer holds, then a
// summary. 1 when any fails (with --remove they are removed and the lists written again).
int Verify(const QCommandLineParser& args, const Places& places)
{
    const bool remove = args.isSet(QStringLiteral("remove"));
    return OnExistingStore(places, "verify", [&](site::ScoreStore& store) {
        const site::VerifyReport report = site::VerifyKeptRuns(store, remove, [](const QString& line) {
            printf("%s\n", line.toUtf8().constData());
            fflush(stdout);
        });
        if (report.removed > 0) {
            QString error;
            if (!site::WriteNetListsAfterRemoval(store, places.publicDir, QDate::currentDate(), &error))
                return Fail(error);
        }
        printf("verified %lld runs: %lld hold, %lld no longer hold%s; %lld stored without a replay, not re-played\n",
               static_cast<long long>(report.checked), static_cast<long long>(report.checked - report.failed),
               static_cast<long long>(report.failed),
               remove ? QStringLiteral(" (%1 removed)").arg(report.removed).toUtf8().constData() : "",
               static_cast<long long>(report.withoutReplay));
        return report.failed > 0 ? 1 : 0;
    });
}

// Prints the owner's report; 2 when there is no store, 1 when the database does not answer or
// fails its checks, the lists' writing fails or no site serves the home.
int Status(const Places& places)
{
    if (places.database.isEmpty() || places.publicDir.isEmpty())
        return Fail(QStringLiteral("status needs --home, or --public and --database"));
    if (const QString missing = MissingHome(places); !missing.isEmpty())
        return Fail(missing, kMissing);
    const site::StatusReport report =
        site::ReportStatus(places.database, places.publicDir, places.state, QDateTime::currentDateTimeUtc());
    printf("%s", report.text.toLocal8Bit().constData());
    return report.missing ? kMissing : report.healthy ? 0 : 1;
}

int KeyGen(const QCommandLineParser& args)
{
    const QString secret = args.value(QStringLiteral("secret-key"));
    const QString pub = args.value(QStringLiteral("public-key"));
    if (secret.isEmpty() || pub.isEmpty())
        return Fail(QStringLiteral("keygen needs --secret-key and --public-key"));
    const site::KeyPair keys = site::MakeKeyPair();
    QString error;
    if (!site::WriteKeyPair(keys, secret, pub, &error))
        return Fail(error);
    // The public key as the game's build takes it (-DVELDORAN_UPDATE_PUBLIC_KEY=…).
    printf("%s\n", keys.publicKey.toHex().constData());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser args;
    args.setApplicationDescription(QStringLiteral(
        "The game's site.\n"
        "  serve    serve the lists, the version list and the package, and take submissions\n"
        "  publish  put a package, its signature and its version record in the served folder\n"
        "  remove   remove an accepted score (--code or --rank) and rewrite the lists\n"
        "  verify   re-play every kept run with the current rules; --remove removes those that fail\n"
        "  status   the scores stored, the lists' age and writing, whether the database answers and\n"
        "           holds together, whether a site serves the home\n"
        "  keygen   make the publisher's signing key pair"));
    args.addHelpOption();
    args.addPositionalArgument(QStringLiteral("command"), QStringLiteral("serve, publish, remove, verify, status or keygen"));
    auto option = [&](const char* name, const char* help, const char* value = "value") {
        args.addOption({QLatin1String(name), QString::fromUtf8(help), QLatin1String(value)});
    };
    option("home", "the site's own folder: public/ served, scores.sqlite, site.log", "dir");
    option("public", "the served folder", "dir");
    option("database", "a SQLite file, or a PostgreSQL address (postgresql://…)", "where");
    option("log", "the request log (default: standard error, or site.log in --home)", "file");
    option("state", "how the lists' writing went (default: site-state.txt in --home)", "file");
    option("base-url", "the game's site address (default: the one the game was built with)", "url");
    option("listen", "address and port to listen on (default: from the site address)", "host:port");
    option("submissions-per-minute", "per sender; 0 for no limit (default 12)", "n");
    option("threads", "threads checking and storing submissions (default 16)", "n");
    option("io-threads", "threads serving connections (default: one per core)", "n");
    option("connections-per-address", "open connections one address (an IPv6 /64) may hold (default 64)", "n");
    option("bodies-per-address", "bodies one address may send at once (default 4; behind --trust-forwarded-for 64)", "n");
    option("replay-workers", "re-plays at once (default: one per core)", "n");
    option("list-interval", "under load, the lists are written at most this often (default 200 ms)", "ms");
    args.addOption({QStringLiteral("trust-forwarded-for"), QStringLiteral("behind a load balancer: the sender is X-Forwarded-For's last entry")});
    option("package", "publish: the package file", "file");
    option("version", "publish: the version number", "number");
    option("date", "publish: the date shown in the list", "text");
    option("importance", "publish: the importance shown in the list", "text");
    option("comment", "publish: the comment shown in the list", "text");
    option("secret-key", "publish, keygen: the secret signing key file", "file");
    option("public-key", "keygen: the public key file", "file");
    option("code", "remove: the submission code", "code");
    option("rank", "remove: the overall rank (wind on)", "n");
    args.addOption({QStringLiteral("remove"), QStringLiteral("verify: remove the runs that no longer hold")});
    args.process(app);

    const QStringList positional = args.positionalArguments();
    const QString command = positional.value(0);
    const Places places = PlacesFrom(args);
    if (command == QLatin1String("serve"))
        return Serve(args, places);
    if (command == QLatin1String("publish"))
        return Publish(args, places);
    if (command == QLatin1String("remove"))
        return Remove(args, places);
    if (command == QLatin1String("verify"))
        return Verify(args, places);
    if (command == QLatin1String("status"))
        return Status(places);
    if (command == QLatin1String("keygen"))
        return KeyGen(args);
    args.showHelp(2);
}
