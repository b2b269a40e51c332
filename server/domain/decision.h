#pragma once
// The call decision: what a device does with one incoming call, and why.
//
// decideCall is the one place where the decision is taken. It is pure (no
// storage): the caller hands it the receiving device, the call and what the
// store knows about the number (DecisionInputs), and logs or shows what comes
// back. decideNow gathers those inputs from the store and decides; both a
// logged call and the "411" look-up go through it.
#include "protocol/records.h"
#include "protocol/vocabulary.h"
#include "store/rows.h"

#include <QDateTime>
#include <QString>
#include <QVector>

namespace hbs::server::store {
class Store;
}

namespace hbs::server::domain {

struct IncomingCall {
    QString number;    // the caller's number, digits
    QString cidName;   // caller ID name, may be empty
    QDateTime at;      // the instant the call arrived
};

// The source texts of a decision (they fit the 10-character source field).
inline const QString SourceInactive = QStringLiteral("Inactive");
inline const QString SourcePrivate = QStringLiteral("Private");
inline const QString SourceStandard = QStringLiteral("Standard");
inline const QString SourceScammer = QStringLiteral("Scammer");
inline const QString SourceExcept = QStringLiteral("Except");
inline const QString SourceDefault = QStringLiteral("Default");

struct DecisionInputs {
    QVector<proto::RuleRec> rules;          // the device's private rules (a slave's: its master's)
    QVector<store::StandardMatch> standard;  // the subscribed sets that match the number
    store::MarkInfo marks;
};

struct CallDecision {
    int32_t action = proto::acConnect;
    QString source;        // what decided: one of the Source texts above
    QString reason;        // one short sentence for the log and for people
    QString rule;          // the rule that decided; empty when none did
    QString nameOverride;  // a name that replaces the caller ID name; empty for none
    int32_t decidedBy = 0; // the device whose log holds the call: a slave's master, else the device
    QDateTime deviceTime;  // the call's time on the device's own clock (zone and daylight saving)
    bool inDB = false;     // the number has scammer reports
    QString dbStatus;      // what the shared database holds about the number, for people
};

// Numbers and rules, private and standard, match on their digits without a
// trunk 1 (matchDigits, ruleCovers in validity.h); marks are kept under the
// number's match digits.

// The rule for a number: of the rules that cover it, the one that covers the
// most digits (an exact rule is the longest possible); on a tie ("888" and
// "1888") the one the number begins with as given, then the lower rule id.
// Inactive rules count only when `activeOnly` is false. Null when none applies.
const proto::RuleRec* matchRule(const QVector<proto::RuleRec>& rules, const QString& number, bool activeOnly);

// The subscribed set that decides: the prefix that covers the most digits,
// on a tie the lowest set id. Null when none matches.
const store::StandardMatch* bestStandard(const QVector<store::StandardMatch>& matches);

// Decides the call for the receiving device.
//  1. An inactive device connects every call ("Inactive").
//  2. The device's active private rule for the number (matchRule): its
//     action, and its name override for the logged call ("Private").
//  3. A subscribed standard rule set that matches ("Standard").
//  4. Scammer detection when the device tests scammers: reports that count
//     (see opinionCounts), less the accounts' genuine marks that count, at
//     least countFilter, the last report younger than timeFilter days, and no
//     genuine mark of support: the scammer action ("Scammer").
//  5. Inside an enabled except window, the except action ("Except").
//  6. Otherwise the default action ("Default").
// Rules and sets that do not match the number are ignored. inDB and dbStatus
// describe the marks whatever decided.
// A slave is decided with its own settings otherwise and logged under its master.
// A stored action outside 0..2 connects (a call is never lost to bad data).
CallDecision decideCall(const proto::DeviceRec& device, const IncomingCall& call, const DecisionInputs& in);
CallDecision decideCall(const proto::DeviceRec& device, const IncomingCall& call,
                        const QVector<proto::RuleRec>& rules = {});

// An account's scammer report or genuine mark of a number weighs on the
// decision only when it costs something to make: the account has held a
// device for OpinionHeldDays days or more, and its devices received a call
// from the number (the call log). Support's (owner 0) always does.
constexpr int OpinionHeldDays = 7;
bool opinionCounts(store::Store& db, int32_t ownerId, const QString& number, const QDateTime& now);

// Gathers the inputs for the device (its rule device's rules and
// subscriptions, the number's marks) from the store and decides.
CallDecision decideNow(store::Store& db, const proto::DeviceRec& device, const IncomingCall& call);

// The call as the log keeps it, with its decision.
store::LoggedCall loggedCall(const proto::DeviceRec& device, const IncomingCall& call, const CallDecision& d);

// A real call: decided now (decideNow) and logged under the device whose log
// holds it, the receiving device kept. Returns the decision and sets *logId.
CallDecision takeCall(store::Store& db, const proto::DeviceRec& device, const IncomingCall& call, int32_t* logId);

// Daylight saving, US rules: from the second Sunday of March 2:00 standard
// time to the first Sunday of November 2:00 daylight time (1:00 standard).
// `standardLocal` is the wall-clock time in the zone's standard time (its
// time-zone setting is ignored, only the date and time fields count).
bool usDaylightSaving(const QDateTime& standardLocal);

// The instant on the clock of a unit `utcOffsetHours` from UTC (an offset
// outside MinUtcOffset..MaxUtcOffset is taken as the nearest of them), observing
// daylight saving when `dlSavings` is set. The result carries its offset, so
// its date() and time() are the unit's wall clock.
QDateTime deviceClock(int32_t utcOffsetHours, bool dlSavings, const QDateTime& instant);

// Whole-hour window [fromHour:00, toHour:00) on the device's clock. It may
// cross midnight (22..6 holds 22:00 to 05:59:59); from == to is an empty
// window; hours outside 0..23 make no window.
bool insideExceptWindow(int32_t fromHour, int32_t toHour, const QTime& deviceTime);

}  // namespace hbs::server::domain
