// Accounts as a stranger would try them: a protocol client of our own against
// a real hbserver, with a real SMTP server (or one that never answers), from
// several loopback client addresses. Each case names the limit it holds.
#include "server_fixture.h"
#include "smtp_sink.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>

using namespace hbs::proto;
using namespace hbs::client;

namespace {

constexpr int SafetyMs = 15000;

// One request on a connection of its own from the client address `from`
// (127.0.0.x): hello, then `r` under `event`; the reply record (errCode -100
// when no reply came, the refusal code when one came in place of the event).
template <class Rec>
Rec ask(int port, const QString& from, int32_t event, Rec r) {
    RawPeer peer;
    peer.socket().bind(QHostAddress(from));
    if (!peer.connectTo(port)) {
        r.setErrCode(-100);
        return r;
    }
    int32_t ev = 0;
    QByteArray payload;
    peer.send(packet(evHello, helloPayload()));
    peer.readPacket(&ev, &payload);
    peer.send(packet(event, r.bytes()));
    if (!peer.readPacket(&ev, &payload)) {
        r.setErrCode(-100);
        return r;
    }
    if (ev != event) {
        r.setErrCode(ev);
        return r;
    }
    r.assign(payload);
    return r;
}

RegCodeRec codeRequest(const QString& login, const QString& email) {
    RegCodeRec r;
    r.setLoginId(login);
    r.setPrimaryEmail(email);
    return r;
}

OwnerRec addRequest(const QString& login, const QString& email, const QString& code) {
    OwnerRec o;
    o.setLoginId(login);
    o.setPassword(sha256Hex("pw"));
    o.setPrimaryEmail(email);
    o.setSignUpFlag(true);
    o.setMailedCode(code);
    return o;
}

ResetPassRec resetRequest(const QString& login, const QString& email) {
    ResetPassRec r;
    r.setLoginId(login);
    r.setEmailAddr(email);
    return r;
}


int rowsIn(const QString& db, const QString& sql) {
    int n = -1;
    {
        QSqlDatabase c = openTestDatabase(db, "count");
        QSqlQuery q(c);
        if (q.exec(sql) && q.next()) n = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase("count");
    return n;
}

const QString A = QStringLiteral("127.0.0.1");
const QString B = QStringLiteral("127.0.0.2");
const QString C = QStringLiteral("127.0.0.3");

class Hostile : public ::testing::Test {
protected:
    bool startMailing(const QStringList& extra = {}) {
        if (!sink_.start()) {
            ADD_FAILURE() << sink_.error().toStdString();
            return false;
        }
        return server_.start(sink_.serverArgs() + extra);
    }
    SmtpSink sink_;
    OwnServer server_;
};

}  // namespace

// Limit: an account exists only for whoever read the mailed code; the reply
// never carries it; wrong codes count and the fifth voids the code.
TEST_F(Hostile, NoAccountWithoutTheMailedCode) {
    ASSERT_TRUE(startMailing());
    const int port = server_.port();
    EXPECT_EQ(ask(port, A, evAddOwner, addRequest("mallory", "victim@example.org", "0000")).errCode(), accCodeExpired)
        << "no code asked for";
    const RegCodeRec issued = ask(port, A, evGetRegCode, codeRequest("mallory", "victim@example.org"));
    ASSERT_EQ(issued.errCode(), accOk);
    EXPECT_TRUE(issued.codeEmailed());
    EXPECT_EQ(issued.regCode(), QString()) << "the code must not travel in the reply";
    ASSERT_TRUE(sink_.waitFor(1));
    const QString code = sink_.codeFor("victim@example.org");
    ASSERT_EQ(code.size(), 4);
    const QString wrong = QStringLiteral("%1").arg((code.toInt() + 1) % 10000, 4, 10, QChar('0'));

    struct Step {
        const char* what;
        QString login, code;
        int32_t want;
    } steps[] = {
        {"the code of another login id", "other", code, accCodeExpired},
        {"wrong code 1", "mallory", wrong, accCodeWrong},
        {"wrong code 2", "mallory", wrong, accCodeWrong},
        {"wrong code 3", "mallory", wrong, accCodeWrong},
        {"wrong code 4", "mallory", wrong, accCodeWrong},
        {"wrong code 5 voids it", "mallory", wrong, accCodeWrong},
        {"the right code, too late", "mallory", code, accCodeExpired},
    };
    for (const Step& s : steps)
        EXPECT_EQ(ask(port, A, evAddOwner, addRequest(s.login, "victim@example.org", s.code)).errCode(), s.want)
            << s.what;

    // The owner of the address asks again and uses the new code.
    ASSERT_EQ(ask(port, B, evGetRegCode, codeRequest("owner", "victim@example.org")).errCode(), accOk);
    ASSERT_TRUE(sink_.waitFor(2));
    const OwnerRec made = ask(port, B, evAddOwner, addRequest("owner", "victim@example.org",
                                                              sink_.codeFor("victim@example.org")));
    EXPECT_EQ(made.errCode(), accOk);
    EXPECT_GT(made.ownerId(), 0);
}

// Limit: mails caused per client address per hour (3 here) and in all (5
// here); a client at its limit does not refuse another.
TEST_F(Hostile, MailsPerClientAddressAndInAll) {
    ASSERT_TRUE(startMailing({"--mails-per-client-hour", "3", "--mails-per-hour", "5"}));
    ASSERT_EQ(server_.run({"add-owner", "--login", "vic", "--password", "pw", "--email", "vic@example.org"}), 0);
    const int port = server_.port();
    int n = 0;
    auto code = [&](const QString& from) {
        ++n;
        return ask(port, from, evGetRegCode,
                   codeRequest(QStringLiteral("u%1").arg(n), QStringLiteral("u%1@example.org").arg(n)))
            .errCode();
    };
    struct Case {
        const char* what;
        QString from;
        int32_t want;
    } cases[] = {
        {"A 1", A, accOk},           {"A 2", A, accOk}, {"A 3", A, accOk},
        {"A 4: A's hour spent", A, accRateLimited},
        {"B 1: A's limit is not B's", B, accOk},      {"B 2", B, accOk},
        {"B 3: all of the hour spent", B, accRateLimited},
        {"C 1: all of the hour spent", C, accRateLimited},
    };
    for (const Case& k : cases) EXPECT_EQ(code(k.from), k.want) << k.what;
    // Resets count against the same limits.
    EXPECT_EQ(ask(port, C, evResetPass, resetRequest("vic", "")).errCode(), accRateLimited);
    EXPECT_FALSE(sink_.waitFor(6, 1500));
    EXPECT_EQ(sink_.messages().size(), 5);
}

// Limit: codes pending per client address (20) on a server open without
// mail; expired ones are pruned as new ones come.
TEST_F(Hostile, PendingCodesAreBounded) {
    ASSERT_TRUE(server_.start({"--signup", "open"}));
    const int port = server_.port();
    int issued = 0, refused = 0;
    for (int i = 0; i < 30; ++i) {
        const int32_t r = ask(port, A, evGetRegCode,
                              codeRequest(QStringLiteral("p%1").arg(i), QStringLiteral("p%1@example.org").arg(i)))
                              .errCode();
        ++(r == accOk ? issued : refused);
        if (r != accOk) {
            EXPECT_EQ(r, accRateLimited);
        }
    }
    EXPECT_EQ(issued, 20);
    EXPECT_EQ(rowsIn(server_.dbPath(), "SELECT COUNT(*) FROM reg_codes"), 20);
    EXPECT_EQ(ask(port, B, evGetRegCode, codeRequest("fromb", "fromb@example.org")).errCode(), accOk)
        << "another address is not refused";
}

// Limit: refusals that tell a prober something (a taken login id, an unknown
// reset) count as failed sign-ins of the address: after 20 it must wait.
TEST_F(Hostile, ProbesAreThrottledPerAddress) {
    ASSERT_TRUE(startMailing({"--login-wait-s", "60"}));
    ASSERT_EQ(server_.run({"add-owner", "--login", "taken", "--password", "pw", "--email", "t@example.org"}), 0);
    const int port = server_.port();
    int told = 0;
    for (int i = 0; i < 20; ++i) told += ask(port, A, evGetRegCode, codeRequest("taken", "x@example.org")).errCode() == accDuplicate;
    EXPECT_EQ(told, 20);
    struct Case {
        const char* what;
        QString from;
        int32_t event;
        int32_t got, want;
    } cases[] = {
        {"getRegCode", A, evGetRegCode, ask(port, A, evGetRegCode, codeRequest("taken", "x@example.org")).errCode(),
         accThrottled},
        {"addOwner", A, evAddOwner, ask(port, A, evAddOwner, addRequest("taken", "x@example.org", "1")).errCode(),
         accThrottled},
        {"resetPass", A, evResetPass, ask(port, A, evResetPass, resetRequest("", "who@example.org")).errCode(),
         accThrottled},
        {"another address still gets its answer", B, evGetRegCode,
         ask(port, B, evGetRegCode, codeRequest("taken", "x@example.org")).errCode(), accDuplicate},
    };
    for (const Case& k : cases) EXPECT_EQ(k.got, k.want) << k.what;
    // A sign-in from the throttled address waits as after failed sign-ins.
    snClientT c;
    c.Connect("127.0.0.1", port);
    EXPECT_NE(logIn(c, "taken", "pw").errCode(), 0);
}

// Limit: a silent SMTP server holds up no request. The replies to resets and
// a sign-in come while the mail still waits for the SMTP server's greeting.
TEST_F(Hostile, SignInDoesNotWaitOnATarpitSmtpServer) {
    QTcpServer tarpit;  // accepts connections (the kernel's backlog) and never speaks
    ASSERT_TRUE(tarpit.listen(QHostAddress::LocalHost, 0));
    ASSERT_TRUE(server_.start({"--smtp", QStringLiteral("smtp://127.0.0.1:%1").arg(tarpit.serverPort()),
                               "--mail-from", "hb@example.org"}));
    const int port = server_.port();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(server_.run({"add-owner", "--login", QStringLiteral("t%1").arg(i), "--password", "pw", "--email",
                               QStringLiteral("t%1@example.org").arg(i)}),
                  0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ask(port, QStringLiteral("127.0.0.%1").arg(i + 1), evResetPass,
                      resetRequest(QStringLiteral("t%1").arg(i), ""))
                      .errCode(),
                  accOk);
    EXPECT_EQ(ask(port, A, evGetRegCode, codeRequest("newone", "n@example.org")).errCode(), accOk);
    snClientT c;
    c.Connect("127.0.0.1", port);
    EXPECT_EQ(logIn(c, "t0", "pw").errCode(), 0);
    // Only now may the mail give up: nothing was answered after it.
    EXPECT_FALSE(server_.log().contains("failed:")) << server_.log().toStdString();
}

// Limit: a deleted account changes nothing more through any of its sessions,
// on any server process sharing the database.
TEST_F(Hostile, DeletedAccountsSessionsAreSignedOut) {
    ASSERT_TRUE(server_.start({"--signup", "open"}));
    OwnServer second(server_.dbPath());
    ASSERT_TRUE(second.start({"--signup", "open"}));
    ASSERT_EQ(server_.run({"add-owner", "--login", "gone", "--password", "pw", "--email", "g@example.org"}), 0);
    LoginRec first;
    auto deleting = signedInClient(server_.port(), "gone", "pw", &first);
    auto other = signedInClient(second.port(), "gone", "pw");
    auto same = signedInClient(server_.port(), "gone", "pw");
    OwnerRec o;
    o.setOwnerId(first.ownerId());
    deleting->getOwner(o);
    deleting->delOwner(o);
    for (snClientT* c : {other.get(), same.get()}) {
        DeviceRec d = newDevice("after", "00:11:22:33:44:55");
        EXPECT_THROW(c->addDevice(d), snClientT::EsnClient) << "a write after the delete";
        DeviceRec g;
        g.setDeviceId(1);
        EXPECT_THROW(c->getDevice(g), snClientT::EsnClient) << "signed out";
    }
    EXPECT_EQ(rowsIn(server_.dbPath(), "SELECT COUNT(*) FROM devices"), 0);
}

// What a client sends reaches the log escaped: no forged line, no shifted
// substitution.
TEST_F(Hostile, LogLinesEscapeWhatClientsSend) {
    ASSERT_TRUE(server_.start({"--signup", "open"}));
    ask(server_.port(), A, evResetPass, resetRequest("x\n2031 forged %1 %2", ""));
    const QString log = server_.log();
    EXPECT_FALSE(log.contains("\n2031 forged")) << log.toStdString();
    EXPECT_TRUE(log.contains("no account \"x\\x0a2031 forged %1 %2\"")) << log.toStdString();
}

// Without SMTP: sign-up closed unless opened, and a reset says its mail went
// nowhere.
TEST_F(Hostile, WithoutMailSignUpIsClosedAndResetsSaySo) {
    ASSERT_TRUE(server_.start({}));
    ASSERT_EQ(server_.run({"add-owner", "--login", "olive", "--password", "pw", "--email", "o@example.org"}), 0);
    const int port = server_.port();
    EXPECT_EQ(ask(port, A, evGetRegCode, codeRequest("newbie", "n@example.org")).errCode(), accSignUpClosed);
    EXPECT_EQ(ask(port, A, evAddOwner, addRequest("newbie", "n@example.org", "1234")).errCode(), accSignUpClosed);
    EXPECT_EQ(ask(port, A, evResetPass, resetRequest("olive", "")).errCode(), accMailNowhere);
}

// A new address takes effect only with the code mailed to it; a reset whose
// primary address fails goes to the (confirmed) backup address.
TEST_F(Hostile, NewAddressesNeedTheirCodeAndTheBackupIsTried) {
    ASSERT_TRUE(startMailing());
    ASSERT_EQ(server_.run({"add-owner", "--login", "eve", "--password", "pw", "--email", "refuse@example.org"}), 0);
    const int port = server_.port();
    LoginRec in;
    auto c = signedInClient(port, "eve", "pw", &in);
    OwnerRec o;
    o.setOwnerId(in.ownerId());
    c->getOwner(o);
    o.setBackupEmail("eve.backup@example.org");
    c->updOwner(o);
    EXPECT_EQ(o.errCode(), accConfirmSent);
    OwnerRec now;
    now.setOwnerId(in.ownerId());
    c->getOwner(now);
    EXPECT_EQ(now.backupEmail(), QString()) << "the old address stays until confirmed";
    ASSERT_TRUE(sink_.waitFor(1));
    const QString code = sink_.codeFor("eve.backup@example.org");
    struct Step {
        const char* what;
        QString code;
        int32_t want;
    } steps[] = {
        {"wrong code", code == "0000" ? "0001" : "0000", accCodeWrong},
        {"the mailed code", code, accOk},
    };
    for (const Step& s : steps) {
        o.setBackupEmail("eve.backup@example.org");
        o.setMailedCode(s.code);
        c->updOwner(o);
        EXPECT_EQ(o.errCode(), s.want) << s.what;
    }
    c->getOwner(now);
    EXPECT_EQ(now.backupEmail(), QStringLiteral("eve.backup@example.org"));

    EXPECT_EQ(ask(port, A, evResetPass, resetRequest("eve", "")).errCode(), accOk);
    ASSERT_TRUE(sink_.waitFor(2));
    EXPECT_TRUE(sink_.messages().at(1).contains("X-Rcpt: eve.backup@example.org"));
    EXPECT_TRUE(sink_.messages().at(1).contains("new password:"));
}

// The SMTP login goes over STARTTLS with a certificate the test made; against
// a server that offers no TLS it is not sent unless --smtp-insecure says so.
TEST(HostileMail, TheSmtpLoginNeedsTls) {
    QTemporaryDir dir;
    QFile pw(dir.filePath("pw"));
    ASSERT_TRUE(pw.open(QIODevice::WriteOnly));
    pw.write("s3cret\n");
    pw.close();
    struct Case {
        const char* what;
        bool tls;
        QStringList extra;
        bool delivered;
    } cases[] = {
        {"STARTTLS with the test's certificate", true, {}, true},
        {"no TLS offered: the login is not sent", false, {}, false},
        {"no TLS, --smtp-insecure", false, {"--smtp-insecure"}, true},
    };
    for (const Case& k : cases) {
        SmtpSink sink;
        ASSERT_TRUE(sink.start("hbmail:s3cret", k.tls)) << sink.error().toStdString();
        OwnServer server;
        QStringList args{"--smtp", QStringLiteral("smtp://hbmail@127.0.0.1:%1").arg(sink.port()), "--smtp-password-file",
                         pw.fileName(), "--mail-from", "hb@example.org"};
        if (k.tls) args << "--smtp-ca" << sink.certificateFile();
        ASSERT_TRUE(server.start(args + k.extra)) << k.what;
        ASSERT_EQ(server.run({"add-owner", "--login", "fay", "--password", "pw", "--email", "fay@example.org"}), 0);
        EXPECT_EQ(ask(server.port(), A, evResetPass, resetRequest("fay", "")).errCode(), accOk) << k.what;
        EXPECT_EQ(sink.waitFor(1, k.delivered ? 15000 : 3000), k.delivered) << k.what << server.log().toStdString();
    }
}
