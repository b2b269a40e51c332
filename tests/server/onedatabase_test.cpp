// Several hbserver processes on one database: what one stores, the next
// request to another sees, and keys stay unique when both add at once.
#include "server_fixture.h"

#include <QSqlQuery>
#include <QVector>
#include <algorithm>
#include <thread>

using namespace hbs::net;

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
    constexpr int Macs = 12;
    QVector<int32_t> codes[2] = {QVector<int32_t>(Macs, -100), QVector<int32_t>(Macs, -100)};
    const int ports[2] = {server().port(), other->port()};
    std::thread adders[2];
    for (int side = 0; side < 2; ++side)
        adders[side] = std::thread([side, &codes, &ports] {
            auto c = signedInClient(ports[side], "bob", BobPw);
            for (int i = 0; i < Macs; ++i) {
                // Same MAC on both sides (one in lower case), names of their own.
                QString mac = QStringLiteral("00EF000000%1").arg(i, 2, 10, QLatin1Char('0'));
                if (side == 1) mac = mac.toLower();
                DeviceRec d = newDevice(QStringLiteral("Side%1-%2").arg(side).arg(i), mac);
                c->addDevice(d);
                codes[side][i] = d.errCode();
            }
        });
    for (std::thread& t : adders) t.join();
    for (int i = 0; i < Macs; ++i) {
        SCOPED_TRACE(i);
        QVector<int32_t> both{codes[0][i], codes[1][i]};
        std::sort(both.begin(), both.end());
        EXPECT_EQ(both, (QVector<int32_t>{0, 2}));  // one stored, the other told it is a duplicate
    }
}

TEST_F(OneDatabaseTest, ALoginIdAddedByTwoProcessesAtOnceIsStoredOnce) {
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        QProcess p[2];
        for (int side = 0; side < 2; ++side) {
            // The second spells the id in capitals: login ids compare without case.
            const QString login = QStringLiteral("race%1").arg(i);
            p[side].setProcessChannelMode(QProcess::MergedChannels);
            p[side].start(TestServer::serverPath(),
                          {"add-owner", "--db", server().dbPath(), "--login", side ? login.toUpper() : login,
                           "--password", "pw", "--email", "r@example.org"});
        }
        QVector<int> exits;
        for (QProcess& q : p) {
            ASSERT_TRUE(q.waitForFinished(30000));
            exits << q.exitCode();
        }
        std::sort(exits.begin(), exits.end());
        EXPECT_EQ(exits, (QVector<int>{0, 1})) << p[0].readAll().toStdString() << p[1].readAll().toStdString();
    }
}

TEST_F(OneDatabaseTest, ServersOpenTheirConnectionsAgainAfterTheDatabaseCutThem) {
    if (!testOnPostgres()) GTEST_SKIP() << "a SQLite file has no connection to lose";
    int32_t owner = 0;
    auto c = signIn("alice", AlicePw, &owner);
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
    // The request on each cut connection fails; the connections come back for the next.
    auto listed = [&c, owner] {
        DeviceListRec l;
        l.setOwnerId(owner);
        try {
            c->lstDevice(l);
        } catch (const std::exception&) {
            return false;
        }
        return l.errCode() >= 0;
    };
    int failed = 0;
    for (int i = 0; i < 8; ++i) failed += listed() ? 0 : 1;
    EXPECT_LE(failed, 3);  // the event loop's connection and the two workers'
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(listed()) << i;
}

}  // namespace
