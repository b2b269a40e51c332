#pragma once
// A real hbserver per suite and, per test, a fresh account signed in through
// the application's own sign-in; devices are added over the session's
// connection rather than through a screen.
#include "app/session.h"
#include "app/signin.h"
#include "../app/app_test_util.h"
#include "../app/scripted_dialogs.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <functional>

class SignedInScreenTest : public ::testing::Test {
protected:
    // Accounts are named `loginPrefix` followed by a number.
    explicit SignedInScreenTest(const char* loginPrefix) : loginPrefix_(loginPrefix) {}

    static void SetUpTestSuite() {
        server = new TestServer;
        server->start();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->error().toStdString();
        hbs::ui::resetSession();
        ++accounts;
        const QString login = QStringLiteral("%1%2").arg(QLatin1String(loginPrefix_)).arg(accounts);
        ASSERT_TRUE(server->addOwner(login, "pw", login + "@example.org"));
        hbs::ui::session().serverPort = server->port();
        ASSERT_TRUE(hbs::ui::signIn("127.0.0.1", login, "pw")) << dlg.warnings.join("; ").toStdString();
    }

    // A MAC address no other test uses.
    static QString mac(int k) { return QStringLiteral("%1%2").arg(accounts, 6, 16, QChar('0')).arg(k, 6, 16, QChar('0')).toUpper(); }

    // Adds a device over the session's connection (not through a screen).
    int32_t addDevice(const QString& name, int32_t master = -1,
                      const std::function<void(hbs::proto::DeviceRec&)>& tweak = nullptr) {
        hbs::proto::DeviceRec d;
        d.setOwnerId(hbs::ui::session().ownerId);
        d.setDevName(name);
        d.setMacAddr(mac(++macs));
        d.setExtraText8("");
        d.setExtraText80("");
        d.setMasterDeviceId(master);
        d.setActive(true);
        d.setUtcOffset(-5);
        d.setCountFilter(2);
        d.setTimeFilter(180);
        d.setExceptToTime(17);
        if (tweak) tweak(d);
        hbs::ui::session().client->addDevice(d);
        EXPECT_EQ(d.errCode(), 0) << name.toStdString();
        return d.deviceId();
    }

    static inline TestServer* server = nullptr;
    static inline int accounts = 0;
    int macs = 0;
    ScriptedDialogs dlg;

private:
    const char* loginPrefix_;
};
