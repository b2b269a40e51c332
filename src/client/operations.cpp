#include "client/operations.h"

namespace hbs::client {

using namespace hbs::proto;

QString ruleRefusalText(int32_t errCode) {
    switch (errCode) {
    case 1: return QStringLiteral("the device or rule does not exist");
    case 2: return QStringLiteral("duplicate rule");
    case 3: return QStringLiteral("not a valid rule");
    default: return QStringLiteral("errcode %1").arg(errCode);
    }
}

Dataset listRules(snClientT& client, int32_t deviceId) {
    ListRequest req;
    req.setId(deviceId);
    Dataset ds;
    client.lstRule(req, ds);
    if (req.errCode() != 0) ds.clear();
    return ds;
}

int addPlannedRules(snClientT& client, const rulecsv::ImportPlan& plan, int32_t deviceId,
                    const std::function<void(const rulecsv::RuleRow&, int32_t errCode)>& refused,
                    const std::function<bool(int tried)>& progress) {
    int added = 0, tried = 0;
    for (const rulecsv::RuleRow& row : plan.toAdd) {
        RuleRec r = rulecsv::addRequest(row, deviceId);
        client.addRule(r);
        if (r.errCode() == 0)
            ++added;
        else if (refused)
            refused(row, r.errCode());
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
    if (req.errCode() != 0) ds.clear();
    return ds;
}

}  // namespace hbs::client
