#pragma once
// The protocol's events in one append-only table: code, name, the record its
// request and reply carry, whether it is served before sign-in, and whether a
// dataset stream may follow its reply. The event enum, the names in logs, the
// record sizes and the server's sign-in check all come from this table.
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

//  name            code record           access            shape          effect
#define HBS_EVENTS(X)                                                                               \
    X(Hello,          1,  HelloRec,        Access::Public,   Shape::Single, Effect::Reads )         \
    X(Disconnect,     2,  NoRecord,        Access::Public,   Shape::Single, Effect::Writes)         \
    X(Login,          3,  LoginRec,        Access::Public,   Shape::Single, Effect::Writes)         \
    X(AddDevice,      10, DeviceRec,       Access::SignedIn, Shape::Single, Effect::Writes)         \
    X(DelDevice,      11, DeviceRec,       Access::SignedIn, Shape::Single, Effect::Writes)         \
    X(GetDevice,      12, DeviceRec,       Access::SignedIn, Shape::Single, Effect::Reads )         \
    X(LstDevice,      13, DeviceListRec,   Access::SignedIn, Shape::Single, Effect::Reads )         \
    X(UpdDevice,      14, DeviceRec,       Access::SignedIn, Shape::Single, Effect::Writes)         \
    X(AddOwner,       20, OwnerRec,        Access::Public,   Shape::Single, Effect::Writes)         \
    X(DelOwner,       21, OwnerRec,        Access::SignedIn, Shape::Single, Effect::Writes)         \
    X(GetOwner,       22, OwnerRec,        Access::SignedIn, Shape::Single, Effect::Reads )         \
    X(UpdOwner,       24, OwnerRec,        Access::SignedIn, Shape::Single, Effect::Writes)         \
    X(GetLog,         32, LogRec,          Access::SignedIn, Shape::Single, Effect::Reads )         \
    X(LstLog,         33, LogListRequest,  Access::SignedIn, Shape::List,   Effect::Reads )         \
    X(AddRule,        40, RuleRec,         Access::SignedIn, Shape::Single, Effect::Writes)         \
    X(DelRule,        41, RuleRec,         Access::SignedIn, Shape::Single, Effect::Writes)         \
    X(GetRule,        42, RuleRec,         Access::SignedIn, Shape::Single, Effect::Reads )         \
    X(LstRule,        43, ListRequest,     Access::SignedIn, Shape::List,   Effect::Reads )         \
    X(UpdRule,        44, RuleRec,         Access::SignedIn, Shape::Single, Effect::Writes)         \
    X(FindRule,       45, RuleRec,         Access::SignedIn, Shape::Single, Effect::Reads )         \
    X(AddD2r,         50, D2rRec,          Access::SignedIn, Shape::Single, Effect::Writes)         \
    X(DelD2r,         51, D2rRec,          Access::SignedIn, Shape::Single, Effect::Writes)         \
    X(GetD2r,         52, D2rRec,          Access::SignedIn, Shape::Single, Effect::Reads )         \
    X(UpdD2r,         54, D2rRec,          Access::SignedIn, Shape::Single, Effect::Writes)         \
    X(LstStdRule,     63, ListRequest,     Access::SignedIn, Shape::List,   Effect::Reads )         \
    X(MakeScammer,    70, ScammerRec,      Access::SignedIn, Shape::Single, Effect::Writes)         \
    X(GetRegCode,     71, RegCodeRec,      Access::Public,   Shape::Single, Effect::Writes)         \
    X(LstRecentCalls, 72, ListRequest,     Access::SignedIn, Shape::List,   Effect::Reads )         \
    X(ActionStatus,   74, ActionStatusRec, Access::SignedIn, Shape::Single, Effect::Reads )         \
    X(ResetPass,      75, ResetPassRec,    Access::Public,   Shape::Single, Effect::Writes)         \
    X(MakeGenuine,    76, GenuineRec,      Access::SignedIn, Shape::Single, Effect::Writes)         \
    X(LstDailyCounts, 77, ListRequest,     Access::SignedIn, Shape::List,   Effect::Reads )         \
    X(PutERep,        80, ERepRec,         Access::SignedIn, Shape::Single, Effect::Writes)         \
    X(GetERep,        81, ERepRec,         Access::SignedIn, Shape::Single, Effect::Reads )

enum Event : int32_t {
#define HBS_EVENT_ENUM(name, code, rec, access, shape, effect) ev##name = code,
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
};

// The table's row for an event; nullptr for a code the protocol does not have.
const EventInfo* eventInfo(int32_t event);
// Request/reply payload size of an event; -1 for an unknown event.
int recordSizeOf(int32_t event);
// "lstRule" for 43; "event 99" for a code the protocol does not have.
QString eventName(int32_t event);

}  // namespace hbs::proto
