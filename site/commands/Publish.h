#pragma once
// Publishing a version: the package goes into the served folder with a detached Ed25519
// signature beside it, and the version's record goes on top of the version list. The updater,
// built with the publisher's public key, keeps a downloaded package only when it verifies.
#include <QByteArray>
#include <QString>

namespace site {

struct KeyPair {
    QByteArray publicKey;  // 32 bytes
    QByteArray secretKey;  // 64 bytes
};

KeyPair MakeKeyPair();
// Writes both keys as hexadecimal text: the secret one readable by its owner alone.
bool WriteKeyPair(const KeyPair& keys, const QString& secretPath, const QString& publicPath, QString* error = nullptr);
bool ReadSecretKey(const QString& path, QByteArray& secretKey, QString* error = nullptr);

// The 64-byte detached signature of message.
QByteArray SignDetached(const QByteArray& message, const QByteArray& secretKey);

struct Release {
    double version = 0;
    QString date;
    QString importance;
    QString comment;
};

// The version's record as the version list holds it: version,"date","importance","comment" CR LF.
QByteArray VersionRecord(const Release& release);

// Copies the package into publicDir as protocol::kPackageName with protocol::kPackageSignatureName
// beside it, then puts the release's record on top of protocol::kVersionListRemoteName. Every file is written atomically, the list
// last, so the list never names a version whose package is not there yet.
bool PublishPackage(const QString& publicDir, const QString& packagePath, const Release& release,
                    const QByteArray& secretKey, QString* error = nullptr);

}  // namespace site
