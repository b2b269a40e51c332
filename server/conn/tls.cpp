/*
 * Loads the server's certificate chain and private key from PEM files into a TLS server
 * configuration, and checks them before replacing the one in use. load reads both files (the key
 * from keyPath), parses the chain with Qt, tries the key as EC, RSA, then DSA, and uses OpenSSL to
 * confirm that the key belongs to the first certificate. Every failure fills *why and returns
 * before config_ is assigned, so the previous configuration stays in place. fingerprint and loaded
 * read whatever load last stored.
 */
#include "conn/tls.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace hbs::server::conn {

namespace {

bool readAll(const QString& path, QByteArray* data, QString* why) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return false;
    }
    *data = f.readAll();
    return true;
}

// Whether the private key in `keyPem` belongs to the certificate in `certPem`.
bool keyMatches(const QByteArray& certPem, const QByteArray& keyPem) {
    // Memory BIOs over the PEM bytes; each unique_ptr frees its BIO, certificate or key on every
    // return path. PEM_read_bio_X509 takes only the first certificate in the file, so the check is
    // against the server's own certificate, not an intermediate.
    std::unique_ptr<BIO, decltype(&BIO_free)> cb(BIO_new_mem_buf(certPem.constData(), int(certPem.size())), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> kb(BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(cb.get(), nullptr, nullptr, nullptr), X509_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(kb.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    // If either side fails to parse here, the result is false, and load reports it as a key that
    // does not belong to the certificate.
    return cert && key && X509_check_private_key(cert.get(), key.get()) == 1;
}

}  // namespace

TlsCredentials::TlsCredentials(QString certFile, QString keyFile)
    : certFile_(std::move(certFile)), keyFile_(std::move(keyFile)) {}

QString TlsCredentials::keyPath() const {
    const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    // Only relative key paths are redirected into the credentials directory; absolute paths are
    // used as given. If the file is not found there, the path falls back to keyFile_ unchanged,
    // which resolves against the working directory.
    if (QDir::isRelativePath(keyFile_) && !credentials.isEmpty()) {
        const QString inCredentials = QDir(credentials).filePath(keyFile_);
        if (QFile::exists(inCredentials)) return inCredentials;
    }
    return keyFile_;
}

bool TlsCredentials::load(QString* why) {
    QByteArray certPem, keyPem;
    const QString keyFile = keyPath();
    if (!readAll(certFile_, &certPem, why) || !readAll(keyFile, &keyPem, why)) return false;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certPem, QSsl::Pem);
    if (chain.isEmpty() || chain.first().isNull()) {
        *why = QStringLiteral("no PEM certificate in %1").arg(certFile_);
        return false;
    }
    QSslKey key;
    // A QSslKey built with the wrong algorithm is null, so the first algorithm that parses wins.
    // No passphrase is passed, so an encrypted key leaves key null.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa, QSsl::Dsa}) {
        key = QSslKey(keyPem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull()) break;
    }
    if (key.isNull()) {
        *why = QStringLiteral("no unencrypted PEM private key (RSA, EC or DSA) in %1").arg(keyFile);
        return false;
    }
    if (!keyMatches(certPem, keyPem)) {
        *why = QStringLiteral("the key in %1 does not belong to the certificate in %2").arg(keyFile, certFile_);
        return false;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients prove who they are by signing in
    // The new configuration replaces the old one only here, after every check has passed.
    config_ = config;
    return true;
}

QString TlsCredentials::fingerprint() const {
    // Uppercase hex with no separators: 64 characters for a SHA-256 digest.
    return QString::fromLatin1(config_.localCertificate().digest(QCryptographicHash::Sha256).toHex().toUpper());
}

}  // namespace hbs::server::conn
