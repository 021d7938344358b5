// TESSAVIK against the real site: a package published with its signature is kept; a package
// whose signature does not verify is refused and the previous one stays.
#include "SiteFixture.h"

#include "site/commands/Publish.h"

#include "platform/RecordFile.h"
#include "platform/ScriptedHost.h"
#include "updater/PackageSignature.h"
#include "updater/UpdaterWindow.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

namespace {

// Opens the file write-only, which in Qt truncates it, so rewriting the signature with 32 bytes
// replaces it rather than overwriting its start; a failed open ends only this helper, and the
// ASSERT marks the test failed.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be read comes back as "<missing>" rather than empty, so a lost package fails
// the comparison with a readable value.
QByteArray ReadAll(const QString& path)
{
    QByteArray bytes;
    return plat::ReadFileBytes(path, bytes) ? bytes : QByteArray("<missing>");
}

// Each case gets a fresh site and work folder, so nothing published or downloaded in one case is
// seen by the next.
TEST(SignedUpdate, OnlyAPackageWhoseSignatureVerifiesIsKept)
{
    const site::KeyPair publisher = site::MakeKeyPair();
    const site::KeyPair stranger = site::MakeKeyPair();
    enum class Tamper { None, PackageReplaced, SignedByAnotherKey, NoSignature, SignatureCut };
    struct Case {
        const char* what;
        Tamper tamper;
        bool kept;
    };
    const Case cases[] = {
        {"signed by the publisher", Tamper::None, true},
        {"package replaced after signing", Tamper::PackageReplaced, false},
        {"signed by another key", Tamper::SignedByAnotherKey, false},
        {"no signature published", Tamper::NoSignature, false},
        {"signature cut short", Tamper::SignatureCut, false},
    };
    for (const Case& c : cases) {
        sitetest::TestSite s;
        QTemporaryDir work;
        const QString package = work.filePath(QStringLiteral("VELDORAN.zip"));
        const QByteArray bytes = QByteArray("PK\x03\x04 new version ") + QByteArray(20000, 'v');
        WriteAll(package, bytes);
        // Only one case signs with the stranger's key; the updater trusts only the publisher's
        // public key (set below), so that signature must fail to verify.
        const QByteArray& key = c.tamper == Tamper::SignedByAnotherKey ? stranger.secretKey : publisher.secretKey;
        ASSERT_TRUE(site::PublishPackage(s.publicDir, package, {4.5, QStringLiteral("2026/03/14"), QStringLiteral("重要"), QStringLiteral("新版")}, key));
        const QString served = s.publicDir + QStringLiteral("/veldoran.zip");
        const QString signature = s.publicDir + QStringLiteral("/veldoran.zip.sig");
        // Tampering comes after publishing, so the signature was made over the original bytes and
        // no longer matches what is served.
        if (c.tamper == Tamper::PackageReplaced)
            WriteAll(served, QByteArray("PK\x03\x04 something else"));
        if (c.tamper == Tamper::NoSignature)
            QFile::remove(signature);
        if (c.tamper == Tamper::SignatureCut)
            WriteAll(signature, ReadAll(signature).left(32));

        plat::ScriptedHost host;
        updater::UpdaterSetup setup;
        setup.siteBaseUrl = QStringLiteral("http://127.0.0.1:%1/").arg(s.port);
        setup.folder = work.path() + u'/';
        setup.publicKey = publisher.publicKey;
        // An installed version and a previous package are seeded; when the download is refused,
        // that "previous" package must be what remains.
        WriteAll(setup.folder + QStringLiteral("veldoran_ver.ini"), "4.46\r\n");
        WriteAll(setup.folder + QStringLiteral("veldoran_new.zip"), "previous");
        std::unique_ptr<updater::UpdaterWindow> window = updater::StartUp(host, setup);
        ASSERT_NE(window, nullptr) << c.what;
        window->EndProgram = [] {};
        // Messages from start-up are dropped, so the check after the click sees only what the
        // download reported.
        host.messages.clear();

        window->DownloadButton()->click();
        // The kept package must be byte-for-byte what was published.
        EXPECT_EQ(ReadAll(setup.folder + QStringLiteral("veldoran_new.zip")), c.kept ? bytes : QByteArray("previous")) << c.what;
        EXPECT_EQ(host.messages, QStringList{c.kept ? QStringLiteral("完了") : QStringLiteral("ダウンロードに失敗しました。")}) << c.what;
        // Nothing unverified is left beside it.
        EXPECT_EQ(QDir(work.path()).entryList(QDir::Files | QDir::Hidden),
                  (QStringList{QStringLiteral("VELDORAN.zip"), QStringLiteral("veldoran_net_ver.dat"),
                               QStringLiteral("veldoran_new.zip"), QStringLiteral("veldoran_ver.ini")}))
            << c.what;
    }
}

TEST(SignedUpdate, PublicKeysAreReadFromTheirHexForm)
{
    const site::KeyPair k = site::MakeKeyPair();
    EXPECT_EQ(updater::PublicKeyFromHex(QString::fromLatin1(k.publicKey.toHex())), k.publicKey);
    // Upper-case hex and a trailing newline are accepted.
    EXPECT_EQ(updater::PublicKeyFromHex(QString::fromLatin1(k.publicKey.toHex().toUpper()) + QStringLiteral("\n")), k.publicKey);
    // Empty, too short, non-hex, and a 64-character string ending in a non-hex character must each
    // yield an empty key.
    for (const char* bad : {"", "abcd", "zz", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeg"})
        EXPECT_TRUE(updater::PublicKeyFromHex(QLatin1String(bad)).isEmpty()) << bad;
}

}  // namespace
