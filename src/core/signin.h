#pragma once
// The sign-in sequence shared by the desktop client and hbsctl: connect
// (with the hello), login, the owner id, and the device table.
#include "core/devicetable.h"
#include "net/client.h"

#include <QString>

namespace hbs::core {

// The warning for a refused login.
QString signInRefusedText();

struct SignInOutcome {
    enum Kind { SignedIn, CannotConnect, Refused } kind = SignedIn;
    QString message;  // CannotConnect: the connection's own error text
    int32_t ownerId = 0;
    bool ok() const { return kind == SignedIn; }
};

// Connects `client` to server:port and signs in with `rec` (the record keeps
// what the reply left). On success, when `devices` is given, rebuilds it
// (keeping its current device by id, else lastDevName, else the first device
// without a master). Errors other than the connection's own pass through.
SignInOutcome signIn(net::snClientT& client, const QString& server, int port, net::LoginRec& rec,
                     const QString& loginId, const QString& password, DeviceTable* devices = nullptr,
                     const QString& lastDevName = QString());

}  // namespace hbs::core
