// The "411" look-up (actionStatus) and the shared scammer and genuine marks.
// The look-up is the very decision a call from the number would get now.
#include "protocol/clock.h"
#include "decision.h"
#include "dispatch.h"
#include "storage.h"

namespace hbs::server {
using namespace hbs::proto;

namespace {

// The device must belong to the session's owner; otherwise the request comes back with code 1. The
// decision is computed by decideNow against the current time.
Reply actionStatus(HandlerContext& ctx, const QByteArray& payload) {
    ActionStatusRec r;
    r.assign(payload);
    const std::optional<DeviceRec> dev = ctx.db.device(ctx.session.ownerId, r.deviceId());
    if (!dev) {
        ctx.log(QStringLiteral("actionStatus for device %1 refused with 1: no such device in the account")
                    .arg(r.deviceId()));
        r.setErrCode(1);
        return Reply::record(evActionStatus, r);
    }
    const QString number = r.phoneNo();
    const QString oldCnam = r.oldCnam();
    const CallDecision d = decideNow(ctx.db, *dev, IncomingCall{number, oldCnam, Clock::now()});
    r.setErrCode(0);
    r.setAction(d.action);
    r.setSource(d.source);
    r.setRule(d.rule);
    r.setInDB(d.inDB);
    r.setDbStatus(d.dbStatus);
    // An oldCnam sent in the request is kept, and so is an empty one when the number is empty.
    // Otherwise it is filled with the last logged name for that number in the owner's log.
    r.setOldCnam(!oldCnam.isEmpty() || number.isEmpty() ? oldCnam : ctx.db.lastLoggedName(ctx.session.ownerId, number));
    // The caller name is looked up by the normalised number; an empty number gives an empty name.
    r.setNewCnam(number.isEmpty() ? QString() : ctx.db.callerName(normaliseNumber(number)));
    return Reply::record(evActionStatus, r);
}

Reply makeScammer(HandlerContext& ctx, const QByteArray& payload) {
    ScammerRec r;
    r.assign(payload);
    const QString number = normaliseNumber(r.phoneNo());
    // A number that is not all digits after normalising becomes markInvalid without any call to
    // storage. Otherwise the report is stored for the owner with the current time.
    const MarkResult res = isDigits(number) ? ctx.db.reportScammer(ctx.session.ownerId, number, Clock::now()) : markInvalid;
    // The outcome is logged every time, success included.
    ctx.log(QStringLiteral("makeScammer %1: %2").arg(number).arg(int(res)));
    r.setErrCode(res);
    return Reply::record(evMakeScammer, r);
}

Reply makeGenuine(HandlerContext& ctx, const QByteArray& payload) {
    GenuineRec r;
    r.assign(payload);
    const QString number = normaliseNumber(r.phoneNo());
    const MarkResult res = isDigits(number)
                               ? ctx.db.markGenuine(ctx.session.ownerId, number, r.comment().trimmed(), Clock::now())
                               : markInvalid;
    ctx.log(QStringLiteral("makeGenuine %1: %2").arg(number).arg(int(res)));
    r.setErrCode(res);
    return Reply::record(evMakeGenuine, r);
}

}  // namespace

void registerLookupHandlers(Dispatcher& d) {
    d.add(evActionStatus, actionStatus);
    d.add(evMakeScammer, makeScammer);
    d.add(evMakeGenuine, makeGenuine);
}

}  // namespace hbs::server
