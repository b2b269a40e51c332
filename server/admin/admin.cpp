/*
 * Runs hbserver's administrative commands against the Store's accounts, devices, rules, marks and
 * calls. These commands create an account, build the demo account, decide one call, and seed many
 * calls. Every generated call goes through decideCall with the deciding device's rules and then
 * through loggedCall, so the stored history looks like real decisions. demo works in a fixed
 * order: devices first so their ids exist, then rules keyed by those ids, then shared marks, and
 * last calls decided with the rules read back from the store.
 */
#include "admin/admin.h"

#include "domain/decision.h"
#include "domain/passwords.h"
#include "protocol/clock.h"
#include "protocol/validity.h"
#include "protocol/vocabulary.h"
#include "store/store.h"

#include <QHash>
#include <QStringList>
#include <random>

namespace hbs::server::admin {

using namespace hbs::proto;
using namespace hbs::server::domain;
using namespace hbs::server::store;

int addOwner(Store& db, const QString& loginId, const QString& password, const QString& email, QTextStream& out,
             QTextStream& err) {
    OwnerAccount a;
    a.loginId = loginId;
    a.primaryEmail = email;
    int32_t id = 0;
    // Any result other than accOk is reported as an existing login id; on success id holds the new
    // owner.
    if (db.accounts.add(a, passwords::hash(passwords::clientDigest(password)), true, &id) != accOk) {
        err << "hbserver: login id \"" << loginId << "\" exists already\n";
        return ExitFailed;
    }
    out << "created account \"" << loginId << "\" (owner " << id << ")\n";
    return ExitOk;
}

namespace {

// Builds an unsaved device with the settings the three demo devices share. Callers override the
// except fields where needed (Office), and put() sets device and owner ids.
DeviceRec demoDevice(const QString& name, const QString& mac, const QString& phone, int defaultAction,
                     int utcOffset) {
    DeviceRec r;
    r.setMacAddr(mac);
    r.setExtraText8(QString());
    r.setDevName(name);
    r.setDefaultAction(defaultAction);
    r.setPhoneNo(phone);
    r.setActive(true);
    r.setMasterDeviceId(-1);
    r.setTestScammers(true);
    r.setScammerAction(2);
    r.setCountFilter(2);
    r.setTimeFilter(90);
    r.setTestWhoCalled(false);
    r.setWhoCalledFilter(2);
    r.setExtraText80(QString());
    r.setUtcOffset(utcOffset);
    r.setDlSavings(true);
    // No except window, but the hours the device screen offers for a new
    // device: the screen refuses the same hour for From and To, switched on
    // or not, and the demo must save unchanged.
    r.setExceptFlag(false);
    r.setExceptAction(0);
    r.setExceptFromTime(8);
    r.setExceptToTime(17);
    return r;
}

// Callers of the demo account. Friends are let through by a private rule,
// pests are blocked by one, the rest take the device's own decision.
enum class Caller { Friend, Pest, Stranger };
// weight feeds the discrete_distribution in demoCalls, so a caller is picked with probability
// weight over the sum of all weights. The sum is 30 for friends, 21 for pests and 18 for
// strangers, 69 in all, so "Mom (cell)" takes about 9/69, or 13%, of the calls.
struct DemoCaller {
    const char* number;
    const char* name;
    Caller kind;
    int weight;  // how often they call, relative to the others
};
// Order matters: demoCalls draws indexes into this array and seedLog picks from it by index.
// Reordering or adding entries changes every generated call.
const DemoCaller DemoCallers[] = {
    {"4155550199", "Mom (cell)", Caller::Friend, 9},
    {"2125550147", "SMITH JOHN", Caller::Friend, 6},
    {"3125550134", "GARCIA MARIA", Caller::Friend, 5},
    {"6175550100", "M\u00dcLLER J\u00dcRGEN", Caller::Friend, 3},
    {"7135550108", "NGUYEN THANH", Caller::Friend, 3},
    {"2065550182", "DR OKAFOR OFFICE", Caller::Friend, 2},
    {"5035550177", "PORTLAND PEDIATR", Caller::Friend, 2},
    {"18335550190", "HEALTH INS CTR", Caller::Pest, 6},
    {"18885550123", "TOLL FREE CALL", Caller::Pest, 5},
    {"8005550100", "CARD SERVICES", Caller::Pest, 4},
    {"7025550166", "LAS VEGAS    NV", Caller::Pest, 3},
    {"4695550113", "VACATION RWDS", Caller::Pest, 3},
    {"3055550111", "WIRELESS CALLER", Caller::Stranger, 4},
    {"2025550147", "O'BRIEN PAT", Caller::Stranger, 3},
    {"9175550123", "UNKNOWN NAME", Caller::Stranger, 3},
    {"5125550164", "", Caller::Stranger, 2},
    {"6025550135", "PHOENIX      AZ", Caller::Stranger, 2},
    {"8165550142", "KANSAS CITY  MO", Caller::Stranger, 2},
    {"4045550119", "ATLANTA      GA", Caller::Stranger, 2},
};

// Rules are active unless the caller passes false, as the inactive demo rule does.
RuleRec demoRule(const QString& digits, int32_t action, const QString& nameOverride, const QString& comment,
                 bool active = true) {
    RuleRec r;
    r.setRule(digits);
    r.setAction(action);
    r.setNameOverride(nameOverride);
    r.setComment(comment);
    r.setActive(active);
    return r;
}

// The private rules of each demo master device: a rule per friend (connect)
// and per pest (block), one of them a prefix for a whole toll-free range,
// two with a name override, and an inactive one that decides nothing. Rules
// are written as the rule editor asks, without the trunk 1.
QVector<RuleRec> demoRules() {
    QVector<RuleRec> rules;
    for (const DemoCaller& c : DemoCallers) {
        // Rules are keyed on the matched digits of the number, not the text as listed.
        const QString number = matchDigits(QString::fromUtf8(c.number));
        // Strangers get no rule here, so their calls fall to the device's default decision. Pests
        // whose digits start with 888 also get none, because the single "888" prefix rule added
        // below covers them.
        if (c.kind == Caller::Friend)
            rules << demoRule(number, acConnect, number == "4155550199" ? QStringLiteral("MOM") : QString(),
                              QStringLiteral("friend"));
        else if (c.kind == Caller::Pest && !number.startsWith(QLatin1String("888")))
            rules << demoRule(number, acBlock, number == "7025550166" ? QStringLiteral("SPAM VEGAS") : QString(),
                              QStringLiteral("pest"));
    }
    rules << demoRule(QStringLiteral("888"), acBlock, QString(), QStringLiteral("every 888 toll-free caller"));
    rules << demoRule(QStringLiteral("3055550111"), acBlock, QString(), QStringLiteral("on hold: keeps calling"),
                      false);
    return rules;
}


// A few to a dozen calls a day per device over the last 30 days, up to now,
// each decided with the rules of the device that decides it. The generator's
// seed is fixed, so a rerun at the same moment makes the same calls.
QVector<LoggedCall> demoCalls(const QVector<DeviceRec>& devices, const QHash<int32_t, QVector<RuleRec>>& rulesOf,
                              const QDateTime& now) {
    // The fixed seed makes the sequence of draws repeatable. Changing the number of devices, their
    // order or any draw shifts every later call.
    std::mt19937 rng(20180619u);
    std::vector<int> weights;
    for (const DemoCaller& c : DemoCallers) weights.push_back(c.weight);
    std::discrete_distribution<int> pickCaller(weights.begin(), weights.end());
    // Each device gets 2 to 12 attempted calls per day, drawn before the callers.
    std::uniform_int_distribution<int> perDay(2, 12);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> daytime(7 * 3600, 22 * 3600 - 1);
    std::uniform_int_distribution<int> anytime(0, 24 * 3600 - 1);

    QVector<LoggedCall> calls;
    const QDate today = now.date();
    // Ages -29 to 0 cover 30 days, today included.
    for (int age = -29; age <= 0; ++age) {
        const QDate day = today.addDays(age);
        for (const DeviceRec& dev : devices) {
            const int n = perDay(rng);
            for (int i = 0; i < n; ++i) {
                const DemoCaller& who = DemoCallers[pickCaller(rng)];
                // 85% of calls fall between 07:00:00 and 21:59:59, the rest at any second of the
                // day. secs stays below 86400, so addSecs never wraps past midnight.
                const int secs = percent(rng) < 85 ? daytime(rng) : anytime(rng);
                const QDateTime at(day, QTime(0, 0).addSecs(secs));
                // Skipped calls are not redrawn, so today's count stops at now and a day can have
                // fewer calls than drawn.
                if (!at.isValid() || at > now) continue;
                IncomingCall in{QString::fromUtf8(who.number), QString::fromUtf8(who.name), at};
                // A slave decides with its master's rules but its own device settings. For Den
                // that means Kitchen's rules with Den's default action 0. A decider missing from
                // rulesOf gets an empty rule list.
                const int32_t decider = dev.masterDeviceId() > 0 ? dev.masterDeviceId() : dev.deviceId();
                calls.append(loggedCall(dev, in, decideCall(dev, in, rulesOf.value(decider))));
            }
        }
    }
    return calls;
}

}  // namespace

int demo(Store& db, QTextStream& out, QTextStream& err) {
    const QString login = QStringLiteral("demo");
    const QString email = QStringLiteral("demo@example.org");
    const QString hash = passwords::hash(passwords::clientDigest(QStringLiteral("demo")));
    int32_t owner = 0;
    // A rerun keeps the owner id and resets only email and password, so the devices, rules and
    // calls below are replaced rather than duplicated.
    if (const auto existing = db.accounts.owner(login)) {
        owner = existing->id;
        db.accounts.setCredentials(owner, email, hash, true);
        out << "refreshed account \"demo\" (owner " << owner << ")\n";
    } else {
        OwnerAccount a;
        a.loginId = login;
        a.primaryEmail = email;
        // owner is filled through the pointer and is printed as returned.
        db.accounts.add(a, hash, true, &owner);
        out << "created account \"demo\" (owner " << owner << ")\n";
    }

    DeviceRec kitchen = demoDevice("Kitchen", "0050C2000001", "5551230001", 1, -5);
    DeviceRec office = demoDevice("Office", "0050C2000002", "5551230002", 2, -6);
    office.setExceptFlag(true);
    office.setExceptAction(0);
    office.setExceptFromTime(9);
    office.setExceptToTime(17);
    DeviceRec den = demoDevice("Den", "0050C2000003", "5551230003", 0, -5);

    // Anything else on the account goes; slaves first so no master is left dangling.
    const QStringList keep{"Kitchen", "Office", "Den"};
    // A device that cannot be read back is kept.
    for (int32_t id : db.devices.ids(owner, 1000)) {
        const auto d = db.devices.get(owner, id);
        if (d && !keep.contains(d->devName())) {
            db.devices.remove(owner, id);
            out << "removed device \"" << d->devName() << "\"\n";
        }
    }
    // Den may be a slave of Kitchen already; free it before Kitchen is rewritten.
    if (const int32_t denId = db.devices.idByName(owner, "Den")) {
        // -1 is the no-master value demoDevice sets; any other master is cleared first.
        if (auto d = db.devices.get(owner, denId); d && d->masterDeviceId() != -1) {
            d->setMasterDeviceId(-1);
            db.devices.update(owner, *d, nullptr);
        }
    }

    // Finds the device by name each time, so reruns update the same rows. Only the update path
    // copies the found id and the owner into rec.
    auto put = [&](DeviceRec& rec) -> bool {
        QString why;
        DeviceResult res;
        const int32_t id = db.devices.idByName(owner, rec.devName());
        if (id) {
            rec.setDeviceId(id);
            rec.setOwnerId(owner);
            res = db.devices.update(owner, rec, &why);
        } else {
            res = db.devices.add(owner, rec, &why);
        }
        if (res != devOk) {
            err << "hbserver: cannot store demo device \"" << rec.devName() << "\": " << why << "\n";
            return false;
        }
        out << (id ? "refreshed" : "added") << " device \"" << rec.devName() << "\" (id " << rec.deviceId()
            << ")\n";
        return true;
    };
    // Kitchen is stored before Den so its id can become Den's master. A failure ends the command
    // with earlier writes already made.
    if (!put(kitchen) || !put(office)) return ExitFailed;
    den.setMasterDeviceId(kitchen.deviceId());
    if (!put(den)) return ExitFailed;

    // Kitchen and Office have their own rules; Den, Kitchen's slave, uses Kitchen's.
    const QVector<RuleRec> rules = demoRules();
    // Kitchen and Office get identical copies of the list. Den's own rules are emptied because it
    // decides with Kitchen's.
    db.rules.replace(kitchen.deviceId(), rules);
    db.rules.replace(office.deviceId(), rules);
    db.rules.replace(den.deviceId(), {});
    out << "private rules: " << rules.size() << " each on \"Kitchen\" and \"Office\"\n";
    QHash<int32_t, QVector<RuleRec>> rulesOf;
    // The rules used for the generated calls are read back from the store rather than taken from
    // the local list, so calls are decided with the rules as stored.
    rulesOf.insert(kitchen.deviceId(), db.rules.all(kitchen.deviceId()));
    rulesOf.insert(office.deviceId(), db.rules.all(office.deviceId()));

    // Two numbers the shared database knows: one reported by two accounts
    // (support and demo), one marked genuine; and a few directory names.
    for (const char* n : {"9175550123", "5125550164"}) {
        // Owner 0 stands for the support account here: each number gets one report three days old
        // from it and one from the demo account a day old.
        db.marks.reportScammer(0, QString::fromLatin1(n), Clock::now().addDays(-3));
        db.marks.reportScammer(owner, QString::fromLatin1(n), Clock::now().addDays(-1));
    }
    db.marks.markGenuine(0, QStringLiteral("2065550182"), QStringLiteral("Dr Okafor's office"), Clock::now(), true);
    db.marks.importCallerNames({{QStringLiteral("9175550123"), QStringLiteral("PRIZE CENTER")},
                          {QStringLiteral("2125550147"), QStringLiteral("John Smith")},
                          {QStringLiteral("4155550199"), QStringLiteral("Mary Example")}});
    out << "scammer reports, a genuine number and caller names for the demo numbers\n";

    // The device copies carry the ids set by put, and Den carries Kitchen as master, which
    // demoCalls needs to pick the deciding rules.
    const QVector<LoggedCall> calls = demoCalls({kitchen, office, den}, rulesOf, Clock::now());
    // replaceDemo returns how many earlier demo calls it removed; that count is only printed.
    const int removed = db.calls.replaceDemo(owner, calls);
    out << "demo calls: " << calls.size() << " over the last 30 days (" << removed << " earlier ones replaced)\n";
    out << "demo account ready: login \"demo\", password \"demo\"\n";
    return ExitOk;
}

int call(Store& db, int32_t deviceId, const QString& number, const QString& name, const QDateTime& at,
         QTextStream& out, QTextStream& err) {
    // The device is found whatever account owns it.
    const std::optional<DeviceRec> dev = db.devices.anyOwner(deviceId);
    if (!dev) {
        err << "hbserver: no device " << deviceId << "\n";
        return ExitFailed;
    }
    const IncomingCall in{number, name, at};
    int32_t logId = 0;
    // takeCall both decides and logs the call, filling logId with the new log entry's id.
    const CallDecision d = takeCall(db, *dev, in, &logId);
    out << "action: " << actionName(d.action) << " (" << d.action << ")\n"
        << "source: " << d.source << "\n"
        << "reason: " << d.reason << "\n"
        << "device: " << deviceId << " \"" << dev->devName() << "\"\n"
        << "rule: " << d.rule << "\n"
        << "inDB: " << yesNo(d.inDB) << "\n"
        << "dbStatus: " << d.dbStatus << "\n"
        << "nameOverride: " << d.nameOverride << "\n"
        << "decidedBy: " << d.decidedBy << "\n"
        << "deviceTime: " << d.deviceTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << "\n"
        << "logId: " << logId << "\n";
    return ExitOk;
}

int seedLog(Store& db, int32_t deviceId, int count, int days, QTextStream& out, QTextStream& err) {
    const std::optional<DeviceRec> dev = db.devices.anyOwner(deviceId);
    if (!dev) {
        err << "hbserver: no device " << deviceId << "\n";
        return ExitFailed;
    }
    // ruleDevice gives the device whose rules apply, so a slave is seeded with its master's rules,
    // as demoCalls does.
    const QVector<RuleRec> rules = db.rules.all(db.devices.ruleDevice(dev->ownerId(), deviceId));
    // The seed depends only on deviceId and count. The same pair gives the same numbers and names,
    // while the times are offsets back from the current moment.
    std::mt19937 rng(uint32_t(deviceId) * 7919u + uint32_t(count));
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> known(0, int(std::size(DemoCallers)) - 1);
    std::uniform_int_distribution<int> exchange(200, 999);
    std::uniform_int_distribution<int> line(0, 9999);
    const QDateTime now = Clock::now();
    const qint64 nowSecs = now.toSecsSinceEpoch();
    std::uniform_int_distribution<qint64> ago(0, qint64(days) * 86400 - 1);
    static const char* const Names[] = {"WIRELESS CALLER", "UNKNOWN NAME", "TOLL FREE CALL", "", "SMITH JOHN",
                                        "CARD SERVICES", "PHOENIX      AZ", "M\u00dcLLER J\u00dcRGEN"};
    std::uniform_int_distribution<int> pickName(0, int(std::size(Names)) - 1);

    QVector<LoggedCall> calls;
    calls.reserve(count);
    for (int i = 0; i < count; ++i) {
        IncomingCall in;
        // 40% of calls come from the demo callers; the rest get a made-up number and one of Names.
        if (percent(rng) < 40) {
            const DemoCaller& who = DemoCallers[known(rng)];
            in.number = QString::fromUtf8(who.number);
            in.cidName = QString::fromUtf8(who.name);
        } else {
            // Two exchange draws of 200 to 999 and a zero-padded four-digit line make ten digits.
            // For example, 415, 555 and 42 give "4155550042".
            in.number = QStringLiteral("%1%2%3")
                            .arg(exchange(rng))
                            .arg(exchange(rng))
                            .arg(line(rng), 4, 10, QLatin1Char('0'));
            in.cidName = QString::fromUtf8(Names[pickName(rng)]);
        }
        // ago lies in 0 to days*86400-1 seconds, so every call falls within the last `days` days
        // and never after now.
        in.at = QDateTime::fromSecsSinceEpoch(nowSecs - ago(rng));
        calls.append(loggedCall(*dev, in, decideCall(*dev, in, rules)));
    }
    // All generated calls are handed to the store in a single insert, after the loop.
    db.calls.insert(dev->ownerId(), calls);
    out << "seeded " << count << " calls over the last " << days << " days for device " << deviceId << "\n";
    return ExitOk;
}

}  // namespace hbs::server::admin
