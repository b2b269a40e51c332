// Hostile and broken packets: the server closes that connection, logs it and
// keeps serving everyone else.
#include "server_fixture.h"

using namespace hbs::client;

using namespace hbs::proto;

namespace {

class FramingTest : public ServerTest {};

TEST_F(FramingTest, MalformedPacketsCloseOnlyThatConnection) {
    // A session that stays open throughout: nobody else is disturbed.
    auto bystander = signIn("alice", AlicePw);

    struct Case {
        const char* what;
        QByteArray bytes;
        bool serverCloses;  // false: the peer goes away on its own
    };
    const Case cases[] = {
        {"SOH not 1", packet(evHello, helloPayload(), 2), true},
        {"length 5000", packet(evHello, QByteArray(), 1, 5000), true},
        {"length 4225", packet(99, QByteArray(), 1, 4225), true},
        {"negative length", packet(evHello, QByteArray(), 1, -1), true},
        {"payload shorter than the record", packet(evHello, QByteArray(10, '\0')), true},
        {"payload for a disconnect", packet(evDisconnect, QByteArray(4, '\0')), true},
        {"payload longer than the record", packet(evGetDevice, QByteArray(DeviceRec::Size + 1, '\0')), true},
        {"half a header, then gone", packet(evHello, helloPayload()).left(4), false},
        {"header and part of the payload, then gone", packet(evHello, helloPayload()).left(50), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            RawPeer peer;
            ASSERT_TRUE(peer.connectTo(server().port()));
            peer.send(c.bytes);
            if (c.serverCloses) {
                EXPECT_TRUE(peer.waitClosed());
            } else {
                // Aborting drops the connection at once, so the server meets the end of the stream
                // in the middle of a packet instead of receiving the rest.
                peer.socket().abort();
            }
        }
        // A new connection is served as usual.
        auto fresh = connectClient();
        EXPECT_NO_THROW(fresh->Disconnect());
        EXPECT_TRUE(server().running());
    }
    // Checked only after all the cases: the session opened at the start survived every broken
    // connection.
    DeviceListRec l;
    EXPECT_NO_THROW(bystander->lstDevice(l));
    EXPECT_TRUE(bystander->connected());
}

TEST_F(FramingTest, APacketSplitIntoSingleBytesIsReassembled) {
    RawPeer peer;
    ASSERT_TRUE(peer.connectTo(server().port()));
    const QByteArray bytes = packet(evHello, helloPayload());
    // Sending and flushing each byte on its own makes the server read the packet in many small
    // pieces, which it must join before it can answer.
    for (char b : bytes) {
        peer.send(QByteArray(1, b));
        peer.socket().flush();
    }
    int32_t event = 0;
    QByteArray payload;
    ASSERT_TRUE(peer.readPacket(&event, &payload));
    EXPECT_EQ(event, evHello);
    EXPECT_EQ(payload.size(), HelloRec::Size);
}

TEST_F(FramingTest, ManyConnectionsAtOnceAreServed) {
    std::vector<std::unique_ptr<RawPeer>> peers;
    // All 100 peers connect and send their hello before any reply is read, so the server holds
    // every connection open at the same time.
    for (int i = 0; i < 100; ++i) {
        peers.push_back(std::make_unique<RawPeer>());
        ASSERT_TRUE(peers.back()->connectTo(server().port()));
        peers.back()->send(packet(evHello, helloPayload()));
    }
    for (auto& p : peers) {
        int32_t event = 0;
        QByteArray payload;
        ASSERT_TRUE(p->readPacket(&event, &payload));
        EXPECT_EQ(event, evHello);
    }
}

}  // namespace
