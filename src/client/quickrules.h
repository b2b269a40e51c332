#pragma once
// One-click rules from a call: make the rule for a number connect, forward or
// block, switch it off, and tell which action its active rule has.
#include "client/client.h"

#include <QDateTime>
#include <QString>

namespace hbs::client {

// The quick action on `work` (the session's working rule record):
// `checked` (the number's active rule has this action) switches the rule off
// (nothing when it no longer exists); otherwise the rule gets the action and
// is made active, or a new active rule for the number is added with the
// caller name as its comment. Raises proto::GeneralError with the product's
// texts on an unexpected result code.
void setRecentCalls(client::snClientT& client, proto::RuleRec& work, int32_t deviceId, const QString& number,
                    const QString& callerName, int32_t action, bool checked, const QDateTime& now);

// The action of the number's active rule (0..2), or -1 when there is none,
// it is inactive, has another action, or the look-up failed.
int32_t activeRuleAction(client::snClientT& client, int32_t deviceId, const QString& number);

}  // namespace hbs::client
