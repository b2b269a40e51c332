#pragma once
// The session's table of the account's devices (up to 32) and the current
// device that every per-device screen works on.
#include "client/client.h"

#include <QString>
#include <array>

namespace hbs::client {

struct DeviceEntry {
    int32_t deviceId = 0;
    QString devName;
    bool hasMaster = false;
    int32_t masterDeviceId = -1;
};

class DeviceTable {
public:
    static constexpr int MaxDevices = 32;

    int deviceCount = 0;
    // 1-based index of the current device; 0 none; -1 when the fallback to the
    // first device without a master found none.
    int currentDevice = 0;
    // The one device record that the refresh, getDev and the device screen use.
    proto::DeviceRec workingDevice;

    // Entries 1..deviceCount.
    DeviceEntry& entry(int i) { return devices_[size_t(i - 1)]; }
    const DeviceEntry& entry(int i) const { return devices_[size_t(i - 1)]; }
    // The current entry, or nullptr when currentDevice is not in 1..deviceCount.
    const DeviceEntry* current() const;

    // Rebuilds the table from the server: one lstDevice, one getDevice per
    // device. Throws GeneralError when the server refuses a request; client
    // errors pass through.
    void refresh(snClientT& client, int32_t ownerId, const QString& lastDevName);
    bool getDev(snClientT& client, int32_t deviceId, int32_t ownerId);

    int deviceIndexByName(const QString& name) const;
    int firstDeviceWithoutMaster() const;
    bool isMasterOfOthers(int32_t deviceId) const;
    void selectDeviceById(int32_t deviceId);
    void clear();

private:
    std::array<DeviceEntry, MaxDevices> devices_{};
    proto::DeviceListRec listRec_;
};

}  // namespace hbs::client
