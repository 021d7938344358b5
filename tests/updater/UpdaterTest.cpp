// The updater TESSAVIK in-process, offscreen, against a loopback site: the version check, the
// window with the list, and the package download.
#include "online/LoopbackServer.h"

#include "platform/Cp932.h"
#include "platform/Desktop.h"
#include "platform/ScriptedHost.h"
#include "updater/UpdaterWindow.h"
#include "updater/Updater.h"
#include "updater/VersionList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sodium.h>

using namespace std::chrono_literals;
using testing_net::LoopbackServer;

namespace {

// Returns the file's bytes, or the marker "<missing>" when it cannot be opened, so one EXPECT_EQ
// can check a file's content and its absence alike.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates or truncates the file. The ASSERT inside stops only this helper, so a failed open is
// reported as a test failure while the caller goes on.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Collects the texts of every row of a list widget in display order, so a whole list can be
// compared in one check.
QStringList Rows(const QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows << list->item(i)->text();
    return rows;
}

// A version list as the site publishes it, newest first: CSV lines with CRLF ends holding version,
// date, importance and comment, with every field after the version quoted.
const QString kThreeVersions = QStringLiteral(
    "4.5,\"2025/03/01\",\"重要\",\"当たり判定を修正\"\r\n"
    "4.46,\"2024/11/20\",\"普通\",\"背景モードを追加\"\r\n"
    "4.4,\"2024/05/05\",\"低\",\"最初の公開\"\r\n");

// What the window lists for kThreeVersions: a header row, then one row per record with its four
// fields joined by single spaces. ReadVersionList yields the same rows without the header, hence
// mid(1) in the tests below.
const QStringList kThreeRows = {
    QStringLiteral("ﾊﾞｰｼﾞｮﾝ/DATE  /重要度　 　/コメント"),
    QStringLiteral("4.5 2025/03/01 重要 当たり判定を修正"),
    QStringLiteral("4.46 2024/11/20 普通 背景モードを追加"),
    QStringLiteral("4.4 2024/05/05 低 最初の公開"),
};

// The publisher's key pair, and its detached signature of a package.
struct Publisher {
    // Both keys start zero-filled at libsodium's fixed sizes and are overwritten by the
    // constructor with a fresh random pair, so each Publisher has its own pair; a second Publisher
    // serves as a key the updater does not hold.
    QByteArray publicKey = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
    QByteArray secretKey = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');
    Publisher()
    {
        // sodium_init returns 0 on the first success and 1 when the library is already
        // initialised, so >= 0 accepts every Publisher after the first and only -1 fails.
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(reinterpret_cast<unsigned char*>(publicKey.data()),
                            reinterpret_cast<unsigned char*>(secretKey.data()));
    }
    // Returns the raw detached signature, crypto_sign_BYTES long, of the given bytes under the
    // secret key; the site serves it as the package's .sig file.
    std::string Sign(const std::string& package) const
    {
        std::string signature(crypto_sign_BYTES, '\0');
        // The null pointer skips the signature-length output, which for a detached signature is
        // always crypto_sign_BYTES.
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(package.data()), package.size(),
                             reinterpret_cast<const unsigned char*>(secretKey.constData()));
        return signature;
    }
};

// A working folder, a scripted host and a site, and an updater built with the publisher's key.
struct UpdaterFixture {
    // All members are built before the constructor body runs, so the server's address and the
    // temporary folder exist when setup is filled from them.
    LoopbackServer server;
    QTemporaryDir dir;
    plat::ScriptedHost host;
    // setup.folder ends in a slash so Path can append bare file names; gameFolder is only a path
    // inside the temporary folder and is never created here.
    updater::UpdaterSetup setup;
    Publisher publisher;
    // Counts calls of the window's EndProgram hook, which Start replaces with an increment of this
    // field.
    int endCalls = 0;

    UpdaterFixture()
    {
        setup.siteBaseUrl = server.BaseUrl();
        setup.folder = dir.path() + "/";
        // Short network limits keep failing fetches quick; the slow-site test lowers
        // limits.deadline further before starting.
        setup.limits = {2000ms, 500ms};
        // Tests that need an updater without the key clear this copy before calling Start.
        setup.publicKey = publisher.publicKey;
        setup.gameFolder = dir.path() + "/game";
    }
    // The package the site offers, signed by the publisher.
    void SitePackage(const std::string& package) { server.Serve("veldoran.zip.sig", publisher.Sign(package)); }
    // The full path of a file in the updater's working folder.
    QString Path(const char* name) const { return setup.folder + name; }
    // Writes the installed version file exactly as given; an empty argument still creates an empty
    // file.
    void Installed(const QByteArray& ini) { WriteAll(Path("veldoran_ver.ini"), ini); }
    // Serves the list under its file name as CP932 bytes, the encoding ReadVersionList is fed in
    // the list tests.
    void SiteList(const QString& list) { server.Serve("veldoran_net_ver.txt", plat::EncodeCp932(list).toStdString()); }
    // Runs the updater's start-up; a null result means it ended without a window. When a window
    // comes back, its EndProgram is swapped for a counter, so closing it ends nothing real.
    std::unique_ptr<updater::UpdaterWindow> Start()
    {
        auto form = updater::StartUp(host, setup);
        if (form)
            form->EndProgram = [this] { ++endCalls; };
        return form;
    }
};

// Deterministic bytes: index 0 gives 0, index 1 gives 13, index 251 gives (3263 + 1) & 0xFF = 192.
// Each byte depends only on its index, so Package(8999) is the first 8999 bytes of Package(9000),
// and a signature made for one length fails for the other even where the bytes agree.
std::string Package(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 13 + i / 251) & 0xFF);
    return s;
}

// True if any top-level widget, a dialog included, is visible; used to prove that start-up showed
// nothing.
bool AnyWindowShown()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return true;
    return false;
}

}  // namespace

// Each case feeds encoded bytes to ReadVersionList and renders every record with VersionListLine.
// The expected lines show that fields are joined by single spaces, missing fields come out empty,
// a comma inside quotes stays in its field and the version is parsed as a number, so 4.50 prints
// as 4.5.
TEST(VersionList, RecordsAndTheirLines)
{
    struct Case {
        const char* what;
        QString file;
        QStringList lines;
    };
    const Case cases[] = {
        {"three records", kThreeVersions, kThreeRows.mid(1)},
        {"a blank line after the last record adds a line of three spaces", kThreeVersions + "\r\n",
         kThreeRows.mid(1) + QStringList{"   "}},
        {"version written as a number", "4.50,a,b,c\n", {"4.5 a b c"}},
        {"a comma inside quotes stays", "5,\"2025/1/1\",\"高\",\"修正, 追加\"\r\n", {"5 2025/1/1 高 修正, 追加"}},
        {"a record cut short", "5,a\r\n", {"5 a  "}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList lines;
        for (const auto& e : updater::ReadVersionList(plat::EncodeCp932(c.file)))
            lines << updater::VersionListLine(e);
        EXPECT_EQ(lines, c.lines);
    }
}

// 305 records with versions 1000 down to 696; only the first 300 are returned, the last of them
// being 1000 - 299 = 701.
TEST(VersionList, ReadsPastRecordsBeyondThe300th)
{
    QString file;
    for (int i = 0; i < 305; ++i)
        file += QStringLiteral("%1,\"d\",\"i\",\"c\"\r\n").arg(1000 - i);
    const auto entries = updater::ReadVersionList(file.toLatin1());
    ASSERT_EQ(entries.size(), 300u);
    EXPECT_EQ(entries.front().version, 1000);
    EXPECT_EQ(entries.back().version, 701);
}

// A missing file reads as version 0, so any published version counts as newer; a leading space and
// the CRLF end still give 4.46.
TEST(VersionList, LocalVersion)
{
    QTemporaryDir dir;
    EXPECT_EQ(updater::ReadLocalVersion(dir.filePath("none.ini")), 0);
    WriteAll(dir.filePath("v.ini"), " 4.46\r\n");
    EXPECT_EQ(updater::ReadLocalVersion(dir.filePath("v.ini")), 4.46);
}

// When the newest listed version is not above the installed one, start-up returns null with no
// beep, message or window, and it still stores the fetched list as veldoran_net_ver.dat unless the
// body was empty.
TEST(UpdaterStartUp, NothingNewerEndsWithoutAWindow)
{
    struct Case {
        const char* what;
        QByteArray installed;  // empty: no "veldoran_ver.ini"
        QString list;
    };
    const Case cases[] = {
        {"equal version", "4.5\r\n", kThreeVersions},
        {"installed is newer", "4.6\r\n", kThreeVersions},
        {"empty list", "4.5\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture f;
        f.Installed(c.installed);
        f.SiteList(c.list);
        EXPECT_EQ(f.Start(), nullptr);
        EXPECT_EQ(f.host.beeps, 0);
        EXPECT_TRUE(f.host.messages.isEmpty());
        EXPECT_FALSE(AnyWindowShown());
        // An empty body is no version list and is not stored.
        EXPECT_EQ(ReadAll(f.Path("veldoran_net_ver.dat")),
                  c.list.isEmpty() ? QByteArray("<missing>") : plat::EncodeCp932(c.list));
    }
}

// A site that answers the list's address with something else, or crawls: the updater ends on its
// own, silently and in bounded time, and the list from an earlier run stays as it was.
TEST(UpdaterStartUp, ASiteWithoutAVersionListEndsSilentlyInBoundedTime)
{
    struct Case {
        const char* what;
        std::function<void(LoopbackServer&)> serve;
    };
    const std::string name = "veldoran_net_ver.txt";
    const Case cases[] = {
        {"an HTML page with status 200",
         [&](LoopbackServer& s) { s.Serve(name, "<html><body>Maintenance</body></html>\n"); }},
        {"nan as the newest version", [&](LoopbackServer& s) { s.Serve(name, "nan,\"\",\"\",\"\"\r\n"); }},
        {"inf as the newest version", [&](LoopbackServer& s) { s.Serve(name, "inf,\"\",\"\",\"\"\r\n"); }},
        {"a redirect without a target", [&](LoopbackServer& s) { s.ServeStatus(name, 302, "<html>moved</html>"); }},
        {"304 not modified", [&](LoopbackServer& s) { s.ServeStatus(name, 304); }},
        {"a byte every 100 ms", [&](LoopbackServer& s) { s.ServeTrickle(name, 100000, 100ms); }},
    };
    const QByteArray earlier = plat::EncodeCp932(kThreeVersions);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture f;
        // With a 1500 ms deadline, the trickled 100000-byte body at one byte per 100 ms could
        // never finish, so only the deadline ends that case; the 5000 ms check leaves room above
        // it.
        f.setup.limits.deadline = 1500ms;
        c.serve(f.server);
        // Installed version 1 is below any real list, so a silent end here comes from the bad
        // answer and not from the version comparison.
        f.Installed("1\r\n");
        // A valid list from an earlier run, which every case must leave byte for byte as it was.
        WriteAll(f.Path("veldoran_net_ver.dat"), earlier);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(f.Start(), nullptr);
        EXPECT_LT(clock.elapsed(), 5000);
        EXPECT_EQ(f.host.beeps, 0);
        EXPECT_TRUE(f.host.messages.isEmpty());
        EXPECT_FALSE(AnyWindowShown());
        EXPECT_EQ(ReadAll(f.Path("veldoran_net_ver.dat")), earlier);
    }
}

// When the list cannot be fetched, a copy left from an earlier run is not trusted.
TEST(UpdaterStartUp, ListNotFetchedEndsSilently)
{
    // Nothing is served at the list's address, yet the stored copy names 4.5, above the installed
    // 4.46; the silent end shows the copy is not used in place of a fetch.
    UpdaterFixture f;
    f.Installed("4.46\r\n");
    WriteAll(f.Path("veldoran_net_ver.dat"), plat::EncodeCp932(kThreeVersions));
    EXPECT_EQ(f.Start(), nullptr);
    EXPECT_EQ(f.host.beeps, 0);
    EXPECT_TRUE(f.host.messages.isEmpty());
    EXPECT_FALSE(AnyWindowShown());
    EXPECT_EQ(ReadAll(f.Path("veldoran_net_ver.dat")), plat::EncodeCp932(kThreeVersions));
}

TEST(UpdaterStartUp, NewerVersionShowsTheWholeList)
{
    struct Case {
        const char* what;
        QByteArray installed;
        QString list;
        QStringList rows;
    };
    const Case cases[] = {
        {"4.5 against 4.46", "4.46\r\n", kThreeVersions, kThreeRows},
        {"no version file", "", kThreeVersions, kThreeRows},
        {"blank line after the last record", "4.46\r\n", kThreeVersions + "\r\n", kThreeRows + QStringList{"   "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture f;
        // The "no version file" case writes nothing, so the local version reads as 0 and 4.5 is
        // newer.
        if (!c.installed.isEmpty())
            f.Installed(c.installed);
        f.SiteList(c.list);
        auto form = f.Start();
        ASSERT_NE(form, nullptr);
        // The scripted host records beeps and message boxes instead of showing them; a found
        // update gives exactly one of each.
        EXPECT_EQ(f.host.beeps, 1);
        EXPECT_EQ(f.host.messages, QStringList{"ファイルの更新が見つかりました。"});
        EXPECT_EQ(f.host.messageTitles, QStringList{"VELDORAN"});
        EXPECT_EQ(form->windowTitle(), "TESSAVIK 1.0.0");
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(form->windowState() & Qt::WindowMinimized);
        EXPECT_EQ(Rows(form->VersionList()), c.rows);
        EXPECT_EQ(form->DownloadButton()->text(), "ダウンロード");
        EXPECT_EQ(form->CloseButton()->text(), "閉じる");
        EXPECT_EQ(form->NoticeLabel()->text(), "VELDORANのファイルの更新が行われました。更新してください。");
        // The bar stays hidden until a download is started.
        EXPECT_FALSE(form->ProgressBar()->isVisible());
        EXPECT_EQ(f.endCalls, 0);
    }
}

// At the next start, the newest version's package kept from an earlier download is said to be
// here when its bytes verify against the signature the site publishes now; anything less (other
// bytes, no signature, no key to check with) is offered as new, as always.
TEST(UpdaterStartUp, KeptPackageIsSaidToBeDownloadedOnlyWhenItVerifies)
{
    struct Case {
        const char* what;
        QByteArray kept;       // empty: no kept package
        bool signaturePublished;
        bool withKey;
        bool saidKept;
    };
    // The 7000 bytes the site serves as the current package; the 6000-byte case is a prefix of it
    // and differs only in length.
    const std::string package = Package(7000);
    const QByteArray same = QByteArray::fromStdString(package);
    // Only the first case combines matching bytes, a published signature and a key; each other
    // case lacks one of these and must be offered as new.
    const Case cases[] = {
        {"the site's package, verified", same, true, true, true},
        {"an earlier version's package", QByteArray::fromStdString(Package(6000)), true, true, false},
        {"the same bytes, but the site publishes no signature", same, false, true, false},
        {"the same bytes, but no key to check them with", same, true, false, false},
        {"nothing kept", {}, true, true, false},
    };
    const QString found = "ファイルの更新が見つかりました。";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UpdaterFixture f;
        // Without the key, even matching bytes with a good signature cannot be checked.
        if (!c.withKey)
            f.setup.publicKey.clear();
        f.Installed("4.46\r\n");
        f.SiteList(kThreeVersions);
        f.server.Serve("veldoran.zip", package);
        if (c.signaturePublished)
            f.SitePackage(package);
        if (!c.kept.isEmpty())
            WriteAll(f.Path("veldoran_new.zip"), c.kept);
        auto form = f.Start();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(f.host.beeps, 1);
        EXPECT_EQ(Rows(form->VersionList()), kThreeRows);
        EXPECT_EQ(form->NoticeLabel()->text(), "VELDORANのファイルの更新が行われました。更新してください。");
        // The check never fetches the package itself; a kept file is judged only against the
        // site's .sig.
        EXPECT_EQ(f.server.CountRequests("veldoran.zip"), 0);
        // The kept file is never changed by the check.
        EXPECT_EQ(ReadAll(f.Path("veldoran_new.zip")), c.kept.isEmpty() ? QByteArray("<missing>") : c.kept);
        if (c.saidKept) {
            EXPECT_EQ(f.host.messages, QStringList{found + "\nこの更新はダウンロード済みで、署名も確かめました。"});
            EXPECT_TRUE(form->StatusLabel()->isVisible());
            EXPECT_TRUE(form->StatusLabel()->text().startsWith("バージョン 4.5 はダウンロード済みで、署名も確かめました。\n" +
                                                             f.Path("veldoran_new.zip") + "\n更新のしかた: "))
                << form->StatusLabel()->text().toStdString();
        } else {
            EXPECT_EQ(f.host.messages, QStringList{found});
            EXPECT_FALSE(form->StatusLabel()->isVisible());
        }
        // Keeps only names starting with a dot: the check must leave no hidden temporary files in
        // the folder.
        EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Hidden | QDir::Files).filter(QRegularExpression("^\\.")),
                  QStringList{});
    }
}

namespace {

// Names the false argument given to DownloadFixture.
constexpr bool WithoutKey = false;

// A fixture whose start-up found a newer version, ready for "ダウンロード".
struct DownloadFixture : UpdaterFixture {
    // Null when start-up showed no window; every test asserts on it before use.
    std::unique_ptr<updater::UpdaterWindow> form;
    // Clearing the start-up message and title leaves only what the download adds, so tests can
    // compare whole message lists.
    explicit DownloadFixture(bool withKey = true)
    {
        if (!withKey)
            setup.publicKey.clear();
        Installed("4.46\r\n");
        SiteList(kThreeVersions);
        form = Start();
        host.messages.clear();
        host.messageTitles.clear();
    }
};

}  // namespace

TEST(UpdaterDownload, StoresThePackageAndShowsProgress)
{
    DownloadFixture f;
    ASSERT_NE(f.form, nullptr);
    // In ten parts a twentieth of a second apart, so the bar has time to move on the way.
    f.server.ServePaced("veldoran.zip", Package(10000), 10, 50ms);
    f.SitePackage(Package(10000));
    // A file already in place, which a good download must replace.
    WriteAll(f.Path("veldoran_new.zip"), "previous");
    std::vector<int> values;
    // Records every value the bar takes; the click below runs the whole download before returning,
    // so the vector is complete afterwards.
    QObject::connect(f.form->ProgressBar(), &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });

    f.form->DownloadButton()->click();
    EXPECT_EQ(ReadAll(f.Path("veldoran_new.zip")).toStdString(), Package(10000));
    EXPECT_EQ(f.host.messages, QStringList{"完了"});
    EXPECT_EQ(f.host.messageTitles, QStringList{"完了"});
    EXPECT_TRUE(f.form->ProgressBar()->isVisible());
    // The full bar's text shows bytes received over the total.
    EXPECT_EQ(f.form->ProgressBar()->value(), f.form->ProgressBar()->maximum());
    EXPECT_EQ(f.form->ProgressBar()->format(), "10000 / 10000 バイト");
    // The window says where the package is and how to install it, and grows to hold it.
    const QString kept = f.Path("veldoran_new.zip");
    EXPECT_TRUE(f.form->StatusLabel()->isVisible());
    EXPECT_EQ(f.form->StatusLabel()->text(),
              "ダウンロードして署名を確かめました。保存先:\n" + kept +
                  "\n更新のしかた: VELDORANを閉じてから、このzipをゲームのフォルダ " + f.setup.gameFolder +
                  " に上書きで展開してください。\n例: unzip -o " + kept + " -d " + f.setup.gameFolder);

    // The status label lies below the close button and within the window's height, so the window
    // grew to show it.
    EXPECT_GE(f.form->height(), f.form->StatusLabel()->geometry().bottom());
    EXPECT_GT(f.form->StatusLabel()->geometry().top(), f.form->CloseButton()->geometry().bottom());
    // Several steps on the way, never backwards.
    ASSERT_GE(values.size(), 5u);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(f.endCalls, 0);
    EXPECT_EQ(f.server.CountRequests("veldoran.zip"), 1);

    // "ダウンロード" may be used again, each time replacing the file with one more fetch.
    WriteAll(f.Path("veldoran_new.zip"), "stale");
    f.form->DownloadButton()->click();
    EXPECT_EQ(ReadAll(f.Path("veldoran_new.zip")).toStdString(), Package(10000));
    EXPECT_EQ(f.server.CountRequests("veldoran.zip"), 2);
}

// The command shown is one to copy: a folder the shell would split is quoted in it.
TEST(UpdaterDownload, InstallCommandQuotesAFolderTheShellWouldSplit)
{
    UpdaterFixture f;
    // The apostrophe and the space would split this path in a POSIX shell, so the shown command
    // must quote it.
    f.setup.gameFolder = f.dir.path() + "/Player's games";
    f.Installed("4.46\r\n");
    f.SiteList(kThreeVersions);
    f.server.Serve("veldoran.zip", Package(3000));
    f.SitePackage(Package(3000));
    auto form = f.Start();
    ASSERT_NE(form, nullptr);
    form->DownloadButton()->click();
    // The whole folder is wrapped in single quotes, and the apostrophe is written as '\'' (close
    // the quote, an escaped quote, reopen), giving '<dir>/Player'\''s games'.
    EXPECT_TRUE(form->StatusLabel()->text().endsWith("\n例: unzip -o " + f.Path("veldoran_new.zip") + " -d '" + f.dir.path() +
                                                   "/Player'\\''s games'"))
        << form->StatusLabel()->text().toStdString();
}

TEST(UpdaterDownload, FailedTransferSaysSoAndKeepsThePreviousPackage)
{
    DownloadFixture f;
    ASSERT_NE(f.form, nullptr);
    // The server stops after 3000 of 9000 bytes while the signature covers the full 9000, so only
    // the cut makes this download fail.
    f.server.ServeCutOff("veldoran.zip", 3000, 9000, false);
    f.SitePackage(Package(9000));
    WriteAll(f.Path("veldoran_new.zip"), "previous");
    f.form->DownloadButton()->click();
    EXPECT_EQ(f.host.messages, QStringList{"ダウンロードに失敗しました。"});
    EXPECT_EQ(ReadAll(f.Path("veldoran_new.zip")), "previous");
    EXPECT_EQ(f.endCalls, 0);
    // After a failure the window is no longer downloading, so the button works again.
    EXPECT_FALSE(f.form->Downloading());
    // The bar does not stand at the bytes that came: it is emptied and names the failure.
    EXPECT_EQ(f.form->ProgressBar()->value(), 0);
    EXPECT_EQ(f.form->ProgressBar()->text(), "失敗しました");
    EXPECT_EQ(f.form->StatusLabel()->text(),
              "ダウンロードに失敗しました。もう一度「ダウンロード」を押してください。\n"
              "前にダウンロードしたパッケージはそのままです: " + f.Path("veldoran_new.zip"));
}

// A package that does not verify is thrown away: the earlier one stays, the window says why
// and the bar shows no success. A good download afterwards says so in place of the failure.
TEST(UpdaterDownload, PackageFailingItsSignatureSaysSoAndKeepsTheEarlierOne)
{
    struct Case {
        const char* what;
        std::function<void(DownloadFixture&)> publish;
        bool earlier;  // a package kept from before
        QString status;
        QString bar;
    };
    // In the first case the signature is made for Package(8999), the same bytes one shorter, so it
    // cannot match these 9000; the third keeps only 40 of a signature's 64 bytes.
    const std::string package = Package(9000);
    const QString mismatch = "署名が一致しません。ダウンロードしたファイルは使わずに捨てました。";
    const QString earlierKept = "\n前にダウンロードしたパッケージはそのままです: ";
    // Each case spoils the package in its own way, and the loop then publishes a good signature
    // and clicks again, which must succeed.
    const Case cases[] = {
        {"package replaced after signing",
         [&](DownloadFixture& f) { f.server.Serve("veldoran.zip.sig", f.publisher.Sign(Package(8999))); }, true,
         mismatch + earlierKept, "署名が一致しません"},
        {"signed by another key, nothing kept before",
         [&](DownloadFixture& f) { f.server.Serve("veldoran.zip.sig", Publisher().Sign(package)); }, false, mismatch,
         "署名が一致しません"},
        {"signature cut short", [&](DownloadFixture& f) { f.server.Serve("veldoran.zip.sig", f.publisher.Sign(package).substr(0, 40)); },
         true, mismatch + earlierKept, "署名が一致しません"},
        {"no signature published", [](DownloadFixture&) {}, true,
         "このパッケージの署名を取得できませんでした。確かめられないので使わずに捨てました。" + earlierKept, "署名がありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DownloadFixture f;
        ASSERT_NE(f.form, nullptr);
        f.server.Serve("veldoran.zip", package);
        c.publish(f);
        // Some cases start with no kept package, to check that the status then names none.
        if (c.earlier)
            WriteAll(f.Path("veldoran_new.zip"), "earlier");
        f.form->DownloadButton()->click();
        EXPECT_EQ(f.server.CountRequests("veldoran.zip"), 1);
        EXPECT_EQ(f.host.messages, QStringList{"ダウンロードに失敗しました。"});
        EXPECT_EQ(ReadAll(f.Path("veldoran_new.zip")), c.earlier ? QByteArray("earlier") : QByteArray("<missing>"));
        // When an earlier package exists, the status ends with its path.
        EXPECT_EQ(f.form->StatusLabel()->text(), c.earlier ? c.status + f.Path("veldoran_new.zip") : c.status);
        EXPECT_TRUE(f.form->StatusLabel()->isVisible());
        EXPECT_TRUE(f.form->ProgressBar()->isVisible());
        EXPECT_EQ(f.form->ProgressBar()->value(), 0);
        EXPECT_EQ(f.form->ProgressBar()->text(), c.bar);
        // Nothing unverified is left beside the kept package.
        EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden),
                  c.earlier ? QStringList({"veldoran_net_ver.dat", "veldoran_new.zip", "veldoran_ver.ini"})
                            : QStringList({"veldoran_net_ver.dat", "veldoran_ver.ini"}));

        // Publishing the right signature and clicking again must replace the failure text and fill
        // the bar.
        f.SitePackage(package);
        f.form->DownloadButton()->click();
        EXPECT_EQ(ReadAll(f.Path("veldoran_new.zip")).toStdString(), package);
        EXPECT_TRUE(f.form->StatusLabel()->text().startsWith("ダウンロードして署名を確かめました。")) << f.form->StatusLabel()->text().toStdString();
        EXPECT_EQ(f.form->ProgressBar()->value(), f.form->ProgressBar()->maximum());
    }
}

TEST(UpdaterDownload, PackageAddressNotAnsweringEndsTheProgram)
{
    DownloadFixture f;
    ASSERT_NE(f.form, nullptr);
    WriteAll(f.Path("veldoran_new.zip"), "previous");
    // A 404 counts as the address not answering: the updater ends through EndProgram without a
    // message, keeps the earlier package and never shows the bar.
    f.server.ServeStatus("veldoran.zip", 404, "<html>Not Found</html>");
    f.form->DownloadButton()->click();
    EXPECT_EQ(f.endCalls, 1);
    EXPECT_TRUE(f.host.messages.isEmpty());
    EXPECT_EQ(ReadAll(f.Path("veldoran_new.zip")), "previous");
    EXPECT_EQ(f.server.CountRequests("veldoran.zip"), 1);
    EXPECT_FALSE(f.form->ProgressBar()->isVisible());
}

TEST(UpdaterDownload, SecondClickDuringADownloadIsIgnored)
{
    DownloadFixture f;
    ASSERT_NE(f.form, nullptr);
    f.server.Serve("veldoran.zip", Package(20000));
    f.SitePackage(Package(20000));
    int clicks = 0;
    // OnPump runs each time the host pumps events during the download, so each pump clicks
    // "ダウンロード" again while the first download is still running.
    f.host.OnPump = [&] {
        ++clicks;
        f.form->DownloadButton()->click();
    };
    f.form->DownloadButton()->click();
    // Cleared before the checks so that later pumps click nothing.
    f.host.OnPump = nullptr;
    // Shows that the clicks during the download did happen; the single request below shows they
    // were ignored.
    EXPECT_GT(clicks, 0);
    // One fetch of the package for the one download, nothing more.
    EXPECT_EQ(f.server.CountRequests("veldoran.zip"), 1);
    EXPECT_EQ(f.host.messages, QStringList{"完了"});
    EXPECT_EQ(ReadAll(f.Path("veldoran_new.zip")).toStdString(), Package(20000));
}

TEST(UpdaterDownload, WithoutThePublishersKeyItSaysWhereTheNewVersionIsAndKeepsNothing)
{
    // Nothing it could download would be verified: it fetches nothing, keeps nothing, and the
    // window stays for the player to read the list.
    DownloadFixture f(WithoutKey);
    ASSERT_NE(f.form, nullptr);
    f.server.Serve("veldoran.zip", Package(5000));
    f.SitePackage(Package(5000));
    // The address given to the player is the package's address on the site.
    const QString url = f.server.BaseUrl() + "veldoran.zip";

    f.form->DownloadButton()->click();
    EXPECT_EQ(f.host.messages,
              QStringList{"新しいバージョンがあります。\n"
                          "このTESSAVIKには更新を確かめる鍵がないため、ダウンロードしません。\n"
                          "新しいバージョンは次の場所から入手してください。\n" + url});
    EXPECT_EQ(f.host.messageTitles, QStringList{"TESSAVIK"});
    // Neither the package nor its signature is requested without the key.
    EXPECT_EQ(f.server.CountRequests("veldoran.zip"), 0);
    EXPECT_EQ(f.server.CountRequests("veldoran.zip.sig"), 0);
    EXPECT_EQ(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{"veldoran_net_ver.dat", "veldoran_ver.ini"}));
    EXPECT_FALSE(f.form->ProgressBar()->isVisible());
    EXPECT_EQ(f.endCalls, 0);
}

TEST(UpdaterWindow, CloseButtonAndClosingEndTheProgram)
{
    DownloadFixture f;
    ASSERT_NE(f.form, nullptr);
    // The button and closing the window both call EndProgram, once each.
    f.form->CloseButton()->click();
    EXPECT_EQ(f.endCalls, 1);
    f.form->close();
    EXPECT_EQ(f.endCalls, 2);
    // Closing the window writes no package.
    EXPECT_EQ(ReadAll(f.Path("veldoran_new.zip")), "<missing>");
}

TEST(UpdaterWindow, CarriesTheProgramIcon)
{
    // Set before the window is built so the window can take the application's icon; equal
    // available sizes show that it carries the same icon.
    plat::SetProgramIcon();
    DownloadFixture f;
    ASSERT_NE(f.form, nullptr);
    const QIcon icon = f.form->windowIcon();
    EXPECT_EQ(icon.availableSizes(), QApplication::windowIcon().availableSizes());
    EXPECT_FALSE(icon.pixmap(32, 32).isNull());
}
