// Several hbserver processes on one database, as behind a load balancer:
// whatever one of them stores or counts decides what the others answer.
#include "server_fixture.h"
#include "smtp_sink.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

using namespace hbs::client;

using namespace hbs::proto;

namespace {

constexpr int SafetyMs = 15000;

class TwoServers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db = testDatabase(dir.filePath("shared.db"));  // the database the processes share
        ASSERT_FALSE(db.isEmpty());
        ASSERT_EQ(runHbserver({"add-owner", "--db", db, "--login", "amy", "--password", "pw", "--email", "amy@example.org"}), 0);
    }
    void TearDown() override {
        a.stop();
        b.stop();
        dropTestDatabase(db);
    }
    void startBoth(const QStringList& extra = {}) {
        a.setLogFile(dir.filePath("a.log"));
        b.setLogFile(dir.filePath("b.log"));
        ASSERT_TRUE(a.start(db, extra)) << a.error().toStdString();
        ASSERT_TRUE(b.start(db, extra)) << b.error().toStdString();
    }
    int32_t loginResult(const ServerProcess& s, const QString& login, const QString& password) {
        snClientT c;
        c.Connect("127.0.0.1", s.port());
        return logIn(c, login, password).errCode();
    }

    QTemporaryDir dir;
    QString db;
    ServerProcess a, b;
};

ActionStatusRec lookup(snClientT& c, int32_t device, const QString& number) {
    ActionStatusRec r;
    r.setDeviceId(device);
    r.setPhoneNo(number);
    c.actionStatus(r);
    return r;
}

// An addOwner sign-up as the client sends it.
QByteArray signUpPacket(const QString& login, const QString& email, const QString& code) {
    OwnerRec o;
    o.setMailedCode(code);
    o.setLoginId(login);
    o.setPassword(sha256Hex("pw"));
    o.setPrimaryEmail(email);
    o.setSignUpFlag(true);
    return packet(evAddOwner, o.bytes());
}

}  // namespace

TEST_F(TwoServers, WhatOneStoresDecidesCallsOnTheOther) {
    startBoth();
    auto viaA = signedInClient(a.port(), "amy", "pw");
    auto viaB = signedInClient(b.port(), "amy", "pw");
    DeviceRec d = newDevice("Hall", "0050C2CC0001");
    d.setDefaultAction(0);
    d.setTestScammers(true);
    d.setScammerAction(2);
    d.setCountFilter(1);
    d.setTimeFilter(30);
    viaA->addDevice(d);
    ASSERT_EQ(d.errCode(), 0);

    EXPECT_EQ(lookup(*viaB, d.deviceId(), "5550199").action(), 0);
    // A device changed through one process is the device the other decides with.
    d.setDefaultAction(2);
    viaA->updDevice(d);
    ASSERT_EQ(d.errCode(), 0);
    EXPECT_EQ(lookup(*viaB, d.deviceId(), "5550199").action(), 2);
    RuleRec rule;
    rule.setDeviceId(d.deviceId());
    rule.setRule("5550199");
    rule.setAction(1);
    rule.setActive(true);
    viaA->addRule(rule);
    ASSERT_EQ(rule.errCode(), 0);
    const ActionStatusRec byRule = lookup(*viaB, d.deviceId(), "5550199");
    EXPECT_EQ(byRule.action(), 1);
    EXPECT_EQ(byRule.rule(), "5550199");

    // A scammer report through one process counts on the other.
    ScammerRec s;
    s.setPhoneNo("8005550100");
    viaB->makeScammer(s);
    ASSERT_EQ(s.errCode(), 0);
    const ActionStatusRec byMark = lookup(*viaA, d.deviceId(), "8005550100");
    EXPECT_TRUE(byMark.inDB());
    EXPECT_EQ(byMark.action(), 2);
}

TEST_F(TwoServers, ConcurrentSignUpsOfOneLoginIdMakeOneAccount) {
    startBoth({"--signup", "open"});
    // A code from each process, then both sign-ups in flight at once.
    QStringList codes;
    for (const ServerProcess* s : {&a, &b}) {
        snClientT c;
        c.Connect("127.0.0.1", s->port());
        RegCodeRec code;
        code.setLoginId("twin");
        code.setPrimaryEmail("twin@example.org");
        c.getRegCode(code);
        ASSERT_EQ(code.errCode(), 0);
        codes << code.regCode();
    }
    RawPeer pa, pb;
    ASSERT_TRUE(pa.connectTo(a.port()));
    ASSERT_TRUE(pb.connectTo(b.port()));
    {
        // Both find the login id free and hash the password; then both store.
        WriteLock hold(db, "owners");
        pa.send(signUpPacket("twin", "twin@example.org", codes[0]));
        pb.send(signUpPacket("twin", "twin@example.org", codes[1]));
        hold.waitForWriters(2, 700);
    }
    QList<int32_t> results;
    for (RawPeer* p : {&pa, &pb}) {
        int32_t event = 0;
        QByteArray payload;
        ASSERT_TRUE(p->readPacket(&event, &payload));
        ASSERT_EQ(event, evAddOwner);
        OwnerRec r;
        r.assign(payload);
        results << r.errCode();
    }
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, QList<int32_t>({0, 2})) << "one account, the other add finds the login id taken";
    EXPECT_EQ(loginResult(b, "TWIN", "pw"), 0);
}

TEST_F(TwoServers, FailedLoginsThroughOneThrottleTheOther) {
    startBoth({"--login-wait-s", "60"});  // no wait ends during the test
    for (int i = 0; i < 5; ++i) ASSERT_EQ(loginResult(a, "amy", "wrong"), 1) << i;
    EXPECT_EQ(loginResult(b, "Amy", "pw"), 1) << "the right password must wait on the other process too";
    EXPECT_TRUE(b.log().contains("too many failures")) << b.log().toStdString();
    // Another address is checked; once signed in through one process it is trusted by both.
    RawPeer viaB, viaA;
    ASSERT_TRUE(viaB.connectTo(b.port(), "127.0.8.1"));
    EXPECT_EQ(rawLogin(viaB, "amy", "pw"), 0);
    ASSERT_TRUE(viaA.connectTo(a.port(), "127.0.8.1"));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rawLogin(viaA, "amy", "wrong"), 1) << i;
    EXPECT_EQ(rawLogin(viaA, "amy", "pw"), 0) << "a trusted address has more failures before it waits";
}

TEST_F(TwoServers, TheScheduledReportsGoOutOnce) {
    // Two accounts with both daily reports, set through the first process.
    ASSERT_EQ(runHbserver({"add-owner", "--db", db, "--login", "bea", "--password", "pw", "--email", "bea@example.org"}), 0);
    const QStringList clock{"--clock", "2026-03-02 07:00:00"};
    startBoth(clock + QStringList{"--report-hour", "23"});  // not due yet
    for (const char* login : {"amy", "bea"}) {
        LoginRec me;
        auto c = signedInClient(a.port(), login, "pw", &me);
        for (int32_t kind : {1, 2}) {
            ERepRec rep;
            rep.setOwnerId(me.ownerId());
            rep.setReportKind(kind);
            rep.setEnabled(true);
            rep.setDaily(true);
            c->putERep(rep);
            ASSERT_EQ(rep.errCode(), 0);
        }
    }
    a.stop();
    b.stop();

    // Both start when the reports are due, and both try to send them: each
    // mail is claimed by one of them.
    SmtpSink sink;
    ASSERT_TRUE(sink.start()) << sink.error().toStdString();
    startBoth(clock + QStringList{"--report-hour", "6", "--smtp", sink.url(), "--mail-from", "hb@example.org"});
    ASSERT_TRUE(sink.waitFor(4)) << sink.messages().size();
    // Each process logs what it sent when its run is over.
    static const QRegularExpression done(QStringLiteral("reports: (\\d+) sent, (\\d+) failed, (\\d+) claimed"));
    QDeadlineTimer deadline(SafetyMs);
    auto finished = [](const ServerProcess& s) { return done.match(s.log()).hasMatch(); };
    while (!(finished(a) && finished(b)) && !deadline.hasExpired()) QThread::msleep(50);
    ASSERT_TRUE(finished(a) && finished(b)) << a.log().toStdString() << b.log().toStdString();
    EXPECT_FALSE(sink.waitFor(5, 1000)) << "a report went out twice";
    const auto ra = done.match(a.log()), rb = done.match(b.log());
    EXPECT_EQ(ra.captured(1).toInt() + rb.captured(1).toInt(), 4);
    EXPECT_EQ(ra.captured(3).toInt() + rb.captured(3).toInt(), 4) << "each process saw the other's mails claimed";

    // A process started again the same day sends nothing more.
    a.stop();
    a.setLogFile(dir.filePath("a2.log"));
    ASSERT_TRUE(a.start(db, clock + QStringList{"--report-hour", "6", "--smtp", sink.url(), "--mail-from",
                                                "hb@example.org"}));
    QDeadlineTimer again(SafetyMs);
    while (!finished(a) && !again.hasExpired()) QThread::msleep(50);
    EXPECT_EQ(done.match(a.log()).captured(3).toInt(), 4) << a.log().toStdString();
    EXPECT_EQ(sink.messages().size(), 4);
    QStringList to;
    for (const QString& m : sink.messages()) to << QRegularExpression("X-Rcpt: (\\S+)").match(m).captured(1);
    to.sort();
    EXPECT_EQ(to.join(' ').toStdString(), "amy@example.org amy@example.org bea@example.org bea@example.org");
}
