#include "store/devicesecrets.h"

#include "store/database.h"
#include "store/devices.h"

#include <QSqlQuery>

namespace hbs::server::store {

std::optional<DeviceSecrets::Holder> DeviceSecrets::byMac(const QString& mac) {
    if (mac.isEmpty()) return std::nullopt;
    QSqlQuery q = db_.exec(
        "SELECT d.owner_id, d.device_id, s.digest FROM devices d"
        " LEFT JOIN device_secrets s ON s.device_id = d.device_id"
        " WHERE lower(d.mac_addr) = lower(?) AND d.mac_addr <> ''",
        {mac});
    if (!q.next()) return std::nullopt;
    const int32_t owner = q.value(0).toInt();
    const int32_t device = q.value(1).toInt();
    const QByteArray digest = q.value(2).toByteArray();
    q.finish();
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
