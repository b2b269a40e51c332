// The account screens against a real hbserver: sign-up's checks and both
// stages, account settings (update, the forgotten saved password, delete),
// the report screens, and the forgotten-login screen's outcomes.
#include "app/application.h"
#include "app/loginform.h"
#include "app/settings.h"
#include "client/owners.h"
#include "screens/account/erepcalldetform.h"
#include "screens/account/erepcallsumform.h"
#include "screens/account/forgotform.h"
#include "screens/account/newownerform.h"
#include "screens/account/ownerform.h"
#include "screens/account/selectreportform.h"
#include "screens/dashboard/menuform.h"
#include "signed_in_screen_test.h"
#include "server_process.h"
#include "smtp_sink.h"
#include "ui/screens.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>

using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui;

// Readable values in failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The sign-up form's five text boxes as typed: login id, password, its repeat, primary and backup
// e-mail address.
struct Typed {
    const char *login, *pw, *rePw, *email, *backup;
};

// Sets all five boxes, so each case replaces whatever the previous one left.
void type(TnewOwnerForm& f, const Typed& t) {
    f.fLoginId->setText(t.login);
    f.fPassword->setText(t.pw);
    f.fRePassword->setText(t.rePw);
    f.fPrimaryEmail->setText(t.email);
    f.fBackupEmail->setText(t.backup);
}

}  // namespace

// Each failing case yields exactly one warning and moves focus to the box at fault. A password of
// blanks only counts as empty, and the repeat is compared with letter case, so "pw" and "PW"
// differ. The primary address needs just an "@" and a "." somewhere, so ".@" passes.
TEST(NewAccountChecks, TextsAsTyped) {
    ScriptedDialogs dlg;
    TnewOwnerForm f;
    struct Case {
        Typed typed;
        const char* message;  // empty: accepted
        const char* focus;
    } cases[] = {
        {{"", "pw", "pw", "a@b.c", ""}, "Login Id cannot be empty.", "fLoginId"},
        {{"joe ", "pw", "pw", "a@b.c", ""}, "Login Id must contain only letters and numerals.", "fLoginId"},
        {{"jo-e", "pw", "pw", "a@b.c", ""}, "Login Id must contain only letters and numerals.", "fLoginId"},
        {{"joe", "", "", "a@b.c", ""}, "Password cannot be empty.", "fPassword"},
        {{"joe", "   ", "   ", "a@b.c", ""}, "Password cannot be empty.", "fPassword"},  // blanks only
        {{"joe", "pw", "PW", "a@b.c", ""}, "Passwords do not match", "fRePassword"},
        {{"joe", "pw", "pw", "", ""}, "Primary Email address cannot be empty.", "fPrimaryEmail"},
        {{"joe", "pw", "pw", "a@bc", ""}, "Invalid email address format.", "fPrimaryEmail"},
        {{"joe", "pw", "pw", "ab.c", ""}, "Invalid email address format.", "fPrimaryEmail"},
        {{"joe", "pw", "pw", "a@b.c", "backup.example"}, "Invalid email address format.", "fBackupEmail"},
        {{"joe", "pw", "pw", ".@", ""}, "", ""},              // a dot and an at sign are enough
        {{"Joe2", " pw", " pw", "a@b.c", ""}, "", ""},        // blank backup accepted
    };
    for (const Case& c : cases) {
        // Cleared per case so the joined warnings hold only this case's message.
        dlg.warnings.clear();
        type(f, c.typed);
        const bool ok = f.validateNewAccount();
        // An empty message means the entries must be accepted with no warning at all.
        EXPECT_EQ(ok, !*c.message) << c.typed.login << "/" << c.typed.email;
        EXPECT_EQ(dlg.warnings.join("|"), QString(c.message)) << c.typed.login << "/" << c.typed.email;
        // Focus is checked only where a case names a box; accepted cases skip it.
        if (*c.focus) {
            ASSERT_TRUE(f.focusWidget()) << c.message;
            EXPECT_EQ(f.focusWidget()->objectName(), QString(c.focus)) << c.message;
        }
    }
}

class AccountScreensTest : public SignedInScreenTest {
protected:
    AccountScreensTest() : SignedInScreenTest("acct") {}
    // The settings file is pointed into this test's temporary folder before the base SetUp runs.
    // Whatever the screens save lands there and is removed with the folder.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        setSettingsFilePath(tmp.filePath("hbsconfig.cfg"));
        SignedInScreenTest::SetUp();
        createScreens();
        // Ending the program only records the exit code in ended. The delete test can then see the
        // end while the test process keeps running.
        setEndProgram([this](int code) { ended = code; });
    }
    // Undoes SetUp in reverse order: end hook, screens, settings path, then the session.
    void TearDown() override {
        setEndProgram(nullptr);
        destroyScreens();
        setSettingsFilePath(QString());
        resetSession();
    }
    // Pulls the four digits out of a warning of the exact form "Use 1234 for registration code.".
    // Any other text gives an empty string, which the callers assert against.
    QString code(const QString& warning) {
        return QRegularExpression("^Use (\\d{4}) for registration code\\.$").match(warning).captured(1);
    }
    // The signed-in account's login id.
    static QString me() { return session().loginRec.loginId(); }
    QTemporaryDir tmp;
    // -1 means the program was never asked to end.
    int ended = -1;
};

// This fixture's server reports the registration code in a warning, so the code is read back from
// the dialogs.
TEST_F(AccountScreensTest, SignUpBothStagesDoOverAndTheSignInScreenAfterwards) {
    TloginForm* login = screens().loginForm();
    TnewOwnerForm* f = screens().newOwnerForm();
    login->fServer->setText("127.0.0.1");
    login->fLoginId->setText("someone");
    login->fPassword->setText("old");
    login->fSavePw->setChecked(true);

    // A fresh form takes the server address from the sign-in screen and starts in the entry stage
    // with Register as the default button.
    f->resetNewAccountForm();
    EXPECT_EQ(f->fServer->text(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(f->inCodeStage());
    EXPECT_TRUE(f->bRegister->isDefault());
    type(*f, {"fresh1", "Pass 1", "Pass 1", " fresh@example.org ", ""});
    f->fFirstName->setText(" Fred ");
    f->bRegisterClick();
    ASSERT_EQ(dlg.warnings.size(), 1);
    const QString first = code(dlg.warnings.last());
    ASSERT_FALSE(first.isEmpty()) << dlg.warnings.last().toStdString();
    EXPECT_TRUE(f->inCodeStage());
    EXPECT_TRUE(f->bConfirm->isDefault());
    EXPECT_FALSE(f->fLoginId->isEnabled());
    // The address was typed with blanks around it; registering also trims the box.
    EXPECT_EQ(f->fPrimaryEmail->text(), QStringLiteral("fresh@example.org"));  // trimmed when sent

    // A wrong code: nothing sent, still the code stage.
    f->fRegCode->setText(first == "0000" ? "1111" : "0000");
    f->bConfirmClick();
    EXPECT_EQ(dlg.warnings.last(), QStringLiteral("Registration Codes do not match."));
    EXPECT_TRUE(f->inCodeStage());

    // Do Over: entry stage, entries kept (trimmed), code empty, Confirm off.
    f->bDoOverClick();
    EXPECT_FALSE(f->inCodeStage());
    EXPECT_FALSE(f->bConfirm->isEnabled());
    EXPECT_EQ(f->fRegCode->text(), QString());
    EXPECT_EQ(f->fFirstName->text(), QStringLiteral("Fred"));
    EXPECT_EQ(f->fPassword->text(), QStringLiteral("Pass 1"));
    f->bRegisterClick();
    // A second Register issues a new code, and accountState holds the latest one.
    const QString second = code(dlg.warnings.last());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_EQ(accountState().pendingRegCode, second);
    f->fRegCode->setText(second);
    f->bConfirmClick();
    // Confirming closes the form as accepted. The sign-in screen is left with the new login id, an
    // empty password and the save box off, where "someone" and "old" were before.
    EXPECT_EQ(f->result(), int(QDialog::Accepted));
    EXPECT_EQ(login->fLoginId->text(), QStringLiteral("fresh1"));
    EXPECT_EQ(login->fPassword->text(), QString());
    EXPECT_FALSE(login->fSavePw->isChecked());
    // The password works as typed, inner blank included.
    EXPECT_TRUE(signIn("127.0.0.1", "fresh1", "Pass 1"));

    // The login id is taken now.
    f->resetNewAccountForm();
    type(*f, {"FRESH1", "x", "x", "x@example.org", ""});
    f->bRegisterClick();
    EXPECT_EQ(dlg.warnings.last(), QStringLiteral("Duplicate Login Id. Use another."));
    EXPECT_FALSE(f->inCodeStage());
}

TEST_F(AccountScreensTest, SettingsUpdateWithAndWithoutPassword) {
    TownerForm* f = screens().ownerForm();
    const QString loginId = me();
    ASSERT_FALSE(loginId.isEmpty());
    // A saved password is put in place so each save shows whether it is kept or forgotten.
    session().savePass = true;
    session().password = "pw";
    f->loadOwnerForm();
    EXPECT_EQ(f->fLoginId->text(), loginId);
    // The base fixture's accounts use their login id at example.org as the primary address.
    EXPECT_EQ(f->fPrimaryEmail->text(), loginId + "@example.org");
    EXPECT_TRUE(f->fLoginId->isReadOnly());

    // No password: the details change, the saved password stays.
    f->fFirstName->setText("  Ann ");
    // "nodot@example" has no dot, so the backup address fails and nothing is saved. The first name
    // is still trimmed in its box, as the next checks show.
    f->fBackupEmail->setText("nodot@example");
    f->bSaveClick();
    EXPECT_EQ(dlg.warnings.last(), QStringLiteral("Invalid email address format."));
    EXPECT_EQ(f->fFirstName->text(), QStringLiteral("Ann"));
    f->fBackupEmail->setText("b@example.org");
    f->bSaveClick();
    EXPECT_EQ(f->result(), int(QDialog::Accepted));
    // With both password boxes empty, the saved password and its flag survive the save.
    EXPECT_TRUE(session().savePass);
    EXPECT_EQ(session().password, QStringLiteral("pw"));
    f->loadOwnerForm();
    EXPECT_EQ(f->fFirstName->text(), QStringLiteral("Ann"));
    EXPECT_EQ(f->fBackupEmail->text(), QStringLiteral("b@example.org"));

    // A new password (surrounding blanks trimmed on both) is sent and the saved one forgotten.
    f->fPassword->setText(" new pw");
    f->fRePassword->setText("new pw ");
    f->bSaveClick();
    EXPECT_EQ(f->result(), int(QDialog::Accepted));
    EXPECT_FALSE(session().savePass);
    EXPECT_EQ(session().password, QString());
    // Forgetting the password also rewrites the settings file without it.
    EXPECT_FALSE(readTextFile(tmp.filePath("hbsconfig.cfg")).contains("pw"));
    // A separate client signs in with the trimmed new password to show the server took it.
    snClientT c;
    c.Connect("127.0.0.1", server->port());
    LoginRec r;
    r.setLoginId(loginId);
    r.setPassword("new pw");
    c.Login(r);
    EXPECT_EQ(r.errCode(), 0);
}

// A login id longer than 16 (an account made before the limit) is shown
// whole and never cut into a new one: it goes back unchanged, the other
// changes are saved, and the login id still works.
TEST_F(AccountScreensTest, SettingsNeverCutTheLoginId) {
    // "a" plus the fixture's accounts value zero-padded to 29 digits gives 30 characters, well
    // past the 16 that validLoginId allows.
    const QString longId = QStringLiteral("a%1").arg(accounts, 29, 10, QChar('0'));  // 30 characters
    {
        // The login id is changed straight in the server's database, because sign-up would refuse
        // one this long.
        QSqlDatabase db = openTestDatabase(server->dbPath(), "longid");
        QSqlQuery q(db);
        q.prepare("UPDATE owners SET login_id = ? WHERE owner_id = ?");
        q.addBindValue(longId);
        q.addBindValue(session().ownerId);
        ASSERT_TRUE(q.exec());
    }
    // Called only after the block has destroyed the database handle and query, as Qt requires
    // before a connection is removed.
    QSqlDatabase::removeDatabase("longid");
    TownerForm* f = screens().ownerForm();
    f->loadOwnerForm();
    EXPECT_EQ(f->fLoginId->text(), longId);
    f->fFirstName->setText("Ann");
    // The save must go through with no warning even though the shown login id fails the length
    // rule.
    f->bSaveClick();
    EXPECT_EQ(f->result(), int(QDialog::Accepted));
    EXPECT_EQ(dlg.warnings, QStringList());
    EXPECT_EQ(f->fLoginId->text(), longId);
    EXPECT_TRUE(signIn("127.0.0.1", longId, "pw")) << "the login id still works";
    f->loadOwnerForm();
    EXPECT_EQ(f->fFirstName->text(), "Ann") << "saved";
}

// Every password box of the program shows "*" for what is typed.
TEST_F(AccountScreensTest, PasswordBoxesMaskWithAsterisks) {
    // Builds every screen so findChildren on the menu form reaches all of their password boxes.
    makeEveryScreen();
    QStringList boxes;
    for (QLineEdit* e : screens().menuForm()->findChildren<QLineEdit*>()) {
        if (e->echoMode() != QLineEdit::Password) continue;
        // Each box is named by its window's object name and its own, e.g. "loginForm.fPassword".
        boxes << e->window()->objectName() + "." + e->objectName();
        // The mask character is asked of the style for this very box.
        EXPECT_EQ(e->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, e), int('*'))
            << boxes.last().toStdString();
    }
    // Sorted so the comparison does not depend on the order of the children.
    boxes.sort();
    EXPECT_EQ(boxes, (QStringList{"loginForm.fPassword", "newOwnerForm.fPassword", "newOwnerForm.fRePassword",
                                  "ownerForm.fPassword", "ownerForm.fRePassword"}));
}

TEST_F(AccountScreensTest, DeleteAsksFirstThenEndsTheProgram) {
    TownerForm* f = screens().ownerForm();
    f->loadOwnerForm();
    // A No to the question leaves the account in place and the program running.
    dlg.answers = {false};
    f->bDeleteClick();
    ASSERT_EQ(dlg.questions.size(), 1);
    // Title and text arrive joined by "|". The text names the account and uses "\r\r" as its line
    // break.
    EXPECT_EQ(dlg.questions[0], "Delete Warning|This will delete account \"" + me() +
                                    "\" including all associated devices, rules, and log entries. \r\rClick YES to delete.");
    EXPECT_EQ(ended, -1);
    f->loadOwnerForm();  // still there

    // A Yes deletes the account on the server, tells the user, and ends with code 0; the old login
    // then fails.
    dlg.answers = {true};
    f->bDeleteClick();
    EXPECT_EQ(dlg.warnings.last(), QStringLiteral("Account has been deleted. Click OK to exit program"));
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(signIn("127.0.0.1", me(), "pw"));
}

TEST_F(AccountScreensTest, ReportsThroughTheChooserWithDefaultsAndSavedValues) {
    QStringList ran;
    // onRunModal is called in place of each modal run: it picks the call summary in the chooser
    // and fills the summary form.
    dlg.onRunModal = [&](QDialog* screen) {
        ran << screen->objectName();
        if (auto* chooser = qobject_cast<TSelectReportForm*>(screen)) chooser->bCallSumClick();
        if (auto* sum = qobject_cast<TeRepCallSumForm*>(screen)) {
            // Defaults for an account that never saved this report: off, weekly only, no reverse
            // sort, and Cancel as the default button.
            sum->FormShow();
            EXPECT_EQ(sum->fEnabled->currentText(), QStringLiteral("No"));
            EXPECT_FALSE(sum->fDaily->isChecked());
            EXPECT_TRUE(sum->fWeekly->isChecked());
            EXPECT_FALSE(sum->fMonthly->isChecked());
            EXPECT_EQ(sum->fRevSort->currentText(), QStringLiteral("No"));
            EXPECT_TRUE(sum->bCancel->isDefault());
            // Index 1 of the yes/no boxes is "Yes", matching yesNoNames' order.
            sum->fEnabled->setCurrentIndex(1);
            sum->fDaily->setChecked(true);
            sum->fMonthly->setChecked(true);
            sum->fRevSort->setCurrentIndex(1);
            sum->bSaveClick();
            EXPECT_EQ(sum->result(), int(QDialog::Accepted));
        }
        return int(QDialog::Accepted);
    };
    screens().ownerForm()->bReportsClick();
    // Exactly two screens ran, the chooser first.
    EXPECT_EQ(ran, (QStringList{"SelectReportForm", "eRepCallSumForm"}));

    TeRepCallSumForm* sum = screens().eRepCallSumForm();
    // Reloading from the server shows every saved choice.
    sum->loadCallSummaryReport();
    EXPECT_EQ(sum->fEnabled->currentText(), QStringLiteral("Yes"));
    EXPECT_TRUE(sum->fDaily->isChecked() && sum->fWeekly->isChecked() && sum->fMonthly->isChecked());
    EXPECT_EQ(sum->fRevSort->currentText(), QStringLiteral("Yes"));

    // The detail report is its own setting; nothing checked is stored as such.
    TeRepCallDetForm* det = screens().eRepCallDetForm();
    det->loadCallDetailReport();
    // The detail report keeps its own defaults after the summary was saved.
    EXPECT_EQ(det->fEnabled->currentText(), QStringLiteral("No"));
    EXPECT_TRUE(det->fWeekly->isChecked());
    det->fWeekly->setChecked(false);
    EXPECT_TRUE(det->saveCallDetailReport());
    // Weekly is checked again in the widget only after the save with all three off. The reload
    // clearing it shows the empty choice was stored as such, not replaced by the weekly default.
    det->fWeekly->setChecked(true);
    det->loadCallDetailReport();
    EXPECT_FALSE(det->fDaily->isChecked() || det->fWeekly->isChecked() || det->fMonthly->isChecked());
}

TEST_F(AccountScreensTest, ForgotLoginOutcomes) {
    TForgotForm* f = screens().ForgotForm();
    screens().loginForm()->fServer->setText(" 127.0.0.1 ");
    screens().loginForm()->fLoginId->setText("  " + me() + " ");
    // FormActivate copies the login id from the sign-in screen, trimmed, and leaves the address
    // empty.
    f->FormActivate();
    EXPECT_EQ(f->fLoginId->text(), me());
    EXPECT_EQ(f->fEmailAddr->text(), QString());
    f->bResetClick();  // no SMTP server: the mail goes to the server's outbox, and the screen says so
    EXPECT_TRUE(dlg.warnings.last().startsWith("Your password was reset, but this server sends no e-mail"))
        << dlg.warnings.last().toStdString();
    EXPECT_EQ(f->result(), int(QDialog::Accepted));

    f->fLoginId->clear();
    // An address alone is enough to search; one that no owner uses gets this warning.
    f->fEmailAddr->setText("nobody@example.org");
    f->bResetClick();
    EXPECT_EQ(dlg.warnings.last(), QStringLiteral("Unable to find an owner that matches your criteria."));

    f->fEmailAddr->clear();
    // With both boxes empty exactly one warning is added.
    const int before = int(dlg.warnings.size());
    f->bResetClick();
    EXPECT_EQ(dlg.warnings.size(), before + 1);
    EXPECT_EQ(dlg.warnings.last(), QStringLiteral("You must provide either login id or email address."));
    // The result still reads Accepted from the first, successful reset after both failed attempts.
    EXPECT_EQ(f->result(), int(QDialog::Accepted));
}

namespace {

// The old text is cleared, then real key events are sent, so typing goes through the box's own
// handling.
void typeInto(QLineEdit* e, const QString& text) {
    e->clear();
    QTest::keyClicks(e, text);
}

}  // namespace

// A server of the test's own: without SMTP sign-up is closed and a reset's
// mail goes nowhere, and the screens say so (keys typed, Enter pressed).
TEST_F(AccountScreensTest, WithoutMailSignUpIsClosedAndTheResetSaysItWentNowhere) {
    QTemporaryDir dir;
    ServerProcess own;
    ASSERT_TRUE(own.start(dir.filePath("own.db"))) << own.error().toStdString();
    // The owner is added with the hbserver tool straight into the new database, since this server
    // takes no sign-ups.
    ASSERT_EQ(runHbserver({"add-owner", "--db", dir.filePath("own.db"), "--login", "olive", "--password", "pw",
                           "--email", "olive@example.org"}),
              0);
    // The session's port now points at this server, and the address box names the same host.
    session().serverPort = own.port();
    screens().loginForm()->fServer->setText("127.0.0.1");

    TnewOwnerForm* f = screens().newOwnerForm();
    f->show();
    // Waits until the form is the active window before typing into it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    typeInto(f->fLoginId, "newbie");
    typeInto(f->fPassword, "pw");
    typeInto(f->fRePassword, "pw");
    typeInto(f->fPrimaryEmail, "newbie@example.org");
    // Return in the address box presses the default button, Register.
    QTest::keyClick(f->fPrimaryEmail, Qt::Key_Return);
    // Sign-up is refused with this single warning; the entries stay and the program is not ended.
    EXPECT_EQ(dlg.warnings, QStringList{"This server does not take new accounts; ask its administrator."});
    EXPECT_FALSE(f->inCodeStage());
    EXPECT_EQ(f->fLoginId->text(), "newbie");
    EXPECT_EQ(ended, -1);
    f->hide();

    dlg.warnings.clear();
    TForgotForm* g = screens().ForgotForm();
    g->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(g));
    typeInto(g->fLoginId, "olive");
    g->bReset->setFocus();
    // Return on the focused Reset button clicks it.
    QTest::keyClick(g->bReset, Qt::Key_Return);
    ASSERT_EQ(dlg.warnings.size(), 1);
    EXPECT_TRUE(dlg.warnings.first().startsWith("Your password was reset, but this server sends no e-mail"))
        << dlg.warnings.first().toStdString();
    g->hide();
}

// With SMTP: the code comes by mail only, the server judges the typed code,
// and a new address takes effect with the code mailed to it.
TEST_F(AccountScreensTest, MailedCodesForSignUpAndANewAddress) {
    SmtpSink sink;
    ASSERT_TRUE(sink.start()) << sink.error().toStdString();
    QTemporaryDir dir;
    ServerProcess own;
    // serverArgs hands the new server the sink's SMTP settings.
    ASSERT_TRUE(own.start(dir.filePath("own.db"), sink.serverArgs()))
        << own.error().toStdString();
    session().serverPort = own.port();
    screens().loginForm()->fServer->setText("127.0.0.1");

    TnewOwnerForm* f = screens().newOwnerForm();
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    typeInto(f->fLoginId, "mailer");
    typeInto(f->fPassword, "pw");
    typeInto(f->fRePassword, "pw");
    typeInto(f->fPrimaryEmail, "mailer@example.org");
    QTest::keyClick(f->fPrimaryEmail, Qt::Key_Return);
    ASSERT_TRUE(f->inCodeStage()) << dlg.warnings.join("; ").toStdString();
    // The code is no longer shown; the only message says it was mailed.
    EXPECT_EQ(dlg.warnings.last(),
              "A registration code will be sent via email to the provided primary email address.");
    // Waits for the first mail to reach the sink before reading its code.
    ASSERT_TRUE(sink.waitFor(1));
    const QString code = sink.codeFor("mailer@example.org");
    ASSERT_EQ(code.size(), 4);
    const QString wrong = code == "0000" ? "0001" : "0000";
    typeInto(f->fRegCode, wrong);
    QTest::keyClick(f->fRegCode, Qt::Key_Return);
    EXPECT_EQ(dlg.warnings.last(), "Registration Codes do not match.");
    EXPECT_TRUE(f->inCodeStage());
    // A wrong code stays in the box, and the form stays in the code stage.
    EXPECT_EQ(f->fRegCode->text(), wrong);
    typeInto(f->fRegCode, code);
    QTest::keyClick(f->fRegCode, Qt::Key_Return);
    EXPECT_EQ(f->result(), QDialog::Accepted) << dlg.warnings.join("; ").toStdString();
    f->hide();

    ASSERT_TRUE(signIn("127.0.0.1", "mailer", "pw")) << dlg.warnings.join("; ").toStdString();
    TownerForm* o = screens().ownerForm();
    o->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(o));
    // The code box stays hidden until the primary address is changed.
    EXPECT_FALSE(o->fConfirmCode->isVisible());
    typeInto(o->fPrimaryEmail, "moved@example.org");
    // Return saves. With a new address the form stays open, shows the code box and focuses it.
    QTest::keyClick(o->fPrimaryEmail, Qt::Key_Return);
    EXPECT_TRUE(dlg.warnings.last().startsWith("A confirmation code was e-mailed to the new address."))
        << dlg.warnings.last().toStdString();
    EXPECT_TRUE(o->isVisible());
    EXPECT_TRUE(o->fConfirmCode->isVisible());
    EXPECT_EQ(o->focusWidget(), o->fConfirmCode);
    OwnerRec now;
    // Read back from the server, the stored address is still the old one.
    readOwner(*session().client, now, session().ownerId);
    EXPECT_EQ(now.primaryEmail(), "mailer@example.org") << "unchanged until confirmed";
    // The second mail goes to the new address and carries its code.
    ASSERT_TRUE(sink.waitFor(2));
    QTest::keyClicks(o->fConfirmCode, sink.codeFor("moved@example.org"));
    QTest::keyClick(o->fConfirmCode, Qt::Key_Return);
    // Typing that code and pressing Return saves and closes the form, and the address moves.
    EXPECT_EQ(o->result(), QDialog::Accepted) << dlg.warnings.join("; ").toStdString();
    readOwner(*session().client, now, session().ownerId);
    EXPECT_EQ(now.primaryEmail(), "moved@example.org");
    o->hide();
}
