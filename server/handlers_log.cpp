// The call log of a device: the list of its calls for a number of days and
// one entry in full. A slave's log is its master's; another owner's device or
// entry looks exactly like a missing one.
#include "protocol/schemas.h"
#include "protocol/clock.h"
#include "decision.h"
#include "dispatch.h"
#include "storage.h"

namespace hbs::server {
using namespace hbs::proto;

namespace {

// The longest period a list may ask for; more is cut to this.
constexpr int32_t MaxDays = 3660;

Reply lstLog(HandlerContext& ctx, const QByteArray& payload) {
    LogListRequest r;
    r.assign(payload);
    const int32_t dev = ctx.db.ruleDevice(ctx.session.ownerId, r.deviceId());
    if (!dev) {
        ctx.log(QStringLiteral("list log of device %1 refused with 1: no such device in the account").arg(r.deviceId()));
        return listReply(evLstLog, r, nullptr);
    }
    if (r.days() <= 0) return listReply(evLstLog, r, nullptr);
    const QDateTime since = Clock::now().addSecs(-qint64(qMin(r.days(), MaxDays)) * 86400);
    // Rows go straight from the query into the packet, and the packet
    // becomes the reply's stream without a copy (a list may have a million rows).
    DatasetWriter w = lists::log.writer();
    QByteArray actions[3];
    for (int a = 0; a < 3; ++a) actions[a] = actionName(a).toUtf8();
    ctx.db.eachLogRowText(ctx.session.ownerId, dev, since, [&w, &actions](const LogRowText& row) {
        w.beginRow();
        w.putInt(row.logId);
        w.putString(row.timestamp);
        w.putString(row.phoneNo);
        w.putString(row.cidName);
        w.putString(row.action >= 0 && row.action < 3 ? actions[row.action] : actionName(row.action).toUtf8());
        w.putString(row.actDevName);
        w.endRow();
    });
    if (w.rowCount() == 0) return listReply(evLstLog, r, nullptr);
    r.setErrCode(0);
    Reply reply = Reply::record(evLstLog, r);
    reply.trailer = w.takeStream();
    return reply;
}

Reply getLog(HandlerContext& ctx, const QByteArray& payload) {
    LogRec r;
    r.assign(payload);
    const int32_t dev = ctx.db.ruleDevice(ctx.session.ownerId, r.deviceId());
    const auto entry = dev ? ctx.db.logEntry(ctx.session.ownerId, dev, r.deviceId(), r.logId()) : std::nullopt;
    if (entry) return Reply::record(evGetLog, *entry);
    ctx.log(QStringLiteral("get log entry %1 of device %2 refused with 1: %3")
                .arg(r.logId())
                .arg(r.deviceId())
                .arg(dev ? QStringLiteral("no such entry in the device's log")
                         : QStringLiteral("no such device in the account")));
    r.setErrCode(1);
    return Reply::record(evGetLog, r);
}

}  // namespace

void registerLogHandlers(Dispatcher& d) {
    d.add(evGetLog, getLog);
    d.add(evLstLog, lstLog);
}

}  // namespace hbs::server
