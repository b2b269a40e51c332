/*
 * Wraps the server's list and add calls so callers get plain results: a listing whose errCode is
 * not the success code comes back empty, and a plan's rows are added one request at a time.
 */
#include "client/operations.h"

namespace hbs::client {

using namespace hbs::proto;

Dataset listRules(snClientT& client, int32_t deviceId) {
    ListRequest req;
    req.setId(deviceId);
    Dataset ds;
    client.lstRule(req, ds);
    // Any code other than ruleOk empties ds, whatever the reply left in it.
    if (req.errCode() != ruleOk) ds.clear();
    return ds;
}

int addPlannedRules(snClientT& client, const rulecsv::ImportPlan& plan, int32_t deviceId,
                    const std::function<void(const rulecsv::RuleRow&, int32_t errCode)>& refused,
                    const std::function<bool(int tried)>& progress) {
    int added = 0, tried = 0;
    for (const rulecsv::RuleRow& row : plan.toAdd) {
        RuleRec r = rulecsv::addRequest(row, deviceId);
        client.addRule(r);
        if (r.errCode() == ruleOk)
            ++added;
        else if (refused)
            refused(row, r.errCode());
        // progress runs after any refusal callback and counts refused rows too; if it returns
        // false at tried = 3, only the first three rows were sent.
        if (progress && !progress(++tried)) break;
    }
    return added;
}

Dataset listLog(snClientT& client, int32_t deviceId, int32_t days) {
    LogListRequest req;
    req.setDeviceId(deviceId);
    req.setDays(days);
    Dataset ds;
    client.lstLog(req, ds);
    if (req.errCode() != callOk) ds.clear();
    return ds;
}

}  // namespace hbs::client
