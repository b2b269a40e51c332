/*
 * Stores the account owners' devices in the devices table and checks them before each write. Each
 * DeviceRec field is tied to a column through one table, Columns, so the column list and bind
 * order of get, add and update come from the same sequence. Single-record reads go through
 * Database::first with a statement kept by address, and the rest go through exec. add and update
 * run check and their write in one write transaction, and treat a DuplicateError as another
 * process taking the same name or MAC in between. remove also detaches the removed device's slaves
 * and moves their calls back to each device's own log.
 */
#include "store/devices.h"

#include "protocol/clock.h"
#include "protocol/validity.h"
#include "store/database.h"
#include "store/row.h"

#include <QSqlQuery>
#include <cstring>
#include <iterator>

namespace hbs::server::store {

using namespace hbs::proto;

using proto::DeviceRec;

namespace {

// A raw block of the record (pass-through text, reserved bytes) as stored.
QByteArray rawAt(const DeviceRec& r, int off, int len) {
    // Copies exactly len bytes from the offset, padding included, so the column holds the block
    // unchanged.
    return QByteArray(reinterpret_cast<const char*>(r.data() + off), len);
}
void putRaw(DeviceRec& r, int off, int len, const QByteArray& b) {
    // Pads the reserved block with zero bytes and the others with spaces, then copies at most len
    // bytes. A stored value shorter than the width keeps the pad after it, and a longer one is cut
    // to the width.
    std::memset(r.data() + off, off == DeviceRec::ReservedOffset ? 0 : ' ', size_t(len));
    if (!b.isEmpty()) std::memcpy(r.data() + off, b.constData(), size_t(qMin<qsizetype>(len, b.size())));
}

// One column of the devices table: its name, its value for a write, and how
// a read puts it into the record. Every read and write of a device goes
// through this one map.
struct Column {
    // Column name as used in the SQL text.
    const char* name;
    // Value bound for this column when writing a record.
    QVariant (*value)(const DeviceRec&);
    // Sets the record's field from column col of a read row.
    void (*read)(const Row&, int col, DeviceRec&);
};

// Binds the getter's int32 value and reads it back through the setter.
template <int32_t (DeviceRec::*Get)() const, void (DeviceRec::*Set)(int32_t)>
constexpr Column integer(const char* name) {
    return {name, [](const DeviceRec& r) { return QVariant((r.*Get)()); },
            [](const Row& row, int col, DeviceRec& r) { (r.*Set)(row.integer(col)); }};
}
template <bool (DeviceRec::*Get)() const, void (DeviceRec::*Set)(bool)>
constexpr Column flag(const char* name) {
    // Stores the flag as the integer 0 or 1; any nonzero value reads back as true.
    return {name, [](const DeviceRec& r) { return QVariant(int((r.*Get)())); },
            [](const Row& row, int col, DeviceRec& r) { (r.*Set)(row.integer(col) != 0); }};
}
template <QString (DeviceRec::*Get)() const, void (DeviceRec::*Set)(const QString&)>
constexpr Column textColumn(const char* name) {
    return {name, [](const DeviceRec& r) { return QVariant((r.*Get)()); },
            [](const Row& row, int col, DeviceRec& r) { (r.*Set)(row.text(col)); }};
}
// Binds the block as a QByteArray and reads it with row.bytes, padded or cut by putRaw.
template <int Offset, int Width>
constexpr Column raw(const char* name) {
    return {name, [](const DeviceRec& r) { return QVariant(rawAt(r, Offset, Width)); },
            [](const Row& row, int col, DeviceRec& r) { putRaw(r, Offset, Width, row.bytes(col)); }};
}

// The order is significant: entry i is column i of get's select list and the i-th placeholder of
// add and update. Adding, moving or removing an entry changes all three at once.
const Column Columns[] = {
    textColumn<&DeviceRec::macAddr, &DeviceRec::setMacAddr>("mac_addr"),
    textColumn<&DeviceRec::devName, &DeviceRec::setDevName>("dev_name"),
    integer<&DeviceRec::defaultAction, &DeviceRec::setDefaultAction>("default_action"),
    textColumn<&DeviceRec::phoneNo, &DeviceRec::setPhoneNo>("phone_no"),
    flag<&DeviceRec::active, &DeviceRec::setActive>("active"),
    integer<&DeviceRec::masterDeviceId, &DeviceRec::setMasterDeviceId>("master_device_id"),
    flag<&DeviceRec::testScammers, &DeviceRec::setTestScammers>("test_scammers"),
    integer<&DeviceRec::scammerAction, &DeviceRec::setScammerAction>("scammer_action"),
    integer<&DeviceRec::countFilter, &DeviceRec::setCountFilter>("count_filter"),
    integer<&DeviceRec::timeFilter, &DeviceRec::setTimeFilter>("time_filter"),
    flag<&DeviceRec::testWhoCalled, &DeviceRec::setTestWhoCalled>("test_who_called"),
    integer<&DeviceRec::whoCalledFilter, &DeviceRec::setWhoCalledFilter>("who_called_filter"),
    integer<&DeviceRec::utcOffset, &DeviceRec::setUtcOffset>("utc_offset"),
    flag<&DeviceRec::dlSavings, &DeviceRec::setDlSavings>("dl_savings"),
    flag<&DeviceRec::exceptFlag, &DeviceRec::setExceptFlag>("except_flag"),
    integer<&DeviceRec::exceptAction, &DeviceRec::setExceptAction>("except_action"),
    integer<&DeviceRec::exceptFromTime, &DeviceRec::setExceptFromTime>("except_from"),
    integer<&DeviceRec::exceptToTime, &DeviceRec::setExceptToTime>("except_to"),
    // Raw bytes, passed through.
    raw<DeviceRec::ExtraText8Offset, DeviceRec::ExtraText8Width>("extra_text8"),
    raw<DeviceRec::ExtraText80Offset, DeviceRec::ExtraText80Width>("extra_text80"),
    raw<DeviceRec::ReservedOffset, DeviceRec::Size - DeviceRec::ReservedOffset>("reserved"),
};
// Used as the read loop bound in get and as the number of ", ?" placeholders in add.
constexpr int ColumnCount = int(std::size(Columns));

// "mac_addr, dev_name, ..." with `suffix` after each name.
QString columnList(const char* suffix = "") {
    QStringList names;
    for (const Column& c : Columns) names << QLatin1String(c.name) + QLatin1String(suffix);
    return names.join(QLatin1String(", "));
}

// Bind values in Columns order, matching columnList position by position.
QVariantList values(const DeviceRec& r) {
    QVariantList out;
    for (const Column& c : Columns) out << c.value(r);
    return out;
}

}  // namespace

std::optional<DeviceRec> Devices::get(int32_t ownerId, int32_t deviceId) {
    // Static because first keys its kept statement by the address of the text, which must stay
    // valid for the whole program. It is built once on the first call. Binds are device_id and
    // then owner_id.
    static const QByteArray sql =
        ("SELECT " + columnList() + " FROM devices WHERE device_id = ? AND owner_id = ?").toUtf8();
    // The select list lacks the ids, so they are set from the arguments.
    DeviceRec r;
    r.setDeviceId(deviceId);
    r.setOwnerId(ownerId);
    const bool found = db_.first(sql.constData(), {deviceId, ownerId}, [&r](const Row& row) {
        for (int i = 0; i < ColumnCount; ++i) Columns[i].read(row, i, r);
    });
    if (!found) return std::nullopt;
    return r;
}

// Finds the device under any owner, then reads the full record through get with that owner.
std::optional<DeviceRec> Devices::anyOwner(int32_t deviceId) {
    QSqlQuery q = db_.exec("SELECT owner_id FROM devices WHERE device_id = ?", {deviceId});
    if (!q.next()) return std::nullopt;
    const int32_t owner = q.value(0).toInt();
    // Ends this read before get runs its own query.
    q.finish();
    return get(owner, deviceId);
}

// Ids of the owner's devices in ascending order, at most limit of them.
QVector<int32_t> Devices::ids(int32_t ownerId, int limit) {
    QSqlQuery q =
        db_.exec("SELECT device_id FROM devices WHERE owner_id = ? ORDER BY device_id LIMIT ?", {ownerId, limit});
    QVector<int32_t> out;
    while (q.next()) out.append(q.value(0).toInt());
    return out;
}

int32_t Devices::idByName(int32_t ownerId, const QString& name) {
    QSqlQuery q = db_.exec("SELECT device_id FROM devices WHERE owner_id = ? AND dev_name = ?", {ownerId, name});
    // 0 when the owner has no device with that name.
    return q.next() ? q.value(0).toInt() : 0;
}

// The device whose rules apply: its master when master_device_id is positive, otherwise the device
// itself. For example, device 7 with master 3 gives 3, and with master -1 it gives 7. Returns 0
// when the device is not the owner's.
int32_t Devices::ruleDevice(int32_t ownerId, int32_t deviceId) {
    int32_t master = 0;
    if (!db_.first("SELECT master_device_id FROM devices WHERE device_id = ? AND owner_id = ?", {deviceId, ownerId},
                   [&master](const Row& row) { master = row.integer(0); }))
        return 0;
    return master > 0 ? master : deviceId;
}

// Checks run in order and the first failure returns, with a reason in *why when given. Checked are
// name uniqueness within the account, MAC uniqueness across all accounts, the UTC offset range,
// and the master rules. selfId is 0 for a new device.
proto::DeviceResult Devices::check(int32_t ownerId, int32_t selfId, const DeviceRec& rec, QString* why) {
    const QString name = rec.devName();
    const QString mac = rec.macAddr();
    if (db_.exec("SELECT 1 FROM devices WHERE owner_id = ? AND dev_name = ? AND device_id <> ?",
                 {ownerId, name, selfId})
            .next()) {
        if (why) *why = QStringLiteral("device name \"%1\" exists in the account").arg(name);
        return devDuplicate;
    }
    // An empty MAC is never compared. Otherwise the MAC is matched case-insensitively against
    // every non-empty MAC of other devices.
    if (!mac.isEmpty() &&
        db_.exec("SELECT 1 FROM devices WHERE lower(mac_addr) = lower(?) AND mac_addr <> '' AND device_id <> ?",
                 {mac, selfId})
            .next()) {
        if (why) *why = QStringLiteral("MAC address %1 belongs to another device").arg(mac);
        return devDuplicate;
    }
    if (!validUtcOffset(rec.utcOffset())) {
        if (why)
            *why = QStringLiteral("utcOffset %1 is outside %2..%3").arg(rec.utcOffset()).arg(MinUtcOffset).arg(MaxUtcOffset);
        // An out-of-range offset is reported as devBadMaster.
        return devBadMaster;
    }
    const int32_t master = rec.masterDeviceId();
    // -1 means no master, and then the master rules are skipped.
    if (master != -1) {
        QSqlQuery q =
            db_.exec("SELECT master_device_id FROM devices WHERE device_id = ? AND owner_id = ?", {master, ownerId});
        // The master must be a different device of the same account.
        if (master == selfId || !q.next()) {
            if (why) *why = QStringLiteral("master device %1 is not another device of the account").arg(master);
            return devBadMaster;
        }
        const bool masterHasMaster = q.value(0).toInt() != -1;
        // Ends this read before the next exec runs.
        q.finish();
        if (masterHasMaster) {
            if (why) *why = QStringLiteral("master device %1 has a master itself").arg(master);
            return devBadMaster;
        }
        // Only one level of masters is allowed, so a device that others name as master cannot take
        // a master. A new device (selfId 0) cannot be anyone's master yet.
        if (selfId != 0 && db_.exec("SELECT 1 FROM devices WHERE master_device_id = ?", {selfId}).next()) {
            if (why) *why = QStringLiteral("device %1 is the master of others and cannot have a master").arg(selfId);
            return devBadMaster;
        }
    }
    return devOk;
}

proto::DeviceResult Devices::add(int32_t ownerId, DeviceRec& rec, QString* why) {
    // The owner_id and added_at placeholders come first, then one ", ?" per column.
    static const QString sql = QStringLiteral("INSERT INTO devices(owner_id, added_at, %1) VALUES (?, ?%2) RETURNING device_id")
                                   .arg(columnList(), QString(QStringLiteral(", ?")).repeated(ColumnCount));
    // check and the insert share one BEGIN IMMEDIATE transaction. Every early return leaves it
    // uncommitted, so the destructor rolls it back.
    Database::Transaction tx(db_);
    const proto::DeviceResult res = check(ownerId, 0, rec, why);
    if (res != devOk) return res;
    int32_t id = 0;
    try {
        // added_at is the current time in seconds since the epoch.
        QSqlQuery q = db_.exec(sql, QVariantList{ownerId, proto::Clock::now().toSecsSinceEpoch()} + values(rec));
        if (q.next()) id = q.value(0).toInt();
    } catch (const DuplicateError&) {
        if (why)
            *why = QStringLiteral("device name \"%1\" or MAC address %2 was taken meanwhile")
                       .arg(rec.devName(), rec.macAddr());
        return devDuplicate;
    }
    tx.commit();
    // rec gets its new id and owner only after the commit succeeds.
    rec.setDeviceId(id);
    rec.setOwnerId(ownerId);
    return devOk;
}

proto::DeviceResult Devices::update(int32_t ownerId, const DeviceRec& rec, QString* why) {
    static const QString sql =
        QStringLiteral("UPDATE devices SET %1 WHERE device_id = ? AND owner_id = ?").arg(columnList(" = ?"));
    Database::Transaction tx(db_);
    const int32_t id = rec.deviceId();
    // An unknown device or one of another owner yields devNotFound before any other check.
    if (!db_.exec("SELECT 1 FROM devices WHERE device_id = ? AND owner_id = ?", {id, ownerId}).next())
        return devNotFound;
    const proto::DeviceResult res = check(ownerId, id, rec, why);
    if (res != devOk) return res;
    try {
        // The column values are bound first, then the device_id and owner_id of the WHERE clause.
        db_.exec(sql, values(rec) + QVariantList{id, ownerId});
    } catch (const DuplicateError&) {
        if (why)
            *why = QStringLiteral("device name \"%1\" or MAC address %2 was taken meanwhile")
                       .arg(rec.devName(), rec.macAddr());
        return devDuplicate;
    }
    tx.commit();
    return devOk;
}

proto::DeviceResult Devices::remove(int32_t ownerId, int32_t deviceId) {
    Database::Transaction tx(db_);
    QSqlQuery q = db_.exec("DELETE FROM devices WHERE device_id = ? AND owner_id = ?", {deviceId, ownerId});
    // Nothing deleted means the device is not this owner's, and the transaction rolls back on
    // return.
    if (q.numRowsAffected() != 1) return devNotFound;
    // The slaves of the removed device are left without a master.
    db_.exec("UPDATE devices SET master_device_id = -1 WHERE master_device_id = ? AND owner_id = ?",
             {deviceId, ownerId});
    // The former slaves keep their calls, now in their own logs.
    db_.exec("UPDATE calls SET decided_by = device_id WHERE decided_by = ? AND owner_id = ?", {deviceId, ownerId});
    tx.commit();
    return devOk;
}

// The first device holding the MAC case-insensitively in any account, with its owner's login_id
// from the owners table.
std::optional<Devices::Holder> Devices::holderOfMac(const QString& mac) {
    QSqlQuery q = db_.exec(
        "SELECT d.device_id, d.owner_id, o.login_id, d.dev_name, d.mac_addr FROM devices d"
        " JOIN owners o ON o.owner_id = d.owner_id WHERE lower(d.mac_addr) = lower(?) AND d.mac_addr <> ''",
        {mac});
    if (!q.next()) return std::nullopt;
    return Holder{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toString(),
                  q.value(4).toString()};
}

bool Devices::releaseMac(const QString& mac) {
    // Clears the MAC of every device matching it case-insensitively. Returns true when at least
    // one row changed.
    return db_.exec("UPDATE devices SET mac_addr = '' WHERE lower(mac_addr) = lower(?) AND mac_addr <> ''", {mac})
               .numRowsAffected() > 0;
}

}  // namespace hbs::server::store
