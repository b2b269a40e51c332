#pragma once
// Private rules, one set per device (a slave uses its master's: the callers
// pass the rule device, see Devices::ruleDevice).
#include "protocol/records.h"
#include "store/rows.h"

#include <QString>
#include <QVector>
#include <optional>

namespace hbs::server::store {

class Database;

class Rules {
public:
    explicit Rules(Database& db) : db_(db) {}

    // Stores rec's fields on the rule device; assigns rec's ruleId on success.
    // `why` receives the reason of a refusal, for the log.
    proto::RuleResult add(int32_t ruleDeviceId, proto::RuleRec& rec, QString* why);
    // rec's ruleId names the rule; the rest of the record replaces it.
    proto::RuleResult update(int32_t ruleDeviceId, const proto::RuleRec& rec, QString* why);
    proto::RuleResult remove(int32_t ruleDeviceId, int32_t ruleId);
    // The stored rule as a complete record (deviceId = the rule device).
    std::optional<proto::RuleRec> get(int32_t ruleDeviceId, int32_t ruleId);
    // Every rule of the device, ordered by digits.
    QVector<proto::RuleRec> all(int32_t ruleDeviceId);
    // The rules that cover the number (validity.h: a trunk 1 on either side
    // does not count), active or not.
    QVector<proto::RuleRec> matching(int32_t ruleDeviceId, const QString& number);
    // Replaces every rule of the device by these, in one transaction.
    void replace(int32_t ruleDeviceId, const QVector<proto::RuleRec>& rules);
    // Checks a rule record as a client sent it; the reason when refused.
    static bool valid(const proto::RuleRec& rec, QString* why);

private:
    Database& db_;
};

}  // namespace hbs::server::store
