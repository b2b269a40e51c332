/*
 * Signs the session's client in while filling a device table, then picks either the device named
 * by the caller or the table's current one and stores its id and name in the session. The
 * per-device commands then use s.client and s.deviceId and disconnect the client themselves.
 */
#include "devicesession.h"

#include "client/devicetable.h"

namespace hbs::cli {

using namespace hbs::proto;
using namespace hbs::client;

int openDevice(DeviceSession& s, const Options& o, const QString& device, QTextStream& err) {
    DeviceTable table;
    if (signIn(s.client, o, err, &table) < 0) return ExitRefused;
    const DeviceEntry* entry = nullptr;
    if (!device.isEmpty()) {
        const int i = table.deviceIndexByName(device);
        // The index is accepted only in the range 1 to deviceCount, so any other value from the
        // name search leaves entry null and is reported as an unknown device.
        if (i >= 1 && i <= table.deviceCount) entry = &table.entry(i);
        if (!entry) {
            err << "Unknown device \"" << device << "\": the account has no device of that name." << Qt::endl;
            return ExitUsage;
        }
    } else {
        entry = table.current();
        if (!entry) {
            err << "The account has no device." << Qt::endl;
            return ExitUsage;
        }
    }
    s.deviceId = entry->deviceId;
    s.devName = entry->devName;
    return ExitOk;
}

}  // namespace hbs::cli
