/*
 * Quick rule actions look up the rule that applies to a number with findRule. They then choose
 * from whether it was found and whether its digits are the number's own: switch it off, change its
 * action, or add a new exact rule. The record `work` carries each reply between steps, so its
 * errCode is read right after each call.
 */
#include "client/quickrules.h"

#include "protocol/errors.h"
#include "protocol/timetext.h"
#include "protocol/validity.h"

namespace hbs::client {

using namespace hbs::proto;

bool isOwnRule(const QString& ruleDigits, const QString& number) {
    // Both sides are trimmed before matchDigits, so blanks around a logged number do not make its
    // own rule look like a range rule.
    return matchDigits(ruleDigits.trimmed()) == matchDigits(number.trimmed());
}

QuickOutcome setRecentCalls(snClientT& client, RuleRec& work, int32_t deviceId, const QString& number,
                            const QString& callerName, int32_t action, bool checked, const QDateTime& now) {
    work.setDeviceId(deviceId);
    work.setRule(number);
    client.findRule(work);
    const auto failedUpdate = [&] {
        throw GeneralError(QStringLiteral("@setRecentCalls: updRule failed. Err: %1").arg(work.errCode()));
    };
    const bool found = work.errCode() == ruleOk;
    // own implies found: for 5551234, a found rule with digits 555 gives own false.
    const bool own = found && isOwnRule(work.rule(), number);
    if (checked) {
        if (!found) return QuickOutcome::NoRule;
        if (!own) return QuickOutcome::CoveredByRange;
        work.setActive(false);
        client.updRule(work);
        if (work.errCode() != ruleOk) failedUpdate();
        return QuickOutcome::Changed;
    }
    if (own) {
        work.setAction(action);
        work.setActive(true);
        client.updRule(work);
        if (work.errCode() != ruleOk) failedUpdate();
        return QuickOutcome::Changed;
    }
    if (found) {
        work = RuleRec();  // nothing of the range rule goes into the new one
    } else if (work.errCode() != ruleNotFound) {
        throw GeneralError(QStringLiteral("@setRecentCalls: fineRule failed. Err: %1").arg(work.errCode()));
    }
    work.setDeviceId(deviceId);
    work.setRule(number);
    work.setNameOverride(QStringLiteral(" "));
    work.setAction(action);
    work.setComment(callerName);
    work.setActive(true);
    work.setTimeStamp(toDayCount(now));
    client.addRule(work);
    if (work.errCode() != ruleOk) failedUpdate();
    return QuickOutcome::Changed;
}

int32_t activeRuleAction(snClientT& client, int32_t deviceId, const QString& number) {
    RuleRec r;
    r.setDeviceId(deviceId);
    r.setRule(number);
    client.findRule(r);
    // Any failed find, ruleNotFound included, gives -1 here rather than an exception, unlike
    // setRecentCalls.
    if (r.errCode() != ruleOk || !r.active()) return -1;
    const int32_t a = r.action();
    return validAction(a) ? a : -1;
}

}  // namespace hbs::client
