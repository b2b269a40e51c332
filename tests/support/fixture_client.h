#pragma once
// What test fixtures use to put data on an hbserver through the client
// object: a signed-in connection and the device record of an add.
#include "client/client.h"

#include <QString>
#include <memory>

// Sends a login on a connected client and returns the server's reply; the
// client is signed in when its errCode() is 0.
hbs::proto::LoginRec logIn(hbs::client::snClientT& c, const QString& login, const QString& password);

// A client connected to the hbserver on 127.0.0.1:`port` (hello done) and
// signed in as `login`. The login reply goes to *reply; without `reply`, a
// refused login fails the current test.
std::unique_ptr<hbs::client::snClientT> signedInClient(int port, const QString& login, const QString& password,
                                                      hbs::proto::LoginRec* reply = nullptr);

// A device record as the client fills it for an add.
hbs::proto::DeviceRec newDevice(const QString& name, const QString& mac, int32_t master = -1);
