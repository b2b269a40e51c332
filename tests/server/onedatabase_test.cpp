// Several hbserver processes on one database: what one stores, the next
// request to another sees, and keys stay unique when both add at once.
#include "server_fixture.h"

#include <QSqlQuery>
#include <QVector>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace hbs::client;

using namespace hbs::proto;

namespace {

class OneDatabaseTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        other = std::make_unique<OwnServer>(server().dbPath());
        ASSERT_TRUE(other->start({}));
    }
    std::unique_ptr<OwnServer> other;
};

TEST_F(OneDatabaseTest, WhatOneServerStoresTheOtherServesAtOnce) {
    auto viaA = signIn("alice", AlicePw);
    auto viaB = signedInClient(other->port(), "alice", AlicePw);
    DeviceRec d = newDevice("Porch", "00DD00000001");
    viaA->addDevice(d);
    ASSERT_EQ(d.errCode(), 0);

    DeviceRec seen;
    seen.setDeviceId(d.deviceId());
    viaB->getDevice(seen);
    ASSERT_EQ(seen.errCode(), 0);
    EXPECT_EQ(seen.devName(), "Porch");

    seen.setDevName("Veranda");
    viaB->updDevice(seen);
    ASSERT_EQ(seen.errCode(), 0);
    DeviceRec again;
    again.setDeviceId(d.deviceId());
    viaA->getDevice(again);
    EXPECT_EQ(again.devName(), "Veranda");

    viaB->delDevice(again);
    ASSERT_EQ(again.errCode(), 0);
    DeviceRec gone;
    gone.setDeviceId(d.deviceId());
    viaA->getDevice(gone);
    EXPECT_EQ(gone.errCode(), 1);
}

TEST_F(OneDatabaseTest, AMacAddedThroughBothAtOnceIsStoredOnce) {
    const int ports[2] = {server().port(), other->port()};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        int32_t codes[2] = {-100, -100};
        std::thread adders[2];
        for (int side = 0; side < 2; ++side)
            adders[side] = std::thread([&, side] {
                auto c = signedInClient(ports[side], "bob", BobPw);
                ++ready;
                while (!go) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                // The same MAC on both sides, one in lower case; names of their own.
                QString mac = QStringLiteral("00EF000000%1").arg(round, 2, 10, QLatin1Char('0'));
                if (side == 1) mac = mac.toLower();
                DeviceRec d = newDevice(QStringLiteral("Side%1-%2").arg(side).arg(round), mac);
                try {
                    c->addDevice(d);
                    codes[side] = d.errCode();
                } catch (const std::exception&) {
                    codes[side] = -1;  // refused as a database failure
                }
            });
        while (ready < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        {
            WriteLock lock(server().dbPath(), "devices");
            go = true;
            lock.waitForWriters(2);
        }
        for (std::thread& t : adders) t.join();
        std::sort(codes, codes + 2);
        EXPECT_EQ(codes[0], 0);  // one stored,
        EXPECT_EQ(codes[1], 2);  // the other told it is a duplicate
    }
}

TEST_F(OneDatabaseTest, ALoginIdAddedByTwoProcessesAtOnceIsStoredOnce) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QProcess p[2];
        {
            WriteLock lock(server().dbPath(), "owners");
            for (int side = 0; side < 2; ++side) {
                // The second spells the id in capitals: login ids compare without case.
                const QString login = QStringLiteral("race%1").arg(i);
                p[side].setProcessChannelMode(QProcess::MergedChannels);
                p[side].start(TestServer::serverPath(),
                              {"add-owner", "--db", server().dbPath(), "--login", side ? login.toUpper() : login,
                               "--password", "pw", "--email", "r@example.org"});
            }
            lock.waitForWriters(2);
        }
        // One stored it, the other was told the id exists (not a database failure).
        QStringList outcomes;
        for (QProcess& q : p) {
            EXPECT_TRUE(q.waitForFinished(30000));
            const QString out = QString::fromUtf8(q.readAll());
            outcomes << (q.exitCode() == 0 ? QStringLiteral("stored")
                         : q.exitCode() == 1 && out.contains("exists already") ? QStringLiteral("exists")
                                                                       : out);
        }
        outcomes.sort();
        EXPECT_EQ(outcomes, (QStringList{"exists", "stored"}));
    }
}

TEST_F(OneDatabaseTest, ServersOpenTheirConnectionsAgainAfterTheDatabaseCutThem) {
    if (!testOnPostgres()) GTEST_SKIP() << "a SQLite file has no connection to lose";
    int32_t owner = 0;
    auto c = signIn("alice", AlicePw, &owner);
    DeviceRec dev = newDevice("Hall", "0050C2DD0101");
    c->addDevice(dev);
    ASSERT_EQ(dev.errCode(), 0);
    // A device read before the cut leaves its statement prepared on the
    // connections that are about to go.
    auto read = [&c, &dev] {
        DeviceRec d;
        d.setDeviceId(dev.deviceId());
        c->getDevice(d);
        return d.errCode() == 0 && d.devName() == QLatin1String("Hall");
    };
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(read());
    {
        // What a restart of the database server does to the servers' connections.
        QSqlDatabase admin = openTestDatabase(server().dbPath(), "cut");
        QSqlQuery q(admin);
        EXPECT_TRUE(q.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                           " WHERE datname = current_database() AND pid <> pg_backend_pid()"));
        q.finish();
        admin.close();
    }
    QSqlDatabase::removeDatabase("cut");
    // The request on each cut connection fails; the connections come back
    // for the next, and a device is read again on them.
    auto listed = [&c, owner, &read] {
        DeviceListRec l;
        l.setOwnerId(owner);
        try {
            c->lstDevice(l);
            return l.errCode() >= 0 && read();
        } catch (const std::exception&) {
            return false;
        }
    };
    int failed = 0;
    for (int i = 0; i < 8; ++i) failed += listed() ? 0 : 1;
    EXPECT_LE(failed, 3);  // the event loop's connection and the two workers'
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(listed()) << i;
}

}  // namespace
