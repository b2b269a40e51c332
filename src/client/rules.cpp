/*
 * Each call fills the record's key fields, sends one request and returns the reply's errCode.
 * updateRule and removeRule send the record as it is, so it must hold a rule read earlier.
 */
#include "client/rules.h"

namespace hbs::client {

using namespace hbs::proto;

int32_t readRule(snClientT& client, RuleRec& work, int32_t deviceId, int32_t ruleId) {
    work.setDeviceId(deviceId);
    work.setRuleId(ruleId);
    client.getRule(work);
    return work.errCode();
}

int32_t addNewRule(snClientT& client, RuleRec& work, int32_t deviceId) {
    // Rule id 0 goes with every add, whatever id an earlier read left in the record.
    work.setRuleId(0);
    work.setDeviceId(deviceId);
    client.addRule(work);
    return work.errCode();
}

int32_t updateRule(snClientT& client, RuleRec& work) {
    client.updRule(work);
    return work.errCode();
}

int32_t removeRule(snClientT& client, RuleRec& work) {
    client.delRule(work);
    return work.errCode();
}

int32_t findRuleFor(snClientT& client, RuleRec& work, int32_t deviceId, const QString& number) {
    work.setDeviceId(deviceId);
    work.setRule(number);
    client.findRule(work);
    return work.errCode();
}

}  // namespace hbs::client
