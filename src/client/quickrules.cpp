#include "client/quickrules.h"

#include "protocol/errors.h"

namespace hbs::client {

using namespace hbs::proto;

double recordDateTime(const QDateTime& local) {
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), local.timeSpec() == Qt::UTC ? Qt::UTC : Qt::LocalTime);
    const QDateTime wall(local.date(), local.time(), epoch.timeSpec());
    return double(epoch.date().daysTo(wall.date())) + double(wall.time().msecsSinceStartOfDay()) / 86400000.0;
}

bool isOwnRule(const QString& ruleDigits, const QString& number) {
    const auto withoutTrunk = [](const QString& digits) {
        const QString d = digits.trimmed();
        return d.size() > 1 && d.startsWith(QLatin1Char('1')) ? d.mid(1) : d;
    };
    return withoutTrunk(ruleDigits) == withoutTrunk(number);
}

QuickOutcome setRecentCalls(snClientT& client, RuleRec& work, int32_t deviceId, const QString& number,
                            const QString& callerName, int32_t action, bool checked, const QDateTime& now) {
    work.setDeviceId(deviceId);
    work.setRule(number);
    client.findRule(work);
    const auto failedUpdate = [&] {
        throw GeneralError(QStringLiteral("@setRecentCalls: updRule failed. Err: %1").arg(work.errCode()));
    };
    const bool found = work.errCode() == 0;
    const bool own = found && isOwnRule(work.rule(), number);
    if (checked) {
        if (!found) return QuickOutcome::NoRule;
        if (!own) return QuickOutcome::CoveredByRange;
        work.setActive(false);
        client.updRule(work);
        if (work.errCode() != 0) failedUpdate();
        return QuickOutcome::Changed;
    }
    if (own) {
        work.setAction(action);
        work.setActive(true);
        client.updRule(work);
        if (work.errCode() != 0) failedUpdate();
        return QuickOutcome::Changed;
    }
    if (found) {
        work = RuleRec();  // nothing of the range rule goes into the new one
    } else if (work.errCode() != 1) {
        throw GeneralError(QStringLiteral("@setRecentCalls: fineRule failed. Err: %1").arg(work.errCode()));
    }
    work.setDeviceId(deviceId);
    work.setRule(number);
    work.setNameOverride(QStringLiteral(" "));
    work.setAction(action);
    work.setComment(callerName);
    work.setActive(true);
    work.setTimeStamp(recordDateTime(now));
    client.addRule(work);
    if (work.errCode() != 0) failedUpdate();
    return QuickOutcome::Changed;
}

int32_t activeRuleAction(snClientT& client, int32_t deviceId, const QString& number) {
    RuleRec r;
    r.setDeviceId(deviceId);
    r.setRule(number);
    client.findRule(r);
    if (r.errCode() != 0 || !r.active()) return -1;
    const int32_t a = r.action();
    return a >= 0 && a <= 2 ? a : -1;
}

}  // namespace hbs::client
