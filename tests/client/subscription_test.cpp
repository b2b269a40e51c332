// What ending a subscription sends: the record as getD2r delivered it, seen
// byte for byte by a scripted peer.
#include "client/lookup.h"
#include "scripted_peer.h"

#include <gtest/gtest.h>

using namespace hbs::proto;
using namespace hbs::client;

namespace {

// Length of the header in front of each packet's record; every offset into what the client sent
// counts it once per packet.
constexpr int kHeader = 9;

void helloOk(ScriptedPeer& p) {
    // The peer reads the client's hello (header plus HelloRec) and answers with an evHello packet
    // whose record is all zero bytes.
    p.read(kHeader + HelloRec::Size).send(ScriptedPeer::packet(evHello, QByteArray(HelloRec::Size, '\0')));
}

// The subscription as a server delivers it: a text and reserved bytes that
// no client field sets.
D2rRec delivered(int32_t errCode) {
    D2rRec r;
    r.setErrCode(errCode);
    r.setDeviceId(7);
    r.setStdRuleSetId(3);
    r.setAction(2);
    r.setD2rText(QStringLiteral("Area 212"));
    // The reserved tail holds 0x33, which no client field writes, so the byte check tells an
    // echoed record from one rebuilt field by field.
    for (int i = D2rRec::ReservedOffset; i < D2rRec::Size; ++i) r.raw[size_t(i)] = 0x33;
    return r;
}

}  // namespace

TEST(Unsubscribe, SendsBackTheRecordGetD2rDelivered) {
    ScriptedPeer peer;
    helloOk(peer);
    // The script runs in order: the peer answers the client's getD2r with the delivered record,
    // then waits for a packet of the same size.
    peer.read(kHeader + D2rRec::Size).send(ScriptedPeer::packet(evGetD2r, delivered(subOk).bytes()));
    D2rRec done = delivered(subOk);
    done.setErrCode(subOk);
    peer.read(kHeader + D2rRec::Size).send(ScriptedPeer::packet(evDelD2r, done.bytes()));
    peer.start();
    snClientT client;
    client.Connect(QStringLiteral("127.0.0.1"), peer.port());
    EXPECT_EQ(unsubscribeStdRule(client, 7, 3), subOk);
    const QByteArray sent = peer.finish();
    ASSERT_TRUE(peer.completed());
    // The client sent hello, getD2r and delD2r in turn; get and del are where the second and third
    // begin, and the size check allows nothing after the delete.
    const int get = kHeader + HelloRec::Size;
    const int del = get + kHeader + D2rRec::Size;
    ASSERT_EQ(sent.size(), del + kHeader + D2rRec::Size);
    EXPECT_EQ(sent.mid(get, kHeader), ScriptedPeer::header(evGetD2r, D2rRec::Size));
    EXPECT_EQ(sent.mid(del, kHeader), ScriptedPeer::header(evDelD2r, D2rRec::Size));
    // Comparing hex strings makes a failure print the differing bytes readably.
    EXPECT_EQ(sent.mid(del + kHeader).toHex().toStdString(), delivered(subOk).bytes().toHex().toStdString());
}

TEST(Unsubscribe, WithoutASubscriptionDeletesNothing) {
    ScriptedPeer peer;
    helloOk(peer);
    peer.read(kHeader + D2rRec::Size).send(ScriptedPeer::packet(evGetD2r, delivered(subNotFound).bytes()));
    // Only a bare header is read next, so a delD2r sent here would leave the last header unequal
    // to evDisconnect's.
    peer.read(kHeader).send(ScriptedPeer::packet(evDisconnect, {}));
    peer.start();
    snClientT client;
    client.Connect(QStringLiteral("127.0.0.1"), peer.port());
    EXPECT_NO_THROW({
        EXPECT_EQ(unsubscribeStdRule(client, 7, 3), subNotFound);
        client.Disconnect();
    });
    const QByteArray sent = peer.finish();
    EXPECT_EQ(sent.right(kHeader), ScriptedPeer::header(evDisconnect, 0)) << "the next request is the disconnect";
}
