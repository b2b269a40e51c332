#pragma once
// What the areas of the store read and write, besides the wire records they
// keep as they are (DeviceRec, RuleRec): plain rows that the domain and the
// handlers take from here. The operations answer with the protocol's result
// codes (results.h) where a request's outcome is theirs to tell.
#include "protocol/results.h"
#include "protocol/vocabulary.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace hbs::server::store {

// An account as a sign-in sees it.
struct Owner {
    int32_t id = 0;
    QString loginId;
    QString email;
    QString passHash;
    bool active = false;
};

// An account as the account operations see it.
struct OwnerAccount {
    int32_t id = 0;
    QString loginId, primaryEmail, backupEmail, firstName, lastName;
};

// One entry of the call log, as it is stored.
struct LoggedCall {
    int32_t deviceId = 0;   // the device that received the call
    int32_t decidedBy = 0;  // the device whose log holds it (a slave's master)
    QDateTime at;           // the instant of the call (seconds count)
    QString phoneNo;
    QString cidName;
    int32_t action = 0;
    QString rule;
    QString source;
    QString reason;
    QString nameOverride;
};

// One entry of the call log in full, as getLog shows it.
struct LogEntry {
    int32_t logId = 0;
    int32_t decidedBy = 0;  // the device whose log holds it
    int32_t deviceId = 0;   // the device that received the call
    int64_t callTime = 0;   // seconds since 1970-01-01 UTC
    QString phoneNo, cidName, nameOverride, rule, source;
    int32_t action = 0;
};

// A row of a device's call log as the log list reads it: UTF-8 texts, valid
// only while the row is being handed over.
struct LogListRow {
    int32_t logId = 0;
    int64_t callTime = 0;  // seconds since 1970-01-01 UTC
    QByteArray phoneNo;
    QByteArray cidName;
    int32_t action = 0;
    QByteArray actDevName;
};

// A row of the account's recent calls.
struct RecentCall {
    int32_t deviceId = 0;
    int32_t logId = 0;
    int64_t callTime = 0;  // seconds since 1970-01-01 UTC
    int32_t action = 0;
    QString phoneNo;
    QString cidName;
    QString devName;
};

// Calls of one day by action; age 0 is today, -1 yesterday.
struct DailyCount {
    int32_t age = 0;
    int32_t connects = 0;
    int32_t forwards = 0;
    int32_t blocks = 0;
};

// Failed sign-ins on record for one login id or one client address.
struct FailureCount {
    int count = 0;
    qint64 lastAt = 0;  // seconds since the epoch of the last one
};

// What is on record about sign-ins for one login id from one address.
struct SignInHistory {
    FailureCount login;    // failures of the login id, from every address
    FailureCount address;  // failures from the address, for every login id
    FailureCount pair;     // failures of the login id from this address
    FailureCount network;  // failures of the login id from the address's network
    qint64 trustedAt = 0;  // the address's last sign-in to the login id (0: none on record)
};

// One account's e-mail report setting.
struct ReportSetting {
    int32_t ownerId = 0;
    int32_t kind = 0;  // 1 call detail, 2 call summary
    bool daily = false, weekly = false, monthly = false, enabled = false, revSort = false;
    double savedAt = 0;
};

// One call of a report.
struct ReportCall {
    QDateTime at;
    QString devName, phoneNo, cidName, source;
    int32_t action = 0;
};

// A standard rule set with one device's subscription to it.
struct StandardSet {
    int32_t id = 0;
    QString name;
    QString comment;
    QStringList prefixes;
    bool subscribed = false;
    int32_t action = 0;  // when subscribed
};

// A subscribed standard rule set that matches a number.
struct StandardMatch {
    int32_t setId = 0;
    QString setName;
    QString prefix;  // the set's prefix, as stored, that covers most of the number
    int32_t action = proto::acConnect;
};

// What the shared database holds about a number.
// What the shared marks say of a number, as one account sees it: the marks
// that count, and the account's own (its opinion always counts for itself).
struct MarkInfo {
    bool genuine = false;  // support's mark (the lasting word), or the account's own
    QString genuineComment;
    int reports = 0;          // distinct accounts whose scammer reports count
    QDateTime lastReport;     // the newest report that counts; null without any
    int genuineOpinions = 0;  // distinct accounts whose genuine marks count
};

// One account's genuine mark of a number, as support sees it.
struct GenuineOpinion {
    int32_t ownerId = 0;
    QString comment;
    QDateTime at;
    bool counts = false;
};

}  // namespace hbs::server::store
