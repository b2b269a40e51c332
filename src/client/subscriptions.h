#pragma once
// A device's subscription to a standard rule set, on the subscription
// screen's record: read it, end it, or subscribe (or change the action).
#include "client/client.h"

namespace hbs::client {

// Reads the device's subscription to the set into `d2r`: 0 subscribed (the
// action filled), 1 not subscribed.
int32_t readSubscription(client::snClientT& client, proto::D2rRec& d2r, int32_t deviceId, int32_t setId);
// Ends the subscription `d2r` was read as (the record goes as it is).
int32_t endSubscription(client::snClientT& client, proto::D2rRec& d2r);

// Subscribes the device to the set with the action, or changes the action of
// its subscription: the state is read again first, then updated or added.
struct SubscribeOutcome {
    const char* operation;  // the last one sent: "getD2r", "updD2r" or "addD2r"
    int32_t errCode;        // its result; 0 done
};
SubscribeOutcome subscribe(client::snClientT& client, proto::D2rRec& d2r, int32_t deviceId, int32_t setId,
                           int32_t action);

}  // namespace hbs::client
