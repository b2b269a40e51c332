/*
 * Issues device secrets and checks them against a kept hex SHA-256 digest. issue fills 24 bytes
 * from the system random generator and encodes them as unpadded base64url. It stores only the
 * digest, with the time, and returns the plain text once. matches recomputes the digest and
 * compares every byte without stopping early.
 */
#include "domain/devicesecret.h"

#include "store/store.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace hbs::server::domain::devicesecret {

QByteArray digest(const QString& secret) {
    return QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex();
}

QString issue(store::Store& db, int32_t deviceId, const QDateTime& now) {
    // Twenty-four bytes are exactly six quint32 words, so generate fills the buffer with no
    // remainder.
    QByteArray raw(24, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(raw.data()),
                                         reinterpret_cast<quint32*>(raw.data() + raw.size()));
    const QString secret =
        QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    db.deviceSecrets.set(deviceId, digest(secret), now);
    return secret;
}

bool matches(const QByteArray& kept, const QString& secret) {
    const QByteArray given = digest(secret);
    // A size mismatch, such as an empty digest when no secret was kept, fails at once.
    if (kept.size() != given.size()) return false;
    unsigned char diff = 0;
    for (int i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(kept[i] ^ given[i]);
    return diff == 0;
}

}  // namespace hbs::server::domain::devicesecret
