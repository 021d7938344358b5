/*
 * Checks a downloaded package against the publisher's detached Ed25519 signature using libsodium.
 * A key parsed from hex text, either the build's own or one passed in, and the signature must both
 * have their exact sizes. The whole file is then read and verified.
 */
#include "updater/PackageSignature.h"

#include <QFile>
#include <sodium.h>

namespace updater {

QByteArray PublicKeyFromHex(const QString& hex)
{
    const QByteArray text = hex.trimmed().toLatin1();
    static const QByteArray digits("0123456789abcdefABCDEF");
    // Exactly two digits per key byte. Any other length, or any non-hex character, gives an empty
    // key, which PackageVerifies then rejects through its size check.
    if (text.size() != 2 * crypto_sign_PUBLICKEYBYTES)
        return {};
    for (char c : text)
        if (!digits.contains(c))
            return {};
    return QByteArray::fromHex(text);
}

QByteArray BuiltPublicKey()
{
    return PublicKeyFromHex(QStringLiteral(VELDORAN_UPDATE_PUBLIC_KEY));
}

bool PackageVerifies(const QString& packagePath, const QByteArray& signature, const QByteArray& publicKey)
{
    if (sodium_init() < 0 || signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    QFile file(packagePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The package is signed whole (not prehashed), so it is read whole: a few megabytes.
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(content.constData()),
                                       size_t(content.size()),
                                       reinterpret_cast<const unsigned char*>(publicKey.constData())) == 0;
}

}  // namespace updater
