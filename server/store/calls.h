#pragma once
// The call log: calls as they are logged, a device's log as a list and one
// entry of it, the account's recent calls and daily counts.
#include "store/rows.h"

#include <QDate>
#include <QDateTime>
#include <QVector>
#include <functional>
#include <optional>

namespace hbs::server::store {

class Database;

class Calls {
public:
    explicit Calls(Database& db) : db_(db) {}

    // Returns the new entry's log id.
    int32_t log(int32_t ownerId, const LoggedCall& call);
    // Logs calls of any accounts in one transaction; returns their log ids
    // in the same order.
    struct OwnedCall {
        int32_t ownerId = 0;
        LoggedCall call;
    };
    QVector<int32_t> logAll(const QVector<OwnedCall>& calls);
    // Inserts calls in one transaction (not demo calls); returns how many.
    int insert(int32_t ownerId, const QVector<LoggedCall>& calls);
    // Replaces the account's demo calls by these in one transaction;
    // returns how many were removed.
    int replaceDemo(int32_t ownerId, const QVector<LoggedCall>& calls);

    // The log of a device (the device whose log holds the calls: a slave's
    // master) since `since`, newest first, handed over one row at a time
    // through the database's own interface (a list may have a million rows).
    void eachInLog(int32_t ownerId, int32_t logDeviceId, const QDateTime& since,
                   const std::function<void(const LogListRow&)>& take);
    // How many calls that log holds since `since` (at least as many as
    // eachInLog hands over), from the index alone.
    int64_t countInLog(int32_t ownerId, int32_t logDeviceId, const QDateTime& since);
    // One entry of the owner's log, found in the log of logDeviceId or
    // received by requestedDeviceId.
    std::optional<LogEntry> entry(int32_t ownerId, int32_t logDeviceId, int32_t requestedDeviceId, int32_t logId);
    // The account's newest calls across its devices, newest first.
    QVector<RecentCall> recent(int32_t ownerId, int limit);
    // Days today-6 .. today (server local days) that had calls, ascending.
    QVector<DailyCount> dailyCounts(int32_t ownerId, const QDate& today);
    // The newest non-blank caller ID name logged for the number in the account.
    QString lastLoggedName(int32_t ownerId, const QString& number);

private:
    Database& db_;
};

}  // namespace hbs::server::store
