#pragma once
// The operations the screens and hbsctl both run, with their result codes
// turned into what callers act on.
#include "client/rulecsv.h"
#include "client/client.h"

#include <QString>
#include <functional>

namespace hbs::client {

// The rules of a device as the server lists them; empty for "no rows".
proto::Dataset listRules(client::snClientT& client, int32_t deviceId);

// Adds the plan's rows to the device one by one; each refusal is handed to
// `refused` with its result code (a RuleResult: ruleResultText tells it). After each row `progress`, when given, is
// told how many rows were tried; when it returns false no further row is
// added. The number added.
int addPlannedRules(client::snClientT& client, const rulecsv::ImportPlan& plan, int32_t deviceId,
                    const std::function<void(const rulecsv::RuleRow&, int32_t errCode)>& refused,
                    const std::function<bool(int tried)>& progress = {});

// A device's call log of the last `days` days, newest first; empty for "no rows".
proto::Dataset listLog(client::snClientT& client, int32_t deviceId, int32_t days);

}  // namespace hbs::client
