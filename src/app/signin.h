#pragma once
#include <QString>

namespace hbs::ui {

// The sign-in sequence for the session: new client object, connect, login,
// owner id, device table. False after a warning (cannot connect, refused).
// Errors other than the connection's own go to the caller.
bool signIn(const QString& server, const QString& loginId, const QString& password);

// Rebuilds the session's device table from the server over the session's
// client, keeping the current device by id, else lastDevName, else the first
// device without a master.
void refreshDeviceTable();

}  // namespace hbs::ui
