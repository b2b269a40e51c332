// Private rules: add, get, update, delete, list, and the rule for a number.
// Every request names a device of the signed-in owner; a slave's rules are
// its master's. Another owner's device or rule looks exactly like a missing
// one. Replies carry the device id of the request.
#include "domain/decision.h"
#include "handlers/handler.h"
#include "store/store.h"

namespace hbs::server::handlers {

using namespace hbs::proto;
using namespace hbs::server::store;

namespace {

void logRefusal(Context& ctx, const char* op, const RuleRec& r, int32_t code, const QString& why) {
    ctx.log(QStringLiteral("%1 rule %2 (\"%3\") of device %4 refused with %5: %6")
                .arg(QLatin1String(op))
                .arg(r.ruleId())
                .arg(r.rule())
                .arg(r.deviceId())
                .arg(code)
                .arg(why));
}

const QString NoDevice = QStringLiteral("no such device in the account");

// The stored rule as the reply, under the request's device id.
void answerWithStored(RuleRec& r, const RuleRec& stored) {
    const int32_t requestDevice = r.deviceId();
    r = stored;
    r.setDeviceId(requestDevice);
}

// addRule and updRule: store the rule, answer with it as stored.
template <class Write>
Answer<RuleRec> writeRule(Context& ctx, RuleRec& r, const char* verb, Write write) {
    const int32_t dev = ctx.db.devices.ruleDevice(ctx.owner(), r.deviceId());
    QString why = NoDevice;
    const RuleResult res = dev ? write(dev, r, &why) : ruleNotFound;
    if (res == ruleOk) {
        if (const auto stored = ctx.db.rules.get(dev, r.ruleId())) answerWithStored(r, *stored);
    } else {
        logRefusal(ctx, verb, r, res, why);
    }
    return res;
}

}  // namespace

Answer<RuleRec> onAddRule(Context& ctx, RuleRec& r) {
    return writeRule(ctx, r, "add",
                     [&](int32_t dev, RuleRec& rec, QString* why) { return ctx.db.rules.add(dev, rec, why); });
}

Answer<RuleRec> onGetRule(Context& ctx, RuleRec& r) {
    const int32_t dev = ctx.db.devices.ruleDevice(ctx.owner(), r.deviceId());
    const auto stored = dev ? ctx.db.rules.get(dev, r.ruleId()) : std::nullopt;
    if (stored) {
        answerWithStored(r, *stored);
        return ruleOk;
    }
    logRefusal(ctx, "get", r, ruleNotFound, dev ? QStringLiteral("no such rule on the device") : NoDevice);
    return ruleNotFound;
}

Answer<RuleRec> onUpdRule(Context& ctx, RuleRec& r) {
    return writeRule(ctx, r, "update",
                     [&](int32_t dev, RuleRec& rec, QString* why) { return ctx.db.rules.update(dev, rec, why); });
}

Answer<RuleRec> onDelRule(Context& ctx, RuleRec& r) {
    const int32_t dev = ctx.db.devices.ruleDevice(ctx.owner(), r.deviceId());
    const RuleResult res = dev ? ctx.db.rules.remove(dev, r.ruleId()) : ruleNotFound;
    if (res != ruleOk) logRefusal(ctx, "delete", r, res, dev ? QStringLiteral("no such rule on the device") : NoDevice);
    return res;
}

// The rule that applies to the full number in `rule`, active or not: the
// rule that covers most of it (domain::matchRule). With 1 the request comes back as it was.
Answer<RuleRec> onFindRule(Context& ctx, RuleRec& r) {
    const int32_t dev = ctx.db.devices.ruleDevice(ctx.owner(), r.deviceId());
    if (dev) {
        const QString number = r.rule();
        const QVector<RuleRec> candidates = ctx.db.rules.matching(dev, number);
        if (const RuleRec* best = domain::matchRule(candidates, number, false)) {
            answerWithStored(r, *best);
            return ruleOk;
        }
    } else {
        logRefusal(ctx, "find", r, ruleNotFound, NoDevice);
    }
    return ruleNotFound;
}

ListRows onLstRule(Context& ctx, ListRequest& r) {
    const int32_t dev = ctx.db.devices.ruleDevice(ctx.owner(), r.id());
    if (!dev) {
        ctx.log(QStringLiteral("list rules of device %1 refused with 1: %2").arg(r.id()).arg(NoDevice));
        return {};
    }
    ListRows rows(lists::rules);
    for (const RuleRec& rule : ctx.db.rules.all(dev)) {
        rows.begin();
        rows.put(lists::ruleId, rule.ruleId())
            .put(lists::ruleDigits, rule.rule())
            .put(lists::ruleNameOverride, rule.nameOverride())
            .put(lists::ruleAction, actionName(rule.action()))
            .put(lists::ruleActive, yesNo(rule.active()))
            .put(lists::ruleComment, rule.comment());
        rows.end();
    }
    return rows;
}

}  // namespace hbs::server::handlers
