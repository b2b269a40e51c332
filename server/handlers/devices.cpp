// Devices: add, get, update, delete, list. Every request is confined to the
// signed-in owner; another owner's device looks exactly like a missing one.
#include "domain/devicesecret.h"
#include "handlers/handler.h"
#include "protocol/clock.h"
#include "protocol/timetext.h"
#include "store/store.h"

namespace hbs::server::handlers {

using namespace hbs::proto;
using namespace hbs::server::store;

namespace {

// The one refusal text for a missing device and for another owner's device, so the log never tells
// the two apart.
const QString NoDevice = QStringLiteral("no such device in the account");

// Builds "<op> device <id> refused with <code>", adding ": <why>" only when `why` is non-empty;
// for example op "get", id 7 and an empty why give "get device 7 refused with <code>" with no
// colon.
void logRefusal(Context& ctx, const char* op, int32_t code, int32_t deviceId, const QString& why) {
    ctx.log(QStringLiteral("%1 device %2 refused with %3%4")
                .arg(QLatin1String(op))
                .arg(deviceId)
                .arg(code)
                .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
}

}  // namespace

Answer<DeviceRec> onAddDevice(Context& ctx, DeviceRec& r) {
    QString why;
    const DeviceResult res = ctx.db.devices.add(ctx.owner(), r, &why);
    // The store's result becomes the answer's result code, which the dispatcher writes into the
    // record's errCode.
    if (res != devOk) logRefusal(ctx, "add", res, r.deviceId(), why);
    return res;
}

Answer<DeviceRec> onGetDevice(Context& ctx, DeviceRec& r) {
    const auto found = ctx.db.devices.get(ctx.owner(), r.deviceId());
    if (!found) {
        logRefusal(ctx, "get", devNotFound, r.deviceId(), NoDevice);
        return devNotFound;
    }
    r = *found;
    return devOk;
}

Answer<DeviceRec> onUpdDevice(Context& ctx, DeviceRec& r) {
    QString why;
    const DeviceResult res = ctx.db.devices.update(ctx.owner(), r, &why);
    // A not-found result replaces whatever reason the store gave with `NoDevice`, matching get and
    // delete.
    if (res == devNotFound) why = NoDevice;
    if (res == devOk) {
        // On success the record is read back, so the reply carries what was stored rather than
        // what was sent; if that read finds nothing, `r` stays as sent.
        if (const auto stored = ctx.db.devices.get(ctx.owner(), r.deviceId())) r = *stored;
    } else {
        logRefusal(ctx, "update", res, r.deviceId(), why);
    }
    return res;
}

Answer<DeviceRec> onDelDevice(Context& ctx, DeviceRec& r) {
    const DeviceResult res = ctx.db.devices.remove(ctx.owner(), r.deviceId());
    // Every failed delete is logged with `NoDevice`, whatever its code.
    if (res != devOk) logRefusal(ctx, "delete", res, r.deviceId(), NoDevice);
    return res;
}

// A list asked for another owner gets an empty id list, count 0 and not-found, the same reply as
// an owner with no devices; at most `MaxIds` ids are returned.
Answer<DeviceListRec> onLstDevice(Context& ctx, DeviceListRec& r) {
    QVector<int32_t> ids;
    if (r.ownerId() == ctx.owner())
        ids = ctx.db.devices.ids(ctx.owner(), DeviceListRec::MaxIds);
    else
        ctx.log(QStringLiteral("list devices of owner %1 refused: not the signed-in owner").arg(r.ownerId()));
    // Only the count ids are valid; the rest of the array is cleared.
    for (int i = 0; i < DeviceListRec::MaxIds; ++i) r.setDeviceId(i, i < ids.size() ? ids[i] : 0);
    r.setCount(int32_t(ids.size()));
    return ids.isEmpty() ? devNotFound : devOk;
}

Answer<DeviceTokenRec> onDeviceToken(Context& ctx, DeviceTokenRec& r) {
    // The secret is cleared first, so it travels back only when it is issued in this call; an
    // existing secret is never returned, only its issue time.
    r.setSecret(QString());
    if (!ctx.db.devices.get(ctx.owner(), r.deviceId())) {
        logRefusal(ctx, "token of", devNotFound, r.deviceId(), NoDevice);
        return devNotFound;
    }
    QDateTime issued = ctx.db.deviceSecrets.issuedAt(r.deviceId());
    // A new secret is issued when renewal is asked for or when the device has no valid issue time
    // yet.
    if (r.renew() || !issued.isValid()) {
        issued = Clock::now();
        r.setSecret(domain::devicesecret::issue(ctx.db, r.deviceId(), issued));
        ctx.log(QStringLiteral("issued a secret for device %1").arg(r.deviceId()));
    }
    // The issue time is always set: either the existing secret's or the one just issued.
    r.setIssuedAt(serverTimeText(issued));
    return devOk;
}

}  // namespace hbs::server::handlers
