// Devices: add, get, update, delete, list. Every request is confined to the
// signed-in owner; another owner's device looks exactly like a missing one.
#include "dispatch.h"
#include "storage.h"

namespace hbs::server {
using namespace hbs::proto;

namespace {

// Builds one log line and appends ": why" only when why is non-empty. For example, op "add",
// device 7, code 2 and an empty why give "add device 7 refused with 2".
void logRefusal(HandlerContext& ctx, const char* op, int32_t code, int32_t deviceId, const QString& why) {
    ctx.log(QStringLiteral("%1 device %2 refused with %3%4")
                .arg(QLatin1String(op))
                .arg(deviceId)
                .arg(code)
                .arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why));
}

Reply addDevice(HandlerContext& ctx, const QByteArray& payload) {
    DeviceRec r;
    r.assign(payload);
    QString why;
    // Storage decides whether the device is accepted for the session's owner. The reply is the
    // request record as addDevice leaves it, with the result code set.
    const DeviceResult res = ctx.db.addDevice(ctx.session.ownerId, r, &why);
    if (res != devOk) logRefusal(ctx, "add", res, r.deviceId(), why);
    r.setErrCode(res);
    return Reply::record(evAddDevice, r);
}

Reply getDevice(HandlerContext& ctx, const QByteArray& payload) {
    DeviceRec r;
    r.assign(payload);
    // The lookup is keyed by the session's owner id as well as the requested device id.
    if (const auto found = ctx.db.device(ctx.session.ownerId, r.deviceId())) {
        // The whole record is replaced by the stored one, so only the id from the request matters
        // here.
        r = *found;
        r.setErrCode(devOk);
    } else {
        logRefusal(ctx, "get", devNotFound, r.deviceId(), QStringLiteral("no such device in the account"));
        r.setErrCode(devNotFound);
    }
    return Reply::record(evGetDevice, r);
}

Reply updDevice(HandlerContext& ctx, const QByteArray& payload) {
    DeviceRec r;
    r.assign(payload);
    QString why;
    const DeviceResult res = ctx.db.updateDevice(ctx.session.ownerId, r, &why);
    // A not-found result always gets this fixed text, whatever storage wrote.
    if (res == devNotFound) why = QStringLiteral("no such device in the account");
    if (res == devOk) {
        // On success the reply is read back from storage, so the client sees the stored values. If
        // that read finds nothing, the reply is the record that was sent.
        if (const auto stored = ctx.db.device(ctx.session.ownerId, r.deviceId())) r = *stored;
    } else {
        logRefusal(ctx, "update", res, r.deviceId(), why);
    }
    r.setErrCode(res);
    return Reply::record(evUpdDevice, r);
}

Reply delDevice(HandlerContext& ctx, const QByteArray& payload) {
    DeviceRec r;
    r.assign(payload);
    const DeviceResult res = ctx.db.deleteDevice(ctx.session.ownerId, r.deviceId());
    // Every non-ok result is logged with the not-found text, whatever its code.
    if (res != devOk) logRefusal(ctx, "delete", res, r.deviceId(), QStringLiteral("no such device in the account"));
    r.setErrCode(res);
    return Reply::record(evDelDevice, r);
}

// The requested owner id must equal the session's owner; otherwise the list stays empty. At most
// DeviceListRec::MaxIds ids are fetched.
Reply lstDevice(HandlerContext& ctx, const QByteArray& payload) {
    DeviceListRec r;
    r.assign(payload);
    QVector<int32_t> ids;
    if (r.ownerId() == ctx.session.ownerId)
        ids = ctx.db.deviceIds(ctx.session.ownerId, DeviceListRec::MaxIds);
    else
        ctx.log(QStringLiteral("list devices of owner %1 refused: not the signed-in owner").arg(r.ownerId()));
    // Only the count ids are valid; the rest of the array is cleared.
    for (int i = 0; i < DeviceListRec::MaxIds; ++i) r.setDeviceId(i, i < ids.size() ? ids[i] : 0);
    r.setCount(int32_t(ids.size()));
    // An empty list gives devNotFound, whether the request was refused or the owner has no
    // devices. For example, three devices give count 3, ids in slots 0 to 2, zeros after them, and
    // devOk.
    r.setErrCode(ids.isEmpty() ? devNotFound : devOk);
    return Reply::record(evLstDevice, r);
}

}  // namespace

void registerDeviceHandlers(Dispatcher& d) {
    d.add(evAddDevice, addDevice);
    d.add(evGetDevice, getDevice);
    d.add(evUpdDevice, updDevice);
    d.add(evDelDevice, delDevice);
    d.add(evLstDevice, lstDevice);
}

}  // namespace hbs::server
