#pragma once
// A signed-in connection and the device an hbsctl command works on.
#include "commands.h"
#include "client/client.h"

namespace hbs::cli {

struct DeviceSession {
    client::snClientT client;
    int32_t deviceId = 0;
    QString devName;
};

// Signs in and picks the device named `device`, or the current one when it
// is empty. ExitOk, or the exit code after printing why not (on err).
int openDevice(DeviceSession& s, const Options& o, const QString& device, QTextStream& err);

}  // namespace hbs::cli
