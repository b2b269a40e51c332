/*
 * subscribe reads the state first, then updates an existing subscription with the new action or
 * adds a missing one. Any other read result is returned with "getD2r" as its operation.
 */
#include "client/subscriptions.h"

namespace hbs::client {

using namespace hbs::proto;

int32_t readSubscription(snClientT& client, D2rRec& d2r, int32_t deviceId, int32_t setId) {
    d2r.setDeviceId(deviceId);
    d2r.setStdRuleSetId(setId);
    client.getD2r(d2r);
    return d2r.errCode();
}

int32_t endSubscription(snClientT& client, D2rRec& d2r) {
    client.delD2r(d2r);
    return d2r.errCode();
}

SubscribeOutcome subscribe(snClientT& client, D2rRec& d2r, int32_t deviceId, int32_t setId, int32_t action) {
    const int32_t state = readSubscription(client, d2r, deviceId, setId);
    if (state == subOk) {
        d2r.setAction(action);
        client.updD2r(d2r);
        return {"updD2r", d2r.errCode()};
    }
    if (state == subNotFound) {
        // The keys are set again and the text blanked, so the add carries only device, set and
        // action.
        d2r.setDeviceId(deviceId);
        d2r.setStdRuleSetId(setId);
        d2r.setD2rText(QString());
        d2r.setAction(action);
        client.addD2r(d2r);
        return {"addD2r", d2r.errCode()};
    }
    return {"getD2r", state};
}

}  // namespace hbs::client
