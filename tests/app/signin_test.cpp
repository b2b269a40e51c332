// Sign-in against a real hbserver: the screen's outcomes, what is saved, and
// the device table that sign-in builds.
#include "app/loginform.h"
#include "ui/screens.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/signin.h"
#include "fixture_client.h"
#include "app_test_util.h"
#include "scripted_dialogs.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui;

namespace {

class SignInTest : public ::testing::Test {
protected:
    // Runs once for the suite. It starts the server, adds two owners and alice's three devices,
    // then makes Office the master of Kitchen. Any failure leaves `ok` false, so each test then
    // stops in SetUp with a clear message.
    static void SetUpTestSuite() {
        server = new TestServer;
        // When the server does not start, SetUp reports server->error() for every test.
        if (!server->start()) return;
        ok = server->addOwner("alice", "secret") && server->addOwner("nodev", "pw123");
        if (!ok) return;
        // Three devices for alice: Kitchen (master Office), Office, Garage.
        LoginRec login;
        // The login record gives alice's owner id, which the sign-in tests compare with the
        // session.
        const auto client = signedInClient(server->port(), "alice", "secret", &login);
        snClientT& c = *client;
        ok = login.errCode() == 0;
        aliceOwner = login.ownerId();
        int32_t ids[3] = {};
        const char* names[3] = {"Kitchen", "Office", "Garage"};
        const char* macs[3] = {"0000000000A1", "0000000000A2", "0000000000A3"};
        // Stops at the first refused add. `ids` keeps the device ids the server handed out.
        for (int i = 0; i < 3 && ok; ++i) {
            DeviceRec d = newDevice(names[i], macs[i]);
            c.addDevice(d);
            ok = d.errCode() == 0;
            ids[i] = d.deviceId();
        }
        if (ok) {
            DeviceRec k;
            k.setDeviceId(ids[0]);
            k.setOwnerId(aliceOwner);
            // Loads Kitchen's stored record before setting its master, so the update starts from
            // the server's own values.
            c.getDevice(k);
            k.setMasterDeviceId(ids[1]);
            c.updDevice(k);
            ok = k.errCode() == 0;
        }
        // The fixture's connection is closed, so each test's sign-in opens its own.
        c.Disconnect();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->error().toStdString();
        ASSERT_TRUE(ok) << "fixture accounts could not be made";
        ASSERT_TRUE(tmp.isValid());
        resetSession();
        path = tmp.filePath("hbsconfig/hbsconfig.cfg");
        setSettingsFilePath(path);
        createScreens();
        // The port is set after resetSession, so the login screen connects to this suite's server.
        session().serverPort = server->port();
        login = screens().loginForm();
    }
    void TearDown() override {
        destroyScreens();
        setSettingsFilePath(QString());
        resetSession();
    }
    void writeIni(const QByteArray& text) { writeTextFile(path, text); }
    QString readIni() { return readTextFile(path); }
    void type(const QString& server, const QString& id, const QString& pw, bool savePw) {
        login->fServer->setText(server);
        login->fLoginId->setText(id);
        login->fPassword->setText(pw);
        login->fSavePw->setChecked(savePw);
    }

    // These statics are shared by all tests in the suite and are set once in SetUpTestSuite.
    static inline TestServer* server = nullptr;
    static inline bool ok = false;
    static inline int32_t aliceOwner = 0;
    QTemporaryDir tmp;
    QString path;
    ScriptedDialogs dialogs;
    TloginForm* login = nullptr;
};

TEST_F(SignInTest, WrongPasswordWarnsAndKeepsTrimmedTexts) {
    login->show();
    // All three texts carry spaces, leading and trailing, to show they are trimmed even when
    // sign-in fails.
    type(" 127.0.0.1 ", "  alice  ", "wrong  ", false);
    login->bOkClick();
    EXPECT_EQ(dialogs.warnings, QStringList{"Invalid login name or password, or account inactive."});
    EXPECT_TRUE(login->isVisible());
    EXPECT_NE(login->result(), QDialog::Accepted);
    EXPECT_EQ(login->fServer->text(), "127.0.0.1");
    EXPECT_EQ(login->fLoginId->text(), "alice");
    EXPECT_EQ(login->fPassword->text(), "wrong");
    EXPECT_EQ(session().ownerId, 0);
    // A failed sign-in writes no settings file.
    EXPECT_FALSE(QFile::exists(path));

    // The next attempt is a fresh connection and succeeds.
    login->fPassword->setText("secret");
    login->bOkClick();
    EXPECT_EQ(dialogs.warnings.size(), 1);
    EXPECT_EQ(login->result(), QDialog::Accepted);
    EXPECT_EQ(session().ownerId, aliceOwner);
}

TEST_F(SignInTest, RefusedConnectionShowsSocketError) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    session().serverPort = probe.serverPort();
    // Closing the probe frees the port, so connecting to it is refused.
    probe.close();  // nothing listens there any more
    type("127.0.0.1", "alice", "secret", false);
    login->bOkClick();
    ASSERT_EQ(dialogs.warnings.size(), 1);
    EXPECT_TRUE(dialogs.warnings[0].startsWith("Can't connect: socket error: ")) << dialogs.warnings[0].toStdString();
    // Some socket error text has to follow the fixed prefix.
    EXPECT_GT(dialogs.warnings[0].size(), QString("Can't connect: socket error: ").size());
    EXPECT_NE(login->result(), QDialog::Accepted);
}

TEST_F(SignInTest, PortOutsideTheTcpRangeNeverReachesAnotherPort) {
    // The server's own port plus 65536 would reach it when cut to 16 bits.
    for (const int port : {server->port() + 65536, -1}) {
        // The warnings are cleared for each port, so each loop pass expects exactly its own
        // message.
        dialogs.warnings.clear();
        session().serverPort = port;
        type("127.0.0.1", "alice", "secret", false);
        login->bOkClick();
        EXPECT_EQ(dialogs.warnings, QStringList{QStringLiteral("Can't connect: port %1 is outside 1 to 65535").arg(port)});
        EXPECT_NE(login->result(), QDialog::Accepted);
        EXPECT_EQ(session().ownerId, 0);
    }
}

TEST_F(SignInTest, SuccessWithoutDevicesSavesChoicesButNotLastDevName) {
    writeIni("[Settings]\nsavePass=1\npassword=old\nlastDevName=Earlier\n");
    loadSettings();
    // The file has savePass=1, so activating the screen ticks the box from the loaded settings
    // before the user unticks it below.
    login->FormActivate();
    EXPECT_TRUE(login->fSavePw->isChecked());
    type("127.0.0.1", " nodev", "pw123", false);
    // Ticking this makes a successful sign-in set openLogPending.
    login->fStartLogWin->setChecked(true);
    login->bOkClick();
    ASSERT_TRUE(dialogs.warnings.isEmpty()) << dialogs.warnings.join("; ").toStdString();
    EXPECT_EQ(login->result(), QDialog::Accepted);
    EXPECT_EQ(session().devices.deviceCount, 0);
    EXPECT_FALSE(session().savePass);
    EXPECT_EQ(session().password, "");
    EXPECT_TRUE(session().openLogPending);
    EXPECT_TRUE(session().client && session().client->connected());

    const QString file = readIni();
    EXPECT_FALSE(file.contains("password")) << file.toStdString();
    // nodev has no devices, so the lastDevName already in the file is kept.
    EXPECT_TRUE(file.contains("Earlier"));
    resetSession();
    loadSettings();
    EXPECT_EQ(session().serverName, "127.0.0.1");
    EXPECT_EQ(session().loginId, "nodev");
    EXPECT_FALSE(session().savePass);
    EXPECT_TRUE(session().startLogWin);
    EXPECT_EQ(session().lastDevName, "Earlier");
}

TEST_F(SignInTest, SuccessFillsTheDeviceTableAndSavesTheCurrentDevice) {
    // Garage is named in the file, so sign-in picks it as the current device.
    writeIni("[Settings]\nlastDevName=Garage\n");
    loadSettings();
    type("127.0.0.1", "alice", "secret", true);
    login->bOkClick();
    ASSERT_TRUE(dialogs.warnings.isEmpty()) << dialogs.warnings.join("; ").toStdString();
    EXPECT_EQ(deviceTableNames(), QStringList({"Kitchen", "Office", "Garage"}));
    EXPECT_EQ(currentDeviceName(), "Garage");
    const QString file = readIni();
    // The password is saved because the box was ticked, and it is stored only in rotated form.
    EXPECT_TRUE(file.contains(rot47("secret")));
    resetSession();
    loadSettings();
    EXPECT_TRUE(session().savePass);
    EXPECT_EQ(session().password, "secret");
    EXPECT_EQ(session().lastDevName, "Garage");
}

TEST_F(SignInTest, RefreshKeepsCurrentByIdThenLastDevNameThenFirstWithoutMaster) {
    // "*NONE*" names no device, so sign-in falls back to the first device without a master.
    session().lastDevName = "*NONE*";
    ASSERT_TRUE(signIn("127.0.0.1", "alice", "secret"));
    DeviceTable& t = session().devices;
    // Kitchen has a master, so the fallback is Office.
    EXPECT_EQ(currentDeviceName(), "Office");

    t.currentDevice = 3;  // Garage
    // Entry 3 stays current because the current entry is kept first.
    refreshDeviceTable();
    EXPECT_EQ(currentDeviceName(), "Garage");

    t.currentDevice = 0;
    session().lastDevName = "Kitchen";  // a slave may still be named
    // With no current entry, lastDevName decides, even when it names a slave.
    refreshDeviceTable();
    EXPECT_EQ(currentDeviceName(), "Kitchen");

    t.currentDevice = 0;
    session().lastDevName = "garage";  // names compare case-sensitively
    refreshDeviceTable();
    // "garage" matches nothing exactly, so the choice falls back to Office again.
    EXPECT_EQ(currentDeviceName(), "Office");
}

}  // namespace
