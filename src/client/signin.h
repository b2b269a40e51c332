#pragma once
// The sign-in sequence shared by the desktop client and hbsctl: connect
// (with the hello), login, the owner id, and the device table.
#include "client/devicetable.h"
#include "client/client.h"

#include <QString>

namespace hbs::client {

struct SignInOutcome {
    enum Kind { SignedIn, CannotConnect, Refused } kind = SignedIn;
    QString message;  // CannotConnect: the connection's own error text
    // CannotConnect over TLS: why the secure connection failed (-1: not a TLS failure).
    int tlsReason = -1;
    int32_t ownerId = 0;
    bool ok() const { return kind == SignedIn; }
};

// Connects `client` to server:port and signs in with `rec` (the record keeps
// what the reply left). On success, when `devices` is given, rebuilds it
// (keeping its current device by id, else lastDevName, else the first device
// without a master). Errors other than the connection's own pass through.
SignInOutcome signIn(client::snClientT& client, const QString& server, int port, proto::LoginRec& rec,
                     const QString& loginId, const QString& password, DeviceTable* devices = nullptr,
                     const QString& lastDevName = QString());

}  // namespace hbs::client
