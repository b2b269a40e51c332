#pragma once
// The calls the dashboard and the log detail show: the account's recent
// calls and daily counts, and one entry of a device's log.
#include "client/client.h"
#include "protocol/dataset.h"

namespace hbs::client {

// The account's most recent calls, and its calls per day of the last seven
// days; empty for "no rows", and then `any`, when given, is false.
proto::Dataset listRecentCalls(client::snClientT& client, int32_t ownerId, bool* any = nullptr);
proto::Dataset listDailyCounts(client::snClientT& client, int32_t ownerId, bool* any = nullptr);
// One entry of the device's log (errCode 1: not in that log).
proto::LogRec readLogEntry(client::snClientT& client, int32_t deviceId, int32_t logId);

}  // namespace hbs::client
