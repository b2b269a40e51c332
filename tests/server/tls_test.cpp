// Encrypted links end to end: hbserver serving TLS with certificates made at
// test time, the client object's checks of them, and hbsctl's options.
#include "client/client.h"
#include "fixture_client.h"
#include "scripted_peer.h"
#include "test_certificates.h"
#include "test_server.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <optional>

using namespace hbs::proto;
using namespace hbs::client;

namespace {

using Tls = snClientT::EsncTls;

// A trust policy for one test: the security it is given, and the answer to
// the question about a certificate seen for the first time (pinning it on Yes).
class Trust : public TrustPolicy {
public:
    // Registers itself as the trust policy when made and clears the registration when destroyed;
    // with two alive, the test at the end of AnUnknownCertificateIsAskedAboutOnceThenPinned
    // expects the newer one to be asked.
    explicit Trust(LinkSecurity s, bool answer = false) : security(std::move(s)), answer(answer) {
        setTrustPolicy(this);
    }
    ~Trust() override { setTrustPolicy(nullptr); }
    LinkSecurity securityFor(const QString&, int) override { return security; }
    // Counts each question and, on Yes, pins the certificate's fingerprint in its own security, so
    // later connections are checked against that pin instead of being asked again.
    bool trustNew(const QString&, int, const QSslCertificate& c) override {
        ++asked;
        if (answer) security.pin = certificateFingerprint(c);
        return answer;
    }
    LinkSecurity security;
    bool answer;
    int asked = 0;
};

// TLS on, with the given extra authorities and pin; the defaults give neither, so only the
// system's trust applies.
LinkSecurity tls(QList<QSslCertificate> authorities = {}, QString pin = {}) {
    LinkSecurity s;
    s.tls = true;
    s.extraAuthorities = std::move(authorities);
    s.pin = std::move(pin);
    return s;
}

// What Connect raised: empty reason -1 when it connected.
struct Outcome {
    // -1 when Connect succeeded, -2 for an error that is not a TLS refusal, otherwise the EsncTls
    // reason.
    int reason = -1;  // an EsncTls reason; -2: another kind
    QString message;
    bool encrypted = false;
};

// Connects once and records the outcome; encrypted is read before Disconnect, while the link is
// still up.
Outcome connectTo(const QString& host, int port) {
    Outcome o;
    snClientT c;
    try {
        c.Connect(host, port);
        o.encrypted = c.encrypted();
        c.Disconnect();
    } catch (const Tls& e) {
        o.reason = e.reason;
        o.message = e.message();
    } catch (const GeneralError& e) {
        o.reason = -2;
        o.message = e.message();
    }
    return o;
}

// The listener closes when it goes out of scope on return, leaving the port it was given free for
// a server to take.
int freePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Polls the log every 20 ms until the deadline, then checks once more so text logged at the last
// moment still counts.
bool waitForLog(const TestServer& server, const QString& text, int ms = 5000) {
    for (QDeadlineTimer t(ms); !t.hasExpired(); QThread::msleep(20))
        if (server.log().contains(text)) return true;
    return server.log().contains(text);
}

class TlsTest : public ::testing::Test {
protected:
    // Certificates are made once for the whole suite in a temporary directory; authority holds the
    // ca certificate that signs the certificate named server.
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        certs = new TestCertificates;
        ASSERT_TRUE(certs->make(dir->path()));
        QString why;
        authority = readCertificates(certs->crt("ca"), &why);
        ASSERT_FALSE(authority.isEmpty()) << why.toStdString();
    }
    static void TearDownTestSuite() {
        delete certs;
        delete dir;
    }
    // A server serving `cert` (none: plain) with further options.
    bool serve(TestServer& s, const char* cert, const QStringList& more = {}) {
        // With no certificate the server starts plain.
        return s.start((cert ? certs->serveArgs(cert) : QStringList()) + more);
    }
    static inline QTemporaryDir* dir = nullptr;
    static inline TestCertificates* certs = nullptr;
    static inline QList<QSslCertificate> authority;
};

TEST_F(TlsTest, SignsInOverTlsAndInTheClearOnTheSamePort) {
    TestServer server;
    ASSERT_TRUE(serve(server, "server")) << server.error().toStdString();
    ASSERT_TRUE(server.addOwner("ann", "pw"));
    {
        Trust trust(tls(authority));
        snClientT c;
        c.Connect("localhost", server.port());
        EXPECT_TRUE(c.encrypted());
        // The encryption string names the protocol, as in TLSv1.2 or TLSv1.3.
        EXPECT_TRUE(c.encryption().startsWith("TLSv1.")) << c.encryption().toStdString();
        EXPECT_EQ(logIn(c, "ann", "pw").errCode(), 0);
        DeviceRec d = newDevice("Kitchen", "001122334455");
        c.addDevice(d);
        EXPECT_EQ(d.errCode(), 0);
        c.Disconnect();
    }
    // A plain client on the same port signs in as well, so one port serves both kinds of link.
    auto plain = signedInClient(server.port(), "ann", "pw");
    EXPECT_FALSE(plain->encrypted());
    EXPECT_TRUE(server.log().contains("encrypted: TLSv1."));
}

// Every way a certificate is refused is its own reason and message.
TEST_F(TlsTest, EachBadCertificateIsRefusedWithItsOwnMessage) {
    struct Case {
        const char* name;
        const char* cert;  // served; nullptr: a plain server
        LinkSecurity security;
        int reason;
        QString message;
    };
    // Each case serves one certificate and gives the client one trust setting; the expected
    // message need only be contained in the one raised.
    const Case cases[] = {
        {"self-signed, nothing pinned", "selfA", tls(), Tls::Untrusted,
         "the server's certificate (SHA-256 " + groupedFingerprint(certs->fingerprint("selfA")) +
             ") is not signed by an authority this computer trusts"},
        {"another host's name", "wronghost", tls(authority), Tls::HostMismatch,
         "the server's certificate is for other.example, not for localhost"},
        {"expired", "expired", tls(authority), Tls::Expired, "the server's certificate expired on "},
        {"not the pinned one", "selfB", tls({}, certs->fingerprint("selfA")), Tls::PinChanged,
         "the server's certificate has changed. localhost:"},
        {"signed by a trusted authority, but another one pinned", "server", tls(authority, certs->fingerprint("selfA")),
         Tls::PinChanged, "the server's certificate has changed. localhost:"},
        {"a server without TLS", nullptr, tls(authority), Tls::NotOffered, "does not offer a secure (TLS) connection"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer server;
        ASSERT_TRUE(serve(server, c.cert)) << server.error().toStdString();
        Trust trust(c.security);
        const Outcome o = connectTo("localhost", server.port());
        EXPECT_EQ(o.reason, c.reason) << o.message.toStdString();
        EXPECT_TRUE(o.message.contains(c.message)) << o.message.toStdString();
        // Only an unknown certificate is put to the question; every other refusal comes without
        // asking.
        EXPECT_EQ(trust.asked, c.reason == Tls::Untrusted ? 1 : 0);  // asked only about an unknown one
    }
    // A pinned certificate answers for who signed it, not for its dates.
    TestServer server;
    ASSERT_TRUE(serve(server, "expired"));
    Trust trust(tls({}, certs->fingerprint("expired")));
    EXPECT_EQ(connectTo("localhost", server.port()).reason, Tls::Expired);
}

TEST_F(TlsTest, AnUnknownCertificateIsAskedAboutOnceThenPinned) {
    // Says Yes, so the first question pins the self-signed certificate.
    Trust trust(tls(), true);
    {
        TestServer server;
        ASSERT_TRUE(serve(server, "selfA"));
        const Outcome first = connectTo("127.0.0.1", server.port());
        EXPECT_TRUE(first.encrypted) << first.message.toStdString();
        EXPECT_EQ(trust.asked, 1);
        EXPECT_EQ(trust.security.pin, certs->fingerprint("selfA"));
        // The second connection is checked against the pin alone; the question count stays 1.
        EXPECT_TRUE(connectTo("127.0.0.1", server.port()).encrypted);
        EXPECT_EQ(trust.asked, 1);  // the pin answers from now on
    }
    // The same server with another certificate: refused, not asked.
    TestServer server;
    ASSERT_TRUE(serve(server, "selfB"));
    const Outcome changed = connectTo("127.0.0.1", server.port());
    EXPECT_EQ(changed.reason, Tls::PinChanged);
    EXPECT_TRUE(changed.message.contains(groupedFingerprint(certs->fingerprint("selfB"))));
    EXPECT_EQ(trust.asked, 1);
    // Not trusted: refused, and nothing pinned.
    Trust refusing(tls(), false);
    EXPECT_EQ(connectTo("127.0.0.1", server.port()).reason, Tls::Untrusted);
    EXPECT_EQ(refusing.asked, 1);
    EXPECT_TRUE(refusing.security.pin.isEmpty());
}

TEST_F(TlsTest, RequireTlsRefusesPlainClientsWithAClearMessage) {
    TestServer server;
    ASSERT_TRUE(serve(server, "server", {"--require-tls"}));
    const Outcome plain = connectTo("127.0.0.1", server.port());
    // A plain client gets no TLS reason, only a general error, since the server closes without a
    // reply.
    EXPECT_EQ(plain.reason, -2);
    EXPECT_EQ(plain.message, "the server closed the connection without answering; it may accept only secure (TLS) "
                             "connections");
    EXPECT_TRUE(waitForLog(server, "refusing a plain connection: this port requires TLS"));
    Trust trust(tls(authority));
    EXPECT_TRUE(connectTo("localhost", server.port()).encrypted);
}

TEST_F(TlsTest, ASecondPortServesTlsOnly) {
    TestServer server;
    const int tlsPort = freePort();
    ASSERT_TRUE(serve(server, "server", {"--tls-port", QString::number(tlsPort)}));
    EXPECT_FALSE(connectTo("127.0.0.1", server.port()).encrypted);
    // A plain client on the TLS-only port fails as a general error.
    EXPECT_EQ(connectTo("127.0.0.1", tlsPort).reason, -2);  // plain on the TLS port
    Trust trust(tls(authority));
    EXPECT_TRUE(connectTo("localhost", tlsPort).encrypted);
    // With a separate TLS port the main port is expected to offer no TLS, so a TLS client is
    // refused there as NotOffered.
    EXPECT_EQ(connectTo("localhost", server.port()).reason, Tls::NotOffered);
}

TEST_F(TlsTest, OptionsThatCannotWorkStopTheStart) {
    QTemporaryDir tmp;
    const QString db = tmp.filePath("t.db");
    struct Case {
        QStringList args;
        QString says;
    };
    // Each case is a setting the server refuses at start: listening beyond loopback without TLS, a
    // certificate without a key, requiring TLS without a certificate, a key of another
    // certificate, and an unreadable file.
    const Case cases[] = {
        {{"--listen", "0.0.0.0"}, "without TLS would send passwords in the clear"},
        {{"--tls-cert", certs->crt("selfA")}, "--tls-cert and --tls-key go together"},
        {{"--require-tls"}, "need --tls-cert and --tls-key"},
        {{"--tls-cert", certs->crt("selfA"), "--tls-key", certs->key("selfB")}, "does not belong to the certificate"},
        {{"--tls-cert", tmp.filePath("missing.crt"), "--tls-key", certs->key("selfA")}, "cannot read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QString out;
        // The server is run to completion with a 10-second limit; any nonzero exit counts, and the
        // message must be in its output.
        EXPECT_NE(runHbserver(QStringList{"serve", "--db", db, "--port", "0"} + c.args, &out, 10000), 0);
        EXPECT_TRUE(out.contains(c.says)) << out.toStdString();
    }
}

// SIGHUP reads the files again: new connections get the new certificate,
// signed-in ones go on; a pair that does not match leaves the old one in use.
TEST_F(TlsTest, SighupRereadsTheCertificateWithoutDroppingSessions) {
    QTemporaryDir tmp;
    const QString crt = tmp.filePath("tls.crt"), key = tmp.filePath("tls.key");
    // Removes the old files first, since QFile::copy does not overwrite an existing file.
    auto install = [&](const char* c, const char* k) {
        QFile::remove(crt);
        QFile::remove(key);
        return QFile::copy(certs->crt(c), crt) && QFile::copy(certs->key(k), key);
    };
    ASSERT_TRUE(install("selfA", "selfA"));
    TestServer server;
    ASSERT_TRUE(server.start({"--tls-cert", crt, "--tls-key", key}));
    ASSERT_TRUE(server.addOwner("ann", "pw"));
    // The pin follows the certificate the client expects, so a change shows up as PinChanged.
    Trust trust(tls({}, certs->fingerprint("selfA")));
    snClientT before;
    before.Connect("127.0.0.1", server.port());
    ASSERT_EQ(logIn(before, "ann", "pw").errCode(), 0);

    ASSERT_TRUE(install("selfB", "selfB"));
    ::kill(pid_t(server.pid()), SIGHUP);
    ASSERT_TRUE(waitForLog(server, "certificate read again, SHA-256 " + certs->fingerprint("selfB")));
    // After the reread new connections meet selfB, which the old pin refuses; with the pin moved
    // to selfB they connect.
    EXPECT_EQ(connectTo("127.0.0.1", server.port()).reason, Tls::PinChanged);
    trust.security.pin = certs->fingerprint("selfB");
    EXPECT_TRUE(connectTo("127.0.0.1", server.port()).encrypted);
    DeviceRec d = newDevice("Hall", "001122334466");
    before.addDevice(d);  // the session signed in before goes on
    EXPECT_EQ(d.errCode(), 0);

    // selfA's certificate with selfB's key does not match, so the reread is refused and selfB
    // stays in use, which the current pin still accepts.
    ASSERT_TRUE(install("selfA", "selfB"));
    ::kill(pid_t(server.pid()), SIGHUP);
    ASSERT_TRUE(waitForLog(server, "certificate not read again"));
    EXPECT_TRUE(connectTo("127.0.0.1", server.port()).encrypted);
    EXPECT_TRUE(server.running());
}

// Raw connections that stall: the handshake counts against the caps and the
// sign-in time limit like any connection.
TEST_F(TlsTest, StalledHandshakesCountAgainstCapsAndTheSignInTime) {
    TestServer server;
    // At most two connections per address, and 1.5 seconds to sign in.
    ASSERT_TRUE(serve(server, "server", {"--max-per-address", "2", "--sign-in-timeout-ms", "1500"}));
    QTcpSocket silent, stalled;
    silent.connectToHost("127.0.0.1", quint16(server.port()));
    stalled.connectToHost("127.0.0.1", quint16(server.port()));
    ASSERT_TRUE(silent.waitForConnected(3000));
    ASSERT_TRUE(stalled.waitForConnected(3000));
    stalled.write(QByteArray::fromHex("160301"));  // a handshake record begun
    ASSERT_TRUE(stalled.waitForBytesWritten(3000));
    // Gives the server time to register both open connections before the third arrives.
    QThread::msleep(200);
    QTcpSocket third;
    third.connectToHost("127.0.0.1", quint16(server.port()));
    ASSERT_TRUE(third.waitForConnected(3000));
    // The third connection from the same address is closed at once, and the server logs the cap it
    // hit.
    EXPECT_TRUE(third.state() == QAbstractSocket::UnconnectedState || third.waitForDisconnected(3000));
    EXPECT_TRUE(waitForLog(server, "refusing connections from 127.0.0.1: 2 connections open from it"));
    // Both are closed once the sign-in time has passed.
    EXPECT_TRUE(silent.state() == QAbstractSocket::UnconnectedState || silent.waitForDisconnected(10000));
    EXPECT_TRUE(stalled.state() == QAbstractSocket::UnconnectedState || stalled.waitForDisconnected(10000));
    EXPECT_TRUE(waitForLog(server, "nothing sent within 1.5 s"));
    EXPECT_TRUE(waitForLog(server, "not signed in within"));
    Trust trust(tls(authority));
    EXPECT_TRUE(connectTo("localhost", server.port()).encrypted);
}

// The first bytes of a real handshake, as a TLS client sends them.
QByteArray clientHelloStart() {
    // The peer reads 200 bytes and closes, so the client's TLS connect fails after sending them;
    // finish returns the bytes read.
    ScriptedPeer peer;
    peer.read(200).close();
    peer.start();
    Trust trust(tls());
    connectTo("127.0.0.1", peer.port());
    return peer.finish();
}

// Hostile handshakes of every kind, then a good client: the server goes on.
TEST_F(TlsTest, HostileHandshakesLeaveTheServerServing) {
    const QByteArray hello = clientHelloStart();
    ASSERT_EQ(hello.size(), 200);
    ASSERT_EQ(hello[0], '\x16');
    TestServer server;
    ASSERT_TRUE(serve(server, "server", {"--sign-in-timeout-ms", "3000"}));
    // A fixed seed, so the same junk is sent on every run.
    QRandomGenerator random(20);
    std::vector<std::function<void(QTcpSocket&)>> attacks;
    for (int i = 0; i < 12; ++i) {
        // Random junk of 1 to 69,999 bytes, its first byte set to that of the captured hello.
        QByteArray junk(int(random.bounded(1, 70000)), Qt::Uninitialized);
        for (char& ch : junk) ch = char(random.bounded(256));
        junk[0] = '\x16';
        attacks.push_back([junk](QTcpSocket& s) { s.write(junk); });
    }
    // Hellos cut short at several lengths, from the first byte up to one short of the whole
    // capture.
    for (const int cut : {1, 5, 6, 43, 150, 199}) attacks.push_back([=](QTcpSocket& s) { s.write(hello.left(cut)); });
    QByteArray badLength = hello;
    badLength[3] = '\x7f';  // a record longer than TLS allows
    attacks.push_back([=](QTcpSocket& s) { s.write(badLength); });
    QByteArray badVersion = hello;
    badVersion[9] = '\x09';
    attacks.push_back([=](QTcpSocket& s) { s.write(badVersion); });
    // Sixty bytes with 15 ms between them, about 0.9 seconds, well inside the 3-second sign-in
    // limit.
    attacks.push_back([=](QTcpSocket& s) {  // slow: a byte at a time
        for (int i = 0; i < 60; ++i) {
            s.write(hello.mid(i, 1));
            s.waitForBytesWritten(1000);
            QThread::msleep(15);
        }
    });
    for (auto& attack : attacks) {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", quint16(server.port()));
        ASSERT_TRUE(s.waitForConnected(3000));
        attack(s);
        s.waitForBytesWritten(3000);
        // Waits briefly for any answer, then resets the connection instead of closing it cleanly.
        s.waitForReadyRead(200);
        s.abort();
    }
    // After every attack the server still runs, adds an owner and signs in a TLS client.
    ASSERT_TRUE(server.running());
    ASSERT_TRUE(server.addOwner("ann", "pw"));
    Trust trust(tls(authority));
    snClientT c;
    c.Connect("localhost", server.port());
    EXPECT_EQ(logIn(c, "ann", "pw").errCode(), 0);
    EXPECT_TRUE(server.log().contains("TLS handshake failed"));
}

// hbsctl: --tls, --ca, --pin; a refused certificate exits 3 with the reason.
TEST_F(TlsTest, HbsctlChecksTheCertificateAsTheClientDoes) {
    // Runs hbsctl with a 30-second limit, -1 when it does not finish; standard error is kept when
    // asked for.
    auto hbsctl = [](const QStringList& args, QString* err = nullptr) {
        QProcess p;
        p.start(QStringLiteral(HBSCTL_PATH), args);
        if (!p.waitForFinished(30000)) return -1;
        if (err) *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    TestServer authoritySigned, selfSigned;
    ASSERT_TRUE(serve(authoritySigned, "server"));
    ASSERT_TRUE(serve(selfSigned, "selfA"));
    const QString a = QString::number(authoritySigned.port()), s = QString::number(selfSigned.port());
    QString err;
    EXPECT_EQ(hbsctl({"--port", a, "--tls", "--ca", certs->crt("ca"), "ping"}), 0);
    // The pin is accepted in grouped form and in lower case.
    EXPECT_EQ(hbsctl({"--port", s, "--pin", groupedFingerprint(certs->fingerprint("selfA")).toLower(), "ping"}), 0);
    // A pin of another certificate exits 3 with the changed-certificate message.
    EXPECT_EQ(hbsctl({"--port", s, "--pin", certs->fingerprint("selfB"), "ping"}, &err), 3);
    EXPECT_TRUE(err.contains("the server's certificate has changed")) << err.toStdString();
    EXPECT_EQ(hbsctl({"--port", s, "--tls", "ping"}, &err), 3);
    EXPECT_TRUE(err.contains("is not signed by an authority this computer trusts")) << err.toStdString();
    // Only --tls, without --ca: the test authority is not trusted, so the authority-signed server
    // is refused as well.
    EXPECT_EQ(hbsctl({"--port", a, "--tls", "ping"}, &err), 3);  // the test authority is not the system's
    // A pin that is not a full fingerprint is a usage error, exit 2, before any connection.
    EXPECT_EQ(hbsctl({"--port", s, "--pin", "12AB", "ping"}, &err), 2);
    EXPECT_TRUE(err.contains("--pin takes a SHA-256 fingerprint")) << err.toStdString();
}

// With a certificate the device interface speaks HTTPS: a unit's call over
// TLS is answered; plain HTTP and a handshake that never comes are closed
// and logged.
TEST_F(TlsTest, TheDeviceInterfaceIsHttpsWithTheCertificate) {
    TestServer server;
    // Port 0 lets the server choose the device port; the 1-second packet limit closes the silent
    // connection below.
    ASSERT_TRUE(serve(server, "server", {"--device-port", "0", "--packet-timeout-ms", "1000"}));
    ASSERT_GT(server.devicePort(), 0);
    // The demo data provides the unit, whose token secret is taken from the command's output.
    ASSERT_EQ(server.run({"demo"}), 0);
    QString out;
    ASSERT_EQ(server.run({"device", "token", "0050C2000001"}, &out), 0) << out.toStdString();
    const QString secret = QRegularExpression("secret: (\\S+)").match(out).captured(1);
    ASSERT_FALSE(secret.isEmpty()) << out.toStdString();
    const quint16 port = quint16(server.devicePort());

    // What a connection gets back for `request` until the answer's end or its close.
    auto exchange = [](QTcpSocket& s, const QByteArray& request) {
        s.write(request);
        QByteArray in;
        for (QDeadlineTimer t(5000); !t.hasExpired();) {
            if (!s.waitForReadyRead(100) && s.state() != QAbstractSocket::ConnectedState) break;
            in += s.readAll();
            const int head = int(in.indexOf("\r\n\r\n"));
            const int length = int(QRegularExpression("(?i)content-length: (\\d+)").match(QString::fromLatin1(in)).captured(1).toInt());
            if (head >= 0 && in.size() >= head + 4 + length) break;
        }
        return in;
    };
    QSslSocket unit;
    QSslConfiguration config = unit.sslConfiguration();
    config.setCaCertificates(authority);
    unit.setSslConfiguration(config);
    unit.connectToHostEncrypted("localhost", port);
    ASSERT_TRUE(unit.waitForEncrypted(5000)) << unit.errorString().toStdString();
    const QByteArray body = R"({"number": "8005550123", "name": "TEST"})";
    const QByteArray answer =
        exchange(unit, "POST /v1/calls HTTP/1.1\r\nHost: unit\r\nAuthorization: Basic " +
                           ("0050C2000001:" + secret).toUtf8().toBase64() +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
                           "\r\n\r\n" + body);
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 200")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("\"action\"")) << answer.toStdString();
    EXPECT_TRUE(exchange(unit, "GET /v1/health HTTP/1.1\r\nHost: unit\r\n\r\n").startsWith("HTTP/1.1 200"));

    QTcpSocket plain, silent;
    silent.connectToHost("127.0.0.1", port);
    plain.connectToHost("127.0.0.1", port);
    ASSERT_TRUE(plain.waitForConnected(3000));
    // Plain HTTP on the TLS port gets no HTTP answer, and the failed handshake is logged.
    EXPECT_FALSE(exchange(plain, "GET /v1/health HTTP/1.1\r\nHost: unit\r\n\r\n").contains("HTTP/1.1"));
    EXPECT_TRUE(waitForLog(server, "TLS handshake failed"));
    // The connection that sends nothing is closed after the 1-second packet limit and logged as a
    // handshake not completed.
    EXPECT_TRUE(silent.state() == QAbstractSocket::UnconnectedState || silent.waitForDisconnected(10000));
    EXPECT_TRUE(waitForLog(server, "TLS handshake not completed within 1 s"));
}

}  // namespace
