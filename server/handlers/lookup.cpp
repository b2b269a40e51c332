// The "411" look-up (actionStatus) and the shared scammer and genuine marks.
// The look-up is the very decision a call from the number would get now.
#include "domain/decision.h"
#include "handlers/handler.h"
#include "protocol/clock.h"
#include "protocol/validity.h"
#include "store/store.h"

namespace hbs::server::handlers {

using namespace hbs::proto;
using namespace hbs::server::store;

Answer<ActionStatusRec> onActionStatus(Context& ctx, ActionStatusRec& r) {
    // Only the signed-in owner's devices are found, so another owner's device is refused as
    // missing.
    const std::optional<DeviceRec> dev = ctx.db.devices.get(ctx.owner(), r.deviceId());
    if (!dev) {
        ctx.log(QStringLiteral("actionStatus for device %1 refused with 1: no such device in the account")
                    .arg(r.deviceId()));
        return callNotFound;
    }
    // The request's number and name are copied before the setters below overwrite the record.
    const QString number = r.phoneNo();
    const QString oldCnam = r.oldCnam();
    const domain::CallDecision d = domain::decideNow(ctx.db, *dev, domain::IncomingCall{number, oldCnam, Clock::now()});
    r.setAction(d.action);
    r.setSource(d.source);
    r.setRule(d.rule);
    r.setInDB(d.inDB);
    r.setDbStatus(d.dbStatus);
    // A name the client sent is kept; when it sent none and the number is non-empty, the name last
    // logged for that number in the owner's account is used instead.
    r.setOldCnam(!oldCnam.isEmpty() || number.isEmpty() ? oldCnam : ctx.db.calls.lastLoggedName(ctx.owner(), number));
    // The caller name from the shared marks is looked up by the number's matching digits; an empty
    // number gives an empty name.
    r.setNewCnam(number.isEmpty() ? QString() : ctx.db.marks.callerName(matchDigits(number)));
    return callOk;
}

// A mark from a client is kept whatever it weighs; the log says whether it counts.
Answer<ScammerRec> onMakeScammer(Context& ctx, ScammerRec& r) {
    // The number is normalized before validation, so the log shows the digits that were checked.
    const QString number = matchDigits(r.phoneNo());
    if (!validDigits(number)) {
        ctx.log(QStringLiteral("makeScammer %1: %2").arg(number).arg(int(markInvalid)));
        return markInvalid;
    }
    const QDateTime now = Clock::now();
    // Whether the opinion counts is decided before storing, and the mark is stored either way,
    // carrying that flag.
    const bool counts = domain::opinionCounts(ctx.db, ctx.owner(), number, now);
    const MarkResult res = ctx.db.marks.reportScammer(ctx.owner(), number, now, counts);
    ctx.log(QStringLiteral("makeScammer %1: %2%3").arg(number).arg(int(res)).arg(counts ? "" : " (does not count)"));
    return res;
}

Answer<GenuineRec> onMakeGenuine(Context& ctx, GenuineRec& r) {
    const QString number = matchDigits(r.phoneNo());
    if (!validDigits(number)) {
        ctx.log(QStringLiteral("makeGenuine %1: %2").arg(number).arg(int(markInvalid)));
        return markInvalid;
    }
    const QDateTime now = Clock::now();
    const bool counts = domain::opinionCounts(ctx.db, ctx.owner(), number, now);
    // Same steps as `onMakeScammer`, except that the client's comment is stored trimmed.
    const MarkResult res = ctx.db.marks.addGenuineOpinion(ctx.owner(), number, r.comment().trimmed(), now, counts);
    ctx.log(QStringLiteral("makeGenuine %1: %2%3").arg(number).arg(int(res)).arg(counts ? "" : " (does not count)"));
    return res;
}

}  // namespace hbs::server::handlers
