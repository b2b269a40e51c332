#pragma once
// Standard rule sets and the devices' subscriptions to them. `ruleDeviceId`
// is the device whose subscriptions count (a slave's master, see
// Devices::ruleDevice).
#include "store/rows.h"

#include <QString>
#include <QStringList>
#include <QVector>

namespace hbs::server::store {

class Database;

class StandardSets {
public:
    explicit StandardSets(Database& db) : db_(db) {}

    // Every set, with the device's subscription to it.
    QVector<StandardSet> all(int32_t ruleDeviceId);
    // The subscribed sets that match the number (any of their prefixes covers
    // it, validity.h).
    QVector<StandardMatch> matches(int32_t ruleDeviceId, const QString& number);
    proto::SubscriptionResult subscription(int32_t ruleDeviceId, int32_t setId, int32_t* action, QString* text);
    proto::SubscriptionResult subscribe(int32_t ruleDeviceId, int32_t setId, int32_t action, const QString& text);
    proto::SubscriptionResult changeSubscription(int32_t ruleDeviceId, int32_t setId, int32_t action);
    proto::SubscriptionResult unsubscribe(int32_t ruleDeviceId, int32_t setId);

    // Support: sets and their prefixes. add returns the new id.
    int32_t add(const QString& name, const QString& comment);
    // Adds the prefixes (digits) to the set; false when the set does not exist.
    bool addPrefixes(int32_t setId, const QStringList& prefixes);
    bool remove(int32_t setId);

private:
    Database& db_;
};

}  // namespace hbs::server::store
