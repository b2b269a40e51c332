// Wire records against byte layouts written out by hand from the record
// tables: every field at its documented offset, independently of records.h.
#include "protocol/digest.h"
#include "protocol/records.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace hbs::proto;

namespace {

// A record image built field by field.
struct Image {
    QByteArray b;
    explicit Image(int size) : b(size, '\0') {}
    Image& i32(int off, int32_t v) {
        const uint32_t u = uint32_t(v);
        for (int i = 0; i < 4; ++i) b[off + i] = char(uint8_t(u >> (8 * i)));
        return *this;
    }
    Image& byte(int off, uint8_t v) {
        b[off] = char(v);
        return *this;
    }
    // Text as it goes on the wire: the bytes given, then spaces to the width.
    Image& text(int off, int width, const QByteArray& t) {
        for (int i = 0; i < width; ++i) b[off + i] = i < t.size() ? t[i] : ' ';
        return *this;
    }
    Image& fill(int off, int n, char c) {
        for (int i = 0; i < n; ++i) b[off + i] = c;
        return *this;
    }
};

}  // namespace

TEST(WireRecords, HelloLayout) {
    HelloRec r;
    r.setErrCode(0);
    r.setVersion(4);
    EXPECT_EQ(r.bytes(), Image(136).i32(4, 4).b);
}

TEST(WireRecords, LoginLayoutCutsAndPadsText) {
    LoginRec r;
    r.setErrCode(-2);
    r.setLoginId(QStringLiteral("a-login-id-that-is-longer-than-thirty"));  // 37 characters
    r.setPassword(QStringLiteral("  lead and trail  "));
    r.setOwnerId(0x01020304);
    const Image want = Image(262)
                           .i32(0, -2)
                           .text(4, 30, "a-login-id-that-is-longer-than")
                           .text(34, 96, "  lead and trail  ")
                           .i32(130, 0x01020304);
    EXPECT_EQ(r.bytes(), want.b);

    // Reading drops trailing spaces and NULs, keeps leading spaces.
    Image in(262);
    in.text(4, 30, "bob").fill(4 + 3, 2, '\0').byte(4 + 5, ' ');  // "bob\0\0 " then spaces
    in.text(34, 96, "  x y");
    in.i32(130, 99);
    LoginRec back;
    back.assign(in.b);
    EXPECT_EQ(back.loginId(), QStringLiteral("bob"));
    EXPECT_EQ(back.password(), QStringLiteral("  x y"));
    EXPECT_EQ(back.ownerId(), 99);
}

TEST(WireRecords, ListRequestsLayout) {
    ListRequest l;
    l.setId(0x7A6B5C4D);
    EXPECT_EQ(l.bytes(), Image(136).i32(4, 0x7A6B5C4D).b);

    LogListRequest g;
    g.setErrCode(3);
    g.setDeviceId(17);
    g.setDays(-30);
    EXPECT_EQ(g.bytes(), Image(140).i32(0, 3).i32(4, 17).i32(8, -30).b);
}

TEST(WireRecords, DeviceLayoutBothWays) {
    Image want(353);
    want.i32(0, 2)
        .i32(4, 1001)
        .i32(8, 42)
        .text(12, 12, "0123456789AB")
        .text(24, 8, "x8")
        .text(32, 30, "Kitchen")
        .i32(62, 2)
        .text(66, 30, "2125550147")
        .byte(96, 1)
        .i32(97, -1)
        .byte(101, 1)
        .i32(102, 1)
        .i32(106, 3)
        .i32(110, 30)
        .byte(114, 1)
        .i32(115, 5)
        .text(119, 80, "eighty")
        .i32(199, -8)
        .byte(203, 1)
        .byte(204, 1)
        .i32(205, 2)
        .i32(209, 22)
        .i32(213, 7);

    DeviceRec r;
    r.setErrCode(2);
    r.setDeviceId(1001);
    r.setOwnerId(42);
    r.setMacAddr(QStringLiteral("0123456789AB"));
    r.setExtraText8(QStringLiteral("x8"));
    r.setDevName(QStringLiteral("Kitchen"));
    r.setDefaultAction(2);
    r.setPhoneNo(QStringLiteral("2125550147"));
    r.setActive(true);
    r.setMasterDeviceId(-1);
    r.setTestScammers(true);
    r.setScammerAction(1);
    r.setCountFilter(3);
    r.setTimeFilter(30);
    r.setTestWhoCalled(true);
    r.setWhoCalledFilter(5);
    r.setExtraText80(QStringLiteral("eighty"));
    r.setUtcOffset(-8);
    r.setDlSavings(true);
    r.setExceptFlag(true);
    r.setExceptAction(2);
    r.setExceptFromTime(22);
    r.setExceptToTime(7);
    EXPECT_EQ(r.bytes(), want.b);

    // Reserved bytes travel back untouched; setting a field leaves them be.
    want.fill(217, 136, '\x5A');
    DeviceRec back;
    back.assign(want.b);
    EXPECT_EQ(back.deviceId(), 1001);
    EXPECT_EQ(back.masterDeviceId(), -1);
    EXPECT_EQ(back.devName(), QStringLiteral("Kitchen"));
    EXPECT_EQ(back.extraText80(), QStringLiteral("eighty"));
    EXPECT_EQ(back.exceptToTime(), 7);
    back.setDevName(QStringLiteral("Den"));
    EXPECT_EQ(back.bytes(), want.text(32, 30, "Den").b);
}

TEST(WireRecords, DeviceListLayout) {
    DeviceListRec r;
    r.setOwnerId(42);
    r.setCount(3);
    r.setDeviceId(0, 7);
    r.setDeviceId(1, -5);
    r.setDeviceId(999, 0x11223344);
    EXPECT_EQ(r.bytes(), Image(4140).i32(4, 42).i32(8, 3).i32(12, 7).i32(16, -5).i32(12 + 4 * 999, 0x11223344).b);
}

TEST(WireRecords, RuleLayoutBothWays) {
    RuleRec r;
    r.setErrCode(2);
    r.setDeviceId(7);
    r.setRuleId(0x11223344);
    r.setRule(QStringLiteral("123456789012345678901234567890"));  // exactly 30 digits
    r.setNameOverride(QStringLiteral("A name override longer than thirty"));
    r.setAction(2);
    r.setComment(QString(85, QLatin1Char('c')));
    r.setActive(true);
    r.setTimeStamp(43272.5);  // unaligned at 157
    Image want(293);
    want.i32(0, 2).i32(4, 7).i32(8, 0x11223344)
        .text(12, 30, "123456789012345678901234567890")
        .text(42, 30, "A name override longer than th")
        .i32(72, 2)
        .text(76, 80, QByteArray(80, 'c'))
        .byte(156, 1);
    const double ts = 43272.5;
    uint64_t u;
    std::memcpy(&u, &ts, 8);
    for (int i = 0; i < 8; ++i) want.byte(157 + i, uint8_t(u >> (8 * i)));
    EXPECT_EQ(r.bytes(), want.b);

    // Reading: "800" followed by blanks reads as 800; reserved bytes survive.
    Image in(293);
    in.text(12, 30, "800").byte(200, 0xAB).byte(292, 0xCD);
    RuleRec back;
    back.assign(in.b);
    EXPECT_EQ(back.rule(), QStringLiteral("800"));
    back.setAction(1);
    EXPECT_EQ(uint8_t(back.bytes()[200]), 0xAB);
    EXPECT_EQ(uint8_t(back.bytes()[292]), 0xCD);
    EXPECT_EQ(back.timeStamp(), 0.0);
}

TEST(WireRecords, LogLayout) {
    Image in(282);
    in.i32(0, 0).i32(4, 3).i32(8, 90412)
        .text(20, 30, "2125550147").text(50, 30, "SMITH JOHN").text(80, 30, "Johnny")
        .i32(110, 1).text(114, 30, "212555").text(144, 10, "private").i32(154, 5);
    const double ts = 43270.25;
    uint64_t u;
    std::memcpy(&u, &ts, 8);
    for (int i = 0; i < 8; ++i) in.byte(12 + i, uint8_t(u >> (8 * i)));
    LogRec r;
    r.assign(in.b);
    EXPECT_EQ(r.deviceId(), 3);
    EXPECT_EQ(r.logId(), 90412);
    EXPECT_EQ(r.timeStamp(), 43270.25);
    EXPECT_EQ(r.phoneNo(), QStringLiteral("2125550147"));
    EXPECT_EQ(r.cidName(), QStringLiteral("SMITH JOHN"));
    EXPECT_EQ(r.nameOverride(), QStringLiteral("Johnny"));
    EXPECT_EQ(r.action(), 1);
    EXPECT_EQ(r.rule(), QStringLiteral("212555"));
    EXPECT_EQ(r.source(), QStringLiteral("private"));
    EXPECT_EQ(r.actDeviceId(), 5);
    EXPECT_EQ(r.bytes(), in.b);
}

TEST(WireRecords, ActionStatusLayoutBothWays) {
    ActionStatusRec r;
    r.setDeviceId(0x01020304);
    r.setPhoneNo(QStringLiteral("2125550147"));
    r.setOldCnam(QStringLiteral("SMITH JOHN"));
    EXPECT_EQ(r.bytes(), Image(321).i32(4, 0x01020304).text(8, 30, "2125550147").text(38, 30, "SMITH JOHN").b);

    Image in(321);
    in.i32(0, 0).i32(4, 9).text(8, 30, "8005551212").text(38, 30, "TELCO NAME")
        .i32(68, 2).text(72, 10, "Scammer").text(82, 30, "800555").byte(112, 1)
        .text(113, 80, QByteArray("Reported by 4 accounts, last 2026-11-30"))
        .text(193, 30, "Open name").fill(223, 98, '\x5A');
    ActionStatusRec back;
    back.assign(in.b);
    EXPECT_EQ(back.deviceId(), 9);
    EXPECT_EQ(back.phoneNo(), QStringLiteral("8005551212"));
    EXPECT_EQ(back.oldCnam(), QStringLiteral("TELCO NAME"));
    EXPECT_EQ(back.action(), 2);
    EXPECT_EQ(back.source(), QStringLiteral("Scammer"));
    EXPECT_EQ(back.rule(), QStringLiteral("800555"));
    EXPECT_TRUE(back.inDB());
    EXPECT_EQ(back.dbStatus(), QStringLiteral("Reported by 4 accounts, last 2026-11-30"));
    EXPECT_EQ(back.newCnam(), QStringLiteral("Open name"));
    EXPECT_EQ(back.bytes(), in.b);
}

TEST(WireRecords, MarkRecordsLayout) {
    ScammerRec s;
    s.setPhoneNo(QStringLiteral("18005551212"));
    EXPECT_EQ(s.bytes(), Image(162).text(4, 30, "18005551212").b);

    GenuineRec g;
    g.setErrCode(12);
    g.setPhoneNo(QStringLiteral("8005551212"));
    g.setComment(QString(90, QLatin1Char('k')));  // cut at 80
    EXPECT_EQ(g.bytes(), Image(242).i32(0, 12).text(4, 30, "8005551212").text(34, 80, QByteArray(80, 'k')).b);
}

TEST(WireRecords, D2rLayoutBothWays) {
    D2rRec d;
    d.setErrCode(1);
    d.setDeviceId(7);
    d.setStdRuleSetId(0x0A0B0C0D);
    d.setAction(2);
    d.setD2rText(QString());
    Image want(174);
    want.i32(0, 1).i32(4, 7).i32(8, 0x0A0B0C0D).i32(12, 2).text(16, 30, "");
    EXPECT_EQ(d.bytes(), want.b);

    want.fill(46, 128, '\x33');
    D2rRec back;
    back.assign(want.b);
    EXPECT_EQ(back.stdRuleSetId(), 0x0A0B0C0D);
    back.setAction(0);
    EXPECT_EQ(back.bytes(), want.i32(12, 0).b);
}

TEST(Sha256Hex, KnownDigestsInUpperCase) {
    EXPECT_EQ(sha256Hex(QString()), QStringLiteral("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
    EXPECT_EQ(sha256Hex(QStringLiteral("abc")),
              QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
}

TEST(WireRecords, OwnerLayoutBothWays) {
    Image in(499);
    in.i32(0, 2).i32(4, 77).text(8, 30, "alice").text(38, 96, "").text(134, 30, "Smith")
        .text(164, 30, "Alice").text(194, 80, "alice@example.org").text(274, 80, "a2@example.org")
        .fill(354, 16, 'R').byte(370, 1).fill(371, 128, 'Q');
    OwnerRec r;
    r.assign(in.b);
    EXPECT_EQ(r.errCode(), 2);
    EXPECT_EQ(r.ownerId(), 77);
    EXPECT_EQ(r.loginId(), QStringLiteral("alice"));
    EXPECT_EQ(r.password(), QString());
    EXPECT_EQ(r.lastName(), QStringLiteral("Smith"));
    EXPECT_EQ(r.firstName(), QStringLiteral("Alice"));
    EXPECT_EQ(r.primaryEmail(), QStringLiteral("alice@example.org"));
    EXPECT_EQ(r.backupEmail(), QStringLiteral("a2@example.org"));
    EXPECT_TRUE(r.signUpFlag());
    // Setting fields leaves the reserved blocks as received.
    r.setFirstName(QStringLiteral("Al"));
    EXPECT_EQ(r.bytes(), Image(in).text(164, 30, "Al").b);
}

TEST(WireRecords, RegCodeAndResetPassLayouts) {
    Image in(273);
    in.i32(0, 0).text(4, 30, "newbie").text(34, 80, "n@example.org").text(114, 30, "0427").byte(144, 1);
    RegCodeRec r;
    r.assign(in.b);
    EXPECT_EQ(r.loginId(), QStringLiteral("newbie"));
    EXPECT_EQ(r.primaryEmail(), QStringLiteral("n@example.org"));
    EXPECT_EQ(r.regCode(), QStringLiteral("0427"));
    EXPECT_TRUE(r.codeEmailed());

    ResetPassRec p;
    p.setErrCode(11);
    p.setLoginId(QString());
    p.setEmailAddr(QStringLiteral("x@example.org"));
    EXPECT_EQ(p.bytes(), Image(242).i32(0, 11).text(4, 30, "").text(34, 80, "x@example.org").b);
}

TEST(WireRecords, ERepLayoutWithUnalignedDate) {
    ERepRec r;
    r.setOwnerId(9);
    r.setDaily(true);
    r.setMonthly(true);
    r.setSavedAt(46000.5);
    r.setEnabled(true);
    r.setReportKind(2);
    r.setRevSort(true);
    Image want(280);
    want.i32(4, 9).byte(8, 1).byte(10, 1).byte(19, 1).i32(148, 2).byte(152, 1);
    const double at = 46000.5;
    uint64_t u;
    std::memcpy(&u, &at, 8);
    for (int i = 0; i < 8; ++i) want.byte(11 + i, uint8_t(u >> (8 * i)));
    EXPECT_EQ(r.bytes(), want.b);
}
