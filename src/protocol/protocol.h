#pragma once
// The protocol's events in one append-only table: code, name, the record its
// request and reply carry, whether it is served before sign-in, whether a
// dataset stream may follow its reply, what it works on and what kind of
// operation it is. The event enum, the names in logs, the record sizes, the
// server's sign-in check, the result codes of each reply and the client's
// exception kinds all come from this table.
#include "protocol/records.h"

#include <QString>
#include <cstdint>

namespace hbs::proto {

// The record of an event that carries no payload.
struct NoRecord {
    static constexpr int Size = 0;
};

enum class Access { Public, SignedIn };
enum class Shape { Single, List };
// Whether the server changes anything for the event (a write) or only looks.
enum class Effect { Reads, Writes };
// What the event works on. The family decides the set of result codes its
// replies carry in errCode (results.h: SessionResult, DeviceResult, ...).
enum class Family { Session, Devices, Accounts, Calls, Rules, Subscriptions, Marks, Reports };
// The kind of operation, which decides the client's exception kind for a
// reply under another event code (EsncAdd for every Add, ...). Not always the
// name's verb: putERep is an Add, lstDailyCounts and actionStatus are Gets.
enum class OpKind { Connect, Disconnect, Login, ForgotPass, GetRegCode, MakeGenuine, MakeScammer, Add, Del, Find, Get,
                    Lst, Upd };

//  name            code record           access            shape          effect          family                 kind
#define HBS_EVENTS(X)                                                                                                                          \
    X(Hello,          1,  HelloRec,        Access::Public,   Shape::Single, Effect::Reads,  Family::Session,       OpKind::Connect)     \
    X(Disconnect,     2,  NoRecord,        Access::Public,   Shape::Single, Effect::Writes, Family::Session,       OpKind::Disconnect)  \
    X(Login,          3,  LoginRec,        Access::Public,   Shape::Single, Effect::Writes, Family::Session,       OpKind::Login)       \
    X(AddDevice,      10, DeviceRec,       Access::SignedIn, Shape::Single, Effect::Writes, Family::Devices,       OpKind::Add)         \
    X(DelDevice,      11, DeviceRec,       Access::SignedIn, Shape::Single, Effect::Writes, Family::Devices,       OpKind::Del)         \
    X(GetDevice,      12, DeviceRec,       Access::SignedIn, Shape::Single, Effect::Reads,  Family::Devices,       OpKind::Get)         \
    X(LstDevice,      13, DeviceListRec,   Access::SignedIn, Shape::Single, Effect::Reads,  Family::Devices,       OpKind::Lst)         \
    X(UpdDevice,      14, DeviceRec,       Access::SignedIn, Shape::Single, Effect::Writes, Family::Devices,       OpKind::Upd)         \
    X(DeviceToken,    15, DeviceTokenRec,  Access::SignedIn, Shape::Single, Effect::Writes, Family::Devices,       OpKind::Upd)         \
    X(AddOwner,       20, OwnerRec,        Access::Public,   Shape::Single, Effect::Writes, Family::Accounts,      OpKind::Add)         \
    X(DelOwner,       21, OwnerRec,        Access::SignedIn, Shape::Single, Effect::Writes, Family::Accounts,      OpKind::Del)         \
    X(GetOwner,       22, OwnerRec,        Access::SignedIn, Shape::Single, Effect::Reads,  Family::Accounts,      OpKind::Get)         \
    X(UpdOwner,       24, OwnerRec,        Access::SignedIn, Shape::Single, Effect::Writes, Family::Accounts,      OpKind::Upd)         \
    X(GetLog,         32, LogRec,          Access::SignedIn, Shape::Single, Effect::Reads,  Family::Calls,         OpKind::Get)         \
    X(LstLog,         33, LogListRequest,  Access::SignedIn, Shape::List,   Effect::Reads,  Family::Calls,         OpKind::Lst)         \
    X(AddRule,        40, RuleRec,         Access::SignedIn, Shape::Single, Effect::Writes, Family::Rules,         OpKind::Add)         \
    X(DelRule,        41, RuleRec,         Access::SignedIn, Shape::Single, Effect::Writes, Family::Rules,         OpKind::Del)         \
    X(GetRule,        42, RuleRec,         Access::SignedIn, Shape::Single, Effect::Reads,  Family::Rules,         OpKind::Get)         \
    X(LstRule,        43, ListRequest,     Access::SignedIn, Shape::List,   Effect::Reads,  Family::Rules,         OpKind::Lst)         \
    X(UpdRule,        44, RuleRec,         Access::SignedIn, Shape::Single, Effect::Writes, Family::Rules,         OpKind::Upd)         \
    X(FindRule,       45, RuleRec,         Access::SignedIn, Shape::Single, Effect::Reads,  Family::Rules,         OpKind::Find)        \
    X(AddD2r,         50, D2rRec,          Access::SignedIn, Shape::Single, Effect::Writes, Family::Subscriptions, OpKind::Add)         \
    X(DelD2r,         51, D2rRec,          Access::SignedIn, Shape::Single, Effect::Writes, Family::Subscriptions, OpKind::Del)         \
    X(GetD2r,         52, D2rRec,          Access::SignedIn, Shape::Single, Effect::Reads,  Family::Subscriptions, OpKind::Get)         \
    X(UpdD2r,         54, D2rRec,          Access::SignedIn, Shape::Single, Effect::Writes, Family::Subscriptions, OpKind::Upd)         \
    X(LstStdRule,     63, ListRequest,     Access::SignedIn, Shape::List,   Effect::Reads,  Family::Subscriptions, OpKind::Lst)         \
    X(MakeScammer,    70, ScammerRec,      Access::SignedIn, Shape::Single, Effect::Writes, Family::Marks,         OpKind::MakeScammer) \
    X(GetRegCode,     71, RegCodeRec,      Access::Public,   Shape::Single, Effect::Writes, Family::Accounts,      OpKind::GetRegCode)  \
    X(LstRecentCalls, 72, ListRequest,     Access::SignedIn, Shape::List,   Effect::Reads,  Family::Calls,         OpKind::Lst)         \
    X(ActionStatus,   74, ActionStatusRec, Access::SignedIn, Shape::Single, Effect::Reads,  Family::Calls,         OpKind::Get)         \
    X(ResetPass,      75, ResetPassRec,    Access::Public,   Shape::Single, Effect::Writes, Family::Accounts,      OpKind::ForgotPass)  \
    X(MakeGenuine,    76, GenuineRec,      Access::SignedIn, Shape::Single, Effect::Writes, Family::Marks,         OpKind::MakeGenuine) \
    X(LstDailyCounts, 77, ListRequest,     Access::SignedIn, Shape::List,   Effect::Reads,  Family::Calls,         OpKind::Get)         \
    X(PutERep,        80, ERepRec,         Access::SignedIn, Shape::Single, Effect::Writes, Family::Reports,       OpKind::Add)         \
    X(GetERep,        81, ERepRec,         Access::SignedIn, Shape::Single, Effect::Reads,  Family::Reports,       OpKind::Get)

enum Event : int32_t {
#define HBS_EVENT_ENUM(name, code, ...) ev##name = code,
    HBS_EVENTS(HBS_EVENT_ENUM)
#undef HBS_EVENT_ENUM
};

struct EventInfo {
    int32_t code;
    const char* name;  // "lstRule"
    int recordSize;
    Access access;
    Shape shape;
    Effect effect;
    Family family;
    OpKind kind;
};

// The table's row for an event; nullptr for a code the protocol does not have.
const EventInfo* eventInfo(int32_t event);
// Request/reply payload size of an event; -1 for an unknown event.
int recordSizeOf(int32_t event);
// "lstRule" for 43; "event 99" for a code the protocol does not have.
QString eventName(int32_t event);

}  // namespace hbs::proto
