/*
 * Takes the call decision and does the clock arithmetic it rests on. decideCall first fixes the
 * device whose log holds the call and the device's local time (deviceClock, which uses
 * usDaylightSaving and nthSunday). It then tries, in order, the inactive device, the longest
 * matching active private rule, the except window and the default action, and returns at the first
 * that applies. Every exit goes through take, which turns an unknown stored action into connect
 * and says so in the reason.
 */
#include "decision.h"

#include <QTimeZone>

namespace hbs::server {
using namespace hbs::net;
using namespace hbs::core;

namespace {

// The n-th Sunday (1-based) of a month.
QDate nthSunday(int year, int month, int n) {
    const QDate first(year, month, 1);
    // For a month that starts on a Wednesday (3), toSunday is 4, so the first Sunday is the 5th
    // and n = 2 gives the 12th. A month that starts on a Sunday gives 0.
    const int toSunday = (7 - first.dayOfWeek()) % 7;  // dayOfWeek: 1 Monday .. 7 Sunday
    return first.addDays(toSunday + 7 * (n - 1));
}

// The hour padded to two digits: 7 gives "07:00".
QString hourText(int32_t h) { return QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0')); }

bool knownAction(int32_t a) { return a == acConnect || a == acForward || a == acBlock; }

}  // namespace

bool usDaylightSaving(const QDateTime& standardLocal) {
    const QDate d = standardLocal.date();
    const QTime t = standardLocal.time();
    const QDate start = nthSunday(d.year(), 3, 2);
    const QDate end = nthSunday(d.year(), 11, 1);
    // Days strictly between the two Sundays are daylight time. On the two changeover days, the
    // standard-time hour decides.
    if (d < start || d > end) return false;
    if (d == start) return t >= QTime(2, 0);
    if (d == end) return t < QTime(1, 0);  // 2:00 daylight time is 1:00 standard time
    return true;
}

QDateTime deviceClock(int32_t utcOffsetHours, bool dlSavings, const QDateTime& instant) {
    const int standardSecs = utcOffsetHours * 3600;
    // The standard-time wall clock, read through a fixed-offset view.
    const QDateTime standard = instant.toOffsetFromUtc(standardSecs);
    // The offset view's date and time are copied into a UTC-spec value, so usDaylightSaving reads
    // the standard wall-clock fields. Example: offset -5 and 07:30 UTC on the second Sunday of
    // March give 02:30 standard, which is daylight time, so the result carries -4 hours and reads
    // 03:30.
    const QDateTime wall(standard.date(), standard.time(), Qt::UTC);
    const bool dst = dlSavings && usDaylightSaving(wall);
    // The instant itself does not change; only the offset it is shown in does.
    return instant.toOffsetFromUtc(standardSecs + (dst ? 3600 : 0));
}

bool insideExceptWindow(int32_t fromHour, int32_t toHour, const QTime& deviceTime) {
    if (fromHour < 0 || fromHour > 23 || toHour < 0 || toHour > 23 || fromHour == toHour) return false;
    const int h = deviceTime.hour();
    // Example: 9..17 holds 09:00 to 16:59; at h = 17 the call is outside.
    if (fromHour < toHour) return h >= fromHour && h < toHour;
    // With 22..6, h = 23 and h = 5 are inside and h = 6 is not.
    return h >= fromHour || h < toHour;  // across midnight
}

const RuleRec* matchRule(const QVector<RuleRec>& rules, const QString& number, bool activeOnly) {
    const RuleRec* best = nullptr;
    int bestLen = 0;
    for (const RuleRec& r : rules) {
        if (activeOnly && !r.active()) continue;
        const QString digits = r.rule();
        // A rule is skipped unless it is longer than the best so far, so among equal lengths the
        // first in the list wins, and an empty rule never matches. With "555" and "5551234" and
        // the number "5551234999", "555" is taken first and then replaced by the seven-digit rule.
        if (digits.isEmpty() || digits.size() <= bestLen || !number.startsWith(digits)) continue;
        best = &r;
        bestLen = int(digits.size());
    }
    return best;
}

CallDecision decideCall(const DeviceRec& device, const IncomingCall& call, const QVector<RuleRec>& rules) {
    CallDecision d;
    // A positive masterDeviceId marks a slave, so the call is logged under its master.
    d.decidedBy = device.masterDeviceId() > 0 ? device.masterDeviceId() : device.deviceId();
    d.deviceTime = deviceClock(device.utcOffset(), device.dlSavings(), call.at);
    const QString clock = d.deviceTime.toString(QStringLiteral("HH:mm"));

    auto take = [&d](int32_t action, const QString& source, const QString& reason) {
        d.source = source;
        if (knownAction(action)) {
            d.action = action;
            d.reason = reason;
        } else {
            d.action = acConnect;
            d.reason = reason + QStringLiteral(" (stored action %1 is unknown: connected)").arg(action);
        }
        return d;
    };

    if (!device.active())
        return take(acConnect, QStringLiteral("inactive"), QStringLiteral("the device is inactive and connects every call"));

    // d.rule and d.nameOverride are set before take, so they stay even when take replaces an
    // unknown stored action with connect.
    if (const RuleRec* rule = matchRule(rules, call.number, true)) {
        d.rule = rule->rule();
        d.nameOverride = rule->nameOverride();
        return take(rule->action(), QStringLiteral("private"),
                    QStringLiteral("the private rule %1 %2")
                        .arg(d.rule, rule->action() == acBlock     ? QStringLiteral("blocks")
                                     : rule->action() == acForward ? QStringLiteral("forwards")
                                                                    : QStringLiteral("connects")));
    }

    // The window is checked only when the device's except flag is set, and against the
    // device-clock time worked out above.
    if (device.exceptFlag() &&
        insideExceptWindow(device.exceptFromTime(), device.exceptToTime(), d.deviceTime.time()))
        return take(device.exceptAction(), QStringLiteral("except window"),
                    QStringLiteral("%1 on the device is inside the except window %2 to %3")
                        .arg(clock, hourText(device.exceptFromTime()), hourText(device.exceptToTime())));

    return take(device.defaultAction(), QStringLiteral("default"),
                QStringLiteral("no rule or window applies at %1 on the device: the default action").arg(clock));
}

}  // namespace hbs::server
