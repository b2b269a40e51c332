// E-mail report settings of the signed-in account.
#include "handlers/handler.h"
#include "store/store.h"

namespace hbs::server::handlers {

using namespace hbs::proto;

namespace {

// Another account's setting, or a kind other than 1 and 2.
bool refused(Context& ctx, const ERepRec& r, const char* op) {
    // Passes only a record that names the signed-in owner and kind 1 or 2. Anything else is logged
    // with the owner and kind it named and answered as invalid, before any database look-up.
    if (r.ownerId() == ctx.owner() && (r.reportKind() == 1 || r.reportKind() == 2)) return false;
    ctx.log(QStringLiteral("%1 refused with 3: owner %2, kind %3")
                .arg(QLatin1String(op))
                .arg(r.ownerId())
                .arg(r.reportKind()));
    return true;
}

}  // namespace

Answer<ERepRec> onGetERep(Context& ctx, ERepRec& r) {
    if (refused(ctx, r, "getERep")) return repInvalid;
    // No stored setting for this owner and kind answers not-found with the request's record
    // unchanged. Otherwise every setting field is copied over the request's values.
    const auto s = ctx.db.reports.setting(r.ownerId(), r.reportKind());
    if (!s) return repNotFound;
    r.setDaily(s->daily);
    r.setWeekly(s->weekly);
    r.setMonthly(s->monthly);
    r.setEnabled(s->enabled);
    r.setRevSort(s->revSort);
    r.setSavedAt(s->savedAt);
    return repOk;
}

Answer<ERepRec> onPutERep(Context& ctx, ERepRec& r) {
    if (refused(ctx, r, "putERep")) return repInvalid;
    store::ReportSetting s;
    s.ownerId = r.ownerId();
    s.kind = r.reportKind();
    s.daily = r.daily();
    s.weekly = r.weekly();
    s.monthly = r.monthly();
    s.enabled = r.enabled();
    // Reverse sort is kept only for kind 2: a kind 1 record is always stored with it false,
    // whatever the client sent.
    s.revSort = s.kind == 2 && r.revSort();
    s.savedAt = r.savedAt();
    ctx.db.reports.put(s);
    ctx.log(QStringLiteral("report %1 settings stored (enabled %2)").arg(s.kind).arg(int(s.enabled)));
    return repOk;
}

}  // namespace hbs::server::handlers
