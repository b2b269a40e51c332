// Accounts against a real hbserver: sign-up codes and addOwner, getOwner,
// updOwner, the cascade of delOwner, password resets with a real SMTP
// server, the report settings and a report mail's content.
#include "server_fixture.h"
#include "smtp_sink.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace hbs::proto;
using namespace hbs::client;

namespace {


// Asks for a code and creates the account with it (the code shown in the
// reply, or with `sink`, the one mailed); the addOwner reply.
OwnerRec signUp(int port, const QString& login, const QString& email, const QString& password,
                RegCodeRec* codeReply = nullptr, const SmtpSink* sink = nullptr) {
    snClientT c;
    c.Connect("127.0.0.1", port);
    RegCodeRec code;
    code.setLoginId(login);
    code.setPrimaryEmail(email);
    const int before = sink ? int(sink->messages().size()) : 0;
    c.getRegCode(code);
    if (codeReply) *codeReply = code;
    OwnerRec o;
    o.setLoginId(login);
    o.setPassword(password);
    o.setPrimaryEmail(email);
    o.setFirstName("First");
    o.setSignUpFlag(true);
    if (sink && sink->waitFor(before + 1)) o.setMailedCode(sink->codeFor(email));
    else o.setMailedCode(code.regCode());
    c.addOwner(o);
    return o;
}

int32_t resetPass(int port, const QString& login, const QString& email) {
    snClientT c;
    c.Connect("127.0.0.1", port);
    ResetPassRec r;
    r.setLoginId(login);
    r.setEmailAddr(email);
    c.resetPass(r);
    return r.errCode();
}

int32_t loginResult(int port, const QString& login, const QString& password) {
    snClientT c;
    c.Connect("127.0.0.1", port);
    return logIn(c, login, password).errCode();
}

QString bodyOf(const QString& mime) {
    // Undo quoted-printable soft breaks and the escapes used for '='.
    QString t = mime;
    t.replace("=\r\n", "");
    t.replace("=3D", "=");
    return t;
}

}  // namespace

TEST_F(ServerTest, SignUpNeedsAnIssuedCodeAndAFreeLoginId) {
    const int port = server().port();
    RegCodeRec code;
    OwnerRec made = signUp(port, "Newbie", "newbie@example.org", "pw new", &code);
    EXPECT_EQ(code.errCode(), 0);
    EXPECT_FALSE(code.codeEmailed());  // no SMTP server: the client shows the code
    EXPECT_TRUE(QRegularExpression("^[0-9]{4}$").match(code.regCode()).hasMatch()) << code.regCode().toStdString();
    ASSERT_EQ(made.errCode(), 0);
    EXPECT_GT(made.ownerId(), 0);
    EXPECT_EQ(made.password(), QString());
    EXPECT_EQ(loginResult(port, "newbie", "pw new"), 0);

    auto c = connectClient();
    // The login id is taken whatever its letter case, for codes and adds.
    RegCodeRec again;
    again.setLoginId("NEWBIE");
    again.setPrimaryEmail("other@example.org");
    c->getRegCode(again);
    EXPECT_EQ(again.errCode(), 2);

    struct Case {
        const char* login;
        const char* email;
        const char* password;
        bool signUp;
        int32_t want;
    } cases[] = {
        {"newbie", "newbie@example.org", "x", true, 2},         // taken
        {"nocode", "nocode@example.org", "x", true, 7},         // no code issued
        {"Newbie2", "newbie@example.org", "x", true, 7},        // code was for another login id
        {"newbie", "n@example.org", "", true, 3},               // blank password
        {"bad id", "b@example.org", "x", true, 3},              // not letters and digits
    };
    for (const Case& k : cases) {
        OwnerRec o;
        o.setLoginId(k.login);
        o.setPassword(k.password);
        o.setPrimaryEmail(k.email);
        o.setSignUpFlag(k.signUp);
        c->addOwner(o);
        EXPECT_EQ(o.errCode(), k.want) << k.login;
    }
}

// Login ids: at most 16 letters and digits at sign-up, as on the forms; an
// account whose id is longer already (made before the limit) keeps it and
// may change everything else, but a new id must obey the limit.
TEST_F(ServerTest, LoginIdsAreAtMost16ButAnAccountKeepsALongerOne) {
    const int port = server().port();
    RegCodeRec code;
    EXPECT_EQ(signUp(port, "a234567890123456", "sixteen@example.org", "pw", &code).errCode(), 0);
    EXPECT_EQ(signUp(port, "a2345678901234567", "seventeen@example.org", "pw", &code).errCode(), 3);
    EXPECT_EQ(code.errCode(), 3) << "no code for a login id the account cannot have";
    QString out;
    EXPECT_EQ(server().run({"add-owner", "--login", "b2345678901234567", "--password", "pw", "--email", "b@example.org"}, &out), 2);
    EXPECT_TRUE(out.contains("16")) << out.toStdString();
    EXPECT_EQ(server().run({"add-owner", "--login", "b_c", "--password", "pw", "--email", "b@example.org"}), 2);
    EXPECT_EQ(server().run({"add-owner", "--login", "b234567890123456", "--password", "pw", "--email", "b@example.org"}), 0);

    // An account made before the limit, its id 30 characters long.
    const QString longId = QStringLiteral("old%1").arg(QString(27, '7'));
    ASSERT_EQ(signUp(port, "longid", "long@example.org", "pw").errCode(), 0);
    {
        QSqlDatabase db = openTestDatabase(server().dbPath(), "longid");
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec("UPDATE owners SET login_id = '" + longId + "' WHERE login_id = 'longid'"))
            << q.lastError().text().toStdString();
    }
    QSqlDatabase::removeDatabase("longid");
    int32_t id = 0;
    auto c = signIn(longId, "pw", &id);
    OwnerRec o;
    o.setOwnerId(id);
    c->getOwner(o);
    ASSERT_EQ(o.loginId(), longId);
    o.setLastName("Kept");
    c->updOwner(o);
    EXPECT_EQ(o.errCode(), 0) << "the long id unchanged";
    o.setLoginId(longId.chopped(1));
    c->updOwner(o);
    EXPECT_EQ(o.errCode(), 3) << "a new id longer than 16";
    EXPECT_EQ(loginResult(port, longId, "pw"), 0);
    o.setLoginId("short");
    c->updOwner(o);
    EXPECT_EQ(o.errCode(), 0) << "a new id within the limit";
    EXPECT_EQ(loginResult(port, "short", "pw"), 0);
}

TEST_F(ServerTest, SignUpCodesAreRateLimitedPerAddress) {
    auto c = connectClient();
    int32_t last = 0;
    for (int i = 0; i < 6; ++i) {
        RegCodeRec r;
        r.setLoginId(QStringLiteral("rate%1").arg(i));
        r.setPrimaryEmail("rate@example.org");
        c->getRegCode(r);
        last = r.errCode();
        if (i < 5) {
            EXPECT_EQ(last, 0) << i;
        }
    }
    EXPECT_EQ(last, 4);
}

TEST_F(ServerTest, OwnerGetAndUpdateWithAndWithoutPassword) {
    const int port = server().port();
    ASSERT_EQ(signUp(port, "upd1", "upd1@example.org", "first pw").errCode(), 0);
    int32_t id = 0;
    auto c = signIn("upd1", "first pw", &id);

    OwnerRec o;
    o.setOwnerId(id);
    c->getOwner(o);
    ASSERT_EQ(o.errCode(), 0);
    EXPECT_EQ(o.loginId(), QStringLiteral("upd1"));
    EXPECT_EQ(o.primaryEmail(), QStringLiteral("upd1@example.org"));
    EXPECT_EQ(o.firstName(), QStringLiteral("First"));
    EXPECT_EQ(o.password(), QString());

    // Blank password: the details change, the password stays.
    o.setLastName("Last");
    o.setBackupEmail("b@example.org");
    o.setPassword(QString());
    c->updOwner(o);
    ASSERT_EQ(o.errCode(), 0);
    EXPECT_EQ(loginResult(port, "upd1", "first pw"), 0);
    OwnerRec back;
    back.setOwnerId(id);
    c->getOwner(back);
    EXPECT_EQ(back.lastName(), QStringLiteral("Last"));
    EXPECT_EQ(back.backupEmail(), QStringLiteral("b@example.org"));

    // A new password replaces the old one.
    back.setPassword("second pw");
    c->updOwner(back);
    ASSERT_EQ(back.errCode(), 0);
    EXPECT_EQ(loginResult(port, "upd1", "second pw"), 0);
    EXPECT_NE(loginResult(port, "upd1", "first pw"), 0);

    // Another account's login id is taken (case ignored); another owner id is not ours.
    back.setLoginId("ALICE");
    c->updOwner(back);
    EXPECT_EQ(back.errCode(), 2);
    OwnerRec other;
    other.setOwnerId(id + 1000);
    c->getOwner(other);
    EXPECT_EQ(other.errCode(), 1);
}

TEST_F(ServerTest, DeleteOwnerTakesEverythingAlongAndSignsOut) {
    const int port = server().port();
    ASSERT_EQ(signUp(port, "gone", "gone@example.org", "pw").errCode(), 0);
    int32_t id = 0;
    auto c = signIn("gone", "pw", &id);
    DeviceRec d = newDevice("Porch", "00AA00BB00CC");
    c->addDevice(d);
    ASSERT_EQ(d.errCode(), 0);
    RuleRec rule;
    rule.setDeviceId(d.deviceId());
    rule.setRule("2125551234");
    rule.setAction(2);
    rule.setActive(true);
    c->addRule(rule);
    ASSERT_EQ(rule.errCode(), 0);
    QString out;
    ASSERT_EQ(server().run({"call", "--device", QString::number(d.deviceId()), "--number", "5550100"}, &out), 0)
        << out.toStdString();
    ERepRec rep;
    rep.setOwnerId(id);
    rep.setReportKind(1);
    rep.setEnabled(true);
    c->putERep(rep);
    ASSERT_EQ(rep.errCode(), 0);

    OwnerRec o;
    o.setOwnerId(id);
    c->getOwner(o);
    c->delOwner(o);
    EXPECT_EQ(o.errCode(), 0);
    // Signed out: the next request is refused as not signed in.
    OwnerRec after;
    after.setOwnerId(id);
    EXPECT_THROW(c->getOwner(after), snClientT::EsncGet);

    QSqlDatabase db = openTestDatabase(server().dbPath(), "cascade");
    ASSERT_TRUE(db.isOpen()) << db.lastError().text().toStdString();
    for (const char* sql : {"SELECT COUNT(*) FROM owners WHERE owner_id = ?", "SELECT COUNT(*) FROM devices WHERE owner_id = ?",
                            "SELECT COUNT(*) FROM calls WHERE owner_id = ?",
                            "SELECT COUNT(*) FROM report_settings WHERE owner_id = ?"}) {
        QSqlQuery q(db);
        q.prepare(sql);
        q.addBindValue(id);
        ASSERT_TRUE(q.exec() && q.next()) << sql;
        EXPECT_EQ(q.value(0).toInt(), 0) << sql;
    }
    QSqlQuery q(db);
    q.prepare("SELECT COUNT(*) FROM rules WHERE device_id = ?");
    q.addBindValue(d.deviceId());
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("cascade");
    EXPECT_NE(loginResult(port, "gone", "pw"), 0);
}

TEST_F(ServerTest, ReportSettingsAreStoredPerAccountAndKind) {
    int32_t id = 0;
    auto c = signIn("bob", BobPw, &id);
    ERepRec r;
    r.setOwnerId(id);
    r.setReportKind(2);
    c->getERep(r);
    EXPECT_EQ(r.errCode(), 1);  // nothing stored yet

    r = ERepRec();
    r.setOwnerId(id);
    r.setReportKind(2);
    r.setDaily(true);
    r.setMonthly(true);
    r.setEnabled(true);
    r.setRevSort(true);
    r.setSavedAt(46000.25);
    c->putERep(r);
    ASSERT_EQ(r.errCode(), 0);
    ERepRec back;
    back.setOwnerId(id);
    back.setReportKind(2);
    c->getERep(back);
    ASSERT_EQ(back.errCode(), 0);
    EXPECT_TRUE(back.daily());
    EXPECT_FALSE(back.weekly());
    EXPECT_TRUE(back.monthly());
    EXPECT_TRUE(back.enabled());
    EXPECT_TRUE(back.revSort());
    EXPECT_EQ(back.savedAt(), 46000.25);

    ERepRec detail;  // the detail report keeps no reverse sort
    detail.setOwnerId(id);
    detail.setReportKind(1);
    detail.setRevSort(true);
    c->putERep(detail);
    c->getERep(detail);
    EXPECT_EQ(detail.errCode(), 0);
    EXPECT_FALSE(detail.revSort());

    ERepRec foreign;  // another account's settings are out of reach
    foreign.setOwnerId(id + 1);
    foreign.setReportKind(1);
    c->getERep(foreign);
    EXPECT_EQ(foreign.errCode(), 3);
}

TEST_F(ServerTest, ReportMailListsThePeriodsCalls) {
    int32_t id = 0;
    ASSERT_EQ(signUp(server().port(), "reporter", "reporter@example.org", "pw").errCode(), 0);
    auto c = signIn("reporter", "pw", &id);
    DeviceRec kitchen = newDevice("Kitchen", "00AA00BB00DD");
    c->addDevice(kitchen);
    ASSERT_EQ(kitchen.errCode(), 0);
    const QString dev = QString::number(kitchen.deviceId());
    for (const auto& [number, at] : {std::pair{"2125550147", "2026-03-01 09:15:00"},
                                     std::pair{"2125550147", "2026-03-01 17:40:00"},
                                     std::pair{"8005551212", "2026-02-27 12:00:00"},
                                     std::pair{"3335550000", "2026-02-01 08:00:00"}}) {  // outside the week
        QString out;
        ASSERT_EQ(server().run({"call", "--device", dev, "--number", number, "--name", "A & B", "--at", at}, &out), 0)
            << out.toStdString();
    }
    for (int kind : {1, 2}) {
        ERepRec r;
        r.setOwnerId(id);
        r.setReportKind(kind);
        r.setWeekly(true);
        r.setEnabled(true);
        c->putERep(r);
        ASSERT_EQ(r.errCode(), 0);
    }
    const QString outbox = QDir(server().dir()).filePath("reports-outbox");
    QString out;
    // Every account's enabled reports (other tests' accounts may have some too).
    ASSERT_EQ(server().run({"reports", "--now", "--outbox", outbox, "--clock", "2026-03-02 07:00:00"}, &out), 0)
        << out.toStdString();
    QString detail, summary;
    int mine = 0;
    for (const QString& f : QDir(outbox).entryList({"*.eml"}, QDir::Files, QDir::Name)) {
        QFile file(QDir(outbox).filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString mime = bodyOf(QString::fromUtf8(file.readAll()));
        if (!mime.contains("To: reporter@example.org")) continue;
        ++mine;
        (mime.contains("Subject: Call Detail") ? detail : summary) = mime;
    }
    ASSERT_EQ(mine, 2) << out.toStdString();
    for (const QString* m : {&detail, &summary}) {
        EXPECT_TRUE(m->contains("To: reporter@example.org"));
        EXPECT_TRUE(m->contains("multipart/alternative"));
        EXPECT_TRUE(m->contains("Content-Type: text/plain"));
        EXPECT_TRUE(m->contains("Content-Type: text/html"));
        EXPECT_FALSE(m->contains("3335550000"));  // a month ago: not in the week
    }
    EXPECT_TRUE(detail.contains("2026-03-01 09:15  Kitchen  2125550147  A & B")) << detail.toStdString();
    EXPECT_TRUE(detail.contains("2026-02-27 12:00")) << detail.toStdString();
    EXPECT_TRUE(detail.contains("<td>A &amp; B</td>"));
    EXPECT_TRUE(detail.contains("3 calls."));
    EXPECT_TRUE(summary.contains("Most frequent numbers"));
    EXPECT_TRUE(summary.contains("2125550147  A & B  2")) << summary.toStdString();
}

// Mail through a real SMTP server: codes, resets, and a refused delivery.
class MailTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sink_.start()) << sink_.error().toStdString();
        ASSERT_TRUE(server_.start({"--smtp", sink_.url(), "--mail-from", "hbserver@example.org"}));
        ASSERT_EQ(server_.run({"add-owner", "--login", "dora", "--password", "old pw", "--email", "dora@example.org"}), 0);
        ASSERT_EQ(server_.run({"add-owner", "--login", "eve", "--password", "pw", "--email", "refuse@example.org"}), 0);
    }
    SmtpSink sink_;
    OwnServer server_;
};

TEST_F(MailTest, SignUpCodeIsMailedAndNeverInTheReply) {
    RegCodeRec code;
    const OwnerRec o = signUp(server_.port(), "mailed", "mailed@example.org", "pw", &code, &sink_);
    ASSERT_EQ(code.errCode(), 0);
    EXPECT_TRUE(code.codeEmailed());
    EXPECT_EQ(code.regCode(), QString());
    EXPECT_EQ(o.errCode(), 0);
    const QString m = sink_.messages().first();
    EXPECT_TRUE(m.contains("X-Rcpt: mailed@example.org"));
    EXPECT_TRUE(QRegularExpression("\\nDate: \\w{3}, \\d\\d \\w{3} \\d{4} \\d\\d:\\d\\d:\\d\\d [+-]\\d{4}\\r\\n").match(m).hasMatch())
        << m.toStdString();
}

TEST_F(MailTest, ResetKeepsTheOldPasswordUntilEitherIsUsed) {
    const int port = server_.port();
    static const QRegularExpression newPassword("new password: (\\S+)");
    EXPECT_EQ(resetPass(port, "DORA", ""), 0);
    ASSERT_TRUE(sink_.waitFor(1));
    const QString m = sink_.messages().first();
    EXPECT_TRUE(m.contains("X-Rcpt: dora@example.org"));
    const QString fresh = newPassword.match(m).captured(1);
    ASSERT_FALSE(fresh.isEmpty()) << m.toStdString();

    // A second request (anyone may make one) mails a reminder, not a new
    // password: the one mailed first stays valid.
    EXPECT_EQ(resetPass(port, "", "dora@example.org"), 0);
    ASSERT_TRUE(sink_.waitFor(2));
    EXPECT_FALSE(newPassword.match(sink_.messages().at(1)).hasMatch()) << sink_.messages().at(1).toStdString();

    // The old password still works; using it drops the reset one.
    EXPECT_EQ(loginResult(port, "dora", "old pw"), 0);
    EXPECT_NE(loginResult(port, "dora", fresh), 0);

    // A new reset, then the new password: it becomes the password.
    EXPECT_EQ(resetPass(port, "dora", "dora@example.org"), 0);
    ASSERT_TRUE(sink_.waitFor(3));
    const QString fresh2 = newPassword.match(sink_.messages().at(2)).captured(1);
    EXPECT_EQ(loginResult(port, "dora", fresh2), 0);
    EXPECT_NE(loginResult(port, "dora", "old pw"), 0);
}

TEST_F(MailTest, ResetOutcomes) {
    const int port = server_.port();
    EXPECT_EQ(resetPass(port, "eve", ""), 0);  // queued; the SMTP server's refusal is logged
    EXPECT_EQ(resetPass(port, "nobody", ""), 11);
    EXPECT_EQ(resetPass(port, "", "nobody@example.org"), 11);
    EXPECT_EQ(resetPass(port, "dora", "refuse@example.org"), 11);  // both given, different accounts
    EXPECT_EQ(resetPass(port, "", ""), 11);
}

TEST(MailClock, TheDateOfAMailIsTheServersTime) {
    // The server's clock set to another day: the mail is dated by that clock.
    SmtpSink sink;
    ASSERT_TRUE(sink.start()) << sink.error().toStdString();
    OwnServer server;
    ASSERT_TRUE(server.start({"--smtp", sink.url(), "--mail-from", "hb@example.org", "--clock", "2031-05-06 07:08:09"}));
    ASSERT_EQ(server.run({"add-owner", "--login", "gil", "--password", "pw", "--email", "gil@example.org"}), 0);
    EXPECT_EQ(resetPass(server.port(), "gil", ""), 0);
    ASSERT_TRUE(sink.waitFor(1));
    const QString m = sink.messages().first();
    EXPECT_TRUE(QRegularExpression("\\nDate: Tue, 06 May 2031 07:(08|09):").match(m).hasMatch()) << m.toStdString();
}

TEST(MailAuth, TheSmtpPasswordComesFromAFileAndNeverFromTheUrl) {
    // The SMTP server requires a login: the URL's user with the file's password.
    SmtpSink sink;
    ASSERT_TRUE(sink.start("hbmail:s3cret")) << sink.error().toStdString();
    OwnServer server;
    const QString file = server.dir() + "/smtp-password";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("s3cret\n");
    f.close();
    const QString url = "smtp://hbmail@127.0.0.1:" + QString::number(sink.port());
    // A password in the URL, or a login over a plain connection, is refused.
    QString out;
    EXPECT_EQ(server.run({"reports", "--smtp", "smtp://hbmail:s3cret@127.0.0.1:1", "--mail-from", "hb@example.org"}, &out),
              2);
    EXPECT_TRUE(out.contains("no password in the --smtp URL")) << out.toStdString();
    ASSERT_TRUE(server.start({"--smtp", url, "--smtp-password-file", file, "--smtp-insecure", "--mail-from",
                              "hb@example.org"}));
    ASSERT_EQ(server.run({"add-owner", "--login", "fay", "--password", "pw", "--email", "fay@example.org"}), 0);
    EXPECT_EQ(resetPass(server.port(), "fay", ""), 0);
    ASSERT_TRUE(sink.waitFor(1));
    EXPECT_TRUE(sink.messages().first().contains("X-Rcpt: fay@example.org"));
}
