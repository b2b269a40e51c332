// Every result code a real hbserver answers for the operations the screens
// send, provoked through the screens, and what each screen then shows: a
// routine refusal is a message, and the screen keeps what was typed; only a
// code the screen's own checks and stages rule out ends the program. Not
// here, since no screen can make the server answer them on cue: updD2r 1 and
// addD2r 2 (the subscription changed between the screen's read and its
// write; shown as addD2r 1's and 2's messages), getOwner and updOwner 1 (the
// account deleted by another session; an error).
#include "signed_in_screen_test.h"

#include "app/application.h"
#include "app/loginform.h"
#include "app/settings.h"
#include "client/lookup.h"
#include "protocol/errors.h"
#include "protocol/vocabulary.h"
#include "screens/account/erepcalldetform.h"
#include "screens/account/forgotform.h"
#include "screens/account/newownerform.h"
#include "screens/account/ownerform.h"
#include "screens/calllog/actionstatusform.h"
#include "screens/calllog/logdetailform.h"
#include "screens/calllog/makegenuineform.h"
#include "screens/calllog/makescammerform.h"
#include "screens/devices/deviceform.h"
#include "screens/rules/ruleform.h"
#include "screens/rules/stdruleform.h"
#include "fixture_client.h"
#include "test_server.h"
#include "smtp_sink.h"
#include "ui/screens.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>

using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui;

namespace {

// Fixture for the refusal table: each test gets a settings file in its own temporary directory,
// the screens built on top of the signed-in base, the login screen aimed at the loopback address,
// and every modal dialog answered Rejected unless a row says otherwise.
class Refusals : public SignedInScreenTest {
protected:
    Refusals() : SignedInScreenTest("refuse") {}
    // The settings path is set before the base setup runs, so settings written during setup go to
    // the temporary file and not to a shared one.
    void SetUp() override {
        // If the temporary directory could not be made, the assert leaves SetUp before anything
        // else runs.
        ASSERT_TRUE(tmp.isValid());
        setSettingsFilePath(tmp.filePath("hbsconfig.cfg"));
        SignedInScreenTest::SetUp();
        // An ASSERT inside the base SetUp returns only from that function, so this check keeps
        // screens from being built on a failed setup.
        if (HasFatalFailure()) return;
        createScreens();
        // The same loopback address the rows use when they call the test server directly, with
        // server->port().
        screens().loginForm()->fServer->setText("127.0.0.1");
        // This is the default answer. Rows that need to watch a dialog install their own handler
        // and put this one back afterwards.
        dlg.onRunModal = [](QDialog*) { return int(QDialog::Rejected); };
    }
    // Undoes SetUp in reverse order: screens first, then the settings path, then the session.
    void TearDown() override {
        destroyScreens();
        setSettingsFilePath(QString());
        resetSession();
    }

    // A name no other row uses.
    QString fresh(const char* stem) { return QStringLiteral("%1%2x%3").arg(QLatin1String(stem)).arg(accounts).arg(++names); }
    // One statement on the server's database, as a support person would run it.
    void onDatabase(const QString& sql, const QVariantList& binds) {
        {
            // The inner braces destroy the connection handle and the query before removeDatabase
            // below; Qt warns if a connection is removed while handles to it are still alive.
            QSqlDatabase db = openTestDatabase(server->dbPath(), "refusals");
            ASSERT_TRUE(db.isOpen());
            QSqlQuery q(db);
            q.prepare(sql);
            // Values bind by position, in the order of the "?" marks in the statement.
            for (const QVariant& v : binds) q.addBindValue(v);
            // EXPECT rather than ASSERT: a failed statement is reported with its SQL text, and the
            // row still goes on to its checks.
            EXPECT_TRUE(q.exec()) << sql.toStdString();
        }
        QSqlDatabase::removeDatabase("refusals");
    }
    // Adds a device, reloads the device table, and makes the new device current. Later rows read
    // session().devices.current() to get this device's name.
    int32_t device(const QString& name) {
        const int32_t id = addDevice(name);
        refreshDeviceTable();
        session().devices.currentDevice = session().devices.deviceIndexByName(name);
        return id;
    }
    // Deletes through the session's client directly, behind the screen's back, to stand in for
    // another session acting "meanwhile". The result code is not checked.
    void deleteDevice(int32_t id) {
        DeviceRec d;
        d.setDeviceId(id);
        session().client->delDevice(d);
    }
    // Adds an active rule through the client, expects result 0, and returns the id read back from
    // the record after the call.
    int32_t rule(int32_t deviceId, const QString& digits) {
        RuleRec r;
        r.setDeviceId(deviceId);
        r.setRule(digits);
        r.setActive(true);
        session().client->addRule(r);
        EXPECT_EQ(r.errCode(), 0);
        return r.ruleId();
    }
    // The sign-up screen in its entry stage with valid entries.
    TnewOwnerForm* signUp(const QString& login, const QString& email) {
        // The form is reset first, so text left over from an earlier row cannot leak into this
        // one. Both password fields get the same value, so the screen's match check passes.
        TnewOwnerForm* f = screens().newOwnerForm();
        f->resetNewAccountForm();
        f->fLoginId->setText(login);
        f->fPassword->setText("pw");
        f->fRePassword->setText("pw");
        f->fPrimaryEmail->setText(email);
        return f;
    }
    // The same, moved on to the code stage with the code typed.
    TnewOwnerForm* codeStage(const QString& login) {
        // The e-mail is built from the login, so each sign-up has its own address and stays clear
        // of the per-address request limit that the getRegCode 4 row runs into.
        TnewOwnerForm* f = signUp(login, login + "@example.org");
        f->bRegisterClick();
        // The streamed warnings explain a failure to reach the code stage.
        EXPECT_TRUE(f->inCodeStage()) << dlg.warnings.join("; ").toStdString();
        // Types the code the registration produced, so confirming goes ahead unless the row
        // changes something.
        f->fRegCode->setText(accountState().pendingRegCode);
        // Clears the "Use dddd for registration code" message, so the row's check counts only the
        // warning from its own confirm.
        dlg.warnings.clear();
        return f;
    }
    // The 411's Make Scammer or Make Genuine with an empty number: true when
    // the confirmation did not open (nothing was sent).
    bool markEmpty(bool scammer) {
        // A fresh device is made current before the 411 is used.
        device(fresh("m"));
        TactionStatusForm* f = screens().actionStatusForm();
        bool opened = false;
        // The handler records whether any confirmation dialog opened, and still rejects it.
        dlg.onRunModal = [&opened](QDialog*) {
            opened = true;
            return int(QDialog::Rejected);
        };
        f->fphoneNo->clear();
        scammer ? f->bMakeScammerClick() : f->bMakeGenuineClick();
        // Puts the default answer back, so later rows do not write to this row's local flag.
        dlg.onRunModal = [](QDialog*) { return int(QDialog::Rejected); };
        return !opened;
    }
    // FormShow loads the current device into the device screen, and that load is where getDevice
    // is sent.
    TdeviceForm* deviceScreen() {
        TdeviceForm* f = screens().deviceForm();
        f->FormShow();
        return f;
    }

    // Lives as long as the fixture; the directory and the settings file inside it are removed when
    // the fixture is destroyed.
    QTemporaryDir tmp;
    // Incremented before use by fresh, so the first suffix is 1 and no two calls in a test repeat
    // a name.
    int names = 0;
};

// What the screen did after the exchange.
enum Then {
    // The loop compares Proceeds and Stays with the bool each row's run returns, and compares Ends
    // with whether a GeneralError was caught.
    Proceeds,  // the screen went on as after a success (the warning, if any, told the outcome)
    Stays,     // the screen stays as it was, with what was typed
    Ends       // an error for the fatal error window
};

// One provoked result code. Operation and code need not be unique: getRegCode 3 appears twice,
// once caught by the screen's check and once sent unchecked.
struct Row {
    // Together with code it names the row in failure messages, for example "getRegCode 3".
    const char* operation;
    int code;
    // The pattern is anchored, so it has to match the whole warning.
    const char* shows;  // the warning, as a pattern; "" none
    Then then;
    // Provokes the code through the screen; true when the screen stayed with
    // what was typed.
    std::function<bool()> run;
};

// The rows run in order inside one test against one server and session, and some depend on earlier
// ones. updD2r 0 edits the set that addD2r 0 subscribed, makeGenuine 2 repeats makeGenuine 0's
// number, and the second getERep 0 reads what putERep 0 saved.
TEST_F(Refusals, EveryCodeTheServerAnswersAndWhatTheScreenShows) {
    const std::vector<Row> rows = {
        // Sign-up: the code request, then the account.
        {"getRegCode", 0, "Use \\d{4} for registration code\\.", Proceeds,
         [this] {
             // A fresh login with a valid address: the server issues a code, the screen shows it,
             // and moves on to the code stage.
             TnewOwnerForm* f = signUp(fresh("new"), "new@example.org");
             f->bRegisterClick();
             return !f->inCodeStage();
         }},
        {"getRegCode", 2, "Duplicate Login Id\\. Use another\\.", Stays,
         [this] {
             // The signed-in account's own login id is certainly taken.
             TnewOwnerForm* f = signUp(session().loginRec.loginId(), "dup@example.org");
             f->bRegisterClick();
             return !f->inCodeStage() && f->fLoginId->text() == session().loginRec.loginId();
         }},
        {"getRegCode", 3, "Invalid email address format\\.", Stays,  // the server's rule, checked before sending
         [this] {
             // The space makes the address invalid; the screen's own check refuses it before
             // anything is sent.
             TnewOwnerForm* f = signUp(fresh("space"), "a b@example.org");
             f->bRegisterClick();
             return !f->inCodeStage() && f->fPrimaryEmail->text() == "a b@example.org";
         }},
        {"getRegCode", 3, "The server refused this e-mail address: it is not a valid address\\.", Stays,
         [this] {
             TnewOwnerForm* f = signUp(fresh("space"), "a b@example.org");
             // requestRegCode skips the screen's checks, so the same address reaches the server
             // and comes back as 3. It returns false on a refusal.
             return !f->requestRegCode() && f->fPrimaryEmail->text() == "a b@example.org";  // unchecked
         }},
        {"getRegCode", 4, "Too many registration codes or e-mails were requested\\. Try again in an hour\\.", Stays,
         [this] {
             // Five requests sent directly for one address, each under a new login, are expected
             // to succeed. The screen's request for the same address is then the one refused with
             // 4.
             const QString email = fresh("many") + "@example.org";
             for (int i = 0; i < 5; ++i)
                 EXPECT_EQ(requestRegCode("127.0.0.1", server->port(), fresh("many"), email).errCode(), 0);
             TnewOwnerForm* f = signUp(fresh("many"), email);
             f->bRegisterClick();
             return !f->inCodeStage() && f->fPrimaryEmail->text() == email;
         }},
        {"addOwner", 0, "", Proceeds,
         [this] {
             // Proceeds means the dialog was accepted, so run returns false.
             TnewOwnerForm* f = codeStage(fresh("made"));
             f->bConfirmClick();
             return f->result() != QDialog::Accepted;
         }},
        {"addOwner", 2, "Duplicate login Id", Stays,
         [this] {
             const QString login = fresh("taken");
             TnewOwnerForm* f = codeStage(login);
             // The login is taken after the code stage but before the confirm, so only the server
             // can notice the clash.
             EXPECT_TRUE(server->addOwner(login, "pw"));  // meanwhile
             // The form object is shared across rows, so its result is cleared first. That way
             // Accepted can only come from this click.
             f->setResult(0);
             f->bConfirmClick();
             return f->inCodeStage() && f->result() != QDialog::Accepted;
         }},
        {"addOwner", 6, "Registration Codes do not match\\.", Stays,  // the server's check of a mailed code
         [this] {
             TnewOwnerForm* f = codeStage(fresh("wrong"));
             const QString right = f->fRegCode->text();
             // With no code held locally, the screen cannot compare the code itself, and the
             // mismatch has to come back from the server.
             accountState().pendingRegCode.clear();  // as when the code was mailed
             // Always a code other than the right one: if the right code is "4821", "0000" is
             // typed; if it is "0000", "0001" is typed.
             f->fRegCode->setText(right == "0000" ? "0001" : "0000");
             f->setResult(0);
             f->bConfirmClick();
             // The typed code is still in place, four characters long.
             return f->inCodeStage() && f->result() != QDialog::Accepted && f->fRegCode->text().size() == 4;
         }},
        {"addOwner", 7,
         "The registration code has expired or was entered wrongly too often\\. Click Do Over to request another\\.",
         Stays,
         [this] {
             const QString login = fresh("late");
             TnewOwnerForm* f = codeStage(login);
             // Moves the code's issue time back by 3600 in the server's database, so the server
             // treats the code as expired when it is confirmed.
             onDatabase("UPDATE reg_codes SET issued_at = issued_at - 3600 WHERE login_id = ?", {login});
             f->setResult(0);
             f->bConfirmClick();
             return f->inCodeStage() && f->result() != QDialog::Accepted && f->fRegCode->text().size() == 4;
         }},

        // Account settings.
        {"updOwner", 0, "", Proceeds,
         [this] {
             // Loads the signed-in account, changes one harmless field, and saves. Success accepts
             // the dialog.
             TownerForm* f = screens().ownerForm();
             f->loadOwnerForm();
             f->fFirstName->setText("Ann");
             f->setResult(0);
             f->bSaveClick();
             return f->result() != QDialog::Accepted;
         }},
        {"updOwner", 2, "Duplicate login Id", Stays,
         [this] {
             const QString other = fresh("other");
             EXPECT_TRUE(server->addOwner(other, "pw"));
             TownerForm* f = screens().ownerForm();
             f->loadOwnerForm();
             f->fLoginId->setText(other);  // read-only on the screen; as another client might send it
             f->setResult(0);
             f->bSaveClick();
             return f->result() != QDialog::Accepted && f->fLoginId->text() == other;
         }},
        {"updOwner", 3, "Invalid email address format\\.", Stays,  // the server's rule, checked before sending
         [this] {
             TownerForm* f = screens().ownerForm();
             f->loadOwnerForm();
             // A space in the backup address fails the screen's own check before sending.
             f->fBackupEmail->setText("b c@example.org");
             f->setResult(0);
             f->bSaveClick();
             return f->result() != QDialog::Accepted && f->fBackupEmail->text() == "b c@example.org";
         }},
        {"updOwner", 3, "The server refused these details: an e-mail address is not valid\\.", Stays,
         [this] {
             TownerForm* f = screens().ownerForm();
             f->loadOwnerForm();
             f->fBackupEmail->setText("b c@example.org");
             // saveOwnerForm sends without the screen's checks, so the server refuses the address
             // with 3. It returns false on refusal.
             return !f->saveOwnerForm() && f->fBackupEmail->text() == "b c@example.org";  // unchecked
         }},

        // Password reset (the server here has no SMTP: its mail goes to the outbox).
        {"resetPass", 13, "Your password was reset, but this server sends no e-mail: the message went nowhere\\. .*",
         Proceeds,
         [this] {
             // The signed-in login with no e-mail. The reset succeeds, but the server reports 13,
             // and the message ends with a further sentence that the pattern leaves open.
             TForgotForm* f = screens().ForgotForm();
             f->fLoginId->setText(session().loginRec.loginId());
             f->fEmailAddr->clear();
             f->bResetClick();
             return f->result() != QDialog::Accepted;
         }},
        {"resetPass", 11, "Unable to find an owner that matches your criteria\\.", Proceeds,
         [this] {
             TForgotForm* f = screens().ForgotForm();
             // An unknown login. The screen shows the message but still closes as after a success.
             f->fLoginId->setText(fresh("nobody"));
             f->bResetClick();
             return f->result() != QDialog::Accepted;
         }},

        // E-mail reports.
        {"getERep", 1, "", Proceeds,
         [this] {
             // No report settings have been saved yet, so the server answers 1 and the form shows
             // its defaults, with Weekly unchecked.
             TeRepCallDetForm* f = screens().eRepCallDetForm();
             f->loadCallDetailReport();
             return !f->fWeekly->isChecked();  // the defaults
         }},
        {"putERep", 0, "", Proceeds,
         [this] {
             // Saves Daily checked. The second getERep 0 below expects to read this back.
             TeRepCallDetForm* f = screens().eRepCallDetForm();
             f->fDaily->setChecked(true);
             return !f->saveCallDetailReport();
         }},
        // Another account's settings: the screens always send the signed-in one.
        {"getERep", 3, "", Ends,
         [this] {
             // The owner id is moved off by 1000 to name an account the session does not own. The
             // scope guard restores it even while the GeneralError is propagating.
             const int32_t me = session().ownerId;
             session().ownerId = me + 1000;
             const auto back = qScopeGuard([me] { session().ownerId = me; });
             screens().eRepCallDetForm()->loadCallDetailReport();
             // The return value is ignored for Ends rows.
             return false;
         }},
        {"getERep", 0, "", Proceeds,
         [this] {
             // Daily is cleared on screen first, so only a successful load from the server can
             // tick it again.
             TeRepCallDetForm* f = screens().eRepCallDetForm();
             f->fDaily->setChecked(false);
             f->loadCallDetailReport();
             return !f->fDaily->isChecked();
         }},

        // Devices.
        {"addDevice", 0, "", Proceeds,
         [this] {
             // A fresh name and a MAC that has not been used before.
             TdeviceForm* f = screens().deviceForm();
             f->newDeviceForm();
             f->fDevName->setText(fresh("dev"));
             f->fMacAddr->setText(mac(++macs));
             return !f->saveDeviceForm();
         }},
        {"addDevice", 2, "Duplicate devName or macAddr", Stays,
         [this] {
             // The name is already used by a device of this account. The MAC differs, so only the
             // name clashes.
             const QString name = fresh("dev");
             device(name);
             TdeviceForm* f = screens().deviceForm();
             f->newDeviceForm();
             f->fDevName->setText(name);
             f->fMacAddr->setText(mac(++macs));
             // The screen is still in new-device mode with the clashing name kept.
             return !f->saveDeviceForm() && f->fDevName->text() == name && f->isNewDevice();
         }},
        {"addDevice", 3, "The server refused the master device or the time zone: .*", Stays,
         [this] {
             // The master is chosen by its name in the combo box and then deleted before saving,
             // so the server refuses the master with 3.
             const int32_t master = device(fresh("master"));
             const QString masterName = session().devices.current()->devName;
             TdeviceForm* f = screens().deviceForm();
             f->newDeviceForm();
             f->fDevName->setText(fresh("slave"));
             f->fMacAddr->setText(mac(++macs));
             f->fMasterDevice->setCurrentIndex(f->fMasterDevice->findText(masterName));
             deleteDevice(master);  // meanwhile
             return !f->saveDeviceForm() && f->fMasterDevice->currentText() == masterName;
         }},
        {"getDevice", 1, "Device no longer in db\\.", Proceeds,
         [this] {
             // The device is current but deleted, so the screen's getDevice gets 1. Run returns
             // true when the screen still shows an existing device instead of falling back to a
             // new one.
             const int32_t gone = device(fresh("gone"));
             deleteDevice(gone);  // meanwhile
             TdeviceForm* f = deviceScreen();
             return !f->isNewDevice() || session().devices.deviceIndexByName(f->fDevName->text()) >= 1;
         }},
        {"updDevice", 0, "", Proceeds,
         [this] {
             device(fresh("upd"));
             TdeviceForm* f = deviceScreen();
             f->fPhoneNo->setText("5550100");
             return !f->saveDeviceForm();
         }},
        {"updDevice", 1, "Device no longer in db\\.", Stays,
         [this] {
             // The phone number is typed first and the device is deleted afterwards, so the update
             // reaches the server with the typed text still on screen.
             const int32_t id = device(fresh("upd"));
             TdeviceForm* f = deviceScreen();
             f->fPhoneNo->setText("5550101");
             deleteDevice(id);  // meanwhile
             return !f->saveDeviceForm() && f->fPhoneNo->text() == "5550101";
         }},
        {"updDevice", 2, "Duplicate devName or macAddr", Stays,
         [this] {
             // Device c becomes current, and the screen then tries to rename it to the first
             // device's name.
             const QString taken = fresh("dev");
             device(taken);
             device(fresh("dev"));
             TdeviceForm* f = deviceScreen();
             f->fDevName->setText(taken);
             return !f->saveDeviceForm() && f->fDevName->text() == taken;
         }},
        {"updDevice", 3, "The server refused the master device or the time zone: .*", Stays,
         [this] {
             // The screen shows c and picks a as its master. Meanwhile a is made a slave of c
             // through the client, so saving would make each device the other's master, and the
             // server refuses with 3.
             const int32_t a = device(fresh("a"));
             const QString aName = session().devices.current()->devName;
             const int32_t c = device(fresh("c"));
             TdeviceForm* f = deviceScreen();
             f->fMasterDevice->setCurrentIndex(f->fMasterDevice->findText(aName));
             DeviceRec d;  // meanwhile A becomes a slave of C
             d.setDeviceId(a);
             d.setOwnerId(session().ownerId);
             session().client->getDevice(d);
             d.setMasterDeviceId(c);
             session().client->updDevice(d);
             return !f->saveDeviceForm() && f->fMasterDevice->currentText() == aName;
         }},

        // Rules.
        {"addRule", 0, "", Proceeds,
         [this] {
             // A new rule for a fresh device's id; saveRule returns false on success.
             TruleForm* f = screens().ruleForm();
             f->newRule("5550111");
             f->fDeviceId->setText(QString::number(device(fresh("r"))));
             return !f->saveRule();
         }},
        {"addRule", 1, "Device no longer in db\\.", Stays,
         [this] {
             // The device named in the rule's device id is deleted after the fields are filled.
             TruleForm* f = screens().ruleForm();
             const int32_t id = device(fresh("r"));
             f->newRule("5550112");
             f->fDeviceId->setText(QString::number(id));
             deleteDevice(id);  // meanwhile
             return !f->saveRule() && f->fRule->text() == "5550112";
         }},
        {"addRule", 2, "Duplicate rule", Stays,
         [this] {
             // The same digits already exist as a rule on this device, added through the client.
             const int32_t id = device(fresh("r"));
             rule(id, "5550113");
             TruleForm* f = screens().ruleForm();
             f->newRule("5550113");
             f->fDeviceId->setText(QString::number(id));
             return !f->saveRule() && f->isNew();
         }},
        // The editor's checks rule 3 out; sent unchecked, it is an error.
        {"addRule", 3, "", Ends,
         [this] {
             // "12a" contains a letter. saveRule sends it without the editor's checks, and the
             // server's 3 ends in a GeneralError.
             TruleForm* f = screens().ruleForm();
             f->newRule("12a");
             f->fDeviceId->setText(QString::number(device(fresh("r"))));
             return !f->saveRule();
         }},
        {"getRule", 1, "Rule no longer in db\\. Refresh rule list\\.", Proceeds,
         [this] {
             // The rule is added and deleted through the client; the editor then asks for its id.
             const int32_t id = device(fresh("r"));
             RuleRec r;
             r.setDeviceId(id);
             r.setRuleId(rule(id, "5550114"));
             session().client->delRule(r);  // meanwhile
             TruleForm* f = screens().ruleForm();
             f->loadRuleForm(r.ruleId());
             return !f->isNew();  // the editor offers a new rule
         }},
        {"updRule", 0, "", Proceeds,
         [this] {
             // Loads a rule that was just added, changes the comment, and saves.
             const int32_t id = device(fresh("r"));
             TruleForm* f = screens().ruleForm();
             f->loadRuleForm(rule(id, "5550115"));
             f->fComment->setText("friend");
             return !f->saveRule();
         }},
        {"updRule", 1, "Rule no longer in db\\. Refresh rule list\\.", Stays,
         [this] {
             const int32_t id = device(fresh("r"));
             TruleForm* f = screens().ruleForm();
             f->loadRuleForm(rule(id, "5550116"));
             f->fComment->setText("typed");
             // A copy of the rule the editor loaded, deleted behind the editor's back.
             RuleRec r = session().workRule;
             session().client->delRule(r);  // meanwhile
             return !f->saveRule() && f->fComment->text() == "typed";
         }},
        {"updRule", 2, "Duplicate rule", Stays,
         [this] {
             // Two rules on one device. Renaming the second to the first's digits makes a
             // duplicate.
             const int32_t id = device(fresh("r"));
             rule(id, "5550117");
             TruleForm* f = screens().ruleForm();
             f->loadRuleForm(rule(id, "5550118"));
             f->fRule->setText("5550117");
             return !f->saveRule() && f->fRule->text() == "5550117";
         }},

        // Standard rule subscriptions.
        {"addD2r", 0, "", Proceeds,
         [this] {
             // A row for set 3 with the new current device. Index 1 of the subscription box shows
             // "Yes". The change handler is called directly after the index is set.
             device(fresh("s"));
             TstdRuleForm* f = screens().stdRuleForm();
             f->setRow(3, "All California area codes", session().devices.current()->devName);
             f->FormShow();
             f->fSubscribed->setCurrentIndex(1);
             f->fSubscribedChange();
             return !f->saveStdRuleForm();
         }},
        {"updD2r", 0, "", Proceeds,
         [this] {
             // Relies on the form still holding the row that addD2r 0 subscribed; only the action
             // changes.
             TstdRuleForm* f = screens().stdRuleForm();  // the set just subscribed
             f->FormShow();
             f->fAction->setCurrentIndex(acForward);
             return !f->saveStdRuleForm();
         }},
        {"addD2r", 1, "Standard rule or device no longer in db\\. Refresh the list\\.", Stays,
         [this] {
             QString out;
             // The server's tool creates a set, and its id is taken from the "set N" in its
             // output. With no match the capture is empty and toInt gives 0.
             EXPECT_EQ(server->run({"std", "add", fresh("Set"), "--comment", "soon gone"}, &out), 0);
             const QString setId = QRegularExpression("set (\\d+)").match(out).captured(1);
             device(fresh("s"));
             TstdRuleForm* f = screens().stdRuleForm();
             f->setRow(setId.toInt(), "soon gone", session().devices.current()->devName);
             f->FormShow();
             f->fSubscribed->setCurrentIndex(1);
             f->fSubscribedChange();
             // Removing the set after the screen has staged the subscription makes the add refer
             // to a set that is gone.
             EXPECT_EQ(server->run({"std", "remove", setId}), 0);  // meanwhile
             return !f->saveStdRuleForm() && f->fSubscribed->currentText() == "Yes";
         }},

        // The scammer and genuine marks: a number the server would refuse
        // (3) is caught before it is sent, by the routines and by the 411.
        {"makeScammer", 0, "", Proceeds, [this] { return makeScammer("7025550101"), false; }},
        {"makeScammer", 8,
         "Cannot make this phone number a Scammer\\. This is a genuine phone number\\.\r\rThough you cannot mark it as a "
         "scammer you can still create a rule to block it\\.",
         Proceeds,
         [this] {
             // Registering the number as genuine first makes the screen's scammer mark come back
             // as 8.
             EXPECT_EQ(server->run({"genuine", "add", "7025550102", "--comment", "Clinic"}), 0);
             // The comma operator makes the mark and then returns false, which is the Proceeds
             // answer.
             return makeScammer("7025550102"), false;
         }},
        {"makeScammer", 3, "This phone number cannot be marked: a number is 1 to 30 digits\\.", Proceeds,
         [this] { return makeScammer(""), false; }},
        {"makeScammer", 3, "Enter the phone number to mark first\\.", Stays, [this] { return markEmpty(true); }},
        {"makeGenuine", 3, "Enter the phone number to mark first\\.", Stays, [this] { return markEmpty(false); }},
        {"makeGenuine", 0, "", Proceeds, [this] { return makeGenuine("7025550103", "Shop"), false; }},
        {"makeGenuine", 2, "This phone number is already a genuine\\.", Proceeds,
         [this] { return makeGenuine("7025550103", "Shop"), false; }},
        {"makeGenuine", 3, "This phone number cannot be marked: a number is 1 to 30 digits\\.", Proceeds,
         [this] { return makeGenuine("", "Shop"), false; }},
        {"makeGenuine", 12, "Creating a genuine phone number has been disallowed\\.", Proceeds,
         [this] {
             // Reports that count: from accounts whose devices are old
             // enough and received a call from the number.
             for (int i = 0; i < 3; ++i) {
                 // Each pass makes a separate account with a client signed in to it, a device
                 // whose MAC differs by the loop index, aged devices, a logged call from the
                 // number, and a scammer report. Together these are the reports that then make the
                 // genuine mark return 12.
                 const QString login = fresh("rep");
                 EXPECT_TRUE(server->addOwner(login, "pw"));
                 auto c = signedInClient(server->port(), login, "pw");
                 DeviceRec d = newDevice("Hall", QStringLiteral("0050C2CC010%1").arg(i));
                 c->addDevice(d);
                 EXPECT_EQ(d.errCode(), 0);
                 EXPECT_TRUE(ageDevices(server->dbPath()));
                 EXPECT_EQ(server->run({"call", "--device", QString::number(d.deviceId()), "--number", "7025550104"}),
                           0);
                 EXPECT_EQ(sendScammer(*c, "7025550104"), 0);
             }
             return makeGenuine("7025550104", "Shop"), false;
         }},

        // The log detail.
        {"getLog", 1, "Log entry no longer in db\\. Refresh log list\\.", Proceeds,
         [this] {
             // Log id 999999 is not expected to exist. The zero-delay timer rejects the form once
             // the event loop runs, in case the load opens it modally.
             const int32_t id = device(fresh("l"));
             dlg.onRunModal = [](QDialog*) { return int(QDialog::Rejected); };
             TlogDetailForm* f = screens().logDetailForm();
             QTimer::singleShot(0, f, [f] { f->reject(); });
             f->loadLogDetailForm(id, 999999);
             // Proceeds means the detail shows no phone number.
             return !f->fPhoneNo->text().isEmpty();
         }},
    };

    for (const Row& row : rows) {
        // For example "getRegCode 3", used in every failure message for the row.
        const std::string name = QStringLiteral("%1 %2").arg(row.operation).arg(row.code).toStdString();
        // Cleared for each row, so the one-warning check counts only that row's messages.
        dlg.warnings.clear();
        bool stayed = false;
        QString error;
        // Only GeneralError counts as Ends. Any other exception leaves the loop and fails the
        // test.
        try {
            stayed = row.run();
        } catch (const GeneralError& e) {
            error = e.message();
        }
        // An empty pattern means no message is expected.
        if (*row.shows) {
            // Exactly one warning, and it must match the whole pattern.
            const QRegularExpression shows(QRegularExpression::anchoredPattern(row.shows));
            EXPECT_TRUE(dlg.warnings.size() == 1 && shows.match(dlg.warnings[0]).hasMatch())
                << name << ": " << dlg.warnings.join(" | ").toStdString();
        } else if (row.code != 0 || row.then != Proceeds) {
            EXPECT_TRUE(dlg.warnings.isEmpty()) << name << ": " << dlg.warnings.join(" | ").toStdString();
        }
        // An error was caught exactly when the row expects Ends.
        EXPECT_EQ(!error.isEmpty(), row.then == Ends) << name << ": " << error.toStdString();
        // Run's return value is compared only for rows that did not end; Ends rows return a
        // placeholder.
        if (row.then != Ends) {
            EXPECT_EQ(stayed, row.then == Stays) << name;
        }
    }
}

}  // namespace
