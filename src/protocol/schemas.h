#pragma once
// The columns of every list reply, written once: the server builds its
// datasets from these and the client finds its cells by these names.
#include "protocol/dataset.h"

#include <QStringList>
#include <QVector>
#include <cstdint>

namespace hbs::proto {

struct ListColumn {
    const char* name;
    uint16_t type;  // a proto::FieldType
    uint16_t size;  // string columns: the declared width
};

struct ListSchema {
    const ListColumn* columns;
    int count;
    const ListColumn& operator[](int i) const { return columns[i]; }
    // A writer with the schema's columns, ready for rows.
    proto::DatasetWriter writer() const;
    // Each column's index in the dataset, in schema order. Throws
    // proto::GeneralError "Field not found: NAME" when one is missing.
    QVector<int> indexesIn(const proto::Dataset& ds) const;
    // The column names in schema order.
    QStringList names() const;
};

namespace lists {

// lstRule: a device's private rules.
enum RuleColumn { ruleId, ruleDigits, ruleNameOverride, ruleAction, ruleActive, ruleComment };
extern const ListSchema rules;

// lstLog: a device's call log, newest first.
enum LogColumn { logId, logTimeStamp, logPhoneNo, logCidName, logAction, logActDevName };
extern const ListSchema log;

// lstRecentCalls: the account's most recent calls.
enum RecentColumn { recentDeviceId, recentLogId, recentTimestamp, recentAction, recentPhoneNo, recentCidName,
                    recentDevName };
extern const ListSchema recentCalls;

// lstDailyCounts: calls per day of the last seven days.
enum DailyColumn { dailyAge, dailyConnects, dailyForwards, dailyBlocks };
extern const ListSchema dailyCounts;

// lstStdRule: every standard rule set with one device's subscription state
// ("Yes"/"No") and the subscribed action's name (blank when not subscribed).
enum StdRuleColumn { stdRuleSetId, stdRuleName, stdRuleComment, stdRuleSubscribed, stdRuleAction };
extern const ListSchema stdRules;

}  // namespace lists

}  // namespace hbs::proto
