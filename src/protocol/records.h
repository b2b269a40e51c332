#pragma once
// The fixed-size wire records. Each record is its raw bytes plus typed
// accessors at the offsets of its layout table; bytes no accessor touches
// (reserved blocks, pass-through text) travel back exactly as received.
#include "protocol/wire.h"

#include <array>

namespace hbs::proto {

template <int N>
struct WireRecord {
    static constexpr int Size = N;
    std::array<uint8_t, N> raw{};

    uint8_t* data() { return raw.data(); }
    const uint8_t* data() const { return raw.data(); }
    QByteArray bytes() const { return QByteArray(reinterpret_cast<const char*>(raw.data()), N); }
    // Copies a reply payload over the record. A payload shorter than the
    // record leaves the rest zero.
    void assign(const uint8_t* src, int len) {
        const int n = len < 0 ? 0 : (len > N ? N : len);
        std::memcpy(raw.data(), src, size_t(n));
        std::memset(raw.data() + n, 0, size_t(N - n));
    }
    void assign(const QByteArray& b) { assign(reinterpret_cast<const uint8_t*>(b.constData()), int(b.size())); }
    void clear() { raw.fill(0); }
};

#define HB_I32(name, Name, off)                                              \
    static constexpr int Name##Offset = (off);                               \
    int32_t name() const { return wire::readI32(data() + (off)); }           \
    void set##Name(int32_t v) { wire::writeI32(data() + (off), v); }
#define HB_BOOL(name, Name, off)                                             \
    static constexpr int Name##Offset = (off);                               \
    bool name() const { return wire::readBool(data() + (off)); }             \
    void set##Name(bool v) { wire::writeBool(data() + (off), v); }
#define HB_F64(name, Name, off)                                              \
    static constexpr int Name##Offset = (off);                               \
    double name() const { return wire::readF64(data() + (off)); }            \
    void set##Name(double v) { wire::writeF64(data() + (off), v); }
#define HB_TEXT(name, Name, off, width)                                      \
    static constexpr int Name##Offset = (off);                               \
    static constexpr int Name##Width = (width);                              \
    QString name() const { return wire::readText(data() + (off), (width)); } \
    void set##Name(const QString& v) { wire::writeText(data() + (off), (width), v); }

// Event 1. 136 bytes.
struct HelloRec : WireRecord<136> {
    HB_I32(errCode, ErrCode, 0)
    HB_I32(version, Version, 4)
};
static_assert(HelloRec::Size == 136);

// Event 3. 262 bytes.
struct LoginRec : WireRecord<262> {
    HB_I32(errCode, ErrCode, 0)
    HB_TEXT(loginId, LoginId, 4, 30)
    HB_TEXT(password, Password, 34, 96)
    HB_I32(ownerId, OwnerId, 130)
};
static_assert(LoginRec::Size == 262);

// Events 43, 63, 72, 77. 136 bytes.
struct ListRequest : WireRecord<136> {
    HB_I32(errCode, ErrCode, 0)
    HB_I32(id, Id, 4)
};
static_assert(ListRequest::Size == 136);

// Event 33. 140 bytes.
struct LogListRequest : WireRecord<140> {
    HB_I32(errCode, ErrCode, 0)
    HB_I32(deviceId, DeviceId, 4)
    HB_I32(days, Days, 8)
};
static_assert(LogListRequest::Size == 140);

// Events 10, 11, 12, 14. 353 bytes.
struct DeviceRec : WireRecord<353> {
    HB_I32(errCode, ErrCode, 0)
    HB_I32(deviceId, DeviceId, 4)
    HB_I32(ownerId, OwnerId, 8)
    HB_TEXT(macAddr, MacAddr, 12, 12)
    HB_TEXT(extraText8, ExtraText8, 24, 8)
    HB_TEXT(devName, DevName, 32, 30)
    HB_I32(defaultAction, DefaultAction, 62)
    HB_TEXT(phoneNo, PhoneNo, 66, 30)
    HB_BOOL(active, Active, 96)
    HB_I32(masterDeviceId, MasterDeviceId, 97)
    HB_BOOL(testScammers, TestScammers, 101)
    HB_I32(scammerAction, ScammerAction, 102)
    HB_I32(countFilter, CountFilter, 106)
    HB_I32(timeFilter, TimeFilter, 110)
    HB_BOOL(testWhoCalled, TestWhoCalled, 114)
    HB_I32(whoCalledFilter, WhoCalledFilter, 115)
    HB_TEXT(extraText80, ExtraText80, 119, 80)
    HB_I32(utcOffset, UtcOffset, 199)
    HB_BOOL(dlSavings, DlSavings, 203)
    HB_BOOL(exceptFlag, ExceptFlag, 204)
    HB_I32(exceptAction, ExceptAction, 205)
    HB_I32(exceptFromTime, ExceptFromTime, 209)
    HB_I32(exceptToTime, ExceptToTime, 213)
    static constexpr int ReservedOffset = 217;
};
static_assert(DeviceRec::Size == 353);

// Event 15. 60 bytes. The secret with which a device's unit asks hbserver's
// device interface for decisions. Without renew: when it was issued, and a
// new one when the device has none; with renew: a new one, the old one
// void. secret is set only in the reply that issued it.
struct DeviceTokenRec : WireRecord<60> {
    HB_I32(errCode, ErrCode, 0)
    HB_I32(deviceId, DeviceId, 4)
    HB_BOOL(renew, Renew, 8)
    HB_TEXT(issuedAt, IssuedAt, 9, 19)  // server local time, yyyy-mm-dd hh:nn:ss
    HB_TEXT(secret, Secret, 28, 32)
};
static_assert(DeviceTokenRec::Size == 60);

// Event 13. 4140 bytes.
struct DeviceListRec : WireRecord<4140> {
    static constexpr int MaxIds = 1000;
    HB_I32(errCode, ErrCode, 0)
    HB_I32(ownerId, OwnerId, 4)
    HB_I32(count, Count, 8)
    int32_t deviceId(int i) const { return wire::readI32(data() + 12 + 4 * i); }
    void setDeviceId(int i, int32_t v) { wire::writeI32(data() + 12 + 4 * i, v); }
};
static_assert(DeviceListRec::Size == 4140);

// Event 32. 282 bytes.
struct LogRec : WireRecord<282> {
    HB_I32(errCode, ErrCode, 0)
    HB_I32(deviceId, DeviceId, 4)
    HB_I32(logId, LogId, 8)
    HB_F64(timeStamp, TimeStamp, 12)
    HB_TEXT(phoneNo, PhoneNo, 20, 30)
    HB_TEXT(cidName, CidName, 50, 30)
    HB_TEXT(nameOverride, NameOverride, 80, 30)
    HB_I32(action, Action, 110)
    HB_TEXT(rule, Rule, 114, 30)
    HB_TEXT(source, Source, 144, 10)
    HB_I32(actDeviceId, ActDeviceId, 154)
};
static_assert(LogRec::Size == 282);

// Events 40, 41, 42, 44, 45. 293 bytes.
struct RuleRec : WireRecord<293> {
    HB_I32(errCode, ErrCode, 0)
    HB_I32(deviceId, DeviceId, 4)
    HB_I32(ruleId, RuleId, 8)
    HB_TEXT(rule, Rule, 12, 30)
    HB_TEXT(nameOverride, NameOverride, 42, 30)
    HB_I32(action, Action, 72)
    HB_TEXT(comment, Comment, 76, 80)
    HB_BOOL(active, Active, 156)
    HB_F64(timeStamp, TimeStamp, 157)
    static constexpr int ReservedOffset = 165;
};
static_assert(RuleRec::Size == 293);

// Records whose fields arrive with their screens; for now their size and
// result code.
// Events 20, 21, 22, 24. 499 bytes.
struct OwnerRec : WireRecord<499> {
    HB_I32(errCode, ErrCode, 0)
    HB_I32(ownerId, OwnerId, 4)
    HB_TEXT(loginId, LoginId, 8, 30)
    HB_TEXT(password, Password, 38, 96)
    HB_TEXT(lastName, LastName, 134, 30)
    HB_TEXT(firstName, FirstName, 164, 30)
    HB_TEXT(primaryEmail, PrimaryEmail, 194, 80)
    HB_TEXT(backupEmail, BackupEmail, 274, 80)
    // The first bytes of the reserved block after the addresses: the code
    // mailed for a sign-up (addOwner) or a new address (updOwner).
    HB_TEXT(mailedCode, MailedCode, 354, 8)
    HB_BOOL(signUpFlag, SignUpFlag, 370)
};
static_assert(OwnerRec::Size == 499);

// Event 71. 273 bytes.
struct RegCodeRec : WireRecord<273> {
    HB_I32(errCode, ErrCode, 0)
    HB_TEXT(loginId, LoginId, 4, 30)
    HB_TEXT(primaryEmail, PrimaryEmail, 34, 80)
    HB_TEXT(regCode, RegCode, 114, 30)
    HB_BOOL(codeEmailed, CodeEmailed, 144)
};
static_assert(RegCodeRec::Size == 273);

// Event 75. 242 bytes.
struct ResetPassRec : WireRecord<242> {
    HB_I32(errCode, ErrCode, 0)
    HB_TEXT(loginId, LoginId, 4, 30)
    HB_TEXT(emailAddr, EmailAddr, 34, 80)
};
static_assert(ResetPassRec::Size == 242);

// Events 80, 81. 280 bytes. Report kinds: 1 call detail, 2 call summary.
struct ERepRec : WireRecord<280> {
    HB_I32(errCode, ErrCode, 0)
    HB_I32(ownerId, OwnerId, 4)
    HB_BOOL(daily, Daily, 8)
    HB_BOOL(weekly, Weekly, 9)
    HB_BOOL(monthly, Monthly, 10)
    HB_F64(savedAt, SavedAt, 11)
    HB_BOOL(enabled, Enabled, 19)
    HB_I32(reportKind, ReportKind, 148)
    HB_BOOL(revSort, RevSort, 152)
};
static_assert(ERepRec::Size == 280);

// Events 50, 51, 52, 54. 174 bytes.
struct D2rRec : WireRecord<174> {
    HB_I32(errCode, ErrCode, 0)
    HB_I32(deviceId, DeviceId, 4)
    HB_I32(stdRuleSetId, StdRuleSetId, 8)
    HB_I32(action, Action, 12)
    HB_TEXT(d2rText, D2rText, 16, 30)
    static constexpr int ReservedOffset = 46;
};
static_assert(D2rRec::Size == 174);

// Event 70. 162 bytes.
struct ScammerRec : WireRecord<162> {
    HB_I32(errCode, ErrCode, 0)
    HB_TEXT(phoneNo, PhoneNo, 4, 30)
    static constexpr int ReservedOffset = 34;
};
static_assert(ScammerRec::Size == 162);

// Event 76. 242 bytes.
struct GenuineRec : WireRecord<242> {
    HB_I32(errCode, ErrCode, 0)
    HB_TEXT(phoneNo, PhoneNo, 4, 30)
    HB_TEXT(comment, Comment, 34, 80)
    static constexpr int ReservedOffset = 114;
};
static_assert(GenuineRec::Size == 242);

// Event 74. 321 bytes.
struct ActionStatusRec : WireRecord<321> {
    HB_I32(errCode, ErrCode, 0)
    HB_I32(deviceId, DeviceId, 4)
    HB_TEXT(phoneNo, PhoneNo, 8, 30)
    HB_TEXT(oldCnam, OldCnam, 38, 30)
    HB_I32(action, Action, 68)
    HB_TEXT(source, Source, 72, 10)
    HB_TEXT(rule, Rule, 82, 30)
    HB_BOOL(inDB, InDB, 112)
    HB_TEXT(dbStatus, DbStatus, 113, 80)
    HB_TEXT(newCnam, NewCnam, 193, 30)
    static constexpr int ReservedOffset = 223;
};
static_assert(ActionStatusRec::Size == 321);

constexpr int ProtocolVersion = 4;
constexpr int DefaultPort = 11185;

}  // namespace hbs::proto
