/*
 * Decides what a device does with one incoming call, and logs it. decideNow reads the rule
 * device's private rules, the matching standard sets and the number's marks into DecisionInputs.
 * decideCall then tries, in this order, an inactive device, a private rule (matchRule), a standard
 * set (bestStandard), the scammer reports, the except window and the default action, and every
 * branch ends in take. deviceClock turns the call instant into the device's wall clock, which the
 * except window and the reason text use. takeCall decides, releases the store's open read, then
 * logs the call.
 */
#include "domain/decision.h"

#include "protocol/validity.h"
#include "store/store.h"

#include <QTimeZone>
#include <algorithm>

namespace hbs::server::domain {

using namespace hbs::proto;
using store::MarkInfo;
using store::StandardMatch;

namespace {

// The n-th Sunday (1-based) of a month.
QDate nthSunday(int year, int month, int n) {
    const QDate first(year, month, 1);
    // Days from the 1st to the first Sunday: a month starting on a Wednesday (3) gives (7-3)%7 =
    // 4, so the first Sunday is the 5th and the second the 12th; a month starting on a Sunday
    // gives 0.
    const int toSunday = (7 - first.dayOfWeek()) % 7;  // dayOfWeek: 1 Monday .. 7 Sunday
    return first.addDays(toSunday + 7 * (n - 1));
}

// Zero-padded to two digits, so 7 gives "07:00".
QString hourText(int32_t h) { return QStringLiteral("%1:00").arg(h, 2, 10, QLatin1Char('0')); }

}  // namespace

bool usDaylightSaving(const QDateTime& standardLocal) {
    const QDate d = standardLocal.date();
    const QTime t = standardLocal.time();
    const QDate start = nthSunday(d.year(), 3, 2);
    const QDate end = nthSunday(d.year(), 11, 1);
    // Dates are compared first; only the two switch days also look at the time.
    if (d < start || d > end) return false;
    if (d == start) return t >= QTime(2, 0);
    if (d == end) return t < QTime(1, 0);  // 2:00 daylight time is 1:00 standard time
    return true;
}

QDateTime deviceClock(int32_t utcOffsetHours, bool dlSavings, const QDateTime& instant) {
    // A device stored before offsets were checked may hold any value: it is
    // read as the nearest zone, and the arithmetic is 64-bit whatever comes.
    const qint64 hours = std::clamp<qint64>(utcOffsetHours, MinUtcOffset, MaxUtcOffset);
    const int standardSecs = int(hours * 3600);
    // The standard-time wall clock, read through a fixed-offset view.
    const QDateTime standard = instant.toOffsetFromUtc(standardSecs);
    // The same date and time fields, marked UTC, so usDaylightSaving reads the standard wall clock
    // with no further zone conversion.
    const QDateTime wall(standard.date(), standard.time(), Qt::UTC);
    const bool dst = dlSavings && usDaylightSaving(wall);
    // In daylight time the offset grows by one hour: -5 hours with dlSavings on a summer instant
    // gives -14400 seconds, that is UTC-4.
    return instant.toOffsetFromUtc(standardSecs + (dst ? 3600 : 0));
}

bool insideExceptWindow(int32_t fromHour, int32_t toHour, const QTime& deviceTime) {
    // Equal hours, or either outside 0..23, mean the call is never inside the window.
    if (fromHour < 0 || fromHour > 23 || toHour < 0 || toHour > 23 || fromHour == toHour) return false;
    const int h = deviceTime.hour();
    if (fromHour < toHour) return h >= fromHour && h < toHour;
    // For 22 to 6: 23 is inside (23 >= 22), 5 is inside (5 < 6), and 6 is not.
    return h >= fromHour || h < toHour;  // across midnight
}

const RuleRec* matchRule(const QVector<RuleRec>& rules, const QString& number, bool activeOnly) {
    const RuleRec* best = nullptr;
    int bestLen = 0;
    bool bestLiteral = false;
    // One pass over every rule. The result does not depend on the order of the vector, and the
    // pointer stays valid only while `rules` is unchanged.
    for (const RuleRec& r : rules) {
        if (activeOnly && !r.active()) continue;
        const QString digits = r.rule();
        if (!ruleCovers(digits, number)) continue;
        // The most digits covered wins; of "888" and "1888", the one the
        // number begins with as given, then the older rule.
        const int len = int(matchDigits(digits).size());
        const bool literal = number.startsWith(digits);
        // A candidate replaces the best only if it covers strictly more digits, or as many and is
        // a literal prefix where the best is not, or ties on both and has a lower rule id.
        if (best && (len < bestLen || (len == bestLen && (literal < bestLiteral ||
                                                          (literal == bestLiteral && r.ruleId() >= best->ruleId())))))
            continue;
        best = &r;
        bestLen = len;
        bestLiteral = literal;
    }
    return best;
}

// The longest prefix by match digits wins, and a tie goes to the lower setId. An empty vector
// gives null; otherwise the pointer is into `matches`.
const StandardMatch* bestStandard(const QVector<StandardMatch>& matches) {
    const StandardMatch* best = nullptr;
    for (const StandardMatch& m : matches) {
        const auto len = matchDigits(m.prefix).size();
        const auto bestLen = best ? matchDigits(best->prefix).size() : 0;
        if (!best || len > bestLen || (len == bestLen && m.setId < best->setId)) best = &m;
    }
    return best;
}

namespace {

// For 3 reports, no support mark and 1 genuine opinion this gives "Marked genuine by 1 account;
// reported by 3 accounts, last " plus the date as yyyy-MM-dd. "Reported" is capitalised only when
// it opens the text.
QString markStatus(const MarkInfo& m) {
    QString s;
    // Another account's comment is shown once support has kept it.
    if (m.genuine)
        s = QStringLiteral("Genuine: %1").arg(m.genuineComment);
    else if (m.genuineOpinions > 0)
        s = QStringLiteral("Marked genuine by %1 account%2").arg(m.genuineOpinions).arg(m.genuineOpinions == 1 ? "" : "s");
    if (m.reports > 0) {
        const QString rep = QStringLiteral("%1 by %2 account%3, last %4")
                                .arg(s.isEmpty() ? QStringLiteral("Reported") : QStringLiteral("reported"))
                                .arg(m.reports)
                                .arg(m.reports == 1 ? "" : "s")
                                .arg(m.lastReport.toString(QStringLiteral("yyyy-MM-dd")));
        s = s.isEmpty() ? rep : s + QStringLiteral("; ") + rep;
    }
    return s.isEmpty() ? QStringLiteral("Not in the database") : s;
}

}  // namespace

CallDecision decideCall(const DeviceRec& device, const IncomingCall& call, const QVector<RuleRec>& rules) {
    DecisionInputs in;
    // Only the rules are filled; standard matches and marks keep their default-constructed values.
    in.rules = rules;
    return decideCall(device, call, in);
}

CallDecision decideCall(const DeviceRec& device, const IncomingCall& call, const DecisionInputs& in) {
    CallDecision d;
    // A positive master id means the call is logged under the master; otherwise under the
    // receiving device itself.
    d.decidedBy = device.masterDeviceId() > 0 ? device.masterDeviceId() : device.deviceId();
    d.deviceTime = deviceClock(device.utcOffset(), device.dlSavings(), call.at);
    // inDB and dbStatus come from the marks alone, whichever step decides.
    d.inDB = in.marks.reports > 0;
    d.dbStatus = markStatus(in.marks);
    const QString clock = d.deviceTime.toString(QStringLiteral("HH:mm"));

    // Source is always set. An action that validAction rejects becomes acConnect, with the stored
    // number added to the reason, and every return goes through here.
    auto take = [&d](int32_t action, const QString& source, const QString& reason) {
        d.source = source;
        if (validAction(action)) {
            d.action = action;
            d.reason = reason;
        } else {
            d.action = acConnect;
            d.reason = reason + QStringLiteral(" (stored action %1 is unknown: connected)").arg(action);
        }
        return d;
    };
    auto verb = [](int32_t a) {
        // Any action other than block or forward reads "connects", unknown ones included.
        return a == acBlock ? QStringLiteral("blocks") : a == acForward ? QStringLiteral("forwards") : QStringLiteral("connects");
    };

    // Checked before any rule, so an inactive device ignores its rules, sets and windows.
    if (!device.active())
        return take(acConnect, SourceInactive, QStringLiteral("the device is inactive and connects every call"));

    // Only active rules are considered here.
    if (const RuleRec* rule = matchRule(in.rules, call.number, true)) {
        d.rule = rule->rule();
        d.nameOverride = rule->nameOverride();
        return take(rule->action(), SourcePrivate, QStringLiteral("the private rule %1 %2").arg(d.rule, verb(rule->action())));
    }

    if (const StandardMatch* m = bestStandard(in.standard)) {
        const QString withName = QStringLiteral("%1 %2").arg(m->prefix, m->setName);
        // The rule field carries "prefix name" when that fits RuleWidth, else just the prefix.
        d.rule = withName.size() <= RuleRec::RuleWidth ? withName : m->prefix;
        return take(m->action, SourceStandard,
                    QStringLiteral("the standard rule set \"%1\" (%2) %3").arg(m->setName, m->prefix, verb(m->action)));
    }

    // Net reports must reach countFilter: 5 reports less 2 genuine opinions against a countFilter
    // of 3 passes. A timeFilter of 30 requires the last report less than 2,592,000 seconds before
    // the call, computed in 64 bits.
    if (device.testScammers() && in.marks.reports > 0 && !in.marks.genuine &&
        in.marks.reports - in.marks.genuineOpinions >= device.countFilter() && in.marks.lastReport.isValid() &&
        in.marks.lastReport.secsTo(call.at) < qint64(device.timeFilter()) * 86400)
        return take(device.scammerAction(), SourceScammer,
                    QStringLiteral("reported as a scammer by %1 accounts, last on %2")
                        .arg(in.marks.reports)
                        .arg(in.marks.lastReport.toString(QStringLiteral("yyyy-MM-dd"))));

    // The window is judged on the device's own clock, daylight saving included.
    if (device.exceptFlag() &&
        insideExceptWindow(device.exceptFromTime(), device.exceptToTime(), d.deviceTime.time()))
        return take(device.exceptAction(), SourceExcept,
                    QStringLiteral("%1 on the device is inside the except window %2 to %3")
                        .arg(clock, hourText(device.exceptFromTime()), hourText(device.exceptToTime())));

    return take(device.defaultAction(), SourceDefault,
                QStringLiteral("no rule or window applies at %1 on the device: the default action").arg(clock));
}

bool opinionCounts(store::Store& db, int32_t ownerId, const QString& number, const QDateTime& now) {
    // Support (owner 0) always counts. Others go to reporterQualifies with a cutoff
    // OpinionHeldDays before now.
    return ownerId == 0 || db.marks.reporterQualifies(ownerId, number, now.addDays(-OpinionHeldDays));
}

CallDecision decideNow(store::Store& db, const DeviceRec& device, const IncomingCall& call) {
    DecisionInputs in;
    const int32_t ruleDevice = db.devices.ruleDevice(device.ownerId(), device.deviceId());
    // A zero rule device leaves rules and standard matches empty, so only inactivity, scammer
    // reports, the except window or the default can decide.
    if (ruleDevice) {
        in.rules = db.rules.matching(ruleDevice, call.number);
        in.standard = db.standardSets.matches(ruleDevice, call.number);
    }
    // Marks are looked up by the number's match digits, for the receiving device's owner.
    in.marks = db.marks.about(matchDigits(call.number), device.ownerId());
    return decideCall(device, call, in);
}

store::LoggedCall loggedCall(const DeviceRec& device, const IncomingCall& call, const CallDecision& d) {
    store::LoggedCall c;
    // The receiving device is kept here, while decidedBy holds the device whose log has the call.
    c.deviceId = device.deviceId();
    c.decidedBy = d.decidedBy;
    c.at = call.at;
    c.phoneNo = call.number;
    c.cidName = call.cidName;
    c.action = d.action;
    c.rule = d.rule;
    c.source = d.source;
    c.reason = d.reason;
    c.nameOverride = d.nameOverride;
    return c;
}

CallDecision takeCall(store::Store& db, const DeviceRec& device, const IncomingCall& call, int32_t* logId) {
    const CallDecision d = decideNow(db, device, call);
    // No read left open: a write that began on an old snapshot would fail
    // at once, without waiting for the other writers, when one committed.
    db.release();
    *logId = db.calls.log(device.ownerId(), loggedCall(device, call, d));
    return d;
}

}  // namespace hbs::server::domain
