// Standard rule sets and the devices' subscriptions to them. A subscription
// request may name any device of the account; a slave's subscriptions are
// its master's. Another owner's device looks exactly like a missing one.
#include "protocol/schemas.h"
#include "dispatch.h"
#include "storage.h"

namespace hbs::server {
using namespace hbs::proto;

namespace {

// Text appended to a refusal log when the device does not resolve.
const QString NoDevice = QStringLiteral("no such device in the account");

Reply lstStdRule(HandlerContext& ctx, const QByteArray& payload) {
    ListRequest r;
    r.assign(payload);
    // ruleDevice gives 0 when the id is not a device of the session's owner.
    const int32_t dev = ctx.db.ruleDevice(ctx.session.ownerId, r.id());
    if (!dev) {
        ctx.log(QStringLiteral("list standard rules of device %1 refused with 1: %2").arg(r.id()).arg(NoDevice));
        return listReply(evLstStdRule, r, nullptr);
    }
    DatasetWriter w = lists::stdRules.writer();
    for (const StandardSet& s : ctx.db.standardSets(dev)) {
        w.beginRow();
        w.putInt(s.id);
        w.putString(s.name);
        w.putString(s.comment);
        w.putString(yesNo(s.subscribed));
        // The action name is filled in only for a subscribed set; otherwise the column is empty.
        w.putString(s.subscribed ? actionName(s.action) : QString());
        w.endRow();
    }
    return listReply(evLstStdRule, r, &w);
}

// Runs `op` on the request's rule device, or answers 1 for a device that is
// not the account's.
template <class Op>
Reply onSubscription(HandlerContext& ctx, const QByteArray& payload, int32_t event, const char* what, Op op) {
    D2rRec r;
    r.assign(payload);
    const int32_t dev = ctx.db.ruleDevice(ctx.session.ownerId, r.deviceId());
    // op runs only for a resolved device. A device id of 0 gives subNotFound without calling it.
    const SubscriptionResult res = dev ? op(dev, r) : subNotFound;
    // Every non-ok result is logged. The device text is added only when the device did not
    // resolve, for example "get subscription of device 9 to set 4 refused with <code>: no such
    // device in the account".
    if (res != subOk)
        ctx.log(QStringLiteral("%1 subscription of device %2 to set %3 refused with %4%5")
                    .arg(QLatin1String(what))
                    .arg(r.deviceId())
                    .arg(r.stdRuleSetId())
                    .arg(int(res))
                    .arg(dev ? QString() : QStringLiteral(": ") + NoDevice));
    // The reply is the request record with the result, plus whatever op wrote into it.
    r.setErrCode(res);
    return Reply::record(event, r);
}

Reply getD2r(HandlerContext& ctx, const QByteArray& payload) {
    return onSubscription(ctx, payload, evGetD2r, "get", [&](int32_t dev, D2rRec& r) {
        int32_t action = 0;
        QString text;
        const SubscriptionResult res = ctx.db.subscription(dev, r.stdRuleSetId(), &action, &text);
        // Action and text are written only on subOk; otherwise the reply keeps the values the
        // client sent.
        if (res == subOk) {
            r.setAction(action);
            r.setD2rText(text);
        }
        return res;
    });
}

Reply addD2r(HandlerContext& ctx, const QByteArray& payload) {
    return onSubscription(ctx, payload, evAddD2r, "add", [&](int32_t dev, D2rRec& r) {
        // Adding passes the set id, the action and the text.
        return ctx.db.addSubscription(dev, r.stdRuleSetId(), r.action(), r.d2rText());
    });
}

Reply updD2r(HandlerContext& ctx, const QByteArray& payload) {
    return onSubscription(ctx, payload, evUpdD2r, "update", [&](int32_t dev, D2rRec& r) {
        // Updating passes only the action; the request's text is not handed to storage.
        return ctx.db.updateSubscription(dev, r.stdRuleSetId(), r.action());
    });
}

Reply delD2r(HandlerContext& ctx, const QByteArray& payload) {
    return onSubscription(ctx, payload, evDelD2r, "delete", [&](int32_t dev, D2rRec& r) {
        // Deleting needs only the set id.
        return ctx.db.deleteSubscription(dev, r.stdRuleSetId());
    });
}

}  // namespace

// Each event is bound to its handler; the dispatcher picks the handler by the request's event.
void registerStdRuleHandlers(Dispatcher& d) {
    d.add(evLstStdRule, lstStdRule);
    d.add(evGetD2r, getD2r);
    d.add(evAddD2r, addD2r);
    d.add(evUpdD2r, updD2r);
    d.add(evDelD2r, delD2r);
}

}  // namespace hbs::server
