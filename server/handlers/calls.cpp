// The dashboard lists: the account's recent calls and its daily call counts.
// Both take a ListRequest whose id is the signed-in owner; any other id gets
// errCode 1 (nothing to list), exactly like an account without calls.
#include "handlers/handler.h"
#include "protocol/clock.h"
#include "protocol/timetext.h"
#include "store/store.h"

namespace hbs::server::handlers {

using namespace hbs::proto;

namespace {

// How many calls lstRecentCalls returns at most.
constexpr int RecentCallsLimit = 50;

bool ownAccount(Context& ctx, const ListRequest& r, const char* op) {
    if (r.id() == ctx.owner()) return true;
    ctx.log(
        QStringLiteral("%1 of owner %2 refused with 1: not the signed-in owner").arg(QLatin1String(op)).arg(r.id()));
    return false;
}

}  // namespace

ListRows onLstRecentCalls(Context& ctx, ListRequest& r) {
    if (!ownAccount(ctx, r, "recent calls")) return {};
    ListRows rows(lists::recentCalls);
    LocalTimeText local;
    for (const store::RecentCall& c : ctx.db.calls.recent(ctx.owner(), RecentCallsLimit)) {
        rows.begin();
        rows.put(lists::recentDeviceId, c.deviceId)
            .put(lists::recentLogId, c.logId)
            .put(lists::recentTimestamp, local(c.callTime))
            .put(lists::recentAction, c.action)
            .put(lists::recentPhoneNo, c.phoneNo)
            .put(lists::recentCidName, c.cidName)
            .put(lists::recentDevName, c.devName);
        rows.end();
    }
    return rows;
}

ListRows onLstDailyCounts(Context& ctx, ListRequest& r) {
    if (!ownAccount(ctx, r, "daily counts")) return {};
    ListRows rows(lists::dailyCounts);
    for (const store::DailyCount& d : ctx.db.calls.dailyCounts(ctx.owner(), Clock::now().date())) {
        rows.begin();
        rows.put(lists::dailyAge, d.age)
            .put(lists::dailyConnects, d.connects)
            .put(lists::dailyForwards, d.forwards)
            .put(lists::dailyBlocks, d.blocks);
        rows.end();
    }
    return rows;
}

}  // namespace hbs::server::handlers
