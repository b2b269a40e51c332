/*
 * Each function sends one device request through snClientT and returns the reply's errCode;
 * addNewDevice first resets the id, the owner and the spare texts.
 */
#include "client/devices.h"

namespace hbs::client {

using namespace hbs::proto;

int32_t addNewDevice(snClientT& client, DeviceRec& d, int32_t ownerId) {
    d.setDeviceId(0);
    d.setOwnerId(ownerId);
    d.setExtraText8(QString());
    d.setExtraText80(QString());
    client.addDevice(d);
    return d.errCode();
}

int32_t updateDevice(snClientT& client, DeviceRec& d) {
    client.updDevice(d);
    return d.errCode();
}

int32_t removeDevice(snClientT& client, DeviceRec& d) {
    client.delDevice(d);
    return d.errCode();
}

}  // namespace hbs::client
