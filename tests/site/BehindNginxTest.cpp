// The site behind nginx as scripts/site-nginx.sh runs it: a throwaway certificate authority,
// Debian's nginx unprivileged over HTTPS on a free loopback port, two site processes over one
// folder behind it. Through nginx the game's page is posted by headless chromium, the game's own
// net fetch reads the lists and TESSAVIK downloads the signed package; nginx serves only plain
// files of public/ and keeps a client's own X-Forwarded-For from becoming the sender.
#include "Browser.h"
#include "SiteFixture.h"

#include "online/KeptRuns.h"
#include "online/NetRanking.h"
#include "platform/RecordFile.h"
#include "platform/ScriptedHost.h"
#include "protocol/SiteProtocol.h"
#include "ranking/RankingFile.h"
#include "site/commands/Publish.h"
#include "state/Program.h"
#include "updater/Updater.h"
#include "updater/UpdaterWindow.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QThread>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <optional>

namespace {

using namespace std::chrono_literals;

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

QByteArray ReadAll(const QString& path)
{
    QByteArray bytes;
    return plat::ReadFileBytes(path, bytes) ? bytes : QByteArray("<missing>");
}

// Runs a command to its end (at most a minute); its standard output, or nothing when it failed.
std::optional<QByteArray> RunCommand(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        ADD_FAILURE() << program.toStdString() << " did not finish";
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(u' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return std::nullopt;
    }
    return p.readAllStandardOutput();
}

// A certificate authority made for this run only, and a server certificate it signed for
// 127.0.0.1 and localhost.
struct ThrowawayAuthority {
    explicit ThrowawayAuthority(const QString& dir)
        : caCert(dir + QStringLiteral("/ca.pem")), serverCert(dir + QStringLiteral("/server.pem")),
          serverKey(dir + QStringLiteral("/server.key"))
    {
        const QString caKey = dir + QStringLiteral("/ca.key"), request = dir + QStringLiteral("/server.csr"),
                      extensions = dir + QStringLiteral("/server.ext");
        WriteAll(extensions, "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                             "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
        const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes")};
        const QString openssl = QStringLiteral("openssl");
        made = RunCommand(openssl, QStringList{"req", "-x509"} + ec +
                                QStringList{"-keyout", caKey, "-out", caCert, "-days", "2", "-subj", "/CN=VELDORAN test authority",
                                            "-addext", "basicConstraints=critical,CA:TRUE",
                                            "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
               RunCommand(openssl, QStringList{"req"} + ec +
                                QStringList{"-keyout", serverKey, "-out", request, "-subj", "/CN=localhost"}) &&
               RunCommand(openssl, {"x509", "-req", "-in", request, "-CA", caCert, "-CAkey", caKey, "-CAcreateserial",
                             "-days", "2", "-extfile", extensions, "-out", serverCert});
        // The server key's SubjectPublicKeyInfo hashed, as chromium names a key it is to trust.
        if (const auto pem = made ? RunCommand(openssl, {"x509", "-in", serverCert, "-noout", "-pubkey"}) : std::nullopt) {
            QByteArray der;
            for (const QByteArray& line : pem->split('\n'))
                if (!line.startsWith("-----"))
                    der += QByteArray::fromBase64(line.trimmed());
            serverKeyHash = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toBase64();
        }
    }
    QString caCert, serverCert, serverKey;
    QByteArray serverKeyHash;
    bool made = false;
};

int FreeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(fd);
    return port;
}

bool Accepts(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

// A command run as the leader of a process group of its own, its output in a file; everything
// in the group is stopped when it goes (SIGTERM, then SIGKILL after 15 s).
class ProcessGroup {
public:
    ProcessGroup(const std::vector<std::string>& argv, const QString& outputPath)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = outputPath.toStdString();
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ProcessGroup()
    {
        if (pid_ <= 0)
            return;
        kill(-pid_, SIGTERM);
        // The leader is waited for without being reaped, so the group's id stays its own until
        // whatever is left of the group has been killed.
        for (int i = 0; i < 300 && Running(); ++i)
            std::this_thread::sleep_for(50ms);
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool Running() const
    {
        siginfo_t info{};
        return pid_ > 0 && waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

private:
    pid_t pid_ = -1;
};

// One request of the test's own over HTTPS, trusting only the given authority.
struct Answer {
    long status = 0;
    std::string body, result;  // result: the site's X-Veldoran-Result
    std::multimap<std::string, std::string> headers;  // names in lower case
    std::string Header(const std::string& lowerName) const
    {
        const auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

size_t Collect(char* data, size_t size, size_t count, void* to)
{
    static_cast<std::string*>(to)->append(data, size * count);
    return size * count;
}

size_t HeaderLine(char* data, size_t size, size_t count, void* to)
{
    auto& headers = *static_cast<std::multimap<std::string, std::string>*>(to);
    const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
    const qsizetype colon = line.indexOf(':');
    if (line.startsWith("HTTP/"))
        headers.clear();  // the answer after an interim 100 Continue
    else if (colon > 0)
        headers.emplace(line.left(colon).toLower().toStdString(), line.mid(colon + 1).trimmed().toStdString());
    return size * count;
}

Answer Request(const std::string& url, const QString& caFile, const std::vector<std::string>& headers = {},
               const std::optional<std::string>& postBody = std::nullopt, const char* fromAddress = nullptr)
{
    Answer a;
    CURL* c = curl_easy_init();
    curl_slist* list = nullptr;
    for (const std::string& h : headers)
        list = curl_slist_append(list, h.c_str());
    const QByteArray ca = QFile::encodeName(caFile);
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &a.body);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, HeaderLine);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &a.headers);
    if (fromAddress)
        curl_easy_setopt(c, CURLOPT_INTERFACE, fromAddress);
    if (postBody) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody->data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(postBody->size()));
    }
    const CURLcode code = curl_easy_perform(c);
    a.result = a.Header("x-veldoran-result");
    if (code == CURLE_OK)
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &a.status);
    else
        a.body = curl_easy_strerror(code);
    curl_slist_free_all(list);
    curl_easy_cleanup(c);
    return a;
}

// What the site processes logged, all of their logs together.
QByteArray SiteLogs(const QString& home)
{
    QByteArray all;
    for (const QString& name : QDir(home).entryList({QStringLiteral("site*.log")}, QDir::Files))
        all += ReadAll(home + u'/' + name);
    return all;
}

TEST(SiteBehindNginx, TheGameChromiumAndTessavikReachTheSiteThroughNginxOverHttps)
{
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString root = work.path();
    QDir().mkpath(root + QStringLiteral("/tls"));
    const ThrowawayAuthority authority(root + QStringLiteral("/tls"));
    ASSERT_TRUE(authority.made);
    ASSERT_FALSE(authority.serverKeyHash.isEmpty());

    // The site's folder: a published, signed package, and beside the lists a few things nginx
    // must not serve (a dot file, a link out of the folder, a file in a subfolder).
    const QString home = root + QStringLiteral("/site"), publicDir = home + QStringLiteral("/public");
    QDir().mkpath(publicDir + QStringLiteral("/sub"));
    const site::KeyPair publisher = site::MakeKeyPair();
    QByteArray package("PK\x03\x04");
    for (int i = 0; i < (1 << 20) / 4; ++i) {
        const quint32 word = QRandomGenerator::global()->generate();
        package.append(reinterpret_cast<const char*>(&word), 4);
    }
    WriteAll(root + QStringLiteral("/VELDORAN.zip"), package);
    ASSERT_TRUE(site::PublishPackage(publicDir, root + QStringLiteral("/VELDORAN.zip"),
                                     {4.5, QStringLiteral("2026/03/14"), QStringLiteral("重要"), QStringLiteral("新版")},
                                     publisher.secretKey));
    const QByteArray secret = "outside the served folder";
    WriteAll(root + QStringLiteral("/secret.txt"), secret);
    WriteAll(publicDir + QStringLiteral("/.hidden.txt"), secret);
    WriteAll(publicDir + QStringLiteral("/sub/inner.txt"), secret);
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/secret.txt"), publicDir + QStringLiteral("/outside.txt")));

    // The script, its config and the site program. Run by root, the test runs them as nobody,
    // from copies in the folder it gives to nobody: nginx and the site never run privileged.
    std::vector<std::string> command;
    QString script = QStringLiteral(VELDORAN_SOURCE_DIR "/scripts/site-nginx.sh");
    QString program = QStringLiteral(VELDORAN_SITE_PROGRAM);
    if (geteuid() == 0) {
        const QString copy = root + QStringLiteral("/repository");
        QDir().mkpath(copy + QStringLiteral("/scripts"));
        QDir().mkpath(copy + QStringLiteral("/site/nginx"));
        ASSERT_TRUE(QFile::copy(script, copy + QStringLiteral("/scripts/site-nginx.sh")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VELDORAN_SOURCE_DIR "/site/nginx/veldoran-site.conf.in"),
                                copy + QStringLiteral("/site/nginx/veldoran-site.conf.in")));
        ASSERT_TRUE(QFile::copy(program, copy + QStringLiteral("/veldoran-site")));
        // nginx's locations, written by the build beside the program, where the script finds them.
        ASSERT_TRUE(QFile::copy(QFileInfo(program).dir().filePath(QStringLiteral("nginx-locations.conf")),
                                copy + QStringLiteral("/nginx-locations.conf")));
        script = copy + QStringLiteral("/scripts/site-nginx.sh");
        program = copy + QStringLiteral("/veldoran-site");
        ASSERT_TRUE(RunCommand(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), root}));
        command = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    const int port = FreeLoopbackPort();
    ASSERT_GT(port, 0);
    for (const QString& a : {QStringLiteral("bash"), script, QStringLiteral("--home"), home, QStringLiteral("--listen"),
                             QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--cert"), authority.serverCert,
                             QStringLiteral("--key"), authority.serverKey, QStringLiteral("--processes"), QStringLiteral("2"),
                             QStringLiteral("--site"), program})
        command.push_back(a.toStdString());
    const QString scriptOutput = root + QStringLiteral("/site-nginx.out");
    ProcessGroup running(command, scriptOutput);
    const auto startedBy = std::chrono::steady_clock::now() + 90s;
    while (running.Running() && !Accepts(port) && std::chrono::steady_clock::now() < startedBy)
        std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(running.Running() && Accepts(port)) << ReadAll(scriptOutput).toStdString();
    const QString base = QStringLiteral("https://127.0.0.1:%1/").arg(port);

    // The game, built for this address: its data folder's page template posts there.
    const QString gameDir = root + QStringLiteral("/game/");
    QDir().mkpath(gameDir);
    QByteArray pageTemplate = ReadAll(QStringLiteral(VELDORAN_DATA_DIR) + QLatin1String(online::kSubmissionTemplateName));
    ASSERT_TRUE(pageTemplate.contains(online::DefaultSiteBaseUrl().toUtf8()));
    WriteAll(gameDir + QLatin1String(online::kSubmissionTemplateName),
             pageTemplate.replace(online::DefaultSiteBaseUrl().toUtf8(), base.toUtf8()));
    plat::ScriptedHost host;
    host.date = QDate::currentDate();
    state::Program game(host);
    game.dataDir = gameDir;
    game.siteBaseUrl = base;
    online::TransferLimits trusting;
    trusting.caFile = authority.caCert;

    // The game's fetch verifies the site's certificate: without the authority it gets nothing.
    EXPECT_FALSE(online::FetchNetRanking(game));
    EXPECT_FALSE(QFile::exists(gameDir + protocol::NetOverallLocalName()));

    // Headless chromium posts the game's page of a qualifying run, through nginx, and it is
    // accepted. chromium trusts the server's key by its hash.
    const game::Replay run = sitetest::QualifyingRun(sitetest::kQualifyingSeed);
    ASSERT_GE(run.finalScore, 3000);
    const QString name = QStringLiteral("ヴェルドラン");
    ASSERT_TRUE(online::WriteSubmissionPage(gameDir, sitetest::CodeFor(host.date, run.finalScore), name,
                                            game::EncodeReplay(run)));
    {
        QTemporaryDir profile;
        sitetest::HeadlessChromium chromium(profile.path(),
                                            {"--ignore-certificate-errors-spki-list=" + authority.serverKeyHash.toStdString()});
        ASSERT_TRUE(chromium.Started()) << "chromium could not be started";
        const QString session = chromium.Open(QUrl::fromLocalFile(gameDir + QLatin1String(online::kSubmissionPageName)).toString());
        ASSERT_FALSE(session.isEmpty());
        ASSERT_EQ(chromium.WaitFor(session, QStringLiteral("document.readyState == 'complete' && document.forms.length ? 'ready' : ''")),
                  QStringLiteral("ready"));
        chromium.Evaluate(session, QStringLiteral("document.querySelector('input[type=submit]').click()"));
        const QString result = chromium.WaitFor(
            session, QStringLiteral("(document.getElementById('result') || {dataset: {}}).dataset.result || ''"));
        EXPECT_EQ(result, QStringLiteral("accepted"))
            << chromium.Evaluate(session, QStringLiteral("location.href + ' ' + document.body.innerText")).toString().toStdString()
            << SiteLogs(home).toStdString();
        EXPECT_EQ(chromium.Evaluate(session, QStringLiteral("location.href")).toString(), base + QLatin1String(protocol::kSubmitPath));
        // The answer page is styled under the content policy it came with.
        EXPECT_EQ(chromium.Evaluate(session, QStringLiteral("getComputedStyle(document.body).backgroundImage")).toString().left(15).toStdString(),
                  "linear-gradient");
    }

    // The game's own fetch, trusting the authority, gets both lists with the run at the top.
    ASSERT_TRUE(online::FetchNetRanking(game, trusting));
    const ranking::NetRankings net = ranking::LoadNetRankings(gameDir, host.date);
    ASSERT_EQ(net.overall.size(), 1u);
    EXPECT_EQ(net.overall[0].name, name);
    EXPECT_EQ(net.overall[0].score, run.finalScore);
    EXPECT_EQ(net.month.size(), 1u);

    // The run behind the record, asked for as the game asks, comes through nginx from the site's store.
    const std::string keptUrl =
        online::FindReplayUrl(base, protocol::Wind::On, net.overall[0].score, net.overall[0].name, net.overall[0].date).toStdString();
    const Answer kept = Request(keptUrl, authority.caCert);
    EXPECT_EQ(kept.status, 200) << kept.body;
    EXPECT_TRUE(QByteArray::fromStdString(kept.body) == game::EncodeReplay(run));

    // TESSAVIK finds the newer version and keeps the package, its signature verified.
    {
        plat::ScriptedHost updaterHost;
        const QString folder = root + QStringLiteral("/tessavik/");
        QDir().mkpath(folder);
        WriteAll(folder + QLatin1String(protocol::kInstalledVersionFile), "4.46\r\n");
        updater::UpdaterSetup setup;
        setup.siteBaseUrl = base;
        setup.folder = folder;
        setup.publicKey = publisher.publicKey;
        setup.limits.caFile = setup.packageLimits.caFile = authority.caCert;
        std::unique_ptr<updater::UpdaterWindow> window = updater::StartUp(updaterHost, setup);
        ASSERT_NE(window, nullptr) << "the version list did not arrive";
        window->EndProgram = [] {};
        updaterHost.messages.clear();
        window->DownloadButton()->click();
        EXPECT_EQ(updaterHost.messages, QStringList{QStringLiteral("完了")});
        EXPECT_TRUE(ReadAll(folder + QLatin1String(updater::kLocalPackage)) == package);
    }

    // nginx serves plain files of public/, passes the site's pages on, and nothing else.
    struct Path {
        const char* path;
        bool served;
    };
    const Path paths[] = {
        {"veldoran_net_ver.txt", true}, {".hidden.txt", false},       {"outside.txt", false},
        {"sub/inner.txt", false},       {"sub/", false},              {"", true},
        {"../secret.txt", false},       {"%2e%2e/secret.txt", false}, {"sub%2finner.txt", false},
        {"boards/off/month", true},     {"veldoran_lank.cgi", true},  {"boards/off/month/", false},
        {"boards/../secret.txt", false}, {"runs/1x", false},
    };
    for (const Path& p : paths) {
        const Answer a = Request(base.toStdString() + p.path, authority.caCert);
        EXPECT_EQ(a.status == 200, p.served) << p.path << ": " << a.status;
        EXPECT_EQ(a.body.find(secret.toStdString()), std::string::npos) << p.path;
    }
    EXPECT_EQ(Request(base.toStdString() + protocol::kSubmitPath, authority.caCert, {}, std::string(600 * 1024, 'x')).status, 413);

    // A client's own X-Forwarded-For lines are dropped: the site logs the address the client
    // connected from, which differs from nginx's own.
    const Answer forged = Request(base.toStdString() + protocol::kSubmitPath, authority.caCert,
                                  {"X-Forwarded-For: 203.0.113.7", "X-Forwarded-For: 198.51.100.9"},
                                  std::string("LANK2=1&REPLAY="), "127.0.0.5");
    EXPECT_EQ(forged.status, 400) << forged.body;
    EXPECT_FALSE(forged.result.empty()) << "the site did not answer";
    // The site writes a request's log line once its answer has gone out: wait for it, within 5 s.
    QByteArray logs;
    bool fromClient = false;
    QElapsedTimer logWait;
    logWait.start();
    for (;;) {
        logs = SiteLogs(home);
        for (const QByteArray& line : logs.split('\n'))
            fromClient = fromClient || (line.contains(" 127.0.0.5 ") && line.contains(protocol::kSubmitPath));
        if (fromClient || logWait.elapsed() > 5000)
            break;
        QThread::msleep(50);
    }
    EXPECT_TRUE(fromClient) << logs.toStdString();
    EXPECT_FALSE(logs.contains("203.0.113.7") || logs.contains("198.51.100.9")) << logs.toStdString();
    // The files never reached the site processes; the pages and the kept runs are the site's.
    for (const QByteArray& line : logs.split('\n'))
        EXPECT_FALSE(line.contains(" GET ") && (line.contains(".txt") || line.contains(".zip"))) << line.toStdString();

    // Every kind of answer, nginx's own and the site's, carries HSTS and the policy headers once.
    struct Kind {
        const char* what;
        std::string url;
        std::optional<std::string> post;
        long status;
    };
    const std::string site = base.toStdString();
    const Kind kinds[] = {
        {"a list, nginx's file", site + "veldoran_net.txt", std::nullopt, 200},
        {"the top page", site, std::nullopt, 200},
        {"a board", site + "boards/on/overall", std::nullopt, 200},
        {"a kept run's replay", keptUrl, std::nullopt, 200},
        {"nginx's not found", site + "sub/inner.txt", std::nullopt, 404},
        {"the site's not found", site + "runs/999999", std::nullopt, 404},
        {"the site's answer to a submission", site + protocol::kSubmitPath, std::string("LANK2=1&REPLAY="), 400},
        {"nginx's refusal of a body too large", site + protocol::kSubmitPath, std::string(600 * 1024, 'x'), 413},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.what);
        const Answer a = Request(k.url, authority.caCert, {}, k.post);
        EXPECT_EQ(a.status, k.status) << a.body;
        for (const char* name : {"strict-transport-security", "x-content-type-options", "content-security-policy", "referrer-policy"})
            EXPECT_EQ(a.headers.count(name), 1u) << name;
        EXPECT_NE(a.Header("strict-transport-security").find("max-age="), std::string::npos);
        EXPECT_EQ(a.Header("x-content-type-options"), "nosniff");
        EXPECT_EQ(a.Header("referrer-policy"), "no-referrer");
        const std::string policy = a.Header("content-security-policy");
        EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
        EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
    }

    // A file nginx serves and a page the site makes: 304 to the validator they gave, 200 once
    // the file has changed or to a validator of something else.
    WriteAll(publicDir + QStringLiteral("/held.txt"), "one");
    const Answer held = Request(site + "held.txt", authority.caCert);
    ASSERT_EQ(held.status, 200);
    const std::string fileTag = held.Header("etag");
    ASSERT_FALSE(fileTag.empty());
    const Answer heldAgain = Request(site + "held.txt", authority.caCert, {"If-None-Match: " + fileTag});
    EXPECT_EQ(heldAgain.status, 304);
    EXPECT_EQ(heldAgain.body, "");
    EXPECT_EQ(heldAgain.Header("x-content-type-options"), "nosniff");
    EXPECT_EQ(Request(site + "held.txt", authority.caCert, {"If-Modified-Since: " + held.Header("last-modified")}).status, 304);
    WriteAll(publicDir + QStringLiteral("/held.txt"), "changed");
    const Answer heldChanged = Request(site + "held.txt", authority.caCert, {"If-None-Match: " + fileTag});
    EXPECT_EQ(heldChanged.status, 200);
    EXPECT_EQ(heldChanged.body, "changed");

    const Answer top = Request(site, authority.caCert);
    ASSERT_EQ(top.status, 200);
    const std::string pageTag = top.Header("etag");
    ASSERT_FALSE(pageTag.empty());
    const Answer topAgain = Request(site, authority.caCert, {"If-None-Match: " + pageTag});
    EXPECT_EQ(topAgain.status, 304);
    EXPECT_EQ(topAgain.body, "");
    EXPECT_EQ(topAgain.headers.count("content-security-policy"), 1u);
    const Answer topOther = Request(site, authority.caCert, {"If-None-Match: \"other\""});
    EXPECT_EQ(topOther.status, 200);
    EXPECT_EQ(topOther.body, top.body);
}

}  // namespace
