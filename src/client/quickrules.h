#pragma once
// One-click rules from a call: make the rule for a number connect, forward or
// block, switch it off, and tell which action its active rule has.
#include "client/client.h"

#include <QDateTime>
#include <QString>

namespace hbs::client {

// Whether a rule's digits are the number's own (the same digits as they are
// matched, matchDigits), rather than a prefix that covers a range of numbers.
bool isOwnRule(const QString& ruleDigits, const QString& number);

// What a quick action did.
enum class QuickOutcome {
    Changed,        // the number's rule was added, changed or switched off
    NoRule,         // switching off: the number has no rule (any more); nothing sent
    CoveredByRange  // switching off: the check comes from a range rule, left alone;
                    // `work` holds that rule
};

// The quick action on `work` (the session's working rule record).
// `checked` (the number's active rule has this action) switches the number's
// own rule off. Otherwise its own rule gets the action and is made active, or
// a new active rule for exactly the number is added with the caller name as
// its comment: a rule for a range of numbers (a shorter prefix) is never
// changed by a quick action. Raises proto::GeneralError with the product's
// texts on an unexpected result code.
QuickOutcome setRecentCalls(client::snClientT& client, proto::RuleRec& work, int32_t deviceId, const QString& number,
                            const QString& callerName, int32_t action, bool checked, const QDateTime& now);

// The action of the number's active rule (0..2), or -1 when there is none,
// it is inactive, has another action, or the look-up failed.
int32_t activeRuleAction(client::snClientT& client, int32_t deviceId, const QString& number);

}  // namespace hbs::client
