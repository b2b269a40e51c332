#pragma once
// Devices, always within one owner; another owner's device looks exactly
// like a missing one.
#include "protocol/records.h"
#include "store/rows.h"

#include <QString>
#include <QVector>
#include <optional>

namespace hbs::server::store {

class Database;

class Devices {
public:
    explicit Devices(Database& db) : db_(db) {}

    // The device as a complete record (deviceId and ownerId set). The most
    // frequent request: read through the database's own interface.
    std::optional<proto::DeviceRec> get(int32_t ownerId, int32_t deviceId);
    // A device by id alone (its ownerId set), for the administrative commands.
    std::optional<proto::DeviceRec> anyOwner(int32_t deviceId);
    QVector<int32_t> ids(int32_t ownerId, int limit);
    int32_t idByName(int32_t ownerId, const QString& name);
    // A rule request may name any device of the account; a slave's rules
    // (and log) are its master's. The device whose rules and log a request
    // works on: the device itself, its master, or 0 when the device is not
    // the owner's.
    int32_t ruleDevice(int32_t ownerId, int32_t deviceId);

    // `why` receives the reason of a refusal, for the log.
    // Assigns deviceId and ownerId in rec on success.
    proto::DeviceResult add(int32_t ownerId, proto::DeviceRec& rec, QString* why);
    proto::DeviceResult update(int32_t ownerId, const proto::DeviceRec& rec, QString* why);
    // Slaves of the deleted device lose their master in the same transaction.
    proto::DeviceResult remove(int32_t ownerId, int32_t deviceId);

    // Who holds a MAC address (letter case ignored), for support.
    struct Holder {
        int32_t deviceId = 0;
        int32_t ownerId = 0;
        QString loginId, devName, macAddr;
    };
    std::optional<Holder> holderOfMac(const QString& mac);
    // The device holding the MAC address keeps everything else; the address
    // is free for another device. False when no device holds it.
    bool releaseMac(const QString& mac);

private:
    proto::DeviceResult check(int32_t ownerId, int32_t selfId, const proto::DeviceRec& rec, QString* why);

    Database& db_;
};

}  // namespace hbs::server::store
