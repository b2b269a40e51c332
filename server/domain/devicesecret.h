#pragma once
// The secret of a unit on a phone line: issued at random, shown once, kept
// only as a digest. A secret has 192 random bits, so a fast digest suffices
// (nobody can try enough guesses against it, and the throttle of failed
// sign-ins holds back those who try); a slow hash would cost every call.
#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace hbs::server::store {
class Store;
}

namespace hbs::server::domain::devicesecret {

// Issues a new secret for the device, replacing any earlier one, and returns
// it (32 characters of base64url).
QString issue(store::Store& db, int32_t deviceId, const QDateTime& now);
// The digest kept for a secret (hex SHA-256).
QByteArray digest(const QString& secret);
// Whether `secret` is the one whose digest is kept; constant time, false
// when no secret was issued.
bool matches(const QByteArray& kept, const QString& secret);

}  // namespace hbs::server::domain::devicesecret
