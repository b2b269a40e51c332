// Hello, login, the login guard, refusals and disconnect.
#include "server_fixture.h"

using namespace hbs::client;

using namespace hbs::proto;

namespace {

class SessionTest : public ServerTest {};

TEST_F(SessionTest, LoginAcceptsOnlyTheRightPasswordAndIgnoresLoginIdCase) {
    struct Case {
        const char* login;
        QString password;
        int32_t errCode;
    };
    // Login ids ignore case and leading spaces; passwords are case-sensitive, and an empty
    // password or an unknown id gets 1.
    const Case cases[] = {
        {"alice", AlicePw, 0},
        {"ALICE", AlicePw, 0},
        {"  Alice", AlicePw, 0},
        {"alice", "Alice secret", 1},  // passwords are case-sensitive
        {"alice", "", 1},
        {"nobody", AlicePw, 1},
    };
    // Taken from the first accepted login; every later spelling of alice must give the same owner
    // id.
    int32_t aliceId = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.login) + " / " + c.password.toStdString());
        // A new connection per case, so a refused login is checked on a connection that has never
        // been signed in.
        auto client = connectClient();
        const LoginRec r = login(*client, c.login, c.password);
        EXPECT_EQ(r.errCode(), c.errCode);
        if (c.errCode == 0) {
            EXPECT_GT(r.ownerId(), 0);
            if (aliceId == -1) aliceId = r.ownerId();
            EXPECT_EQ(r.ownerId(), aliceId);
            // Signed in: device operations are served.
            DeviceListRec l;
            l.setOwnerId(r.ownerId());
            client->lstDevice(l);
            EXPECT_GE(l.errCode(), 0);
        } else {
            EXPECT_EQ(r.ownerId(), 0);
            DeviceRec d;
            // A refused login leaves the connection not signed in, so device operations throw.
            EXPECT_THROW(client->getDevice(d), snClientT::EsncGet);
        }
    }
}

TEST_F(SessionTest, OperationsBeforeLoginAreRefusedWithMinus4) {
    auto client = connectClient();
    DeviceRec d;
    d.setDeviceId(1);
    try {
        client->getDevice(d);
        FAIL() << "getDevice served before login";
    } catch (const snClientT::EsncGet& e) {
        // The client's text for a refusal with -4, compared in full.
        EXPECT_EQ(e.message(), "error: hbdb procedure issue such as not logged in.");
    }
    DeviceListRec l;
    EXPECT_THROW(client->lstDevice(l), snClientT::EsncLst);
    RuleRec rule;  // rules need a login too
    try {
        client->addRule(rule);
        FAIL();
    } catch (const snClientT::EsncAdd& e) {
        EXPECT_EQ(e.message(), "error: hbdb procedure issue such as not logged in.");
    }
    // A failed login does not open the door, and the connection stays usable.
    EXPECT_EQ(login(*client, "alice", "wrong").errCode(), 1);
    EXPECT_THROW(client->getDevice(d), snClientT::EsncGet);
    EXPECT_EQ(login(*client, "alice", AlicePw).errCode(), 0);
    EXPECT_NO_THROW(client->getDevice(d));
}

TEST_F(SessionTest, RefusalsTravelWithoutPayloadAndKeepTheConnection) {
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(server().port()));
    int32_t event = 0;
    QByteArray payload;

    // Wrong protocol version: -3.
    peer.send(packet(evHello, helloPayload(3)));
    ASSERT_TRUE(peer.readPacket(&event, &payload));
    EXPECT_EQ(event, -3);
    EXPECT_TRUE(payload.isEmpty());

    // Unknown events, with and without a payload: -2, the payload is skipped.
    peer.send(packet(99, QByteArray(17, 'x')));
    ASSERT_TRUE(peer.readPacket(&event, &payload));
    EXPECT_EQ(event, -2);
    EXPECT_TRUE(payload.isEmpty());
    peer.send(packet(-7, QByteArray()));
    ASSERT_TRUE(peer.readPacket(&event, &payload));
    EXPECT_EQ(event, -2);

    // Version 4: the hello is echoed with errCode 0 at full size.
    peer.send(packet(evHello, helloPayload(4)));
    ASSERT_TRUE(peer.readPacket(&event, &payload));
    EXPECT_EQ(event, evHello);
    // The reply is a full HelloRec, checked by size before it is read.
    ASSERT_EQ(payload.size(), HelloRec::Size);
    HelloRec h;
    h.assign(payload);
    EXPECT_EQ(h.errCode(), 0);
    EXPECT_EQ(h.version(), 4);
}

TEST_F(SessionTest, PipelinedRequestsAreAnsweredInOrder) {
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(server().port()));
    QByteArray burst;
    // Fifty hellos in one write, alternately version 5 and 4: even i answers -3, odd i echoes the
    // hello, so each reply is matched to its request by position.
    for (int i = 0; i < 50; ++i) burst += packet(evHello, helloPayload(i % 2 ? 4 : 5));
    peer.send(burst);
    for (int i = 0; i < 50; ++i) {
        int32_t event = 0;
        QByteArray payload;
        ASSERT_TRUE(peer.readPacket(&event, &payload)) << i;
        EXPECT_EQ(event, i % 2 ? evHello : -3) << i;
    }
}

TEST_F(SessionTest, UnknownEventsAnswerMinus2AfterLogin) {
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(server().port()));
    LoginRec login;
    login.setLoginId("bob");
    login.setPassword(sha256Hex(BobPw));
    peer.send(packet(evLogin, login.bytes()));
    int32_t event = 0;
    QByteArray payload;
    ASSERT_TRUE(peer.readPacket(&event, &payload));
    login.assign(payload);
    ASSERT_EQ(login.errCode(), 0);
    // A payload of 136 zero bytes under an event number the server does not serve once signed in
    // either.
    peer.send(packet(99, QByteArray(136, '\0')));  // a code the protocol does not have
    ASSERT_TRUE(peer.readPacket(&event, &payload));
    EXPECT_EQ(event, -2);
    EXPECT_TRUE(payload.isEmpty());
    // The connection goes on.
    peer.send(packet(evHello, helloPayload()));
    ASSERT_TRUE(peer.readPacket(&event, &payload));
    EXPECT_EQ(event, evHello);
}

TEST_F(SessionTest, DisconnectIsAnsweredThenTheServerCloses) {
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(server().port()));
    peer.send(packet(evDisconnect, QByteArray()));
    int32_t event = 0;
    QByteArray payload;
    ASSERT_TRUE(peer.readPacket(&event, &payload));
    EXPECT_EQ(event, evDisconnect);
    EXPECT_TRUE(payload.isEmpty());
    // The answer comes first, then the server closes the connection.
    EXPECT_TRUE(peer.waitClosed());
}

}  // namespace
