#pragma once
// The secret with which a unit on a phone line proves, beside its MAC
// address, that it is the account's device. Only a digest of the secret is
// kept; the secret itself is shown once, when it is issued.
#include "protocol/records.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>

namespace hbs::server::store {

class Database;

class DeviceSecrets {
public:
    explicit DeviceSecrets(Database& db) : db_(db) {}

    // The device with this MAC address (letter case ignored), whatever its
    // owner, with the digest of its secret; nullopt when no device has it.
    struct Holder {
        proto::DeviceRec device;
        QByteArray digest;  // empty: no secret issued
    };
    std::optional<Holder> byMac(const QString& mac);
    // When the device's secret was issued; invalid when it has none.
    QDateTime issuedAt(int32_t deviceId);
    // Replaces the device's secret digest (the old secret stops working).
    void set(int32_t deviceId, const QByteArray& digest, const QDateTime& at);

private:
    Database& db_;
};

}  // namespace hbs::server::store
