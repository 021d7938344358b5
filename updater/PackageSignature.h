#pragma once
// The publisher's signature on a package: a detached Ed25519 signature (libsodium), published
// beside the package as protocol::kPackageSignatureName. An updater built with the publisher's public key
// keeps a downloaded package only when the signature verifies.
#include <QByteArray>
#include <QString>

namespace updater {

// The public key the build was given (VELDORAN_UPDATE_PUBLIC_KEY, 64 hex digits), or empty
// when the build has none: such an updater then downloads no package at all.
QByteArray BuiltPublicKey();

// Parses 64 hexadecimal digits into a 32-byte key; empty when the text is not one.
QByteArray PublicKeyFromHex(const QString& hex);

// True when signature is the publisher's signature of the file's whole content.
bool PackageVerifies(const QString& packagePath, const QByteArray& signature, const QByteArray& publicKey);

}  // namespace updater
