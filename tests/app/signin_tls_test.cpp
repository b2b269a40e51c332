// The sign-in screen over TLS against real hbservers: the secure box, the
// question about a self-signed certificate, the pin in the settings file, a
// changed certificate refused on the screen, and the fallback for a server
// without TLS.
#include "app/linktrust.h"
#include "app/loginform.h"
#include "app/session.h"
#include "app/settings.h"
#include "app_test_util.h"
#include "fixture_client.h"
#include "screens/dashboard/menuform.h"
#include "scripted_dialogs.h"
#include "test_certificates.h"
#include "test_server.h"
#include "ui/screens.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

using namespace hbs::client;
using namespace hbs::ui;

namespace {

class SignInTlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new QTemporaryDir;
        certs = new TestCertificates;
        made = certs->make(dir->path());
    }
    static void TearDownTestSuite() {
        delete certs;
        delete dir;
    }
    void SetUp() override {
        ASSERT_TRUE(made);
        path = tmp.filePath("hbsconfig/hbsconfig.cfg");
        setSettingsFilePath(path);
        restart();
        installLinkTrust();
    }
    void TearDown() override {
        destroyScreens();
        setTrustPolicy(nullptr);
        setSettingsFilePath(QString());
    }
    // As a new run of the program: the session from the settings file.
    void restart() {
        destroyScreens();
        resetSession();
        createScreens();
        loadSettings();
    }
    // A server with an account "ann", serving `cert` (none: plain).
    void serve(TestServer& s, const char* cert) {
        ASSERT_TRUE(s.start(cert ? certs->serveArgs(cert) : QStringList())) << s.error().toStdString();
        ASSERT_TRUE(s.addOwner("ann", "pw"));
        session().serverPort = s.port();
    }
    bool signInAs(const QString& server) {
        TloginForm* f = screens().loginForm();
        f->FormActivate();
        f->fServer->setText(server);
        f->fLoginId->setText("ann");
        f->fPassword->setText("pw");
        f->bOkClick();
        return f->result() == QDialog::Accepted;
    }

    static inline QTemporaryDir* dir = nullptr;
    static inline TestCertificates* certs = nullptr;
    static inline bool made = false;
    QTemporaryDir tmp;
    QString path;
    ScriptedDialogs dialogs;
};

TEST_F(SignInTlsTest, ASelfSignedCertificateIsTrustedOnceThenAChangedOneRefused) {
    {
        TestServer first;
        serve(first, "selfA");
        EXPECT_TRUE(screens().loginForm()->fSecure->isChecked());  // a new server starts secure
        dialogs.answers = {true};
        ASSERT_TRUE(signInAs("localhost")) << dialogs.warnings.join('\n').toStdString();
        ASSERT_EQ(dialogs.questions.size(), 1);
        EXPECT_TRUE(dialogs.questions[0].startsWith("Trust this server?|"));
        EXPECT_TRUE(dialogs.questions[0].contains(groupedFingerprint(certs->fingerprint("selfA"))));
        EXPECT_TRUE(session().client->encrypted());
        const QString file = readTextFile(path);
        EXPECT_TRUE(file.contains("[Server localhost]"));
        EXPECT_TRUE(file.contains("pin = " + certs->fingerprint("selfA")));
        EXPECT_TRUE(file.contains("secure = 1"));
        screens().menuForm()->showLinkState();
        EXPECT_TRUE(screens().menuForm()->fLinkState->text().startsWith("Encrypted connection to localhost (TLSv1."));
    }
    restart();
    TestServer second;  // the same host name, another certificate
    serve(second, "selfB");
    dialogs.answers = {true};
    EXPECT_FALSE(signInAs("localhost"));
    EXPECT_EQ(dialogs.questions.size(), 1);  // no second question: refused
    ASSERT_EQ(dialogs.warnings.size(), 1);
    const QString w = dialogs.warnings[0];
    EXPECT_TRUE(w.startsWith("Can't connect: the server's certificate has changed.")) << w.toStdString();
    EXPECT_TRUE(w.contains(groupedFingerprint(certs->fingerprint("selfB"))));
    EXPECT_TRUE(w.contains("remove the \"pin\" line from the section [Server localhost] of " + path))
        << w.toStdString();
    EXPECT_TRUE(dialogs.messages.isEmpty());  // no fatal error window
}

// A server without TLS: on this machine a new one is taken as plain without
// a word (and remembered so); one remembered as secure is refused.
TEST_F(SignInTlsTest, AServerWithoutTls) {
    TestServer plain;
    serve(plain, nullptr);
    ASSERT_TRUE(signInAs("localhost"));
    EXPECT_TRUE(dialogs.questions.isEmpty());
    EXPECT_FALSE(session().client->encrypted());
    EXPECT_FALSE(screens().loginForm()->fSecure->isChecked());
    EXPECT_TRUE(readTextFile(path).contains("secure = 0"));

    writeTextFile(path, "[Server localhost]\nsecure=1\n");
    restart();
    session().serverPort = plain.port();
    EXPECT_FALSE(signInAs("localhost"));
    ASSERT_EQ(dialogs.warnings.size(), 1);
    EXPECT_TRUE(dialogs.warnings[0].contains("does not offer a secure (TLS) connection"));
    EXPECT_TRUE(dialogs.warnings[0].endsWith("Clear \"Secure connection\" to sign in without encryption."));
    // Clearing the box signs in.
    screens().loginForm()->fSecure->click();
    screens().loginForm()->bOkClick();
    EXPECT_EQ(screens().loginForm()->result(), QDialog::Accepted);
}

}  // namespace
