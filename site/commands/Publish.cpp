/*
 * Makes and stores an Ed25519 key pair with libsodium, signs bytes with the secret key, and
 * publishes a package. PublishPackage reads the package, checks the key, signs the package with
 * SignDetached and writes three files in order: package, signature, then the version list with the
 * new record put in front of the old one. The chain of writes stops at the first failure. Sodium()
 * must run before any libsodium call; MakeKeyPair and SignDetached call it themselves.
 */
#include "site/commands/Publish.h"

#include "platform/Cp932.h"
#include "platform/RecordFile.h"
#include "protocol/SiteProtocol.h"

#include <QFile>
#include <sodium.h>

#include <stdexcept>

namespace site {
namespace {

void Sodium()
{
    // sodium_init returns 1 when libsodium is already started, so calling this before every use is
    // harmless; only a negative result is a failure.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

// Lets every error path set the optional message and return false in one statement.
bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    return false;
}

}  // namespace

KeyPair MakeKeyPair()
{
    Sodium();
    KeyPair k;
    k.publicKey.resize(crypto_sign_PUBLICKEYBYTES);
    k.secretKey.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(k.publicKey.data()),
                        reinterpret_cast<unsigned char*>(k.secretKey.data()));
    return k;
}

bool WriteKeyPair(const KeyPair& keys, const QString& secretPath, const QString& publicPath, QString* error)
{
    QFile secret(secretPath);
    // Created for its owner alone, and never over an existing key.
    if (!secret.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return Fail(error, secretPath + QStringLiteral(": ") + secret.errorString());
    // The key goes out as hex text with a line break; ReadSecretKey trims the text and decodes it
    // back.
    if (secret.write(keys.secretKey.toHex() + '\n') < 0 || !secret.flush())
        return Fail(error, secretPath + QStringLiteral(": ") + secret.errorString());
    secret.close();
    // The public key is written only once the secret key is on disk; when a secret key already
    // exists at secretPath, NewOnly fails and neither file is written.
    return plat::WriteFileAtomically(publicPath, keys.publicKey.toHex() + '\n', error);
}

bool ReadSecretKey(const QString& path, QByteArray& secretKey, QString* error)
{
    QByteArray text;
    if (!plat::ReadFileBytes(path, text, error))
        return false;
    // fromHex skips characters that are not hex digits, so a damaged file shows up here as the
    // wrong length.
    secretKey = QByteArray::fromHex(text.trimmed());
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return Fail(error, path + QStringLiteral(": not an Ed25519 secret key"));
    return true;
}

QByteArray SignDetached(const QByteArray& message, const QByteArray& secretKey)
{
    Sodium();
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
        throw std::invalid_argument("not an Ed25519 secret key");
    // The buffer is given its full crypto_sign_BYTES size first; the length output is passed as
    // nullptr because a detached signature's length is fixed.
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()),
                         reinterpret_cast<const unsigned char*>(secretKey.constData()));
    return signature;
}

QByteArray VersionRecord(const Release& r)
{
    return plat::EncodeCp932(plat::FormatRecord({r.version, r.date, r.importance, r.comment}));
}

bool PublishPackage(const QString& publicDir, const QString& packagePath, const Release& release,
                    const QByteArray& secretKey, QString* error)
{
    // A slash is added only when missing, so "pub" and "pub/" give the same paths.
    const QString dir = publicDir.endsWith(u'/') ? publicDir : publicDir + u'/';
    QByteArray package;
    if (!plat::ReadFileBytes(packagePath, package, error))
        return false;
    // The key is checked before any file is written, since SignDetached would throw halfway
    // through the writes and leave a package without its signature.
    if (secretKey.size() != crypto_sign_SECRETKEYBYTES)
        return Fail(error, QStringLiteral("not an Ed25519 secret key"));
    QByteArray list;
    // The read's failure is ignored: with no list yet, list stays empty and the new record is the
    // only one.
    plat::ReadFileBytes(dir + QLatin1String(protocol::kVersionListRemoteName), list);  // none yet: the first version

    return plat::WriteFileAtomically(dir + QLatin1String(protocol::kPackageName), package, error) &&
           plat::WriteFileAtomically(dir + QLatin1String(protocol::kPackageSignatureName), SignDetached(package, secretKey), error) &&
           plat::WriteFileAtomically(dir + QLatin1String(protocol::kVersionListRemoteName), VersionRecord(release) + list, error);
}

}  // namespace site
