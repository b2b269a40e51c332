#pragma once
// The server's store: SQLite (a file) or PostgreSQL (a postgresql:// URL)
// through QtSql, the differences kept in sqldialect. One Storage per thread
// (a QtSql connection belongs to the thread that opened it). Unexpected
// database failures are thrown as StorageError; expected outcomes are result
// codes.
#include "decision.h"
#include "protocol/records.h"
#include "sqldialect.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QPair>
#include <QVariant>
#include <QVector>
#include <functional>
#include <memory>
#include <unordered_map>
#include <optional>
#include <stdexcept>

struct sqlite3;
struct sqlite3_stmt;

namespace hbs::server {
using namespace hbs::proto;

class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A statement broke a UNIQUE constraint: with several processes on one
// database, another one stored the same key first. The operations turn it
// into their duplicate result code.
class DuplicateError : public StorageError {
public:
    using StorageError::StorageError;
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

// Result codes of the mark operations, as they travel in errCode.
enum MarkResult : int32_t {
    markOk = 0,
    markAlreadyGenuine = 2,
    markInvalid = 3,      // not 1..30 decimal digits
    markIsGenuine = 8,    // a genuine number cannot be reported
    markDisallowed = 12,  // reported by too many accounts to be made genuine
};

// Result codes of the subscription operations, as they travel in errCode.
enum SubscriptionResult : int32_t {
    subOk = 0,
    subNotFound = 1,   // no subscription, no such set, or the device is not the account's
    subDuplicate = 2,  // the device is subscribed to the set already
    subInvalid = 3,    // an action outside 0..2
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

// Failed sign-ins on record for one login id or one client address.
struct FailureCount {
    int count = 0;
    qint64 lastAt = 0;  // seconds since the epoch of the last one
};

// Calls of one day by action; age 0 is today, -1 yesterday.
struct DailyCount {
    int32_t age = 0;
    int32_t connects = 0;
    int32_t forwards = 0;
    int32_t blocks = 0;
};

// An account as the account operations see it.
struct OwnerAccount {
    int32_t id = 0;
    QString loginId, primaryEmail, backupEmail, firstName, lastName;
};

// Result codes of the account operations, as they travel in errCode.
enum AccountResult : int32_t {
    accOk = 0,
    accNotFound = 1,
    accDuplicate = 2,
    accRefused = 3,     // a blank password, or a sign-up without a valid code
    accRateLimited = 4, // too many code requests for the address
    accMailFailed = 10,
    accNoMatch = 11,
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

class Storage {
public:
    Storage();
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Opens (creating when needed) the database and brings its schema up to
    // date. `location` is a file path (SQLite) or a postgresql:// URL. False
    // with a reason when the database cannot be opened or written.
    bool open(const QString& location, QString* error);
    void close();
    int schemaVersion();
    // The version open() brings a database to.
    static int currentSchemaVersion();
    // Ends the reading of every statement left open, so the connection holds
    // no read snapshot between requests. Called after each request.
    void release();
    // The location open() was given (file path or URL), for work that opens
    // its own connection on another thread.
    QString path() const { return location_; }
    bool isPostgres() const { return dialect_.postgres(); }
    // After rows were stored with explicit ids (a copy from another
    // database): makes the next generated ids follow the largest stored.
    void followIds();
    // The connection itself, for work over whole tables (copy.cpp).
    QSqlDatabase connection() const { return db_; }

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


    // Accounts (storage_accounts.cpp). Login ids compare case-insensitively.
    std::optional<OwnerAccount> account(int32_t ownerId);
    // Adds an active account; accDuplicate when the login id is taken.
    AccountResult addAccount(const OwnerAccount& a, const QString& passHash, int32_t* newId);
    // An empty passHash keeps the password.
    AccountResult updateAccount(const OwnerAccount& a, const QString& passHash);
    // Removes the account and everything that belongs to it, in one transaction.
    void deleteAccount(int32_t ownerId);
    // The account whose login id, or primary or backup address, is this.
    std::optional<OwnerAccount> accountByLogin(const QString& loginId);
    QVector<OwnerAccount> accountsByEmail(const QString& email);
    // A reset password waiting beside the old one, and when it was made
    // (seconds since the epoch; 0 when none).
    QString resetHash(int32_t ownerId, qint64* at = nullptr);
    void setResetHash(int32_t ownerId, const QString& hash, qint64 at);
    // After a sign-in with the reset password it becomes the password; after
    // one with the old password the reset one is dropped.
    void settleReset(int32_t ownerId, bool resetPasswordUsed);
    // Sign-up codes.
    void addRegCode(const QString& loginId, const QString& email, const QString& code, qint64 at);
    int regCodesSince(const QString& email, qint64 since);
    bool regCodeIssued(const QString& loginId, const QString& email, qint64 since);

    // E-mail report settings (storage_reports.cpp).
    std::optional<ReportSetting> reportSetting(int32_t ownerId, int32_t kind);
    void putReportSetting(const ReportSetting& s);
    QVector<ReportSetting> enabledReportSettings(const QString& loginId = QString());
    // The account's calls in [from, to), oldest first.
    QVector<ReportCall> reportCalls(int32_t ownerId, const QDateTime& from, const QDateTime& to);
    // Claims one scheduled report mail (the account's report of this kind
    // for the named period, due on `day`, yyyy-mm-dd) for the calling
    // process; false when it was claimed already, by this process or another.
    bool claimReport(const QString& day, int32_t ownerId, int32_t kind, const QString& period);
    // Removes the claims of days before this one.
    void forgetReportClaims(const QString& day);

    // Scammer and genuine marks, shared by all accounts; numbers normalised
    // (normaliseNumber) by the caller. Reports of the account `ownerId`
    // (0: support) count once per account.
    MarkResult reportScammer(int32_t ownerId, const QString& number, const QDateTime& at);
    MarkResult markGenuine(int32_t ownerId, const QString& number, const QString& comment, const QDateTime& at,
                           bool force = false);
    // Removes every report of the number / its genuine mark; false when there was none.
    bool removeScammer(const QString& number);
    bool removeGenuine(const QString& number);
    MarkInfo marks(const QString& number);
    // Accounts that reported the number, with the time of each report.
    QVector<QPair<int32_t, QDateTime>> reports(const QString& number);

    // Standard rule sets and subscriptions. `ruleDeviceId` is the device
    // whose subscriptions count (a slave's master, see ruleDevice).
    QVector<StandardSet> standardSets(int32_t ruleDeviceId);
    // The subscribed sets that match the number (any of their prefixes begins it).
    QVector<StandardMatch> standardMatches(int32_t ruleDeviceId, const QString& number);
    SubscriptionResult subscription(int32_t ruleDeviceId, int32_t setId, int32_t* action, QString* text);
    SubscriptionResult addSubscription(int32_t ruleDeviceId, int32_t setId, int32_t action, const QString& text);
    SubscriptionResult updateSubscription(int32_t ruleDeviceId, int32_t setId, int32_t action);
    SubscriptionResult deleteSubscription(int32_t ruleDeviceId, int32_t setId);
    // Support: sets and their prefixes. addStandardSet returns the new id.
    int32_t addStandardSet(const QString& name, const QString& comment);
    // Adds the prefixes (digits) to the set; false when the set does not exist.
    bool addStandardPrefixes(int32_t setId, const QStringList& prefixes);
    bool removeStandardSet(int32_t setId);

    // The caller-name directory. importCallerNames replaces or adds entries
    // in one transaction and returns how many.
    QString callerName(const QString& number);
    int importCallerNames(const QVector<QPair<QString, QString>>& entries);
    // The newest non-blank caller ID name logged for the number in the account.
    QString lastLoggedName(int32_t ownerId, const QString& number);

    // The schema step of the marks, standard sets and caller names, with
    // the standard sets a fresh database starts with.
    static QStringList markAndStandardSchema();

    // Failed sign-ins (storage_throttle.cpp), kept in the database so that
    // every server process on it sees the same counts. `loginKey` is the
    // login id in lower case; times are seconds since the epoch.
    // The failures of the login id (first) and of the address (second).
    QPair<FailureCount, FailureCount> signInFailures(const QString& loginKey, const QString& address);
    // One more failure for both. A count whose last failure was at or before
    // `forgetUpTo` starts again at 1; other entries that old are removed.
    void addSignInFailure(const QString& loginKey, const QString& address, qint64 at, qint64 forgetUpTo);
    void clearSignInFailures(const QString& loginKey);
    static QStringList signInFailureSchema();
    // The claims of scheduled report mails (storage_reports.cpp).
    static QStringList reportClaimSchema();

private:
    class Transaction;
    // Runs a statement with its binds. Statements are prepared once per
    // connection and kept by their SQL text; the query returned shares the
    // kept statement, so read its rows before running the same SQL again.
    QSqlQuery exec(const QString& sql, const QVariantList& binds = {});
    [[noreturn]] void fail(const QSqlError& e, const QString& sql);
    void reconnect();
    // The SQLite connection under QtSql's (throws when the driver is another).
    sqlite3* sqliteHandle();
    // Finalizes the statements prepared through SQLite's own interface; before
    // the QtSql connection closes (SQLite does not close a connection with
    // statements left).
    void finalizeOwnStatements();
    void upgradeSchema();
    void ensureIndexes();
    void eachLogRowTextPg(int32_t ownerId, int32_t logDeviceId, const QDateTime& since,
                          const std::function<void(const LogRowText&)>& take);
    DeviceResult checkDevice(int32_t ownerId, int32_t selfId, const DeviceRec& rec, QString* why);

    static constexpr int MaxStatements = 256;
    QString connName_;
    QString location_;
    sql::Dialect dialect_;
    QSqlDatabase db_;
    bool lost_ = false;  // the connection broke: opened again before the next statement
    std::unordered_map<QString, std::unique_ptr<QSqlQuery>> statements_;
    QList<QSqlQuery*> active_;  // kept statements run since they were last ended

    // device()'s query on SQLite, prepared once per connection through
    // SQLite's own interface and reset right after each read (it holds no
    // read snapshot between requests). Read through QtSql the 21 columns cost
    // ten times the query itself: the driver rebuilds the result's field list
    // on every run, and getDevice is the most frequent request.
    sqlite3_stmt* deviceStmt_ = nullptr;
};

}  // namespace hbs::server
