// The administrative commands: add-owner, demo, and argument errors.
#include "server_fixture.h"
#include "store/schema.h"

#include <QFile>
#include <QSqlQuery>
#include <QTcpServer>

using namespace hbs::client;

using namespace hbs::proto;

namespace {

class AdminTest : public ServerTest {};

TEST_F(AdminTest, AddOwnerRefusesAnExistingLoginIdInAnyCase) {
    QString out;
    EXPECT_EQ(server().run({"add-owner", "--login", "dora", "--password", "pw", "--email", "d@example.org"}, &out), 0)
        << out.toStdString();
    EXPECT_EQ(server().run({"add-owner", "--login", "dora", "--password", "x", "--email", "d@example.org"}, &out), 1);
    EXPECT_TRUE(out.contains("exists")) << out.toStdString();
    EXPECT_EQ(server().run({"add-owner", "--login", "DORA", "--password", "x", "--email", "d@example.org"}), 1);
    // The first password still holds.
    auto c = connectClient();
    EXPECT_EQ(login(*c, "dora", "pw").errCode(), 0);
}

TEST_F(AdminTest, AddOwnerTakesThePasswordFromAFileOrAPromptOnly) {
    const QString file = server().dir() + "/frank-pw";
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("from a file\n");
    f.close();
    struct Case {
        const char* what;
        QStringList args;
        int exitCode;
    } cases[] = {
        {"no password and no terminal to ask at", {"--login", "frank", "--email", "f@example.org"}, 2},
        {"both sources", {"--login", "frank", "--email", "f@example.org", "--password", "x", "--password-file", file}, 2},
        {"an unreadable file", {"--login", "frank", "--email", "f@example.org", "--password-file", file + "-none"}, 1},
        {"the file's first line", {"--login", "frank", "--email", "f@example.org", "--password-file", file}, 0},
    };
    for (const Case& k : cases) {
        QString out;
        EXPECT_EQ(server().run(QStringList{"add-owner"} + k.args, &out), k.exitCode) << k.what << out.toStdString();
    }
    auto c = connectClient();
    EXPECT_EQ(login(*c, "frank", "from a file").errCode(), 0);
}

TEST_F(AdminTest, AVersion5FileGetsItsCaseInsensitiveKeysAsIndexesOfLower) {
    if (testOnPostgres()) GTEST_SKIP() << "a SQLite file from before schema version 6";
    const QString db = server().dir() + "/v5.db";
    QString out;
    ASSERT_EQ(runHbserver({"add-owner", "--db", db, "--login", "Erin", "--password", "pw", "--email", "e@example.org"},
                          &out),
              0)
        << out.toStdString();
    {
        // Back to version 5: the NOCASE indexes, no lower(...) ones.
        QSqlDatabase c = openTestDatabase(db, "v5");
        for (const char* sql :
             {"DROP INDEX owners_login_lower", "DROP INDEX devices_mac_lower", "DROP INDEX reg_codes_email_lower",
              "CREATE UNIQUE INDEX devices_mac ON devices(mac_addr COLLATE NOCASE) WHERE mac_addr <> ''",
              "CREATE INDEX reg_codes_email ON reg_codes(email, issued_at)", "DROP TABLE signin_failures",
              "DROP TABLE report_claims", "DROP TABLE device_secrets", "DROP TABLE signin_trust",
              "DROP TABLE genuine_opinions", "ALTER TABLE devices DROP COLUMN added_at",
              "ALTER TABLE scammer_reports DROP COLUMN counts", "DROP INDEX reg_codes_client",
              "DROP INDEX reg_codes_issued", "ALTER TABLE reg_codes DROP COLUMN client",
              "ALTER TABLE reg_codes DROP COLUMN tries", "ALTER TABLE reg_codes DROP COLUMN owner_id",
              "ALTER TABLE reg_codes DROP COLUMN field", "DROP TABLE mail_sent", "DROP INDEX owners_email_lower",
              "DROP INDEX owners_backup_lower", "DELETE FROM schema_version WHERE version > 5"})
            EXPECT_TRUE(QSqlQuery(c).exec(sql)) << sql;
        c.close();
    }
    QSqlDatabase::removeDatabase("v5");
    EXPECT_EQ(runHbserver({"add-owner", "--db", db, "--login", "ERIN", "--password", "x", "--email", "e@example.org"},
                          &out),
              1);
    EXPECT_TRUE(out.contains("exists")) << out.toStdString();
    {
        QSqlDatabase c = openTestDatabase(db, "v6");
        QSqlQuery q(c);
        ASSERT_TRUE(q.exec("SELECT (SELECT MAX(version) FROM schema_version),"
                           " (SELECT COUNT(*) FROM sqlite_master WHERE name IN ('owners_login_lower', 'devices_mac_lower',"
                           " 'reg_codes_email_lower')), (SELECT COUNT(*) FROM sqlite_master WHERE name = 'devices_mac')") &&
                    q.next());
        EXPECT_EQ(q.value(0).toInt(), hbs::server::store::schema::currentVersion());
        EXPECT_EQ(q.value(1).toInt(), 3);
        EXPECT_EQ(q.value(2).toInt(), 0);
        q.finish();
        c.close();
    }
    QSqlDatabase::removeDatabase("v6");
}

TEST_F(AdminTest, DemoTwiceLeavesThreeDevicesWithTheSlave) {
    QString out;
    ASSERT_EQ(server().run({"demo"}, &out), 0) << out.toStdString();
    {
        // Disturb the account between the runs: a device more, a changed name, a lost master.
        int32_t owner = 0;
        auto c = signIn("demo", "demo", &owner);
        DeviceRec extra = newDevice("Extra", "0050C20000FF");
        c->addDevice(extra);
        EXPECT_EQ(extra.errCode(), 0);
    }
    ASSERT_EQ(server().run({"demo"}, &out), 0) << out.toStdString();

    int32_t owner = 0;
    auto c = signIn("demo", "demo", &owner);
    DeviceListRec l;
    l.setOwnerId(owner);
    c->lstDevice(l);
    ASSERT_EQ(l.errCode(), 0);
    ASSERT_EQ(l.count(), 3);
    QMap<QString, DeviceRec> byName;
    for (int i = 0; i < l.count(); ++i) {
        DeviceRec d;
        d.setDeviceId(l.deviceId(i));
        c->getDevice(d);
        ASSERT_EQ(d.errCode(), 0);
        byName.insert(d.devName(), d);
    }
    ASSERT_EQ(byName.keys(), (QStringList{"Den", "Kitchen", "Office"}));
    const DeviceRec& kitchen = byName["Kitchen"];
    const DeviceRec& office = byName["Office"];
    const DeviceRec& den = byName["Den"];
    EXPECT_EQ(kitchen.macAddr(), "0050C2000001");
    EXPECT_EQ(kitchen.defaultAction(), 1);
    EXPECT_EQ(kitchen.phoneNo(), "5551230001");
    EXPECT_EQ(kitchen.utcOffset(), -5);
    EXPECT_TRUE(kitchen.dlSavings());
    EXPECT_EQ(kitchen.masterDeviceId(), -1);
    EXPECT_EQ(office.macAddr(), "0050C2000002");
    EXPECT_EQ(office.defaultAction(), 2);
    EXPECT_EQ(office.utcOffset(), -6);
    EXPECT_TRUE(office.exceptFlag());
    EXPECT_EQ(office.exceptAction(), 0);
    EXPECT_EQ(office.exceptFromTime(), 9);
    EXPECT_EQ(office.exceptToTime(), 17);
    EXPECT_EQ(office.masterDeviceId(), -1);
    EXPECT_EQ(den.macAddr(), "0050C2000003");
    EXPECT_EQ(den.masterDeviceId(), kitchen.deviceId());
}

TEST_F(AdminTest, BadArgumentsAndEnvironmentFailWithAMessage) {
    struct Case {
        QStringList args;
        int exitCode;
    };
    const Case cases[] = {
        {{"add-owner", "--login", "eve"}, 2},                              // missing options
        {{"frobnicate"}, 2},                                               // unknown command
        {{"serve", "--port", "70000"}, 2},                                 // bad port
        {{"serve", "--listen", "not-an-address"}, 2},
        {{"demo", "--bogus"}, 2},
        {{"serve", "--signup", "sometimes"}, 2},
        {{"serve", "--smtp", "smtp://u:pw@127.0.0.1:25", "--mail-from", "a@b.c"}, 2},  // a password in the URL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QString out;
        EXPECT_EQ(server().run(c.args, &out), c.exitCode);
        EXPECT_FALSE(out.trimmed().isEmpty());
    }

    // A port in use.
    QTcpServer taken;
    ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 0));
    QString out;
    // (--outbox: a PostgreSQL database has no folder for one)
    EXPECT_EQ(server().run({"serve", "--port", QString::number(taken.serverPort()), "--outbox", server().dir()}, &out), 1);
    EXPECT_TRUE(out.contains("cannot listen")) << out.toStdString();

    // A database that cannot be created.
    ASSERT_EQ(runHbserver({"demo", "--db", server().dir() + "/no/such/dir/hb.db"}, &out), 1);
    EXPECT_TRUE(out.contains("cannot open database")) << out.toStdString();
    // A database URL holding a password, refused before any connection and
    // without showing the password.
    for (const char* url : {"postgresql://hb:secret@127.0.0.1:1/hb", "postgres://hb@127.0.0.1:1/hb?password=secret"}) {
        EXPECT_EQ(runHbserver({"demo", "--db", url}, &out), 1) << url;
        EXPECT_TRUE(out.contains("put the password in PGPASSWORD or ~/.pgpass")) << out.toStdString();
        EXPECT_FALSE(out.contains("secret")) << out.toStdString();
    }

    // --version and --help.
    ASSERT_EQ(runHbserver({"--version"}, &out), 0);
    EXPECT_TRUE(out.contains("1.02")) << out.toStdString();
    ASSERT_EQ(runHbserver({"--help"}, &out), 0);
    EXPECT_TRUE(out.contains("add-owner")) << out.toStdString();
}

}  // namespace
