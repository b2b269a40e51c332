// Standard rule sets and the devices' subscriptions to them. A subscription
// request may name any device of the account; a slave's subscriptions are
// its master's. Another owner's device looks exactly like a missing one.
#include "handlers/handler.h"
#include "store/store.h"

namespace hbs::server::handlers {

using namespace hbs::proto;
using namespace hbs::server::store;

namespace {

const QString NoDevice = QStringLiteral("no such device in the account");

// Runs `op` on the request's rule device, or answers 1 for a device that is
// not the account's.
template <class Op>
Answer<D2rRec> onSubscription(Context& ctx, D2rRec& r, const char* what, Op op) {
    const int32_t dev = ctx.db.devices.ruleDevice(ctx.owner(), r.deviceId());
    const SubscriptionResult res = dev ? op(dev) : subNotFound;
    if (res != subOk)
        ctx.log(QStringLiteral("%1 subscription of device %2 to set %3 refused with %4%5")
                    .arg(QLatin1String(what))
                    .arg(r.deviceId())
                    .arg(r.stdRuleSetId())
                    .arg(int(res))
                    .arg(dev ? QString() : QStringLiteral(": ") + NoDevice));
    return res;
}

}  // namespace

ListRows onLstStdRule(Context& ctx, ListRequest& r) {
    const int32_t dev = ctx.db.devices.ruleDevice(ctx.owner(), r.id());
    if (!dev) {
        ctx.log(QStringLiteral("list standard rules of device %1 refused with 1: %2").arg(r.id()).arg(NoDevice));
        return {};
    }
    ListRows rows(lists::stdRules);
    for (const StandardSet& s : ctx.db.standardSets.all(dev)) {
        rows.begin();
        rows.put(lists::stdRuleSetId, s.id)
            .put(lists::stdRuleName, s.name)
            .put(lists::stdRuleComment, s.comment)
            .put(lists::stdRuleSubscribed, yesNo(s.subscribed))
            .put(lists::stdRuleAction, s.subscribed ? actionName(s.action) : QString());
        rows.end();
    }
    return rows;
}

Answer<D2rRec> onGetD2r(Context& ctx, D2rRec& r) {
    return onSubscription(ctx, r, "get", [&](int32_t dev) {
        int32_t action = 0;
        QString text;
        const SubscriptionResult res = ctx.db.standardSets.subscription(dev, r.stdRuleSetId(), &action, &text);
        if (res == subOk) {
            r.setAction(action);
            r.setD2rText(text);
        }
        return res;
    });
}

Answer<D2rRec> onAddD2r(Context& ctx, D2rRec& r) {
    return onSubscription(ctx, r, "add", [&](int32_t dev) {
        return ctx.db.standardSets.subscribe(dev, r.stdRuleSetId(), r.action(), r.d2rText());
    });
}

Answer<D2rRec> onUpdD2r(Context& ctx, D2rRec& r) {
    return onSubscription(ctx, r, "update", [&](int32_t dev) {
        return ctx.db.standardSets.changeSubscription(dev, r.stdRuleSetId(), r.action());
    });
}

Answer<D2rRec> onDelD2r(Context& ctx, D2rRec& r) {
    return onSubscription(ctx, r, "delete",
                          [&](int32_t dev) { return ctx.db.standardSets.unsubscribe(dev, r.stdRuleSetId()); });
}

}  // namespace hbs::server::handlers
