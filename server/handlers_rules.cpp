// Private rules: add, get, update, delete, list, and the rule for a number.
// Every request names a device of the signed-in owner; a slave's rules are
// its master's. Another owner's device or rule looks exactly like a missing
// one. Replies carry the device id of the request.
#include "protocol/schemas.h"
#include "decision.h"
#include "dispatch.h"
#include "storage.h"

namespace hbs::server {
using namespace hbs::proto;

namespace {

void logRefusal(HandlerContext& ctx, const char* op, const RuleRec& r, int32_t code, const QString& why) {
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
RuleRec storedReply(const RuleRec& stored, int32_t requestDeviceId) {
    RuleRec out = stored;
    out.setDeviceId(requestDeviceId);
    out.setErrCode(ruleOk);
    return out;
}

// addRule and updRule: store the rule, answer with it as stored.
template <class Store>
Reply writeRule(HandlerContext& ctx, const QByteArray& payload, int32_t event, const char* verb, Store store) {
    RuleRec r;
    r.assign(payload);
    const int32_t dev = ctx.db.ruleDevice(ctx.session.ownerId, r.deviceId());
    QString why = NoDevice;
    const RuleResult res = dev ? store(dev, r, &why) : ruleNotFound;
    if (res == ruleOk) {
        if (const auto stored = ctx.db.rule(dev, r.ruleId())) r = storedReply(*stored, r.deviceId());
    } else {
        logRefusal(ctx, verb, r, res, why);
    }
    r.setErrCode(res);
    return Reply::record(event, r);
}

Reply addRule(HandlerContext& ctx, const QByteArray& payload) {
    return writeRule(ctx, payload, evAddRule, "add",
                     [&](int32_t dev, RuleRec& r, QString* why) { return ctx.db.addRule(dev, r, why); });
}

Reply getRule(HandlerContext& ctx, const QByteArray& payload) {
    RuleRec r;
    r.assign(payload);
    const int32_t dev = ctx.db.ruleDevice(ctx.session.ownerId, r.deviceId());
    const auto stored = dev ? ctx.db.rule(dev, r.ruleId()) : std::nullopt;
    if (stored) return Reply::record(evGetRule, storedReply(*stored, r.deviceId()));
    logRefusal(ctx, "get", r, ruleNotFound, dev ? QStringLiteral("no such rule on the device") : NoDevice);
    r.setErrCode(ruleNotFound);
    return Reply::record(evGetRule, r);
}

Reply updRule(HandlerContext& ctx, const QByteArray& payload) {
    return writeRule(ctx, payload, evUpdRule, "update",
                     [&](int32_t dev, RuleRec& r, QString* why) { return ctx.db.updateRule(dev, r, why); });
}

Reply delRule(HandlerContext& ctx, const QByteArray& payload) {
    RuleRec r;
    r.assign(payload);
    const int32_t dev = ctx.db.ruleDevice(ctx.session.ownerId, r.deviceId());
    const RuleResult res = dev ? ctx.db.deleteRule(dev, r.ruleId()) : ruleNotFound;
    if (res != ruleOk) logRefusal(ctx, "delete", r, res, dev ? QStringLiteral("no such rule on the device") : NoDevice);
    r.setErrCode(res);
    return Reply::record(evDelRule, r);
}

// The rule that applies to the full number in `rule`: the longest rule that
// begins it, active or not. With 1 the request comes back as it was.
Reply findRule(HandlerContext& ctx, const QByteArray& payload) {
    RuleRec r;
    r.assign(payload);
    const int32_t dev = ctx.db.ruleDevice(ctx.session.ownerId, r.deviceId());
    if (dev) {
        const QString number = r.rule();
        const QVector<RuleRec> candidates = ctx.db.rulesMatching(dev, number);
        if (const RuleRec* best = matchRule(candidates, number, false))
            return Reply::record(evFindRule, storedReply(*best, r.deviceId()));
    } else {
        logRefusal(ctx, "find", r, ruleNotFound, NoDevice);
    }
    r.setErrCode(ruleNotFound);
    return Reply::record(evFindRule, r);
}

Reply lstRule(HandlerContext& ctx, const QByteArray& payload) {
    ListRequest r;
    r.assign(payload);
    const int32_t dev = ctx.db.ruleDevice(ctx.session.ownerId, r.id());
    if (!dev) {
        ctx.log(QStringLiteral("list rules of device %1 refused with 1: %2").arg(r.id()).arg(NoDevice));
        return listReply(evLstRule, r, nullptr);
    }
    DatasetWriter w = lists::rules.writer();
    for (const RuleRec& rule : ctx.db.rules(dev)) {
        w.beginRow();
        w.putInt(rule.ruleId());
        w.putString(rule.rule());
        w.putString(rule.nameOverride());
        w.putString(actionName(rule.action()));
        w.putString(yesNo(rule.active()));
        w.putString(rule.comment());
        w.endRow();
    }
    return listReply(evLstRule, r, &w);
}

}  // namespace

void registerRuleHandlers(Dispatcher& d) {
    d.add(evAddRule, addRule);
    d.add(evGetRule, getRule);
    d.add(evUpdRule, updRule);
    d.add(evDelRule, delRule);
    d.add(evFindRule, findRule);
    d.add(evLstRule, lstRule);
}

}  // namespace hbs::server
