// The dashboard lists: the account's recent calls and its daily call counts.
// Both take a ListRequest whose id is the signed-in owner; any other id gets
// errCode 1 (nothing to list), exactly like an account without calls.
#include "protocol/schemas.h"
#include "protocol/clock.h"
#include "protocol/dataset.h"
#include "dispatch.h"
#include "storage.h"
#include "protocol/wire.h"

namespace hbs::server {
using namespace hbs::proto;

namespace {

// How many calls lstRecentCalls returns at most.
constexpr int RecentCallsLimit = 50;

// listReply gets the writer's rows, or a null writer for no rows.
Reply withRows(int32_t event, ListRequest& r, const DatasetWriter& w) { return listReply(event, r, &w); }

// A null writer is the reply the header describes as errCode 1, nothing to list.
Reply noRows(int32_t event, ListRequest& r) { return listReply(event, r, nullptr); }

// Only the session's owner id passes. A signed-out session has owner 0, so a request for owner 0
// also passes.
bool ownAccount(HandlerContext& ctx, const ListRequest& r, const char* op) {
    if (r.id() == ctx.session.ownerId) return true;
    ctx.log(QStringLiteral("%1 of owner %2 refused with 1: not the signed-in owner")
                .arg(QLatin1String(op))
                .arg(r.id()));
    return false;
}

Reply lstRecentCalls(HandlerContext& ctx, const QByteArray& payload) {
    ListRequest r;
    r.assign(payload);
    if (!ownAccount(ctx, r, "recent calls")) return noRows(evLstRecentCalls, r);
    // At most 50 calls are returned. Their order comes from recentCalls.
    const QVector<RecentCall> rows = ctx.db.recentCalls(ctx.session.ownerId, RecentCallsLimit);
    // An account without calls gets the same reply as a refused id.
    if (rows.isEmpty()) return noRows(evLstRecentCalls, r);

    DatasetWriter w = lists::recentCalls.writer();
    for (const RecentCall& c : rows) {
        w.beginRow();
        w.putInt(c.deviceId);
        w.putInt(c.logId);
        w.putString(c.timestamp);
        w.putInt(c.action);
        w.putString(c.phoneNo);
        w.putString(c.cidName);
        w.putString(c.devName);
        w.endRow();
    }
    return withRows(evLstRecentCalls, r, w);
}

Reply lstDailyCounts(HandlerContext& ctx, const QByteArray& payload) {
    ListRequest r;
    r.assign(payload);
    if (!ownAccount(ctx, r, "daily counts")) return noRows(evLstDailyCounts, r);
    // Each count is taken relative to today's date on the protocol clock.
    const QVector<DailyCount> rows = ctx.db.dailyCounts(ctx.session.ownerId, Clock::now().date());
    if (rows.isEmpty()) return noRows(evLstDailyCounts, r);

    DatasetWriter w = lists::dailyCounts.writer();
    for (const DailyCount& d : rows) {
        w.beginRow();
        w.putInt(d.age);
        w.putInt(d.connects);
        w.putInt(d.forwards);
        w.putInt(d.blocks);
        w.endRow();
    }
    return withRows(evLstDailyCounts, r, w);
}

}  // namespace

// Binds the two list events to their handlers on the dispatcher.
void registerCallHandlers(Dispatcher& d) {
    d.add(evLstRecentCalls, lstRecentCalls);
    d.add(evLstDailyCounts, lstDailyCounts);
}

}  // namespace hbs::server
