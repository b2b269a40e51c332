/*
 * Hashes and checks stored password credentials. derive() runs PBKDF2-HMAC-SHA256 over the
 * client's SHA-256 hex digest to a 32-byte key. hash() stores a fresh random salt with the
 * iteration count; verify() parses such a string and compares keys without an early exit; burn()
 * spends the same derivation time with nothing to compare.
 */
#include "domain/passwords.h"

#include "protocol/digest.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringList>

#include <openssl/evp.h>
#include <stdexcept>

namespace hbs::server::domain {

namespace passwords {

namespace {
QByteArray derive(const QString& digest, const QByteArray& salt, int iterations) {
    // PBKDF2-HMAC-SHA256, the same derivation stored hashes were made with.
    const QByteArray secret = digest.toUpper().toUtf8();
    QByteArray key(32, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), int(key.size()),
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return key;
}

bool equalConstantTime(const QByteArray& a, const QByteArray& b) {
    // Only the sizes, not the contents, can end the loop early; each byte pair is ORed into
    // `diff`, so the time does not depend on where the keys differ.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i) diff |= uint8_t(a[i]) ^ uint8_t(b[i]);
    return diff == 0;
}
}  // namespace

QString clientDigest(const QString& plainPassword) {
    // An empty password gives an empty digest rather than the hash of an empty string.
    return plainPassword.isEmpty() ? QString() : proto::sha256Hex(plainPassword);
}

QString hash(const QString& digest) {
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    const QByteArray key = derive(digest, salt, Iterations);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(Iterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(key.toBase64()));
}

bool verify(const QString& digest, const QString& stored) {
    const QStringList parts = stored.split('$');
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256")) return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The iteration count is read from the stored value and accepted only from 1 to 10,000,000;
    // the salt must decode non-empty and the hash to exactly 32 bytes.
    if (!ok || iterations < 1 || iterations > 10000000) return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || expected.size() != 32) return false;
    return equalConstantTime(derive(digest, salt, iterations), expected);
}

// A fixed salt and the current Iterations; the key is discarded.
void burn(const QString& digest) { derive(digest, QByteArray(16, 'x'), Iterations); }

}  // namespace passwords

}  // namespace hbs::server::domain
