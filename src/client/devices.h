#pragma once
// The device operations of the device settings screen, on the device table's
// working record. Each returns the reply's errCode; the record holds the reply.
#include "client/client.h"

namespace hbs::client {

// Adds `d` as a new device of the owner (device id 0, the spare texts blank).
int32_t addNewDevice(client::snClientT& client, proto::DeviceRec& d, int32_t ownerId);
// Stores `d` over the device it was read as.
int32_t updateDevice(client::snClientT& client, proto::DeviceRec& d);
// Deletes the device `d` was read as, with its rules and calls.
int32_t removeDevice(client::snClientT& client, proto::DeviceRec& d);

}  // namespace hbs::client
