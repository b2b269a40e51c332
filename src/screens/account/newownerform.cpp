/*
 * Runs the two-stage "New Account" sign-up screen. In the entry stage, Register checks the typed
 * details locally, then asks the server for a registration code. A granted code switches the
 * screen to the code stage. There, Confirm compares the entered code with any code the server
 * returned, then creates the account. On success it hands the new login id to the signedUp link
 * and closes. setStage is the single switch between the stages: it enables one group of controls
 * and disables the other. accountState() carries the pending code and the working owner record
 * between the calls.
 */
#include "screens/account/newownerform.h"

#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/keys.h"
#include "app/session.h"
#include "client/owners.h"
#include "protocol/errors.h"
#include "protocol/protocol.h"
#include "protocol/results.h"
#include "protocol/validity.h"
#include "screens/account/accountwidgets.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui::account;

TnewOwnerForm::TnewOwnerForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("newOwnerForm"));
    setWindowTitle(QStringLiteral("New Account"));

    Title = title(QStringLiteral("Create New Account"), this);
    // Shows the server the request will go to; it is read-only, disabled and skipped by focus, so
    // the server can only be chosen on the sign-in screen.
    fServer = edit(this, "fServer", 255);
    fServer->setReadOnly(true);
    fServer->setEnabled(false);
    fServer->setFocusPolicy(Qt::NoFocus);
    fLoginId = edit(this, "fLoginId", MaxLoginIdChars);
    fLoginId->setToolTip(QStringLiteral("Enter letters (A-Z, a-z) and digts (0-9) only. \r\n"
                                        "Case is not significant (upper/lower case doesn't matter)."));
    fPassword = edit(this, "fPassword", MaxPasswordChars, true);
    fRePassword = edit(this, "fRePassword", MaxPasswordChars, true);
    fPrimaryEmail = edit(this, "fPrimaryEmail", MaxEmailChars);
    fBackupEmail = edit(this, "fBackupEmail", MaxEmailChars);
    fFirstName = edit(this, "fFirstName", MaxNameChars);
    fLastName = edit(this, "fLastName", MaxNameChars);
    // fServer is included only for the width; entryEdits() leaves it out, so clearing and stage
    // switching never touch it.
    for (QLineEdit* e : {fServer, fLoginId, fPassword, fRePassword, fPrimaryEmail, fBackupEmail, fFirstName, fLastName})
        e->setMinimumWidth(260);

    auto* serverLabel = label(QStringLiteral("Server:"), fServer, this);
    serverLabel->setEnabled(false);
    // The entry edits' labels are disabled with them in the code stage, so
    // that their accelerators give way ("&First Name:" and "Con&firm").
    auto entryLabel = [this](const QString& text, QWidget* buddy) {
        QLabel* l = label(text, buddy, this);
        entryLabels_ << l;
        return l;
    };
    auto* loginNote = new QLabel(QStringLiteral("(Letters and numbers only)"), this);
    entryLabels_ << loginNote;
    auto* loginRow = new QHBoxLayout;
    loginRow->addWidget(fLoginId);
    loginRow->addWidget(loginNote);
    auto* form = new QFormLayout;
    form->addRow(serverLabel, fServer);
    form->addRow(entryLabel(QStringLiteral("Enter &Login Id:"), fLoginId), loginRow);
    form->addRow(entryLabel(QStringLiteral("Enter &Password:"), fPassword), fPassword);
    form->addRow(entryLabel(QStringLiteral("Re-enter Password:"), fRePassword), fRePassword);
    form->addRow(entryLabel(QStringLiteral("Primary &Email:"), fPrimaryEmail), fPrimaryEmail);
    form->addRow(entryLabel(QStringLiteral("&Backup Email:"), fBackupEmail), fBackupEmail);
    form->addRow(entryLabel(QStringLiteral("&First Name:"), fFirstName), fFirstName);
    form->addRow(entryLabel(QStringLiteral("Last &Name:"), fLastName), fLastName);

    bRegister = named(new QPushButton(QStringLiteral("&Register"), this), "bRegister");
    bCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "bCancel");
    auto* entryButtons = new QHBoxLayout;
    entryButtons->addStretch();
    entryButtons->addWidget(bRegister);
    entryButtons->addWidget(bCancel);

    CodeNote = new QLabel(QStringLiteral("After clicking on Register, you will receive an e-mail or popup window with a "
                                         "registration code. Enter registration code below."),
                          this);
    CodeNote->setWordWrap(true);
    fRegCode = edit(this, "fRegCode", 4);
    // Together with the four-character limit, this allows only 0 to 4 digits, e.g. "0427", and
    // refuses letters as they are typed.
    fRegCode->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), fRegCode));
    fRegCode->setMaximumWidth(80);
    bConfirm = named(new QPushButton(QStringLiteral("Con&firm"), this), "bConfirm");
    bDoOver = named(new QPushButton(QStringLiteral("&Do Over"), this), "bDoOver");
    bDoOver->setToolTip(QStringLiteral("If you didn't receive a registration code, \r\nclick Do Over to request another."));
    bCancel2 = named(new QPushButton(QStringLiteral("&Cancel"), this), "bCancel2");
    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(label(QStringLiteral("Registration Code:"), fRegCode, this));
    codeRow->addWidget(fRegCode);
    codeRow->addStretch();
    codeRow->addWidget(bConfirm);
    codeRow->addWidget(bDoOver);
    codeRow->addWidget(bCancel2);
    // Escape presses the Cancel of the stage shown (the other one is disabled).
    setCancelButton(bCancel);
    setCancelButton(bCancel2);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto* top = new QVBoxLayout(this);
    top->addWidget(Title);
    top->addLayout(form);
    top->addLayout(entryButtons);
    top->addWidget(line);
    top->addWidget(CodeNote);
    top->addLayout(codeRow);

    connect(bRegister, &QPushButton::clicked, this, [this] { bRegisterClick(); });
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(bConfirm, &QPushButton::clicked, this, [this] { bConfirmClick(); });
    connect(bDoOver, &QPushButton::clicked, this, [this] { bDoOverClick(); });
    connect(bCancel2, &QPushButton::clicked, this, &QDialog::reject);
    // The screen starts in the entry stage, with the code row disabled.
    setStage(false);
}

QList<QLineEdit*> TnewOwnerForm::entryEdits() const {
    // This order defines the entry edits for setStage, clearing and bDoOverClick's
    // save-and-restore by index.
    return {fLoginId, fPassword, fRePassword, fPrimaryEmail, fBackupEmail, fFirstName, fLastName};
}

AccountFields TnewOwnerForm::typedFields() const {
    // The values fill AccountFields by position, so this order must match the member order of
    // AccountFields.
    return {fLoginId->text(),     fPassword->text(),  fRePassword->text(), fPrimaryEmail->text(),
            fBackupEmail->text(), fFirstName->text(), fLastName->text()};
}

// The sign-in screen's server name takes precedence. The session's name is used only when no link
// is set.
QString TnewOwnerForm::serverName() const { return links_.serverName ? links_.serverName() : session().serverName; }

// setStage enables bConfirm exactly in the code stage, so its state doubles as the stage flag.
bool TnewOwnerForm::inCodeStage() const { return bConfirm->isEnabled(); }

void TnewOwnerForm::setStage(bool codeStage) {
    for (QLineEdit* e : entryEdits()) e->setEnabled(!codeStage);
    for (QLabel* l : entryLabels_) l->setEnabled(!codeStage);
    bRegister->setEnabled(!codeStage);
    bCancel->setEnabled(!codeStage);
    fRegCode->setEnabled(codeStage);
    bConfirm->setEnabled(codeStage);
    bDoOver->setEnabled(codeStage);
    bCancel2->setEnabled(codeStage);
    // Enter presses Register in the entry stage and Confirm in the code stage.
    bRegister->setDefault(!codeStage);
    bConfirm->setDefault(codeStage);
}

void TnewOwnerForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TnewOwnerForm::FormShow() { resetNewAccountForm(); }

// Each showing starts over: fresh server name, empty entries and code, entry stage, and focus on
// the login id.
void TnewOwnerForm::resetNewAccountForm() {
    fServer->setText(serverName());
    for (QLineEdit* e : entryEdits()) e->clear();
    fRegCode->clear();
    setStage(false);
    fLoginId->setFocus();
}

void TnewOwnerForm::focusField(AccountField f) {
    // Refusals for fields without a case here (first and last name, or None) leave the focus where
    // it is.
    switch (f) {
    case AccountField::LoginId: fLoginId->setFocus(); break;
    case AccountField::Password: fPassword->setFocus(); break;
    case AccountField::RePassword: fRePassword->setFocus(); break;
    case AccountField::PrimaryEmail: fPrimaryEmail->setFocus(); break;
    case AccountField::BackupEmail: fBackupEmail->setFocus(); break;
    case AccountField::None: break;
    }
}

bool TnewOwnerForm::validateNewAccount() {
    // An empty refusal means every check passed. Otherwise its message is shown and its field gets
    // the focus.
    const auto refusal = client::validateNewAccount(typedFields());
    if (!refusal) return true;
    warningBox(refusal->message);
    focusField(refusal->field);
    return false;
}

bool TnewOwnerForm::requestRegCode() {
    // Both values are trimmed in the edits themselves, so the server, the later createAccount and
    // the user all see the same text.
    fLoginId->setText(fLoginId->text().trimmed());
    fPrimaryEmail->setText(fPrimaryEmail->text().trimmed());
    RegCodeRec r;
    {
        BusyCursor busy;
        r = client::requestRegCode(serverName().trimmed(), session().effectivePort(), fLoginId->text(),
                                 fPrimaryEmail->text());
    }
    // Each refusal keeps the entry stage and focuses the field most likely at fault. Any code not
    // listed is raised as GeneralError.
    switch (r.errCode()) {
    case accOk: break;
    case accDuplicate: return refuseEntry(QStringLiteral("Duplicate Login Id. Use another."), fLoginId);
    // What the server refuses that the screen's checks let through.
    case accRefused: return refuseEntry(QStringLiteral("The server refused this e-mail address: it is not a valid address."),
                               fPrimaryEmail);
    case accSignUpClosed:
    case accThrottled: return refuseEntry(outcomeText(evGetRegCode, r.errCode()), fLoginId);
    case accRateLimited: return refuseEntry(outcomeText(evGetRegCode, r.errCode()), fPrimaryEmail);
    case accMailFailed:
        return refuseEntry(QStringLiteral("The registration code could not be e-mailed to this address. "
                                          "Check the primary e-mail address."),
                           fPrimaryEmail);
    default: throw GeneralError(QStringLiteral("getRegCode errcode: %1").arg(r.errCode()));
    }
    setStage(true);
    fRegCode->setFocus();
    // Kept for regCodesMatch. When the code is mailed, the server does not return it, and the
    // value is empty.
    accountState().pendingRegCode = r.regCode();
    // codeEmailed chooses the message: either a note that the code was mailed, or a popup showing
    // the code to type.
    warningBox(r.codeEmailed()
                   ? QStringLiteral("A registration code will be sent via email to the provided primary email address.")
                   : QStringLiteral("Use %1 for registration code.").arg(accountState().pendingRegCode));
    fRegCode->setFocus();
    return true;
}

bool TnewOwnerForm::regCodesMatch() {
    // A mailed code is the server's to check (it never sends it back).
    if (accountState().pendingRegCode.isEmpty() || fRegCode->text() == accountState().pendingRegCode) return true;
    warningBox(QStringLiteral("Registration Codes do not match."));
    return false;
}

bool TnewOwnerForm::createAccount() {
    // Everything is sent trimmed. After a successful connection, the trimmed values are written
    // back into the edits (the re-typed password excepted), whatever the server answers.
    const AccountFields sent = typedFields().trimmed();
    CreateOutcome done;
    {
        BusyCursor busy;
        // workingOwner is passed along to createAccountOn with the other details.
        done = createAccountOn(serverName().trimmed(), session().effectivePort(), sent, fRegCode->text(),
                               accountState().workingOwner);
    }
    // Without a connection, the typed text is left as it was and the screen stays in the code
    // stage.
    if (!done.connected) {
        warningBox(QStringLiteral("Can't connect: ") + done.connectError);
        return false;
    }
    fLoginId->setText(sent.loginId);
    fPassword->setText(sent.password);
    fPrimaryEmail->setText(sent.primaryEmail);
    fBackupEmail->setText(sent.backupEmail);
    fFirstName->setText(sent.firstName);
    fLastName->setText(sent.lastName);
    switch (done.errCode) {
    case accOk: return true;
    // A duplicate login id found only at this point leaves the screen in the code stage; Do Over
    // returns it to the entry stage.
    case accDuplicate: warningBox(QStringLiteral("Duplicate login Id")); return false;
    // The server's verdict on the code; the screen keeps its stage and text.
    case accCodeWrong:
    case accCodeExpired:
    case accThrottled:
    case accSignUpClosed:
        warningBox(outcomeText(evAddOwner, done.errCode));
        fRegCode->setFocus();
        return false;
    // Any code not listed is raised with its number, e.g. "addOwner errcode: 12" for a code of 12.
    default: throw GeneralError(QStringLiteral("addOwner errcode: %1").arg(done.errCode));
    }
}

bool TnewOwnerForm::refuseEntry(const QString& message, QLineEdit* field) {
    warningBox(message);
    field->setFocus();
    return false;
}

void TnewOwnerForm::bRegisterClick() {
    // The result of requestRegCode is not needed here: on refusal it has already warned and placed
    // the focus.
    if (validateNewAccount()) requestRegCode();
}

void TnewOwnerForm::bConfirmClick() {
    // The order matters: the account is created only after the local code check passes.
    if (!regCodesMatch() || !createAccount()) return;
    // Receives the trimmed login id, because createAccount wrote it back into fLoginId.
    if (links_.signedUp) links_.signedUp(fLoginId->text());
    accept();
}

void TnewOwnerForm::bDoOverClick() {
    // Do Over returns to the entry stage with the details kept (trimmed) and the code cleared, so
    // Register can ask for a new code.
    QStringList kept;
    for (QLineEdit* e : entryEdits()) kept << e->text().trimmed();
    resetNewAccountForm();
    const QList<QLineEdit*> edits = entryEdits();
    // kept was filled from the same entryEdits() list, so the indexes line up one to one.
    for (int i = 0; i < edits.size(); ++i) edits[i]->setText(kept[i]);
}

}  // namespace hbs::ui
