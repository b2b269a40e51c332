// The call decision as a table of cases, and the device clock around the
// daylight saving changes.
#include "domain/decision.h"

#include <gtest/gtest.h>

using namespace hbs::proto;
using namespace hbs::server::domain;
using hbs::server::store::MarkInfo;
using hbs::server::store::StandardMatch;

namespace {

// fromString reads the text as local time, then setTimeSpec keeps the same wall fields and marks
// them UTC. So "10:00:00" means 10:00 UTC. A string in any other form gives an invalid QDateTime.
QDateTime utc(const char* text) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    t.setTimeSpec(Qt::UTC);
    return t;
}

// from and to are hours of the device's day, and utcOffset is in hours. By default the device is
// active, forwards, and has no except window.
struct Settings {
    bool active = true;
    int32_t defaultAction = acForward;
    bool exceptFlag = false;
    int32_t exceptAction = acBlock;
    int32_t from = 0;
    int32_t to = 0;
    int32_t utcOffset = 0;
    bool dlSavings = false;
};

// The device id is fixed at 7 with no master (-1), so every decision must report decidedBy 7.
DeviceRec device(const Settings& s) {
    DeviceRec d;
    d.setDeviceId(7);
    d.setMasterDeviceId(-1);
    d.setActive(s.active);
    d.setDefaultAction(s.defaultAction);
    d.setExceptFlag(s.exceptFlag);
    d.setExceptAction(s.exceptAction);
    d.setExceptFromTime(s.from);
    d.setExceptToTime(s.to);
    d.setUtcOffset(s.utcOffset);
    d.setDlSavings(s.dlSavings);
    return d;
}

TEST(Decision, Table) {
    struct Case {
        const char* name;
        Settings settings;
        const char* at;  // UTC
        int32_t action;
        const char* source;
    };
    Settings window9to17{true, acForward, true, acBlock, 9, 17};
    Settings night{true, acConnect, true, acBlock, 22, 6};
    // This is a -5 device with daylight saving on, so in June its clock reads UTC−4.
    Settings noon{true, acConnect, true, acBlock, 12, 13, -5, true};  // a -5 device, daylight saving on
    Settings noonNoDst = noon;
    noonNoDst.dlSavings = false;
    Settings inactive = window9to17;
    inactive.active = false;
    // from == to makes an empty window, not a whole day.
    Settings emptyWindow{true, acForward, true, acBlock, 8, 8};
    Settings windowOff = window9to17;
    windowOff.exceptFlag = false;
    // 25 is not an hour, so the device has no window at all.
    Settings badHours{true, acForward, true, acBlock, 25, 3};

    // The window is half-open: 9:00 is inside and 17:00 outside. A window whose from is past its
    // to wraps midnight, so 22..6 covers 22:00 up to 05:59:59. In January daylight saving does not
    // apply, so 17:00 UTC is 12:00 on the device, inside 12..13.
    const Case cases[] = {
        {"inactive connects even inside the window", inactive, "2018-06-19 10:00:00", acConnect, "Inactive"},
        {"no window: default", Settings{}, "2018-06-19 10:00:00", acForward, "Default"},
        {"window disabled", windowOff, "2018-06-19 10:00:00", acForward, "Default"},
        {"inside 9..17", window9to17, "2018-06-19 10:30:00", acBlock, "Except"},
        {"9:00 is inside", window9to17, "2018-06-19 09:00:00", acBlock, "Except"},
        {"16:59:59 is inside", window9to17, "2018-06-19 16:59:59", acBlock, "Except"},
        {"17:00 is outside", window9to17, "2018-06-19 17:00:00", acForward, "Default"},
        {"8:59 is outside", window9to17, "2018-06-19 08:59:00", acForward, "Default"},
        {"22..6 at 23:00", night, "2018-06-19 23:00:00", acBlock, "Except"},
        {"22..6 at 05:59", night, "2018-06-19 05:59:00", acBlock, "Except"},
        {"22..6 at 00:00", night, "2018-06-19 00:00:00", acBlock, "Except"},
        {"22..6 at 06:00", night, "2018-06-19 06:00:00", acConnect, "Default"},
        {"22..6 at 21:59", night, "2018-06-19 21:59:00", acConnect, "Default"},
        {"from == to is empty", emptyWindow, "2018-06-19 08:30:00", acForward, "Default"},
        {"hours outside 0..23 make no window", badHours, "2018-06-19 01:00:00", acForward, "Default"},
        // 17:00 UTC is 13:00 daylight time (outside 12..13) but 12:00 standard time (inside).
        {"-5 in June, daylight saving", noon, "2018-06-19 17:00:00", acConnect, "Default"},
        {"-5 in June, no daylight saving", noonNoDst, "2018-06-19 17:00:00", acBlock, "Except"},
        {"-5 in January, daylight saving on", noon, "2018-01-15 17:00:00", acBlock, "Except"},
    };
    for (const Case& c : cases) {
        // No rules are passed, so only the inactive, window and default steps can decide.
        const CallDecision d = decideCall(device(c.settings), IncomingCall{"2125550147", "SMITH JOHN", utc(c.at)});
        EXPECT_EQ(d.action, c.action) << c.name;
        EXPECT_EQ(d.source, QString::fromLatin1(c.source)) << c.name;
        EXPECT_FALSE(d.reason.isEmpty()) << c.name;
        EXPECT_EQ(d.decidedBy, 7) << c.name;
    }
}

// An unknown action 9 falls back to connect. The reason names the 9, and the master id 3 goes into
// decidedBy.
TEST(Decision, SlaveIsLoggedUnderItsMasterAndUnknownActionsConnect) {
    Settings s;
    s.defaultAction = 9;
    DeviceRec slave = device(s);
    slave.setMasterDeviceId(3);
    const CallDecision d = decideCall(slave, IncomingCall{"1", "", utc("2018-06-19 10:00:00")});
    EXPECT_EQ(d.decidedBy, 3);
    EXPECT_EQ(d.action, acConnect);
    EXPECT_EQ(d.source, "Default");
    EXPECT_TRUE(d.reason.contains("9")) << d.reason.toStdString();
}

RuleRec rule(const char* digits, int32_t action, bool active = true, const char* nameOverride = "") {
    RuleRec r;
    r.setRule(QString::fromLatin1(digits));
    r.setAction(action);
    r.setActive(active);
    r.setNameOverride(QString::fromLatin1(nameOverride));
    return r;
}

// Order: inactive device, then an active private rule (longest prefix), then
// the except window, then the default.
TEST(Decision, PrivateRules) {
    Settings window9to17{true, acForward, true, acBlock, 9, 17};
    Settings inactive = window9to17;
    inactive.active = false;
    // Action 7 on "415" is unknown, and the rule "3125550134" is switched off.
    const QVector<RuleRec> rules = {
        rule("212", acConnect),
        rule("2125550147", acForward, true, "JOHN AT WORK"),
        rule("3125550134", acConnect, false, "NEVER USED"),
        rule("312", acBlock, true, "AREA 312"),
        rule("415", 7),
    };
    struct Case {
        const char* name;
        Settings settings;
        const char* number;
        const char* at;  // UTC; 10:30 is inside the window
        int32_t action;
        const char* source;
        const char* rule;
        const char* nameOverride;
    };
    // "21255501" is too short for "2125550147", so only "212" is a prefix of it.
    const Case cases[] = {
        {"a rule beats the except window", window9to17, "2125559999", "2018-06-19 10:30:00", acConnect, "Private", "212", ""},
        {"a rule beats the default", window9to17, "2125559999", "2018-06-19 20:00:00", acConnect, "Private", "212", ""},
        {"the exact rule beats a shorter prefix", window9to17, "2125550147", "2018-06-19 10:30:00", acForward, "Private",
         "2125550147", "JOHN AT WORK"},
        {"an inactive rule is ignored, the next prefix applies", window9to17, "3125550134", "2018-06-19 20:00:00", acBlock,
         "Private", "312", "AREA 312"},
        {"no rule: the window", window9to17, "5125550164", "2018-06-19 10:30:00", acBlock, "Except", "", ""},
        {"no rule: the default", window9to17, "5125550164", "2018-06-19 20:00:00", acForward, "Default", "", ""},
        {"a rule longer than the number does not apply", window9to17, "21255501", "2018-06-19 20:00:00", acConnect,
         "Private", "212", ""},
        {"an inactive device ignores its rules", inactive, "2125550147", "2018-06-19 10:30:00", acConnect, "Inactive", "", ""},
        {"a rule's unknown action connects", window9to17, "4155550199", "2018-06-19 10:30:00", acConnect, "Private", "415", ""},
    };
    for (const Case& c : cases) {
        const CallDecision d = decideCall(device(c.settings), IncomingCall{c.number, "CID", utc(c.at)}, rules);
        EXPECT_EQ(d.action, c.action) << c.name;
        EXPECT_EQ(d.source, QString::fromLatin1(c.source)) << c.name;
        EXPECT_EQ(d.rule, QString::fromLatin1(c.rule)) << c.name;
        EXPECT_EQ(d.nameOverride, QString::fromLatin1(c.nameOverride)) << c.name;
        EXPECT_FALSE(d.reason.isEmpty()) << c.name;
    }
}

// The whole decision, one step against the next: each case changes one
// input so that the step named in `source` wins.
TEST(Decision, CompleteDecisionSteps) {
    // A number counts as a scammer when at least countFilter accounts reported it and its last
    // report is younger than timeFilter days.
    struct Inputs {
        bool active = true;
        bool testScammers = true;
        int32_t countFilter = 2;
        int32_t timeFilter = 30;        // days
        bool window = false;            // except window 9..17 (Block), call at 10:30
        bool privateRule = false;       // private 212555 Forward
        bool inactiveRule = false;      // the private rule is switched off
        QVector<StandardMatch> standard;
        MarkInfo marks;
        int32_t master = -1;
    };
    const QDateTime at = utc("2026-12-01 10:30:00");
    // The fields are filled in order: genuine, genuineComment, reports, lastReport; the cases
    // below change them one at a time by name.
    MarkInfo reported4{false, QString(), 4, utc("2026-11-30 08:00:00")};
    MarkInfo reported1 = reported4;
    reported1.reports = 1;
    MarkInfo genuineReported = reported4;
    genuineReported.genuine = true;
    genuineReported.genuineComment = "ACME Pharmacy";
    MarkInfo disputed = reported4;  // three accounts' genuine marks against four reports
    disputed.genuineOpinions = 3;
    MarkInfo old = reported4;
    // This is 2026-11-01 10:30:00, exactly 30 days before the call, which does not count as
    // younger. One second later does, as justYounger shows.
    old.lastReport = at.addDays(-30);  // exactly timeFilter days: not younger
    MarkInfo justYounger = reported4;
    justYounger.lastReport = at.addDays(-30).addSecs(1);
    // Each match gives a set id, set name, prefix and action. In caAndCanada the longer prefix
    // "2125" wins and blocks. In tie both prefixes are "212", so set 2, Premium rate, wins over
    // set 5 and forwards.
    const QVector<StandardMatch> caAndCanada{{4, "Canada", "212", acConnect}, {3, "California", "2125", acBlock}};
    const QVector<StandardMatch> tie{{5, "Caribbean", "212", acBlock}, {2, "Premium rate", "212", acForward}};

    struct Case {
        const char* name;
        Inputs in;
        int32_t action;
        const char* source;
        const char* rule;
        bool inDB;
        const char* dbStatus;
    };
    // This starts from Inputs' defaults and lets a lambda change the fields one case needs.
    auto with = [](auto f) {
        Inputs i;
        f(i);
        return i;
    };
    // The steps rank inactive, private, standard, scammer, except window, default. When marks are
    // empty, inDB is false and dbStatus reads "Not in the database".
    const Case cases[] = {
        {"inactive beats everything", with([&](Inputs& i) { i.active = false; i.privateRule = true; i.marks = reported4; }),
         acConnect, "Inactive", "", true, "Reported by 4 accounts, last 2026-11-30"},
        {"private beats standard and scammer", with([&](Inputs& i) { i.privateRule = true; i.standard = caAndCanada; i.marks = reported4; }),
         acForward, "Private", "212555", true, "Reported by 4 accounts, last 2026-11-30"},
        {"inactive private rule: standard decides", with([&](Inputs& i) { i.privateRule = i.inactiveRule = true; i.standard = caAndCanada; }),
         acBlock, "Standard", "2125 California", false, "Not in the database"},
        {"standard: longest prefix over all sets", with([&](Inputs& i) { i.standard = caAndCanada; i.marks = reported4; }),
         acBlock, "Standard", "2125 California", true, "Reported by 4 accounts, last 2026-11-30"},
        {"standard tie: lowest set id", with([&](Inputs& i) { i.standard = tie; }), acForward, "Standard", "212 Premium rate",
         false, "Not in the database"},
        {"scammer beats the window", with([&](Inputs& i) { i.marks = reported4; i.window = true; }), acBlock, "Scammer", "",
         true, "Reported by 4 accounts, last 2026-11-30"},
        {"too few accounts", with([&](Inputs& i) { i.marks = reported1; }), acForward, "Default", "", true,
         "Reported by 1 account, last 2026-11-30"},
        {"genuine is never a scammer", with([&](Inputs& i) { i.marks = genuineReported; }), acForward, "Default", "", true,
         "Genuine: ACME Pharmacy; reported by 4 accounts, last 2026-11-30"},
        {"accounts' genuine marks weigh against reports", with([&](Inputs& i) { i.marks = disputed; }), acForward,
         "Default", "", true, "Marked genuine by 3 accounts; reported by 4 accounts, last 2026-11-30"},
        {"scammer tests off", with([&](Inputs& i) { i.marks = reported4; i.testScammers = false; }), acForward, "Default",
         "", true, "Reported by 4 accounts, last 2026-11-30"},
        {"last report exactly timeFilter days old", with([&](Inputs& i) { i.marks = old; }), acForward, "Default", "",
         true, "Reported by 4 accounts, last 2026-11-01"},
        {"last report a second younger", with([&](Inputs& i) { i.marks = justYounger; }), acBlock, "Scammer", "", true,
         "Reported by 4 accounts, last 2026-11-01"},
        {"window beats default", with([&](Inputs& i) { i.window = true; }), acBlock, "Except", "", false,
         "Not in the database"},
        {"a slave decides with the rules it is given (its master's)",
         with([&](Inputs& i) { i.master = 3; i.privateRule = true; }), acForward, "Private", "212555", false,
         "Not in the database"},
    };
    // Every case uses the same device: forward by default, block for scammers, and a 9..17 block
    // window that is on only when window is set.
    for (const Case& c : cases) {
        DeviceRec d;
        d.setDeviceId(7);
        d.setMasterDeviceId(c.in.master);
        d.setActive(c.in.active);
        d.setDefaultAction(acForward);
        d.setTestScammers(c.in.testScammers);
        d.setScammerAction(acBlock);
        d.setCountFilter(c.in.countFilter);
        d.setTimeFilter(c.in.timeFilter);
        d.setExceptFlag(c.in.window);
        d.setExceptAction(acBlock);
        d.setExceptFromTime(9);
        d.setExceptToTime(17);
        DecisionInputs in;
        // The rule is added active unless inactiveRule switches it off.
        if (c.in.privateRule) in.rules << rule("212555", acForward, !c.in.inactiveRule);
        in.standard = c.in.standard;
        in.marks = c.in.marks;
        const CallDecision got = decideCall(d, IncomingCall{"2125550147", "", at}, in);
        EXPECT_EQ(got.action, c.action) << c.name;
        EXPECT_EQ(got.source, QString::fromLatin1(c.source)) << c.name;
        EXPECT_LE(got.source.size(), 10) << c.name;
        EXPECT_EQ(got.rule, QString::fromLatin1(c.rule)) << c.name;
        EXPECT_EQ(got.inDB, c.inDB) << c.name;
        EXPECT_EQ(got.dbStatus, QString::fromLatin1(c.dbStatus)) << c.name;
        // A positive master id is reported as decidedBy; otherwise the device's own 7 is.
        EXPECT_EQ(got.decidedBy, c.in.master > 0 ? c.in.master : 7) << c.name;
    }
}

// A trunk 1 on the number or on the rule makes no difference; of two rules
// that differ only by it, the one the number begins with as given applies.
TEST(Decision, RulesMatchWithoutTheTrunkOne) {
    QVector<RuleRec> rules = {rule("888", acConnect), rule("1888", acBlock), rule("16175550100", acForward),
                              rule("1", acBlock)};
    // Every rule gets an id, so ids 1–4 follow list order.
    for (int i = 0; i < rules.size(); ++i) rules[i].setRuleId(i + 1);
    // "18885550123" begins with "1888" as given, so that rule wins over "888". "6175550100"
    // matches "16175550100" without the 1. "617555010" is one digit short of that rule and matches
    // nothing.
    const std::pair<const char*, const char*> cases[] = {
        {"18885550123", "1888"},        {"8885550123", "888"},         {"6175550100", "16175550100"},
        {"16175550100", "16175550100"}, {"617555010", ""},             {"18005551212", ""},  // "1" is no trunk rule
        {"2125550147", ""},             {"115", "1"},
    };
    for (const auto& [number, expected] : cases) {
        const RuleRec* r = matchRule(rules, QString::fromLatin1(number), true);
        EXPECT_EQ(r ? r->rule() : QString(), QString::fromLatin1(expected)) << number;
    }
}

// Daylight saving starts on the second Sunday of March and ends on the first Sunday of November,
// both at 2:00 on the device. Offsets outside the zones are clamped. 15 and INT32_MAX become +14,
// so 20:00 UTC reads 10:00 the next day. INT32_MIN becomes −12, giving 08:00. −13 with daylight
// saving gives −12 plus one hour, 09:00.
TEST(DeviceClock, DaylightSavingChanges) {
    struct Case {
        int32_t offset;
        bool dst;
        const char* instant;  // UTC
        const char* wall;     // on the device
    };
    const Case cases[] = {
        {-5, true, "2018-03-11 06:59:59", "2018-03-11 01:59:59"},  // second Sunday of March, before 2:00
        {-5, true, "2018-03-11 07:00:00", "2018-03-11 03:00:00"},  // 2:00 standard jumps to 3:00
        {-5, true, "2018-11-04 05:59:59", "2018-11-04 01:59:59"},  // first Sunday of November, daylight
        {-5, true, "2018-11-04 06:00:00", "2018-11-04 01:00:00"},  // 2:00 daylight falls back to 1:00
        {-5, true, "2019-03-10 07:00:00", "2019-03-10 03:00:00"},  // 2019: March 10
        {-8, true, "2018-03-11 10:00:00", "2018-03-11 03:00:00"},
        {-8, false, "2018-06-19 20:00:00", "2018-06-19 12:00:00"},
        {-6, true, "2018-12-31 23:30:00", "2018-12-31 17:30:00"},
        {-5, true, "2019-01-01 02:00:00", "2018-12-31 21:00:00"},  // the local date is still last year
        {14, false, "2018-06-19 20:00:00", "2018-06-20 10:00:00"},
        // Offsets stored before they were checked: the nearest zone, never an overflow.
        {15, false, "2018-06-19 20:00:00", "2018-06-20 10:00:00"},
        {INT32_MAX, false, "2018-06-19 20:00:00", "2018-06-20 10:00:00"},
        {INT32_MIN, false, "2018-06-19 20:00:00", "2018-06-19 08:00:00"},
        {-13, true, "2018-06-19 20:00:00", "2018-06-19 09:00:00"},
    };
    for (const Case& c : cases) {
        const QDateTime t = deviceClock(c.offset, c.dst, utc(c.instant));
        EXPECT_EQ(t.toString("yyyy-MM-dd HH:mm:ss"), QString::fromLatin1(c.wall)) << c.instant << " at " << c.offset;
        // Only the zone shown changes; the returned time is still the same instant.
        EXPECT_EQ(t.toSecsSinceEpoch(), utc(c.instant).toSecsSinceEpoch()) << "the same instant";
    }
}

}  // namespace
