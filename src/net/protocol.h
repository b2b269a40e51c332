#pragma once
// The protocol's events in one append-only table: code, name, the record its
// request and reply carry, whether it is served before sign-in, and whether a
// dataset stream may follow its reply. The event enum, the names in logs, the
// record sizes and the server's sign-in check all come from this table.
#include "net/records.h"

#include <QString>
#include <cstdint>

namespace hbs::net {

// The record of an event that carries no payload.
struct NoRecord {
    static constexpr int Size = 0;
};

enum class Access { Public, SignedIn };
enum class Shape { Single, List };

//      name            code  record           access            shape
#define HBS_EVENTS(X)                                                        \
    X(Hello,           1,  HelloRec,        Access::Public,   Shape::Single) \
    X(Disconnect,      2,  NoRecord,        Access::Public,   Shape::Single) \
    X(Login,           3,  LoginRec,        Access::Public,   Shape::Single) \
    X(AddDevice,       10, DeviceRec,       Access::SignedIn, Shape::Single) \
    X(DelDevice,       11, DeviceRec,       Access::SignedIn, Shape::Single) \
    X(GetDevice,       12, DeviceRec,       Access::SignedIn, Shape::Single) \
    X(LstDevice,       13, DeviceListRec,   Access::SignedIn, Shape::Single) \
    X(UpdDevice,       14, DeviceRec,       Access::SignedIn, Shape::Single) \
    X(AddOwner,        20, OwnerRec,        Access::Public,   Shape::Single) \
    X(DelOwner,        21, OwnerRec,        Access::SignedIn, Shape::Single) \
    X(GetOwner,        22, OwnerRec,        Access::SignedIn, Shape::Single) \
    X(UpdOwner,        24, OwnerRec,        Access::SignedIn, Shape::Single) \
    X(GetLog,          32, LogRec,          Access::SignedIn, Shape::Single) \
    X(LstLog,          33, LogListRequest,  Access::SignedIn, Shape::List)   \
    X(AddRule,         40, RuleRec,         Access::SignedIn, Shape::Single) \
    X(DelRule,         41, RuleRec,         Access::SignedIn, Shape::Single) \
    X(GetRule,         42, RuleRec,         Access::SignedIn, Shape::Single) \
    X(LstRule,         43, ListRequest,     Access::SignedIn, Shape::List)   \
    X(UpdRule,         44, RuleRec,         Access::SignedIn, Shape::Single) \
    X(FindRule,        45, RuleRec,         Access::SignedIn, Shape::Single) \
    X(AddD2r,          50, D2rRec,          Access::SignedIn, Shape::Single) \
    X(DelD2r,          51, D2rRec,          Access::SignedIn, Shape::Single) \
    X(GetD2r,          52, D2rRec,          Access::SignedIn, Shape::Single) \
    X(UpdD2r,          54, D2rRec,          Access::SignedIn, Shape::Single) \
    X(LstStdRule,      63, ListRequest,     Access::SignedIn, Shape::List)   \
    X(MakeScammer,     70, ScammerRec,      Access::SignedIn, Shape::Single) \
    X(GetRegCode,      71, RegCodeRec,      Access::Public,   Shape::Single) \
    X(LstRecentCalls,  72, ListRequest,     Access::SignedIn, Shape::List)   \
    X(ActionStatus,    74, ActionStatusRec, Access::SignedIn, Shape::Single) \
    X(ResetPass,       75, ResetPassRec,    Access::Public,   Shape::Single) \
    X(MakeGenuine,     76, GenuineRec,      Access::SignedIn, Shape::Single) \
    X(LstDailyCounts,  77, ListRequest,     Access::SignedIn, Shape::List)   \
    X(PutERep,         80, ERepRec,         Access::SignedIn, Shape::Single) \
    X(GetERep,         81, ERepRec,         Access::SignedIn, Shape::Single)

enum Event : int32_t {
#define HBS_EVENT_ENUM(name, code, rec, access, shape) ev##name = code,
    HBS_EVENTS(HBS_EVENT_ENUM)
#undef HBS_EVENT_ENUM
};

struct EventInfo {
    int32_t code;
    const char* name;  // "lstRule"
    int recordSize;
    Access access;
    Shape shape;
};

// The table's row for an event; nullptr for a code the protocol does not have.
const EventInfo* eventInfo(int32_t event);
// Request/reply payload size of an event; -1 for an unknown event.
int recordSizeOf(int32_t event);
// "lstRule" for 43; "event 99" for a code the protocol does not have.
QString eventName(int32_t event);

}  // namespace hbs::net
