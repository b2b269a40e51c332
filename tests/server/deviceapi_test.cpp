// The device interface (serve --device-port): units on phone lines post
// their calls over HTTP and get the decision, logged as every real call is.
#include "server_fixture.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTcpSocket>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// status stays 0 when no complete answer arrived, so a closed or silent connection shows up as a
// failed status check.
struct HttpReply {
    int status = 0;  // 0: no answer
    QByteArray headers;
    QJsonObject body;
};

// Reads one HTTP answer from the socket, or nothing once it is closed or
// the safety limit passes.
HttpReply readReply(QTcpSocket& s) {
    // The header is matched case-insensitively. Without a Content-Length, captured(1) is empty and
    // toInt gives 0, so the body is taken as empty.
    static const QRegularExpression length(QStringLiteral("(?i)content-length:\\s*(\\d+)"));
    HttpReply r;
    QElapsedTimer t;
    t.start();
    for (;;) {
        // peek leaves the bytes buffered until a whole answer has arrived, so partial input is
        // reread on the next pass instead of being lost.
        const QByteArray in = s.peek(s.bytesAvailable());
        const int end = int(in.indexOf("\r\n\r\n"));
        if (end >= 0) {
            const QString head = QString::fromLatin1(in.left(end));
            const int size = length.match(head).captured(1).toInt();
            // The message is complete once the header, the blank line (4 bytes) and size body
            // bytes are buffered. For example, end=100 and size=20 needs 124 bytes.
            if (in.size() >= end + 4 + size) {
                // The status is the second space-separated token of the status line, as in
                // "HTTP/1.1 200 OK".
                r.status = head.section(' ', 1, 1).toInt();
                r.headers = in.left(end);
                r.body = QJsonDocument::fromJson(in.mid(end + 4, size)).object();
                // Consumes exactly this one answer, so a pipelined answer that follows stays
                // buffered for the next call.
                s.read(end + 4 + size);
                return r;
            }
        }
        // A hard 20-second cap, so a server that never finishes cannot hang the test.
        if (t.elapsed() > 20000) return r;
        // Gives up only when no data came within 200 ms, the socket is no longer connected, and
        // nothing new is buffered since the peek; a closed socket may still hold a complete
        // answer.
        if (!s.waitForReadyRead(200) && s.state() != QAbstractSocket::ConnectedState && s.bytesAvailable() == in.size())
            return r;
    }
}

// HTTP Basic credentials: the Base64 encoding of "mac:secret".
QByteArray basic(const QString& mac, const QString& secret) {
    return "Basic " + (mac + ":" + secret).toUtf8().toBase64();
}

QByteArray request(const QByteArray& method, const QByteArray& path, const QByteArray& body,
                   const QByteArray& authorization, const QByteArray& extra = {}) {
    QByteArray r = method + " " + path + " HTTP/1.1\r\nHost: unit\r\n";
    if (!authorization.isEmpty()) r += "Authorization: " + authorization + "\r\n";
    // Content-Length is sent for any body and for every POST, even an empty one. A GET without a
    // body gets none.
    if (!body.isEmpty() || method == "POST") r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // extra must carry its own CRLF endings; it goes between the headers and the blank line.
    return r + extra + "\r\n" + body;
}

class DeviceApiTest : public ::testing::Test {
protected:
    // Port 0 lets the server pick a free device port, read back through devicePort(). The demo
    // data supplies the devices, and a secret is issued for two MACs. Each secret is parsed from
    // the "secret: " line and must be 32 characters long.
    static void SetUpTestSuite() {
        server_ = new OwnServer;
        ASSERT_TRUE(server_->start({"--device-port", "0", "--login-wait-s", "60"}));
        ASSERT_GT(server_->devicePort(), 0);
        ASSERT_EQ(server_->run({"demo"}), 0);
        for (const char* mac : {"0050C2000001", "0050C2000003"}) {
            QString out;
            ASSERT_EQ(server_->run({"device", "token", mac}, &out), 0) << out.toStdString();
            secrets_[mac] = QRegularExpression("secret: (\\S+)").match(out).captured(1);
            ASSERT_EQ(secrets_[mac].size(), 32) << out.toStdString();
        }
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Sends the bytes on a new connection and reads the answer.
    static HttpReply send(const QByteArray& bytes) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, quint16(server_->devicePort()));
        if (!s.waitForConnected(5000)) return {};
        s.write(bytes);
        s.waitForBytesWritten(5000);
        return readReply(s);
    }
    // Takes the secret from secrets_, so it must run after the suite setup has issued one for that
    // MAC.
    static HttpReply postCall(const QString& mac, const QByteArray& body) {
        return send(request("POST", "/v1/calls", body, basic(mac, secrets_.value(mac))));
    }
    // The calls in the log, the log id first.
    static QList<QStringList> loggedCalls() {
        QList<QStringList> rows;
        {
            QSqlDatabase c = openTestDatabase(server_->dbPath(), "calls");
            QSqlQuery q(c);
            q.exec("SELECT log_id, owner_id, device_id, decided_by, call_time, phone_no, cid_name, hb_action, rule,"
                   " source, reason, name_override FROM calls WHERE demo = 0 ORDER BY log_id");
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < 12; ++i) row << q.value(i).toString();
                rows << row;
            }
        }
        QSqlDatabase::removeDatabase("calls");
        return rows;
    }

    static OwnServer* server_;
    static QHash<QString, QString> secrets_;
};

OwnServer* DeviceApiTest::server_ = nullptr;
QHash<QString, QString> DeviceApiTest::secrets_;

// Each call is answered as `hbserver call` decides it, and both leave the
// same entry in the log: a slave's under its master, the receiving device kept.
TEST_F(DeviceApiTest, ACallIsDecidedAndLoggedAsHbserverCallDoes) {
    // Every case is decided twice: once over HTTP and once by the call command with the same
    // number, name and time. So each case must add exactly two log rows.
    struct Case {
        const char* mac;
        const char* device;  // its id in the demo, for hbserver call
        const char* number;
        const char* name;
        const char* action;
        const char* source;
        const char* nameOverride;
    };
    const Case cases[] = {
        {"0050C2000001", "1", "7025550166", "LAS VEGAS    NV", "Block", "Private", "SPAM VEGAS"},
        {"0050C2000001", "1", "4155550199", "Mom (cell)", "Connect", "Private", "MOM"},
        {"0050C2000001", "1", "6025550135", "PHOENIX      AZ", "Forward", "Default", ""},
        {"0050C2000001", "1", "18885550123", "", "Block", "Private", ""},   // the prefix rule 1888
        {"0050c2000003", "3", "4155550199", "M\u00dcLLER", "Connect", "Private", "MOM"},  // Kitchen's slave, MAC in lower case
    };
    const QString at = QStringLiteral("2026-12-01 10:11:12");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const int before = int(loggedCalls().size());
        const QJsonObject body{{"number", c.number}, {"name", QString::fromUtf8(c.name)}, {"at", at}};
        // secrets_ is keyed by upper-case MAC, while the request carries the MAC as written; the
        // lower-case case shows the server matches MACs case-insensitively.
        const HttpReply r = send(request("POST", "/v1/calls", QJsonDocument(body).toJson(),
                                         basic(c.mac, secrets_.value(QString(c.mac).toUpper()))));
        ASSERT_EQ(r.status, 200) << r.headers.toStdString();
        EXPECT_EQ(r.body.value("action").toString(), c.action);
        EXPECT_EQ(r.body.value("source").toString(), c.source);
        EXPECT_EQ(r.body.value("nameOverride").toString(), c.nameOverride);
        QString out;
        ASSERT_EQ(server_->run({"call", "--device", c.device, "--number", c.number, "--name", QString::fromUtf8(c.name),
                                "--at", at},
                               &out),
                  0)
            << out.toStdString();
        // The rule id in the JSON answer must be the one the command prints.
        EXPECT_TRUE(out.contains(QStringLiteral("rule: %1\n").arg(r.body.value("rule").toString()))) << out.toStdString();
        const QList<QStringList> calls = loggedCalls();
        ASSERT_EQ(calls.size(), before + 2);
        // The logId in the answer is the id of the row that request wrote, the first of the two
        // new rows.
        EXPECT_EQ(r.body.value("logId").toInt(), calls[before][0].toInt());
        EXPECT_EQ(calls[before].mid(1), calls[before + 1].mid(1));  // all but the log id
        EXPECT_EQ(calls[before][2], c.device);
        EXPECT_EQ(calls[before][3], "1");  // Kitchen's log
    }
}

// Whatever is wrong with a request, it gets a 4xx answer and nothing is logged.
TEST_F(DeviceApiTest, RefusedRequestsLogNoCall) {
    const QString kitchen = "0050C2000001";
    const QByteArray good = R"({"number": "4155550199", "name": "X"})";
    const QByteArray auth = basic(kitchen, secrets_.value(kitchen));
    struct Case {
        const char* what;
        QByteArray bytes;
        int status;
    };
    // Each case is wrong in one way only, against otherwise valid credentials or a valid body. The
    // MAC 0050C2000002 has no secret at this point, so both of its cases count as failed secrets
    // for that MAC.
    const Case cases[] = {
        {"no credentials", request("POST", "/v1/calls", good, {}), 401},
        {"not Basic", request("POST", "/v1/calls", good, "Bearer abc"), 401},
        {"wrong secret", request("POST", "/v1/calls", good, basic("0050C2000002", "not-the-secret")), 401},
        {"device without a secret", request("POST", "/v1/calls", good, basic("0050C2000002", "x")), 401},
        {"unknown MAC", request("POST", "/v1/calls", good, basic("FFFFFFFFFFFF", "x")), 401},
        {"bad JSON", request("POST", "/v1/calls", "{\"number\": ", auth), 400},
        {"not an object", request("POST", "/v1/calls", "[1]", auth), 400},
        {"no number", request("POST", "/v1/calls", R"({"name": "X"})", auth), 400},
        {"number with a plus", request("POST", "/v1/calls", R"({"number": "+14155550199"})", auth), 400},
        {"number as a JSON number", request("POST", "/v1/calls", R"({"number": 4155550199})", auth), 400},
        {"name too long", request("POST", "/v1/calls", R"({"number": "1", "name": ")" + QByteArray(60, 'N') + "\"}", auth),
         400},
        {"bad time", request("POST", "/v1/calls", R"({"number": "1", "at": "yesterday"})", auth), 400},
        {"not JSON", request("POST", "/v1/calls", good, auth, "Content-Type: text/plain\r\n"), 415},
        {"unknown path", request("POST", "/v1/call", good, auth), 404},
        {"GET of calls", request("GET", "/v1/calls", {}, auth), 405},
        {"oversized body", request("POST", "/v1/calls", "{\"number\": \"1\", \"name\": \"" + QByteArray(100000, 'x') + "\"}", auth),
         413},
    };
    const int before = int(loggedCalls().size());
    for (const Case& c : cases) {
        const HttpReply r = send(c.bytes);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.headers.toStdString();
        // Every refusal carries a JSON body with a string "error".
        EXPECT_TRUE(r.body.value("error").isString()) << c.what;
    }
    EXPECT_EQ(loggedCalls().size(), before);
    // The health check needs no credentials and confirms the server still answers after all the
    // refusals.
    const HttpReply health = send(request("GET", "/v1/health", {}, {}));
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body.value("status").toString(), "ok");
}

// Answers go out in the order of the requests on one kept-alive connection,
// including requests sent before the first answer came.
TEST_F(DeviceApiTest, OneConnectionCarriesManyRequestsInOrder) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(server_->devicePort()));
    ASSERT_TRUE(s.waitForConnected(5000));
    const QString kitchen = "0050C2000001";
    const QByteArray auth = basic(kitchen, secrets_.value(kitchen));
    // All three requests go out in one write, before any answer is read. readReply then takes
    // exactly one answer per call.
    s.write(request("POST", "/v1/calls", R"({"number": "7025550166"})", auth) + request("GET", "/v1/health", {}, {}) +
            request("POST", "/v1/calls", R"({"number": "4155550199"})", auth));
    const HttpReply a = readReply(s), b = readReply(s), c = readReply(s);
    EXPECT_EQ(a.body.value("action").toString(), "Block");
    EXPECT_EQ(b.body.value("status").toString(), "ok");
    EXPECT_EQ(c.body.value("action").toString(), "Connect");
    // The logIds are consecutive because the health check between the two calls logs nothing.
    EXPECT_EQ(c.body.value("logId").toInt(), a.body.value("logId").toInt() + 1);
}

// Calls arriving together on several connections are all decided and
// logged: the workers' writes wait for each other rather than fail.
TEST_F(DeviceApiTest, CallsOnManyConnectionsAtOnceAreAllLogged) {
    const int before = int(loggedCalls().size());
    const QString kitchen = "0050C2000001";
    // One request body is reused for all 200 calls: 8 connections of 25 each.
    const QByteArray call = request("POST", "/v1/calls", R"({"number": "3125550134"})", basic(kitchen, secrets_.value(kitchen)));
    constexpr int Connections = 8, Calls = 25;
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < Connections; ++i)
        threads.emplace_back([&] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(server_->devicePort()));
            if (!s.waitForConnected(5000)) return;
            for (int n = 0; n < Calls; ++n) {
                s.write(call);
                if (readReply(s).status == 200) ++answered;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(answered, Connections * Calls);
    // Every answered call must also have its own log row, so no concurrent write was dropped.
    EXPECT_EQ(loggedCalls().size(), before + Connections * Calls);
}

// A MAC with too many wrong secrets is refused at once, the right secret
// included, while it must wait; other units go on.
TEST_F(DeviceApiTest, WrongSecretsAreThrottledLikeFailedSignIns) {
    const QString office = "0050C2000002";
    QString out;
    ASSERT_EQ(server_->run({"device", "token", office}, &out), 0);
    const QString secret = QRegularExpression("secret: (\\S+)").match(out).captured(1);
    const QByteArray body = R"({"number": "4155550199"})";
    // Five failures are free (two came from the refusals above, when they ran first).
    int refused = 0;
    while (refused < 5 && send(request("POST", "/v1/calls", body, basic(office, "wrong"))).status == 401) ++refused;
    EXPECT_GE(refused, 3);
    // The next wrong secret is throttled with 429.
    EXPECT_EQ(send(request("POST", "/v1/calls", body, basic(office, "wrong"))).status, 429);
    const HttpReply r = send(request("POST", "/v1/calls", body, basic(office, secret)));
    // Even the right secret gets 429 while the MAC must wait, and the answer says when to retry.
    EXPECT_EQ(r.status, 429);
    EXPECT_TRUE(r.headers.contains("Retry-After: ")) << r.headers.toStdString();
    // Throttling is per MAC: the Kitchen unit still gets through.
    EXPECT_EQ(postCall("0050C2000001", body).status, 200);
}

// The support command issues a secret once and renews it on request; the
// old one then stops working.
TEST_F(DeviceApiTest, TokenIsShownOnceAndRenewed) {
    const QString den = "0050C2000003";
    QString out;
    ASSERT_EQ(server_->run({"device", "token", den}, &out), 0);
    // Asking again without --renew only reports that a secret was issued; the secret itself is not
    // shown again.
    EXPECT_FALSE(out.contains(secrets_.value(den))) << out.toStdString();
    EXPECT_TRUE(out.contains("secret: issued ")) << out.toStdString();
    ASSERT_EQ(server_->run({"device", "token", den, "--renew"}, &out), 0);
    const QString renewed = QRegularExpression("secret: (\\S+)").match(out).captured(1);
    ASSERT_EQ(renewed.size(), 32);
    const QByteArray body = R"({"number": "4155550199"})";
    EXPECT_EQ(send(request("POST", "/v1/calls", body, basic(den, secrets_.value(den)))).status, 401);
    EXPECT_EQ(send(request("POST", "/v1/calls", body, basic(den, renewed))).status, 200);
    // Later tests in the suite post for this MAC with the renewed secret.
    secrets_[den] = renewed;
    // An unknown MAC makes the command exit with 1.
    EXPECT_EQ(server_->run({"device", "token", "FFFFFFFFFFFF"}, &out), 1);
    {
        QSqlDatabase c = openTestDatabase(server_->dbPath(), "secrets");
        QSqlQuery q(c);
        // The stored digest never contains the plain secret that was just issued.
        q.exec("SELECT digest FROM device_secrets");
        while (q.next()) EXPECT_FALSE(q.value(0).toString().contains(renewed));
    }
    QSqlDatabase::removeDatabase("secrets");
}

TEST(DeviceLimits, ConnectionsBeyondTheCapsAndUnfinishedRequestsAreRefused) {
    OwnServer server;
    // Allows two connections per address and waits 300 ms for the rest of an unfinished request.
    ASSERT_TRUE(server.start({"--device-port", "0", "--max-per-address", "2", "--packet-timeout-ms", "300"}));
    QTcpSocket first, second, third;
    for (QTcpSocket* s : {&first, &second, &third}) {
        s->connectToHost(QHostAddress::LocalHost, quint16(server.devicePort()));
        ASSERT_TRUE(s->waitForConnected(5000));
    }
    // The third connection from the same address gets 503 without sending anything.
    EXPECT_EQ(readReply(third).status, 503);
    // The header promises 10 body bytes but only one is sent, so the request can never complete;
    // the server answers 408 and closes.
    first.write("POST /v1/calls HTTP/1.1\r\nContent-Length: 10\r\n\r\n{");  // never finished
    EXPECT_EQ(readReply(first).status, 408);
    EXPECT_TRUE(first.state() == QAbstractSocket::UnconnectedState || first.waitForDisconnected(5000));
}

// The main port's rules for connections that hold places: one on which no
// unit's call was answered is closed when the sign-in time is up (health
// checks do not keep it), a unit's stays; at the cap in all, the address
// holding the most gives up its idlest connection to a newcomer.
TEST(DeviceLimits, StrangersLeaveAfterTheSignInTimeAndTheAddressHoldingMostMakesRoom) {
    // Four places in all and three per address; a connection has 2 s to get a unit's call
    // answered.
    OwnServer server;
    ASSERT_TRUE(server.start({"--device-port", "0", "--max-connections", "4", "--max-per-address", "3",
                              "--sign-in-timeout-ms", "2000"}));
    ASSERT_EQ(server.run({"demo"}), 0);
    QString out;
    ASSERT_EQ(server.run({"device", "token", "0050C2000001"}, &out), 0) << out.toStdString();
    const QString secret = QRegularExpression("secret: (\\S+)").match(out).captured(1);
    const quint16 port = quint16(server.devicePort());
    // Binding to different 127.0.0.x addresses gives each group its own source address on
    // loopback.
    auto open = [port](QTcpSocket& s, const char* from) {
        s.bind(QHostAddress(QString::fromLatin1(from)));
        s.connectToHost(QHostAddress::LocalHost, port);
        return s.waitForConnected(5000);
    };
    const QByteArray call = request("POST", "/v1/calls", R"({"number": "8005550123"})", basic("0050C2000001", secret));
    const QByteArray health = request("GET", "/v1/health", {}, {});

    QTcpSocket unit, strangers[3], newcomer;
    ASSERT_TRUE(open(unit, "127.0.0.1"));
    unit.write(call);
    ASSERT_EQ(readReply(unit).status, 200);
    for (QTcpSocket& s : strangers) ASSERT_TRUE(open(s, "127.0.0.2"));
    // strangers[1] was used most recently, so strangers[0] (idle since it opened) is the idlest of
    // 127.0.0.2.
    strangers[1].write(health);
    ASSERT_EQ(readReply(strangers[1]).status, 200);
    // Four places taken: the newcomer is let in, and the idlest of 127.0.0.2 goes.
    ASSERT_TRUE(open(newcomer, "127.0.0.3"));
    newcomer.write(health);
    EXPECT_EQ(readReply(newcomer).status, 200);
    EXPECT_TRUE(strangers[0].state() == QAbstractSocket::UnconnectedState || strangers[0].waitForDisconnected(5000));
    EXPECT_TRUE(server.log().contains("room made for 127.0.0.3: 127.0.0.2 holds 3 connections"))
        << server.log().toStdString();

    // The strangers' time runs out however often they ask for their health.
    QElapsedTimer asking;
    asking.start();
    // Sends a health check about every 250 ms and drains the answers, for up to 10 s, to show that
    // health checks do not extend the 2 s limit.
    while (strangers[1].state() == QAbstractSocket::ConnectedState && asking.elapsed() < 10000) {
        strangers[1].write(health);
        strangers[1].waitForDisconnected(250);
        strangers[1].readAll();
    }
    EXPECT_EQ(strangers[1].state(), QAbstractSocket::UnconnectedState) << "health checks kept a stranger's place";
    // The newcomer answered only a health check, so it too counts as a stranger and is closed.
    for (QTcpSocket* s : {&strangers[2], &newcomer})
        EXPECT_TRUE(s->state() == QAbstractSocket::UnconnectedState || s->waitForDisconnected(10000));
    EXPECT_TRUE(server.log().contains("no call answered within 2 s")) << server.log().toStdString();
    // The unit's connection has had a call answered, so it outlasts the sign-in time and still
    // answers.
    unit.write(call);
    EXPECT_EQ(readReply(unit).status, 200) << "a unit's connection stays";
}

}  // namespace
