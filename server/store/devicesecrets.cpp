/*
 * Reads and writes each device's secret digest in device_secrets, keyed by device id. byMac finds
 * the device by MAC address across all owners and then builds its full record through
 * Devices::get. set inserts the digest and issue time, or overwrites both when a row already
 * exists.
 */
#include "store/devicesecrets.h"

#include "store/database.h"
#include "store/devices.h"
#include "store/row.h"

#include <QSqlQuery>

namespace hbs::server::store {

std::optional<DeviceSecrets::Holder> DeviceSecrets::byMac(const QString& mac) {
    // An empty address returns nullopt without a query; the mac_addr <> '' condition also keeps
    // devices without an address from matching.
    if (mac.isEmpty()) return std::nullopt;
    int32_t owner = 0, device = 0;
    QByteArray digest;
    const bool found = db_.first(
        "SELECT d.owner_id, d.device_id, s.digest FROM devices d"
        " LEFT JOIN device_secrets s ON s.device_id = d.device_id"
        " WHERE lower(d.mac_addr) = lower(?) AND d.mac_addr <> ''",
        {mac}, [&](const Row& row) {
            owner = row.integer(0);
            device = row.integer(1);
            const QByteArray kept = row.utf8(2);
            digest = QByteArray(kept.constData(), kept.size());  // the row's bytes end with the read
        });
    if (!found) return std::nullopt;
    // Re-reading through Devices::get gives the complete record; if that read finds nothing, byMac
    // returns nullopt.
    std::optional<proto::DeviceRec> rec = Devices(db_).get(owner, device);
    if (!rec) return std::nullopt;
    return Holder{*rec, digest};
}

QDateTime DeviceSecrets::issuedAt(int32_t deviceId) {
    QSqlQuery q = db_.exec("SELECT issued_at FROM device_secrets WHERE device_id = ?", {deviceId});
    return q.next() ? QDateTime::fromSecsSinceEpoch(q.value(0).toLongLong()) : QDateTime();
}

void DeviceSecrets::set(int32_t deviceId, const QByteArray& digest, const QDateTime& at) {
    db_.exec(
        "INSERT INTO device_secrets(device_id, digest, issued_at) VALUES (?, ?, ?)"
        " ON CONFLICT (device_id) DO UPDATE SET digest = excluded.digest, issued_at = excluded.issued_at",
        {deviceId, text(QString::fromLatin1(digest)), at.toSecsSinceEpoch()});
}

}  // namespace hbs::server::store
