#pragma once
// The call decision: what a device does with one incoming call, and why.
//
// decideCall is the one place where the decision is taken. It is pure (no
// storage): the caller hands it the receiving device, the call and the
// private rules that may apply, and logs what comes back. Standard rule sets
// and scammer detection are added here as further steps, ahead of the except
// window and the default action.
#include "core/vocabulary.h"
#include "net/records.h"

#include <QDateTime>
#include <QString>
#include <QVector>

namespace hbs::server {
using namespace hbs::net;
using namespace hbs::core;

struct IncomingCall {
    QString number;    // the caller's number, digits
    QString cidName;   // caller ID name, may be empty
    QDateTime at;      // the instant the call arrived
};

struct CallDecision {
    int32_t action = acConnect;
    QString source;        // what decided: "inactive", "private", "except window", "default"
    QString reason;        // one short sentence for the log and for people
    QString rule;          // the rule that decided; empty when none did
    QString nameOverride;  // a name that replaces the caller ID name; empty for none
    int32_t decidedBy = 0; // the device whose log holds the call: a slave's master, else the device
    QDateTime deviceTime;  // the call's time on the device's own clock (zone and daylight saving)
};

// The rule for a number: the longest rule whose digits begin the number (an
// exact rule is the longest possible). Inactive rules count only when
// `activeOnly` is false. Null when none applies.
const RuleRec* matchRule(const QVector<RuleRec>& rules, const QString& number, bool activeOnly);

// Decides the call for the receiving device.
//  1. An inactive device connects every call.
//  2. The device's active private rule for the number (matchRule): its
//     action, and its name override for the logged call.
//  3. Inside an enabled except window, the except action.
//  4. Otherwise the default action.
// `rules` are the private rules of the device (a slave's are its master's);
// rules that do not match the number are ignored.
// A slave is decided with its own settings otherwise and logged under its master.
// A stored action outside 0..2 connects (a call is never lost to bad data).
CallDecision decideCall(const DeviceRec& device, const IncomingCall& call, const QVector<RuleRec>& rules = {});

// Daylight saving, US rules: from the second Sunday of March 2:00 standard
// time to the first Sunday of November 2:00 daylight time (1:00 standard).
// `standardLocal` is the wall-clock time in the zone's standard time (its
// time-zone setting is ignored, only the date and time fields count).
bool usDaylightSaving(const QDateTime& standardLocal);

// The instant on the clock of a unit `utcOffsetHours` from UTC, observing
// daylight saving when `dlSavings` is set. The result carries its offset, so
// its date() and time() are the unit's wall clock.
QDateTime deviceClock(int32_t utcOffsetHours, bool dlSavings, const QDateTime& instant);

// Whole-hour window [fromHour:00, toHour:00) on the device's clock. It may
// cross midnight (22..6 holds 22:00 to 05:59:59); from == to is an empty
// window; hours outside 0..23 make no window.
bool insideExceptWindow(int32_t fromHour, int32_t toHour, const QTime& deviceTime);

}  // namespace hbs::server
