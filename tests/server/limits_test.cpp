// Time limits and memory bounds of a connection.
#include "server_fixture.h"

#include "client/signin.h"

#include <QDeadlineTimer>
#include <QThread>

using namespace hbs::client;

using namespace hbs::proto;

namespace {

TEST(ConnectionLimits, StalledAndIdleConnectionsAreClosed) {
    OwnServer server;
    // Limits well above what a reply takes on a loaded machine: only the order of events counts.
    ASSERT_TRUE(server.start({"--packet-timeout-ms", "1000", "--idle-timeout-ms", "2500"}));

    RawPeer stalled;  // stops in the middle of a header
    ASSERT_TRUE(stalled.connectTo(server.port()));
    stalled.send(packet(evHello, helloPayload()).left(5));
    RawPeer stalledPayload;  // stops in the middle of a payload
    ASSERT_TRUE(stalledPayload.connectTo(server.port()));
    stalledPayload.send(packet(evHello, helloPayload()).left(60));
    RawPeer idle;  // says hello, then nothing
    ASSERT_TRUE(idle.connectTo(server.port()));
    idle.send(packet(evHello, helloPayload()));
    int32_t event = 0;
    QByteArray payload;
    ASSERT_TRUE(idle.readPacket(&event, &payload));
    EXPECT_EQ(event, evHello);

    EXPECT_TRUE(stalled.waitClosed());
    EXPECT_TRUE(stalledPayload.waitClosed());
    EXPECT_TRUE(idle.waitClosed());
}

TEST(ConnectionLimits, AClientThatDoesNotReadItsRepliesIsHeldBackNotBuffered) {
    OwnServer server;
    ASSERT_TRUE(server.start({}));
    ASSERT_EQ(server.run({"add-owner", "--login", "flood", "--password", "pw", "--email", "f@example.org"}), 0);
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(server.port()));
    LoginRec login;
    login.setLoginId("flood");
    login.setPassword(sha256Hex("pw"));
    peer.send(packet(evLogin, login.bytes()));
    int32_t event = 0;
    QByteArray payload;
    ASSERT_TRUE(peer.readPacket(&event, &payload));
    login.assign(payload);
    ASSERT_EQ(login.errCode(), 0);
    const qint64 baseKiB = server.residentKiB();
    ASSERT_GT(baseKiB, 0);

    // 6000 list requests of 4 KiB each, whose replies are as large: 24 MiB
    // each way, far beyond what the socket buffers between us hold.
    DeviceListRec list;
    list.setOwnerId(login.ownerId());
    const QByteArray one = packet(evLstDevice, list.bytes());
    constexpr int Requests = 6000;
    QByteArray all;
    for (int i = 0; i < Requests; ++i) all += one;
    QTcpSocket& s = peer.socket();
    s.setReadBufferSize(16 * 1024);  // we do not drain the replies while writing
    s.write(all);
    // Write until the server stops taking bytes (or takes them all).
    while (s.bytesToWrite() > 0 && s.waitForBytesWritten(300)) {
    }
    EXPECT_GT(s.bytesToWrite(), 0) << "the server read every request while none of its replies was read";
#ifndef __SANITIZE_ADDRESS__  // ASan keeps freed memory resident (its quarantine): no measure there
    EXPECT_LT(server.residentKiB() - baseKiB, 8 * 1024);
#endif

    // Once we read, everything is answered, in order.
    int answered = 0;
    while (answered < Requests) {
        if (!peer.readPacket(&event, &payload)) break;
        if (event != evLstDevice || payload.size() != DeviceListRec::Size) break;
        ++answered;
        if (s.bytesToWrite() > 0) s.waitForBytesWritten(0);
    }
    EXPECT_EQ(answered, Requests);
}

TEST(LoginFloods, AFailingAddressIsRefusedWithoutACheckWhileOthersSignIn) {
    OwnServer server;
    ASSERT_TRUE(server.start({"--login-wait-s", "60"}));  // no wait ends during the test
    ASSERT_EQ(server.run({"add-owner", "--login", "alice", "--password", "right", "--email", "a@example.org"}), 0);
    ASSERT_EQ(server.run({"add-owner", "--login", "bob", "--password", "bobs", "--email", "b@example.org"}), 0);
    RawPeer home;  // alice's own machine signs in first: trusted from then on
    ASSERT_TRUE(home.connectTo(server.port(), "127.0.7.1"));
    EXPECT_EQ(rawLogin(home, "alice", "right"), 0);
    RawPeer attacker;
    ASSERT_TRUE(attacker.connectTo(server.port(), "127.0.7.2"));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rawLogin(attacker, "alice", "guess"), 1) << i;
    // Throttled now: even the right password is refused from there, unchecked.
    EXPECT_EQ(rawLogin(attacker, "Alice", "right"), 1);
    RawPeer user;  // the failing address, another account
    ASSERT_TRUE(user.connectTo(server.port(), "127.0.7.2"));
    EXPECT_EQ(rawLogin(user, "bob", "bobs"), 0);
    // A refused attempt signs out whoever was signed in on the connection.
    EXPECT_EQ(rawLogin(user, "alice", "right"), 1);
    user.send(packet(evGetOwner, OwnerRec().bytes()));
    int32_t event = 0;
    QByteArray payload;
    ASSERT_TRUE(user.readPacket(&event, &payload));
    EXPECT_EQ(event, -4);
    // The owner's machines are not held by the failures of another address.
    RawPeer again;
    ASSERT_TRUE(again.connectTo(server.port(), "127.0.7.1"));
    EXPECT_EQ(rawLogin(again, "alice", "right"), 0) << "trusted";
    RawPeer elsewhere;
    ASSERT_TRUE(elsewhere.connectTo(server.port(), "127.0.9.3"));
    EXPECT_EQ(rawLogin(elsewhere, "alice", "right"), 0) << "an address without failures (nor its network's) is checked";
}

TEST(LoginFloods, ARefusalForLoadReadsAsBusyNeverAsAWrongPassword) {
    OwnServer server;
    ASSERT_TRUE(server.start({"--max-per-account", "1"}));
    ASSERT_EQ(server.run({"add-owner", "--login", "carol", "--password", "pw", "--email", "c@example.org"}), 0);
    auto first = signedInClient(server.port(), "carol", "pw");
    snClientT second;
    LoginRec rec;
    const SignInOutcome out = hbs::client::signIn(second, "127.0.0.1", server.port(), rec, "carol", "pw");
    EXPECT_EQ(out.kind, SignInOutcome::Refused);
    EXPECT_EQ(rec.errCode(), sesBusy);
    EXPECT_EQ(out.message, "The server is busy. Please try again in a moment.");
    // Once the first connection has gone, the account has room again.
    first.reset();
    QDeadlineTimer limit(10000);
    int32_t code = -1;
    while (code != 0 && !limit.hasExpired()) {
        snClientT again;
        again.Connect("127.0.0.1", server.port());
        code = logIn(again, "carol", "pw").errCode();
    }
    EXPECT_EQ(code, 0);
}

TEST(ConnectionLimits, ConnectionsBeyondTheCapsAreRefusedAndUnsignedOnesExpire) {
    OwnServer server;
    // A sign-in under way is never cut short by the time limit, however slow the machine.
    ASSERT_TRUE(server.start({"--max-per-address", "3", "--sign-in-timeout-ms", "1500"}));
    ASSERT_EQ(server.run({"add-owner", "--login", "carol", "--password", "pw", "--email", "c@example.org"}), 0);
    RawPeer a, b, c, d;
    ASSERT_TRUE(a.connectTo(server.port()));
    ASSERT_TRUE(b.connectTo(server.port()));
    ASSERT_TRUE(c.connectTo(server.port()));
    ASSERT_EQ(rawLogin(a, "carol", "pw"), 0);
    ASSERT_TRUE(d.connectTo(server.port()));  // TCP accepts; the server closes it at once
    EXPECT_TRUE(d.waitClosed());
    // b and c never sign in and are closed after the limit; a stays.
    EXPECT_TRUE(b.waitClosed());
    EXPECT_TRUE(c.waitClosed());
    a.send(packet(evHello, helloPayload()));
    int32_t event = 0;
    QByteArray payload;
    ASSERT_TRUE(a.readPacket(&event, &payload));
    EXPECT_EQ(event, evHello);
    // Room again for a new connection.
    RawPeer e;
    ASSERT_TRUE(e.connectTo(server.port()));
    EXPECT_EQ(rawLogin(e, "carol", "pw"), 0);
}

}  // namespace
