// The call log of a device: the list of its calls for a number of days and
// one entry in full. A slave's log is its master's; another owner's device or
// entry looks exactly like a missing one.
#include "handlers/handler.h"
#include "protocol/clock.h"
#include "protocol/timetext.h"
#include "store/store.h"

namespace hbs::server::handlers {

using namespace hbs::proto;

namespace {

// The longest period a list may ask for; more is cut to this.
constexpr int32_t MaxDays = 3660;

}  // namespace

ListRows onLstLog(Context& ctx, LogListRequest& r) {
    const int32_t dev = ctx.db.devices.ruleDevice(ctx.owner(), r.deviceId());
    if (!dev) {
        ctx.log(
            QStringLiteral("list log of device %1 refused with 1: no such device in the account").arg(r.deviceId()));
        return {};
    }
    if (r.days() <= 0) return {};
    const QDateTime since = Clock::now().addSecs(-qint64(qMin(r.days(), MaxDays)) * 86400);
    // Rows go straight from the query into the packet, and the packet
    // becomes the reply's stream without a copy (a list may have a million rows).
    ListRows rows(lists::log);
    QByteArray actions[3];
    for (int a = 0; a < 3; ++a) actions[a] = actionName(a).toUtf8();
    LocalTimeText local;
    // A long list is sized once, from its count and its first rows.
    constexpr int Sample = 256;
    const int64_t total = ctx.db.calls.countInLog(ctx.owner(), dev, since);
    ctx.db.calls.eachInLog(ctx.owner(), dev, since, [&](const store::LogListRow& row) {
        if (rows.count() == Sample && total > 4 * Sample) rows.expectRows(qsizetype(total));
        rows.begin();
        rows.put(lists::logId, row.logId)
            .put(lists::logTimeStamp, local(row.callTime))
            .put(lists::logPhoneNo, row.phoneNo)
            .put(lists::logCidName, row.cidName)
            .put(lists::logAction,
                 row.action >= 0 && row.action < 3 ? actions[row.action] : actionName(row.action).toUtf8())
            .put(lists::logActDevName, row.actDevName);
        rows.end();
    });
    return rows;
}

Answer<LogRec> onGetLog(Context& ctx, LogRec& r) {
    const int32_t dev = ctx.db.devices.ruleDevice(ctx.owner(), r.deviceId());
    const auto entry = dev ? ctx.db.calls.entry(ctx.owner(), dev, r.deviceId(), r.logId()) : std::nullopt;
    if (!entry) {
        ctx.log(QStringLiteral("get log entry %1 of device %2 refused with 1: %3")
                    .arg(r.logId())
                    .arg(r.deviceId())
                    .arg(dev ? QStringLiteral("no such entry in the device's log")
                             : QStringLiteral("no such device in the account")));
        return callNotFound;
    }
    // The entry in a record of its own: nothing of the request travels back.
    r = LogRec();
    r.setDeviceId(entry->decidedBy);
    r.setLogId(entry->logId);
    r.setTimeStamp(toDayCount(QDateTime::fromSecsSinceEpoch(entry->callTime)));
    r.setPhoneNo(entry->phoneNo);
    r.setCidName(entry->cidName);
    r.setNameOverride(entry->nameOverride);
    r.setAction(entry->action);
    r.setRule(entry->rule);
    r.setSource(entry->source);
    r.setActDeviceId(entry->deviceId);
    return callOk;
}

}  // namespace hbs::server::handlers
