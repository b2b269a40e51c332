#pragma once
// The server's store: SQLite through QtSql. One Storage per thread (a QtSql
// connection belongs to the thread that opened it). Unexpected database
// failures are thrown as StorageError; expected outcomes are result codes.
#include "net/records.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <unordered_map>
#include <optional>
#include <stdexcept>

namespace hbs::server {
using namespace hbs::net;

class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Result codes of the device operations, as they travel in errCode.
enum DeviceResult : int32_t {
    devOk = 0,
    devNotFound = 1,
    devDuplicate = 2,
    devBadMaster = 3,
};

struct Owner {
    int32_t id = 0;
    QString loginId;
    QString email;
    QString passHash;
    bool active = false;
};

// One entry of the call log.
struct LoggedCall {
    int32_t deviceId = 0;    // the device that received the call
    int32_t decidedBy = 0;   // the device whose log holds it (a slave's master)
    QDateTime at;            // the instant of the call (seconds count)
    QString phoneNo;
    QString cidName;
    int32_t action = 0;
    QString rule;
    QString source;
    QString reason;
    QString nameOverride;
};

// Result codes of the rule operations, as they travel in errCode.
enum RuleResult : int32_t {
    ruleOk = 0,
    ruleNotFound = 1,   // no such rule, or the device is not the account's
    ruleDuplicate = 2,  // the device has a rule with these digits already
    ruleInvalid = 3,    // digits other than 1..30 decimal digits, or an action outside 0..2
};

// A row of a device's call log.
struct LogRow {
    int32_t logId = 0;
    QString timestamp;  // server local time, "yyyy-mm-dd hh:nn:ss"
    QString phoneNo;
    QString cidName;
    int32_t action = 0;
    QString actDevName;
};

// The same row as it comes from the database: UTF-8 texts, valid only
// while the row is being handed over.
struct LogRowText {
    int32_t logId = 0;
    QByteArray timestamp;
    QByteArray phoneNo;
    QByteArray cidName;
    int32_t action = 0;
    QByteArray actDevName;
};

// A row of the account's recent calls.
struct RecentCall {
    int32_t deviceId = 0;
    int32_t logId = 0;
    QString timestamp;  // server local time, "yyyy-mm-dd hh:nn:ss"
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

class Storage {
public:
    Storage();
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Opens (creating when needed) the database and brings its schema up to
    // date. False with a reason when the file cannot be opened or written.
    bool open(const QString& path, QString* error);
    void close();
    int schemaVersion();
    // Ends the reading of every statement left open, so the connection holds
    // no read snapshot between requests. Called after each request.
    void release();
    QString path() const { return db_.databaseName(); }

    // Owners. Login ids compare case-insensitively.
    std::optional<Owner> ownerByLogin(const QString& loginId);
    // New owner's id, or 0 when the login id exists already.
    int32_t addOwner(const QString& loginId, const QString& email, const QString& passHash, bool active);
    void updateOwnerCredentials(int32_t ownerId, const QString& email, const QString& passHash, bool active);

    // Devices, always within one owner. `why` receives the reason of a
    // refusal, for the log.
    std::optional<DeviceRec> device(int32_t ownerId, int32_t deviceId);
    QVector<int32_t> deviceIds(int32_t ownerId, int limit);
    int32_t deviceIdByName(int32_t ownerId, const QString& name);
    // Assigns deviceId and ownerId in rec on success.
    DeviceResult addDevice(int32_t ownerId, DeviceRec& rec, QString* why);
    DeviceResult updateDevice(int32_t ownerId, const DeviceRec& rec, QString* why);
    // Slaves of the deleted device lose their master in the same transaction.
    DeviceResult deleteDevice(int32_t ownerId, int32_t deviceId);
    // A device by id alone (its ownerId set), for the administrative commands.
    std::optional<DeviceRec> deviceAnyOwner(int32_t deviceId);

    // The call log. Returns the new entry's log id.
    int32_t logCall(int32_t ownerId, const LoggedCall& call);
    // The account's newest calls across its devices, newest first.
    QVector<RecentCall> recentCalls(int32_t ownerId, int limit);
    // Days today-6 .. today (server local days) that had calls, ascending.
    QVector<DailyCount> dailyCounts(int32_t ownerId, const QDate& today);
    // Replaces the account's demo calls by these in one transaction;
    // returns how many were removed.
    int replaceDemoCalls(int32_t ownerId, const QVector<LoggedCall>& calls);

    // Rules. A rule request may name any device of the account; a slave's
    // rules (and log) are its master's. ruleDevice gives the device whose
    // rules and log a request works on: the device itself, its master, or 0
    // when the device is not the owner's.
    int32_t ruleDevice(int32_t ownerId, int32_t deviceId);
    // Stores rec's fields on the rule device; assigns rec's ruleId on success.
    RuleResult addRule(int32_t ruleDeviceId, RuleRec& rec, QString* why);
    // rec's ruleId names the rule; the rest of the record replaces it.
    RuleResult updateRule(int32_t ruleDeviceId, const RuleRec& rec, QString* why);
    RuleResult deleteRule(int32_t ruleDeviceId, int32_t ruleId);
    // The stored rule as a complete record (deviceId = the rule device).
    std::optional<RuleRec> rule(int32_t ruleDeviceId, int32_t ruleId);
    // Every rule of the device, ordered by digits.
    QVector<RuleRec> rules(int32_t ruleDeviceId);
    // The rules whose digits are a prefix of the number (the number itself
    // included), active or not.
    QVector<RuleRec> rulesMatching(int32_t ruleDeviceId, const QString& number);
    // Replaces every rule of the device by these, in one transaction.
    void replaceRules(int32_t ruleDeviceId, const QVector<RuleRec>& rules);
    // Checks a rule record as a client sent it; the reason when refused.
    static bool validRule(const RuleRec& rec, QString* why);

    // The log of a device (the device whose log holds the calls: a slave's
    // master) since `since`, newest first.
    QVector<LogRow> logRows(int32_t ownerId, int32_t logDeviceId, const QDateTime& since);
    // The same rows handed over one at a time, for lists too long to gather.
    void eachLogRow(int32_t ownerId, int32_t logDeviceId, const QDateTime& since,
                    const std::function<void(const LogRow&)>& take);
    void eachLogRowText(int32_t ownerId, int32_t logDeviceId, const QDateTime& since,
                        const std::function<void(const LogRowText&)>& take);
    // One entry of the owner's log; rec's deviceId is the device whose log
    // holds it, actDeviceId the device that received the call.
    std::optional<LogRec> logEntry(int32_t ownerId, int32_t logDeviceId, int32_t requestedDeviceId, int32_t logId);
    // Inserts calls in one transaction (not demo calls); returns how many.
    int insertCalls(int32_t ownerId, const QVector<LoggedCall>& calls);

private:
    class Transaction;
    // Runs a statement with its binds. Statements are prepared once per
    // connection and kept by their SQL text; the query returned shares the
    // kept statement, so read its rows before running the same SQL again.
    QSqlQuery exec(const QString& sql, const QVariantList& binds = {});
    void upgradeSchema();
    void ensureIndexes();
    DeviceResult checkDevice(int32_t ownerId, int32_t selfId, const DeviceRec& rec, QString* why);

    static constexpr int MaxStatements = 256;
    QString connName_;
    QSqlDatabase db_;
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> statements_;
    QList<QSqlQuery*> active_;  // kept statements run since they were last ended
};

}  // namespace hbs::server
