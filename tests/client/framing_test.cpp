// The client's framing and error reporting, driven against a scripted peer
// that sends exactly the bytes each case needs.
#include "client/client.h"
#include "protocol/clock.h"
#include "scripted_peer.h"

#include <gtest/gtest.h>

#include <functional>

using namespace hbs::proto;
using namespace hbs::client;

namespace {

// A packet header is 9 bytes: an SOH byte of 1, a little-endian int32 event and a little-endian
// int32 payload length, as the bytes checked in RequestBytesOnTheWire show.
constexpr int kHeader = 9;

// The limits are set so each case's pauses land on a known side of them: the 50 ms split-header
// pause stays within the limits, while the 600 ms, 400 ms and 300 ms sleeps below exceed
// replyHeaderMs, payloadMs and datasetReadMs.
snClientT::Timeouts shortTimeouts() {
    snClientT::Timeouts t;
    t.connectMs = 2000;
    t.replyHeaderMs = 300;
    t.payloadMs = 150;
    t.datasetReadMs = 200;
    return t;
}

QByteArray zeros(int n) { return QByteArray(n, '\0'); }

// The result is little-endian, for example le32(353) gives the bytes 61 01 00 00.
QByteArray le32(int32_t v) {
    QByteArray b;
    for (int i = 0; i < 4; ++i) b.append(char(uint8_t(uint32_t(v) >> (8 * i))));
    return b;
}

// A reply record of `size` bytes with errCode and the int32 at offset 4.
QByteArray reply(int size, int32_t errCode, int32_t second = 0) {
    // Bytes after offset 8 stay zero; for a DeviceRec the int32 at offset 4 is what deviceId()
    // reads, so a successful reply(…, 0, 1234) sets the id to 1234.
    QByteArray b = zeros(size);
    b.replace(0, 4, le32(errCode));
    b.replace(4, 4, le32(second));
    return b;
}

// The hello exchange every connected case starts with.
void helloOk(ScriptedPeer& p) { p.read(kHeader + HelloRec::Size).send(ScriptedPeer::packet(evHello, zeros(136))); }

// kind is "none" and the message is empty when nothing was thrown.
struct Caught {
    QString kind;  // className(), or "none"
    QString message;
};

// Only GeneralError and its subclasses are caught, and className() tells those subclasses apart;
// any other exception escapes and fails the test.
Caught run(const std::function<void()>& f) {
    try {
        f();
    } catch (const GeneralError& e) {
        return {QString::fromLatin1(e.className()), e.message()};
    }
    return {QStringLiteral("none"), QString()};
}

class Framing : public ::testing::Test {
protected:
    ScriptedPeer peer;
    snClientT client;
    void SetUp() override { client.setTimeouts(shortTimeouts()); }
    // Each test scripts the whole peer conversation before calling this, because Connect at once
    // runs the hello exchange against the script.
    void connect() {
        peer.start();
        client.Connect(QStringLiteral("127.0.0.1"), peer.port());
    }
};

}  // namespace

// Faults in the reply to getDevice, after a good hello. A fault that breaks
// the framing closes the connection: the next request fails at once instead
// of reading the rest of the broken reply as a new one.
struct ReplyFault {
    const char* name;
    std::function<void(ScriptedPeer&)> script;  // after reading the request
    const char* kind;
    const char* message;
    // When set, the fault must leave connected() false, and the next request must fail as though
    // Connect had never been called.
    bool closes = false;
};

TEST_F(Framing, ReplyFaults) {
    // A complete 353-byte device reply with errCode 0 and device id 1234, reused by most of the
    // cases below.
    const QByteArray dev = reply(DeviceRec::Size, 0, 1234);
    const ReplyFault cases[] = {
        {"split header within the time limit",
         [&](ScriptedPeer& p) {
             // The 4-byte split and 50 ms pause must be joined into one reply without any error.
             const QByteArray pk = ScriptedPeer::packet(evGetDevice, dev);
             p.send(pk.left(4)).sleep(50).send(pk.mid(4));
         },
         "none", ""},
        {"closed after 5 of 9 header bytes",
         [](ScriptedPeer& p) { p.send(ScriptedPeer::header(evGetDevice, 353).left(5)).close(); }, "EsnClient",
         "partial packet header read", true},
        {"bad SOH", [&](ScriptedPeer& p) { p.send(ScriptedPeer::header(evGetDevice, 353, 2) + dev); },
         "EsnClient", "SOH not 1", true},
        {"payload of 4224 bytes", [&](ScriptedPeer& p) { p.send(ScriptedPeer::packet(evGetDevice, dev + zeros(4224 - 353))); },
         "none", ""},
        {"payload of 4225 bytes",
         [&](ScriptedPeer& p) { p.send(ScriptedPeer::packet(evGetDevice, dev + zeros(4225 - 353))); }, "EsnClient",
         "Payload exceeds buffer", true},
        {"negative payload length", [&](ScriptedPeer& p) { p.send(ScriptedPeer::header(evGetDevice, -1) + dev); },
         "EsnClient", "Negative payload length", true},
        {"closed after 100 of 353 payload bytes",
         [&](ScriptedPeer& p) { p.send(ScriptedPeer::header(evGetDevice, 353) + dev.left(100)).close(); }, "EsnClient",
         "Partial payload read. Expected 353; got 100", true},
        {"payload stalls", [&](ScriptedPeer& p) { p.send(ScriptedPeer::header(evGetDevice, 353) + dev.left(100)).sleep(400); },
         "EsnClient", "Timeout waiting for packet.", true},
        {"closed before any reply byte", [](ScriptedPeer& p) { p.close(); }, "Exception",
         "Unexpected TCP error: 1: The remote host closed the connection"},
        {"reply header never comes", [](ScriptedPeer& p) { p.sleep(600); }, "EsnClient", "Timeout waiting for reply."},
        {"reply under a result code", [](ScriptedPeer& p) { p.send(ScriptedPeer::packet(-4, zeros(0))); }, "EsncGet",
         "error: hbdb procedure issue such as not logged in."},
        {"reply under another event", [&](ScriptedPeer& p) { p.send(ScriptedPeer::packet(evAddDevice, dev)); },
         "EsncGet", "error: Error Code: 10"},
    };
    // Each case gets its own peer and client, so a connection closed by one case cannot affect the
    // next.
    for (const ReplyFault& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer p;
        snClientT cl;
        cl.setTimeouts(shortTimeouts());
        helloOk(p);
        // The peer reads exactly one header and one DeviceRec before running the case's script, so
        // each fault hits the reply and not the request.
        p.read(kHeader + DeviceRec::Size);
        c.script(p);
        p.start();
        cl.Connect(QStringLiteral("127.0.0.1"), p.port());
        DeviceRec r;
        // The id 77 acts as a marker: it stays 77 unless the reply comes under the getDevice event
        // with no error.
        r.setDeviceId(77);
        const Caught got = run([&] { cl.getDevice(r); });
        EXPECT_EQ(got.kind, QString::fromLatin1(c.kind));
        EXPECT_EQ(got.message, QString::fromLatin1(c.message));
        // The record changes only with a reply under the operation's own event.
        EXPECT_EQ(r.deviceId(), got.kind == QLatin1String("none") ? 1234 : 77);
        EXPECT_EQ(cl.connected(), !c.closes);
        if (c.closes) {
            // A closed connection fails at once with EsncConnect instead of reading leftover bytes
            // as a reply.
            const Caught next = run([&] { cl.getDevice(r); });
            EXPECT_EQ(next.kind, QStringLiteral("EsncConnect"));
            EXPECT_EQ(next.message, QStringLiteral("Connect not yet called"));
        }
        p.finish();
    }
}

TEST_F(Framing, PeerGoneBeforeTheRequestIsASocketError) {
    helloOk(peer);
    // The peer closes right after the hello, and finish runs before the request, so the close has
    // already happened when getDevice sends.
    peer.close();
    connect();
    peer.finish();
    DeviceRec r;
    const Caught got = run([&] { client.getDevice(r); });
    EXPECT_EQ(got.kind, QStringLiteral("Exception"));
    EXPECT_EQ(got.message, QStringLiteral("Unexpected TCP error: 1: The remote host closed the connection"));
}

// Trace of the expected bytes: the hello header has event 1 and length 0x88 = 136; the getDevice
// header at offset 9+136 = 145 has event 0x0c and length 0x161 = 353; its payload is errCode 0, id
// 5 and owner 9; Disconnect sends a bare header with event 2. The total is 9+136+9+353+9 = 516
// bytes.
TEST_F(Framing, RequestBytesOnTheWire) {
    helloOk(peer);
    peer.read(kHeader + DeviceRec::Size).send(ScriptedPeer::packet(evGetDevice, reply(353, 0, 5)));
    peer.read(kHeader).send(ScriptedPeer::packet(evDisconnect, {}));
    connect();
    DeviceRec r;
    r.setDeviceId(5);
    r.setOwnerId(9);
    client.getDevice(r);
    client.Disconnect();
    EXPECT_FALSE(client.connected());
    const QByteArray sent = peer.finish();
    ASSERT_EQ(sent.size(), kHeader + 136 + kHeader + 353 + kHeader);
    EXPECT_EQ(sent.left(kHeader), QByteArray("\x01\x01\0\0\0\x88\0\0\0", kHeader));
    EXPECT_EQ(sent.mid(kHeader, 8), QByteArray("\0\0\0\0\x04\0\0\0", 8));
    EXPECT_EQ(sent.mid(145, kHeader), QByteArray("\x01\x0c\0\0\0\x61\x01\0\0", kHeader));
    EXPECT_EQ(sent.mid(145 + kHeader, 353), le32(0) + le32(5) + le32(9) + zeros(353 - 12));
    EXPECT_EQ(sent.right(kHeader), QByteArray("\x01\x02\0\0\0\0\0\0\0", kHeader));
}

// A good reply queued behind a broken one is never taken for the answer to
// the next request: the broken reply closed the connection.
TEST_F(Framing, NoReplyIsReadAfterAFramingError) {
    helloOk(peer);
    // The header announces 100 bytes but only 60 arrive; the 300 ms pause exceeds payloadMs of
    // 150, and then a valid reply follows that must never be read.
    peer.read(kHeader + DeviceRec::Size)
        .send(ScriptedPeer::header(evGetDevice, 100) + QByteArray(60, 'x'))
        .sleep(300)
        .send(ScriptedPeer::packet(evGetDevice, reply(353, 0, 4321)));
    connect();
    DeviceRec r;
    r.setDeviceId(5);
    const Caught first = run([&] { client.getDevice(r); });
    EXPECT_EQ(first.kind, QStringLiteral("EsnClient"));
    EXPECT_EQ(first.message, QStringLiteral("Timeout waiting for packet."));
    EXPECT_FALSE(client.connected());
    const Caught second = run([&] { client.getDevice(r); });
    EXPECT_EQ(second.kind, QStringLiteral("EsncConnect"));
    EXPECT_EQ(second.message, QStringLiteral("Connect not yet called"));
    EXPECT_EQ(r.deviceId(), 5);
    // Only the first request reached the peer.
    EXPECT_EQ(peer.finish().size(), kHeader + HelloRec::Size + kHeader + DeviceRec::Size);
}

TEST_F(Framing, ShortReplyLeavesRestOfRecordZero) {
    helloOk(peer);
    peer.read(kHeader + DeviceRec::Size).send(ScriptedPeer::packet(evGetDevice, reply(10, 0, 66)));
    connect();
    DeviceRec r;
    // Filling the record with 0xEE shows that the 343 bytes the 10-byte reply does not cover are
    // cleared to zero, not left as they were.
    r.raw.fill(0xEE);
    client.getDevice(r);
    EXPECT_EQ(r.errCode(), 0);
    EXPECT_EQ(r.bytes(), reply(10, 0, 66) + zeros(343));
}

TEST_F(Framing, HelloRefusedFailsConnect) {
    // A hello answered with result code -3 instead of evHello makes Connect throw, and the client
    // stays unconnected.
    peer.read(kHeader + HelloRec::Size).send(ScriptedPeer::packet(-3, {}));
    peer.start();
    const Caught got = run([&] { client.Connect(QStringLiteral("127.0.0.1"), peer.port()); });
    EXPECT_EQ(got.kind, QStringLiteral("EsncConnect"));
    EXPECT_EQ(got.message, QStringLiteral("error: Cient/Host Version mismatch."));
    EXPECT_FALSE(client.connected());
}

TEST_F(Framing, ConnectionStateErrors) {
    DeviceRec r;
    ListRequest l;
    Dataset ds;
    for (const auto& op : std::vector<std::function<void()>>{
             [&] { client.getDevice(r); }, [&] { client.lstRule(l, ds); }, [&] { client.Disconnect(); }}) {
        const Caught got = run(op);
        if (got.kind == QLatin1String("EsncConnect")) EXPECT_EQ(got.message, QStringLiteral("Connect not yet called"));
        else EXPECT_NE(got.kind, QStringLiteral("none"));  // Disconnect has no socket to talk to
    }
    // Nothing listens on port 1, so the socket refusal is reported as EsncConnect with the
    // socket's text.
    const Caught refused = run([&] { client.Connect(QStringLiteral("127.0.0.1"), 1); });
    EXPECT_EQ(refused.kind, QStringLiteral("EsncConnect"));
    EXPECT_TRUE(refused.message.startsWith(QStringLiteral("socket error: "))) << refused.message.toStdString();

    helloOk(peer);
    connect();
    const Caught again = run([&] { client.Connect(QStringLiteral("127.0.0.1"), peer.port()); });
    EXPECT_EQ(again.kind, QStringLiteral("EsncConnect"));
    EXPECT_EQ(again.message, QStringLiteral("already connected"));
}

TEST_F(Framing, RefusedLoginKeepsTheDigest) {
    helloOk(peer);
    // Reply event 5 refuses the login and is reported as "Error Code: 5".
    peer.read(kHeader + LoginRec::Size).send(ScriptedPeer::packet(5, {}));
    connect();
    LoginRec r;
    r.setLoginId(QStringLiteral("alice"));
    r.setPassword(QStringLiteral("abc"));
    const Caught got = run([&] { client.Login(r); });
    EXPECT_EQ(got.kind, QStringLiteral("EsncLogin"));
    EXPECT_EQ(got.message, QStringLiteral("error: Error Code: 5"));
    const QString digest = QStringLiteral("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
    // After a refusal the record keeps the 64-hex-digit digest that was sent in place of the plain
    // password.
    EXPECT_EQ(r.password(), digest);
    const QByteArray sent = peer.finish().mid(kHeader + 136 + kHeader);
    // The login payload starts after the hello packet and the login header, and its password field
    // is bytes 34 to 129: the 64 digest characters padded with 32 blanks.
    EXPECT_EQ(sent.mid(34, 96), digest.toLatin1() + QByteArray(32, ' '));
}

TEST_F(Framing, AcceptedLoginRestoresThePlainPassword) {
    helloOk(peer);
    LoginRec ok;
    ok.setOwnerId(31);
    peer.read(kHeader + LoginRec::Size).send(ScriptedPeer::packet(evLogin, ok.bytes()));
    connect();
    LoginRec r;
    r.setLoginId(QStringLiteral("alice"));
    r.setPassword(QString());
    client.Login(r);
    EXPECT_EQ(r.ownerId(), 31);
    EXPECT_EQ(r.password(), QString());
    // An empty password is sent as 96 blanks rather than as a digest, and after success the record
    // gives back the plain value it was given.
    EXPECT_EQ(peer.finish().mid(kHeader + 136 + kHeader + 34, 96), QByteArray(96, ' '));
}

namespace {
// A dataset stream of three rows: logId 100 to 102 and phoneNo 5550100 to 5550102.
QByteArray smallPacket() {
    DatasetWriter w;
    w.addColumn(QStringLiteral("logId"), ftInteger).addColumn(QStringLiteral("phoneNo"), ftString, 30);
    for (int i = 0; i < 3; ++i) {
        w.beginRow();
        w.putInt(100 + i);
        w.putString(QStringLiteral("555010%1").arg(i));
        w.endRow();
    }
    return w.packet();
}
}  // namespace

TEST_F(Framing, ListReplies) {
    const QByteArray pk = smallPacket();
    helloOk(peer);
    // errCode 0 with a stream in two pieces; errCode 1 without a stream;
    // errCode 7; then a stream shorter than announced.
    peer.read(kHeader + 136).send(ScriptedPeer::packet(evLstRecentCalls, reply(136, 0, 42)) + le32(int32_t(pk.size())) +
                                  pk.left(20));
    peer.sleep(30).send(pk.mid(20));
    // With errCode 1 no stream follows the record, and the dataset is left empty and at eof.
    peer.read(kHeader + 136).send(ScriptedPeer::packet(evLstRule, reply(136, 1)));
    // The lstLog request is 140 bytes; a stream length of 0 yields no dataset that can be loaded.
    peer.read(kHeader + 140).send(ScriptedPeer::packet(evLstLog, reply(140, 0)) + le32(0));
    peer.read(kHeader + 136).send(ScriptedPeer::packet(evLstDailyCounts, reply(136, 7)));
    peer.read(kHeader + 136).send(ScriptedPeer::packet(evLstStdRule, reply(136, 7)));
    // The reply announces 100 stream bytes but sends 50 and then stalls 300 ms, beyond
    // datasetReadMs of 200.
    peer.read(kHeader + 136).send(ScriptedPeer::packet(evLstRule, reply(136, 0)) + le32(100) + pk.left(50)).sleep(300);
    connect();

    ListRequest req;
    req.setId(42);
    Dataset ds;
    client.lstRecentCalls(req, ds);
    ASSERT_EQ(ds.rowCount(), 3);
    // The column added as phoneNo is found under "PHONENO".
    EXPECT_EQ(fieldText(ds, QStringLiteral("PHONENO")), QStringLiteral("5550100"));

    Dataset empty;
    ListRequest rules;
    client.lstRule(rules, empty);
    // The reply record is copied into the request, so its errCode is readable there.
    EXPECT_EQ(rules.errCode(), 1);
    EXPECT_EQ(empty.rowCount(), 0);
    EXPECT_TRUE(empty.eof());

    LogListRequest log;
    Dataset zeroLength;
    Caught got = run([&] { client.lstLog(log, zeroLength); });
    EXPECT_EQ(got.message, QStringLiteral("The data-stream format is not recognized"));

    Dataset d2;
    got = run([&] { client.lstDailyCounts(req, d2); });
    // Both calls get errCode 7, but each raises its own operation's kind: EsncGet for
    // lstDailyCounts, EsncLst for lstStdRule.
    EXPECT_EQ(got.kind, QStringLiteral("EsncGet"));
    EXPECT_EQ(got.message, QStringLiteral("error: 7"));
    got = run([&] { client.lstStdRule(req, d2); });
    EXPECT_EQ(got.kind, QStringLiteral("EsncLst"));
    EXPECT_EQ(got.message, QStringLiteral("error: 7"));

    got = run([&] { client.lstRule(req, d2); });
    EXPECT_EQ(got.kind, QStringLiteral("EsnClient"));
    EXPECT_EQ(got.message, QStringLiteral("Timeout waiting for dataset stream."));
    EXPECT_FALSE(client.connected());  // the rest of the stream would be out of step

    const QByteArray sent = peer.finish();
    // Offset 4 of the first list request's payload carries the id set by setId.
    EXPECT_EQ(sent.mid(kHeader + 136 + kHeader + 4, 4), le32(42));  // the request's id
}

// An operation's exception kind is its row's in the event table, also where
// the kind is not the name's verb (putERep, actionStatus).
TEST_F(Framing, RefusalRaisesTheOperationsKind) {
    const struct {
        int size;
        // size is the request payload the peer reads; Disconnect sends a header only, hence 0.
        std::function<void(snClientT&)> call;
        const char* kind;
    } cases[] = {
        {RuleRec::Size, [](snClientT& c) { RuleRec r; c.addRule(r); }, "EsncAdd"},
        {ERepRec::Size, [](snClientT& c) { ERepRec r; c.putERep(r); }, "EsncAdd"},
        {OwnerRec::Size, [](snClientT& c) { OwnerRec r; c.delOwner(r); }, "EsncDel"},
        {RuleRec::Size, [](snClientT& c) { RuleRec r; c.findRule(r); }, "EsncFind"},
        {ActionStatusRec::Size, [](snClientT& c) { ActionStatusRec r; c.actionStatus(r); }, "EsncGet"},
        {D2rRec::Size, [](snClientT& c) { D2rRec r; c.updD2r(r); }, "EsncUpd"},
        {RegCodeRec::Size, [](snClientT& c) { RegCodeRec r; c.getRegCode(r); }, "EsncGetRegCode"},
        {ResetPassRec::Size, [](snClientT& c) { ResetPassRec r; c.resetPass(r); }, "EsncForgotPass"},
        {GenuineRec::Size, [](snClientT& c) { GenuineRec r; c.makeGenuine(r); }, "EsncMakeGenuine"},
        {ScammerRec::Size, [](snClientT& c) { ScammerRec r; c.makeScammer(r); }, "EsncMakeScammer"},
        {0, [](snClientT& c) { c.Disconnect(); }, "EsncDisconnect"},
    };
    helloOk(peer);
    // Every refusal is scripted up front, one per case in table order, before the single
    // connection is made.
    for (const auto& c : cases) peer.read(kHeader + c.size).send(ScriptedPeer::packet(refUnknownEvent, zeros(0)));
    connect();
    for (const auto& c : cases) {
        const Caught got = run([&] { c.call(client); });
        EXPECT_EQ(got.kind, QString::fromLatin1(c.kind));
        EXPECT_EQ(got.message, QStringLiteral("error: Unknown event sent to snHost."));
    }
}

TEST_F(Framing, IdleDeadlineFollowsTheLastPacket) {
    // The clock source returns the captured now, so time moves only when the test changes now.
    QDateTime now(QDate(2024, 3, 1), QTime(8, 0), Qt::UTC);
    Clock::setSource([&] { return now; });
    {
        snClientT c;
        c.setTimeouts(shortTimeouts());
        // The deadline is the last packet's time plus 3600 s: 08:00 gives 09:00 at construction,
        // the Connect at 08:10 gives 09:10, and the error reply at 08:30 gives 09:30.
        EXPECT_EQ(c.idleDeadline(), now.addSecs(3600));
        helloOk(peer);
        // Result code -1 answers the request and is reported as "hb db not found."
        peer.read(kHeader + DeviceRec::Size).send(ScriptedPeer::packet(-1, {}));
        peer.start();
        now = now.addSecs(600);
        c.Connect(QStringLiteral("127.0.0.1"), peer.port());
        EXPECT_EQ(c.idleDeadline(), now.addSecs(3600));
        now = now.addSecs(1200);
        DeviceRec r;
        EXPECT_EQ(run([&] { c.getDevice(r); }).message, QStringLiteral("error: hb db not found."));
        EXPECT_EQ(c.idleDeadline(), now.addSecs(3600));  // an error reply counts too
    }
    Clock::setSource({});
}
