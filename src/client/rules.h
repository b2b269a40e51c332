#pragma once
// The rule operations the rule screens and the quick rule actions run on the
// session's working rule record. Each returns the reply's errCode; the record
// holds the reply.
#include "client/client.h"

#include <QString>

namespace hbs::client {

// Reads rule `ruleId` of the device into `work`.
int32_t readRule(client::snClientT& client, proto::RuleRec& work, int32_t deviceId, int32_t ruleId);
// Adds `work` as a new rule of the device (its rule id goes as 0).
int32_t addNewRule(client::snClientT& client, proto::RuleRec& work, int32_t deviceId);
// Stores `work` over the rule it was read as.
int32_t updateRule(client::snClientT& client, proto::RuleRec& work);
// Deletes the rule `work` was read as.
int32_t removeRule(client::snClientT& client, proto::RuleRec& work);
// The device's rule that applies to the number (exact, else the longest
// prefix, active or not); with 1 (none) the request comes back.
int32_t findRuleFor(client::snClientT& client, proto::RuleRec& work, int32_t deviceId, const QString& number);

}  // namespace hbs::client
