/*
 * Helpers that give tests a client connected to a local hbserver and signed in, and a device
 * record ready for an add. signedInClient connects, then goes through logIn, and checks the reply
 * itself only when the caller does not ask for it.
 */
#include "fixture_client.h"

#include <gtest/gtest.h>

using namespace hbs::proto;
using namespace hbs::client;

LoginRec logIn(snClientT& c, const QString& login, const QString& password) {
    LoginRec r;
    r.setLoginId(login);
    r.setPassword(password);
    c.Login(r);
    return r;
}

std::unique_ptr<snClientT> signedInClient(int port, const QString& login, const QString& password, LoginRec* reply) {
    auto c = std::make_unique<snClientT>();
    c->Connect("127.0.0.1", port);
    const LoginRec r = logIn(*c, login, password);
    // Passing `reply` leaves the check to the caller, as a test of a refused login needs. Without
    // it, a nonzero errCode is a non-fatal failure, and the client is still returned.
    if (reply)
        *reply = r;
    else
        EXPECT_EQ(r.errCode(), 0) << "login " << login.toStdString();
    return c;
}

DeviceRec newDevice(const QString& name, const QString& mac, int32_t master) {
    // Every field but name, MAC and master gets a fixed value, so records from two calls differ
    // only in those three.
    DeviceRec d;
    d.setDeviceId(0);
    d.setMacAddr(mac);
    d.setExtraText8(QString());
    d.setDevName(name);
    d.setDefaultAction(1);
    d.setPhoneNo("5550001111");
    d.setActive(true);
    d.setMasterDeviceId(master);
    d.setScammerAction(2);
    d.setCountFilter(3);
    d.setTimeFilter(30);
    d.setExtraText80(QString());
    d.setUtcOffset(-5);
    d.setDlSavings(true);
    return d;
}
