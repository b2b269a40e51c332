/*
 * refresh rebuilds the 1-based entries in two passes: lstDevice supplies the ids, then one
 * getDevice per id fills workingDevice and copies its name and master. The current device is kept
 * by id when it is still listed, else chosen by the last name, else the first device without a
 * master.
 */
#include "client/devicetable.h"

namespace hbs::client {
using namespace hbs::proto;

const DeviceEntry* DeviceTable::current() const {
    if (currentDevice < 1 || currentDevice > deviceCount) return nullptr;
    return &entry(currentDevice);
}

void DeviceTable::clear() {
    deviceCount = 0;
    currentDevice = 0;
}

void DeviceTable::refresh(snClientT& client, int32_t ownerId, const QString& lastDevName) {
    // The id is taken before the table is overwritten, so the same device stays selected across a
    // refresh.
    const int32_t rememberedId = (deviceCount > 0 && currentDevice > 0) ? entry(currentDevice).deviceId : 0;

    listRec_.setOwnerId(ownerId);
    client.lstDevice(listRec_);
    // devNotFound means the owner has no devices, which gives an empty table and not an error.
    if (listRec_.errCode() == devNotFound) {
        clear();
        return;
    }
    if (listRec_.errCode() != devOk) throw GeneralError(failureText(evLstDevice, listRec_.errCode()));

    deviceCount = 0;
    currentDevice = 0;
    // The list record carries up to 1000 ids; the table keeps the first 32.
    const int count = qBound(0, listRec_.count(), MaxDevices);
    for (int k = 0; k < count; ++k) {
        ++deviceCount;
        entry(deviceCount).deviceId = listRec_.deviceId(k);
        if (entry(deviceCount).deviceId == rememberedId) currentDevice = deviceCount;
    }

    for (int i = 1; i <= deviceCount; ++i) {
        workingDevice.setOwnerId(ownerId);
        workingDevice.setDeviceId(entry(i).deviceId);
        client.getDevice(workingDevice);
        if (workingDevice.errCode() != devOk) throw GeneralError(failureText(evGetDevice, workingDevice.errCode()));
        DeviceEntry& e = entry(i);
        e.devName = workingDevice.devName();
        e.masterDeviceId = workingDevice.masterDeviceId();
        // A masterDeviceId of -1 means the device has no master.
        e.hasMaster = e.masterDeviceId != -1;
    }

    if (deviceCount > 0 && currentDevice == 0) {
        const int byName = deviceIndexByName(lastDevName);
        // When every device has a master, firstDeviceWithoutMaster returns -1 and currentDevice
        // becomes -1.
        currentDevice = (byName >= 1 && byName <= deviceCount) ? byName : firstDeviceWithoutMaster();
    }
}

bool DeviceTable::getDev(snClientT& client, int32_t deviceId, int32_t ownerId) {
    workingDevice.setDeviceId(deviceId);
    workingDevice.setOwnerId(ownerId);
    client.getDevice(workingDevice);
    return workingDevice.errCode() == devOk;
}

int DeviceTable::deviceIndexByName(const QString& name) const {
    // The *NONE* name never matches, even when a device has that name.
    if (name == QLatin1String("*NONE*")) return -1;
    for (int i = 1; i <= deviceCount; ++i)
        if (entry(i).devName == name) return i;
    return -1;
}

int DeviceTable::firstDeviceWithoutMaster() const {
    for (int i = 1; i <= deviceCount; ++i)
        if (!entry(i).hasMaster) return i;
    return -1;
}

bool DeviceTable::isMasterOfOthers(int32_t deviceId) const {
    for (int i = 1; i <= deviceCount; ++i)
        if (entry(i).masterDeviceId == deviceId) return true;
    return false;
}

void DeviceTable::selectDeviceById(int32_t deviceId) {
    // currentDevice stays 0 when no entry has the id.
    currentDevice = 0;
    for (int i = 1; i <= deviceCount; ++i) {
        if (entry(i).deviceId == deviceId) {
            currentDevice = i;
            return;
        }
    }
}

}  // namespace hbs::client
