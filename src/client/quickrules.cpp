#include "client/quickrules.h"

#include "protocol/errors.h"

namespace hbs::client {

using namespace hbs::proto;

double recordDateTime(const QDateTime& local) {
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), local.timeSpec() == Qt::UTC ? Qt::UTC : Qt::LocalTime);
    const QDateTime wall(local.date(), local.time(), epoch.timeSpec());
    return double(epoch.date().daysTo(wall.date())) + double(wall.time().msecsSinceStartOfDay()) / 86400000.0;
}

void setRecentCalls(snClientT& client, RuleRec& work, int32_t deviceId, const QString& number,
                    const QString& callerName, int32_t action, bool checked, const QDateTime& now) {
    work.setDeviceId(deviceId);
    work.setRule(number);
    client.findRule(work);
    const auto failedUpdate = [&] {
        throw GeneralError(QStringLiteral("@setRecentCalls: updRule failed. Err: %1").arg(work.errCode()));
    };
    if (checked) {
        if (work.errCode() != 0) return;
        work.setActive(false);
        client.updRule(work);
        if (work.errCode() != 0) failedUpdate();
        return;
    }
    if (work.errCode() == 0) {
        work.setAction(action);
        work.setActive(true);
        client.updRule(work);
        if (work.errCode() != 0) failedUpdate();
    } else if (work.errCode() == 1) {
        work.setDeviceId(deviceId);
        work.setRule(number);
        work.setNameOverride(QStringLiteral(" "));
        work.setAction(action);
        work.setComment(callerName);
        work.setActive(true);
        work.setTimeStamp(recordDateTime(now));
        client.addRule(work);
        if (work.errCode() != 0) failedUpdate();
    } else {
        throw GeneralError(QStringLiteral("@setRecentCalls: fineRule failed. Err: %1").arg(work.errCode()));
    }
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
