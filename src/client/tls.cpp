/*
 * Keeps the program's single trust policy as an unowned pointer and turns certificates into
 * SHA-256 fingerprints. A fingerprint is 64 upper-case hex digits. groupedFingerprint shows it in
 * colon-separated pairs, and normalisedPin turns a typed pin back into the same form, so the two
 * compare as plain strings.
 */
#include "client/tls.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>

namespace hbs::client {

namespace {
TrustPolicy* installed = nullptr;
}

TrustPolicy* trustPolicy() { return installed; }
void setTrustPolicy(TrustPolicy* policy) { installed = policy; }

bool isLoopbackHost(const QString& host) {
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

QString certificateFingerprint(const QSslCertificate& certificate) {
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex().toUpper());
}

QString groupedFingerprint(const QString& fingerprint) {
    QStringList pairs;
    // An odd-length input ends in a one-character group: "ABC" gives "AB:C".
    for (int i = 0; i < fingerprint.size(); i += 2) pairs << fingerprint.mid(i, 2);
    return pairs.join(QLatin1Char(':'));
}

QString normalisedPin(const QString& typed) {
    QString digits = typed;
    digits.remove(QRegularExpression(QStringLiteral("[:\\s]")));
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    // Once colons and whitespace are removed, anything but exactly 64 hex digits gives an empty
    // string.
    return hex.match(digits).hasMatch() ? digits.toUpper() : QString();
}

QList<QSslCertificate> readCertificates(const QString& path, QString* why) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        return {};
    }
    const QList<QSslCertificate> found = QSslCertificate::fromData(f.readAll(), QSsl::Pem);
    if (found.isEmpty()) *why = QStringLiteral("no PEM certificate in %1").arg(path);
    return found;
}

}  // namespace hbs::client
