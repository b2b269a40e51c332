// The call decision as a table of cases, and the device clock around the
// daylight saving changes.
#include "decision.h"

#include <gtest/gtest.h>

using namespace hbs::net;
using namespace hbs::core;
using namespace hbs::server;

namespace {

QDateTime utc(const char* text) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    t.setTimeSpec(Qt::UTC);
    return t;
}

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
    Settings noon{true, acConnect, true, acBlock, 12, 13, -5, true};  // a -5 device, daylight saving on
    Settings noonNoDst = noon;
    noonNoDst.dlSavings = false;
    Settings inactive = window9to17;
    inactive.active = false;
    Settings emptyWindow{true, acForward, true, acBlock, 8, 8};
    Settings windowOff = window9to17;
    windowOff.exceptFlag = false;
    Settings badHours{true, acForward, true, acBlock, 25, 3};

    const Case cases[] = {
        {"inactive connects even inside the window", inactive, "2018-06-19 10:00:00", acConnect, "inactive"},
        {"no window: default", Settings{}, "2018-06-19 10:00:00", acForward, "default"},
        {"window disabled", windowOff, "2018-06-19 10:00:00", acForward, "default"},
        {"inside 9..17", window9to17, "2018-06-19 10:30:00", acBlock, "except window"},
        {"9:00 is inside", window9to17, "2018-06-19 09:00:00", acBlock, "except window"},
        {"16:59:59 is inside", window9to17, "2018-06-19 16:59:59", acBlock, "except window"},
        {"17:00 is outside", window9to17, "2018-06-19 17:00:00", acForward, "default"},
        {"8:59 is outside", window9to17, "2018-06-19 08:59:00", acForward, "default"},
        {"22..6 at 23:00", night, "2018-06-19 23:00:00", acBlock, "except window"},
        {"22..6 at 05:59", night, "2018-06-19 05:59:00", acBlock, "except window"},
        {"22..6 at 00:00", night, "2018-06-19 00:00:00", acBlock, "except window"},
        {"22..6 at 06:00", night, "2018-06-19 06:00:00", acConnect, "default"},
        {"22..6 at 21:59", night, "2018-06-19 21:59:00", acConnect, "default"},
        {"from == to is empty", emptyWindow, "2018-06-19 08:30:00", acForward, "default"},
        {"hours outside 0..23 make no window", badHours, "2018-06-19 01:00:00", acForward, "default"},
        // 17:00 UTC is 13:00 daylight time (outside 12..13) but 12:00 standard time (inside).
        {"-5 in June, daylight saving", noon, "2018-06-19 17:00:00", acConnect, "default"},
        {"-5 in June, no daylight saving", noonNoDst, "2018-06-19 17:00:00", acBlock, "except window"},
        {"-5 in January, daylight saving on", noon, "2018-01-15 17:00:00", acBlock, "except window"},
    };
    for (const Case& c : cases) {
        const CallDecision d = decideCall(device(c.settings), IncomingCall{"2125550147", "SMITH JOHN", utc(c.at)});
        EXPECT_EQ(d.action, c.action) << c.name;
        EXPECT_EQ(d.source, QString::fromLatin1(c.source)) << c.name;
        EXPECT_FALSE(d.reason.isEmpty()) << c.name;
        EXPECT_EQ(d.decidedBy, 7) << c.name;
    }
}

TEST(Decision, SlaveIsLoggedUnderItsMasterAndUnknownActionsConnect) {
    Settings s;
    s.defaultAction = 9;
    DeviceRec slave = device(s);
    slave.setMasterDeviceId(3);
    const CallDecision d = decideCall(slave, IncomingCall{"1", "", utc("2018-06-19 10:00:00")});
    EXPECT_EQ(d.decidedBy, 3);
    EXPECT_EQ(d.action, acConnect);
    EXPECT_EQ(d.source, "default");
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
    const Case cases[] = {
        {"a rule beats the except window", window9to17, "2125559999", "2018-06-19 10:30:00", acConnect, "private", "212", ""},
        {"a rule beats the default", window9to17, "2125559999", "2018-06-19 20:00:00", acConnect, "private", "212", ""},
        {"the exact rule beats a shorter prefix", window9to17, "2125550147", "2018-06-19 10:30:00", acForward, "private",
         "2125550147", "JOHN AT WORK"},
        {"an inactive rule is ignored, the next prefix applies", window9to17, "3125550134", "2018-06-19 20:00:00", acBlock,
         "private", "312", "AREA 312"},
        {"no rule: the window", window9to17, "5125550164", "2018-06-19 10:30:00", acBlock, "except window", "", ""},
        {"no rule: the default", window9to17, "5125550164", "2018-06-19 20:00:00", acForward, "default", "", ""},
        {"a rule longer than the number does not apply", window9to17, "21255501", "2018-06-19 20:00:00", acConnect,
         "private", "212", ""},
        {"an inactive device ignores its rules", inactive, "2125550147", "2018-06-19 10:30:00", acConnect, "inactive", "", ""},
        {"a rule's unknown action connects", window9to17, "4155550199", "2018-06-19 10:30:00", acConnect, "private", "415", ""},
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
    };
    for (const Case& c : cases) {
        const QDateTime t = deviceClock(c.offset, c.dst, utc(c.instant));
        EXPECT_EQ(t.toString("yyyy-MM-dd HH:mm:ss"), QString::fromLatin1(c.wall)) << c.instant << " at " << c.offset;
        EXPECT_EQ(t.toSecsSinceEpoch(), utc(c.instant).toSecsSinceEpoch()) << "the same instant";
    }
}

}  // namespace
