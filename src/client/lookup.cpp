/*
 * Each helper builds one request record, sends it through snClientT, and returns the reply record,
 * one of its fields or its errCode.
 */
#include "client/lookup.h"

#include "client/subscriptions.h"

#include "protocol/vocabulary.h"

namespace hbs::client {

using namespace hbs::proto;

QString lookupNumber(const QString& typed) {
    QString n = typed.trimmed();
    // Only an 11-character number that starts with 1 loses that 1, so 15551234567 becomes
    // 5551234567.
    if (n.size() == 11 && n.startsWith(QLatin1Char('1'))) n.remove(0, 1);
    return n;
}

ActionStatusRec lookupActionStatus(snClientT& client, int32_t deviceId, const QString& typed, const QString& oldCnam) {
    ActionStatusRec r;
    r.setDeviceId(deviceId);
    r.setPhoneNo(lookupNumber(typed));
    r.setOldCnam(oldCnam);
    client.actionStatus(r);
    return r;
}

int32_t actionNow(snClientT& client, int32_t deviceId, const QString& number) {
    ActionStatusRec r;
    r.setDeviceId(deviceId);
    // Unlike lookupActionStatus, this only trims the number and keeps any leading 1.
    r.setPhoneNo(number.trimmed());
    client.actionStatus(r);
    return r.action();
}

int32_t sendScammer(snClientT& client, const QString& number) {
    ScammerRec r;
    r.setPhoneNo(number);
    client.makeScammer(r);
    return r.errCode();
}

int32_t sendGenuine(snClientT& client, const QString& number, const QString& comment) {
    GenuineRec r;
    r.setPhoneNo(number);
    r.setComment(comment);
    client.makeGenuine(r);
    return r.errCode();
}

Dataset listStdRules(snClientT& client, int32_t deviceId) {
    ListRequest req;
    req.setId(deviceId);
    Dataset ds;
    client.lstStdRule(req, ds);
    // On any errCode other than subOk the dataset comes back empty, so callers only have to check
    // for no rows.
    if (req.errCode() != subOk) ds.clear();
    return ds;
}

int32_t subscribeStdRule(snClientT& client, int32_t deviceId, int32_t setId, int32_t action) {
    D2rRec r;
    return subscribe(client, r, deviceId, setId, action).errCode;
}

int32_t unsubscribeStdRule(snClientT& client, int32_t deviceId, int32_t setId) {
    // As the subscription screen does: the subscription as getD2r delivers it
    // (its text and reserved bytes too) goes back with delD2r.
    D2rRec r;
    const int32_t state = readSubscription(client, r, deviceId, setId);
    // When reading the subscription does not give subOk, that state is returned and delD2r is
    // never sent.
    return state == subOk ? endSubscription(client, r) : state;
}

}  // namespace hbs::client
