// E-mail report settings of the signed-in account.
#include "dispatch.h"
#include "storage.h"

namespace hbs::server {
using namespace hbs::proto;

namespace {

// Only report kinds 1 and 2 are accepted.
bool validKind(int32_t kind) { return kind == 1 || kind == 2; }

Reply getERep(HandlerContext& ctx, const QByteArray& payload) {
    ERepRec r;
    r.assign(payload);
    // Any other owner or kind is answered with 3 and logged. A valid request with no stored
    // setting is answered with 1 and not logged.
    if (r.ownerId() != ctx.session.ownerId || !validKind(r.reportKind())) {
        ctx.log(QStringLiteral("getERep refused with 3: owner %1, kind %2").arg(r.ownerId()).arg(r.reportKind()));
        r.setErrCode(3);
        return Reply::record(evGetERep, r);
    }
    const auto s = ctx.db.reportSetting(r.ownerId(), r.reportKind());
    if (!s) {
        r.setErrCode(1);
        return Reply::record(evGetERep, r);
    }
    // Stored fields are copied into the request record, so the reply keeps the request's owner id
    // and kind.
    r.setErrCode(0);
    r.setDaily(s->daily);
    r.setWeekly(s->weekly);
    r.setMonthly(s->monthly);
    r.setEnabled(s->enabled);
    r.setRevSort(s->revSort);
    r.setSavedAt(s->savedAt);
    return Reply::record(evGetERep, r);
}

Reply putERep(HandlerContext& ctx, const QByteArray& payload) {
    ERepRec r;
    r.assign(payload);
    // Same validation as getERep. Once it passes, the reply is always 0.
    if (r.ownerId() != ctx.session.ownerId || !validKind(r.reportKind())) {
        ctx.log(QStringLiteral("putERep refused with 3: owner %1, kind %2").arg(r.ownerId()).arg(r.reportKind()));
        r.setErrCode(3);
        return Reply::record(evPutERep, r);
    }
    ReportSetting s;
    s.ownerId = r.ownerId();
    s.kind = r.reportKind();
    s.daily = r.daily();
    s.weekly = r.weekly();
    s.monthly = r.monthly();
    s.enabled = r.enabled();
    // Reverse sort is kept only for kind 2; kind 1 is stored with false, whatever was sent.
    s.revSort = s.kind == 2 && r.revSort();
    // The saved time is the one the client sent.
    s.savedAt = r.savedAt();
    ctx.db.putReportSetting(s);
    ctx.log(QStringLiteral("report %1 settings stored (enabled %2)").arg(s.kind).arg(int(s.enabled)));
    r.setErrCode(0);
    return Reply::record(evPutERep, r);
}

}  // namespace

void registerReportHandlers(Dispatcher& d) {
    d.add(evGetERep, getERep);
    d.add(evPutERep, putERep);
}

}  // namespace hbs::server
