/*
 * Runs the "Account Settings" screen for the signed-in owner. Each showing reads the owner record
 * from the server into accountState().workingOwner. Validation, saving and deletion all work on
 * that same record. Save trims and checks the fields, then sends them with any confirmation code.
 * A new e-mail address can make the server mail a code, which reveals the hidden code row; a
 * second Save with that code completes the change. Reports hands over to the linked report
 * chooser, and Delete ends the program after a confirmed removal.
 */
#include "screens/account/ownerform.h"

#include "app/application.h"
#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/session.h"
#include "app/keys.h"
#include "app/settings.h"
#include "client/owners.h"
#include "protocol/errors.h"
#include "protocol/protocol.h"
#include "protocol/results.h"
#include "protocol/validity.h"
#include "screens/account/accountwidgets.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui::account;

TownerForm::TownerForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ownerForm"));
    setWindowTitle(QStringLiteral("Account Settings"));

    fLoginId = edit(this, "fLoginId", MaxLoginIdChars);
    // The login id is shown but cannot be edited here; validateOwnerForm compares against the
    // stored login id.
    fLoginId->setReadOnly(true);
    fPassword = edit(this, "fPassword", MaxPasswordChars, true);
    fRePassword = edit(this, "fRePassword", MaxPasswordChars, true);
    fPrimaryEmail = edit(this, "fPrimaryEmail", MaxEmailChars);
    fBackupEmail = edit(this, "fBackupEmail", MaxEmailChars);
    fFirstName = edit(this, "fFirstName", MaxNameChars);
    fLastName = edit(this, "fLastName", MaxNameChars);
    // The code row is built with the form but hidden until the server reports that a confirmation
    // code was sent.
    fConfirmCode = edit(this, "fConfirmCode", 8);
    for (QLineEdit* e : edits()) e->setMinimumWidth(260);

    auto* passwordRow = new QHBoxLayout;
    passwordRow->addWidget(fPassword);
    passwordRow->addWidget(new QLabel(QStringLiteral("(Enter only to change)"), this));
    auto* form = form_ = new QFormLayout;
    form->addRow(label(QStringLiteral("&Login Id:"), fLoginId, this), fLoginId);
    form->addRow(label(QStringLiteral("Enter &Password:"), fPassword, this), passwordRow);
    form->addRow(label(QStringLiteral("Re-enter password:"), fRePassword, this), fRePassword);
    form->addRow(label(QStringLiteral("Primary &Email:"), fPrimaryEmail, this), fPrimaryEmail);
    form->addRow(label(QStringLiteral("&Backup Email:"), fBackupEmail, this), fBackupEmail);
    form->addRow(label(QStringLiteral("&First Name:"), fFirstName, this), fFirstName);
    form->addRow(label(QStringLiteral("Last &Name:"), fLastName, this), fLastName);
    form->addRow(label(QStringLiteral("Confirmation C&ode:"), fConfirmCode, this), fConfirmCode);
    showConfirmCode(false);

    bSave = named(new QPushButton(QStringLiteral("&Save"), this), "bSave");
    bCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "bCancel");
    bDelete = named(new QPushButton(QStringLiteral("&Delete"), this), "bDelete");
    bReports = named(new QPushButton(QStringLiteral("&Reports"), this), "bReports");
    bSave->setDefault(true);
    setCancelButton(bCancel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bDelete);
    buttons->addWidget(bReports);
    buttons->addStretch();
    buttons->addWidget(bSave);
    buttons->addWidget(bCancel);

    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addSpacing(6);
    top->addLayout(buttons);

    // The tab chain follows the form top to bottom, then the buttons left to right, so focus does
    // not jump around.
    setTabChain({fLoginId, fPassword, fRePassword, fPrimaryEmail, fBackupEmail, fFirstName, fLastName, fConfirmCode,
                 bDelete, bReports, bSave, bCancel});

    connect(bSave, &QPushButton::clicked, this, [this] { bSaveClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { bCancelClick(); });
    connect(bDelete, &QPushButton::clicked, this, [this] { bDeleteClick(); });
    connect(bReports, &QPushButton::clicked, this, [this] { bReportsClick(); });
}

QList<QLineEdit*> TownerForm::edits() const {
    return {fLoginId, fPassword, fRePassword, fPrimaryEmail, fBackupEmail, fFirstName, fLastName};
}

AccountFields TownerForm::fields() const {
    return {fLoginId->text(),     fPassword->text(),  fRePassword->text(), fPrimaryEmail->text(),
            fBackupEmail->text(), fFirstName->text(), fLastName->text()};
}

void TownerForm::showConfirmCode(bool shown) {
    // The code is cleared on every show or hide, so an old code is never sent with a later save.
    fConfirmCode->clear();
    form_->setRowVisible(fConfirmCode, shown);
}

void TownerForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TownerForm::FormShow() { loadOwnerForm(); }

void TownerForm::loadOwnerForm() {
    // readOwner fills this shared record in place. validateOwnerForm, saveOwnerForm and
    // deleteAccount all use it afterwards.
    OwnerRec& owner = accountState().workingOwner;
    int32_t code = 0;
    {
        BusyCursor busy;
        code = readOwner(*session().client, owner, session().ownerId);
    }
    // Any reply but accOk aborts the showing with GeneralError.
    if (code != accOk) throw GeneralError(QStringLiteral("getOwner returned false"));
    // This second busy cursor lasts until the function returns, covering the filling of the
    // fields.
    BusyCursor busy;
    // Shown whole: a login id longer than the screens' limit (an account
    // made elsewhere) goes back unchanged, never cut to a new login id.
    setLimitedText(fLoginId, owner.loginId(), MaxLoginIdChars);
    // Both password fields start empty, because a password is sent only when the user types a new
    // one.
    fPassword->clear();
    fRePassword->clear();
    fPrimaryEmail->setText(owner.primaryEmail());
    fBackupEmail->setText(owner.backupEmail());
    fFirstName->setText(owner.firstName());
    fLastName->setText(owner.lastName());
    showConfirmCode(false);
    fLoginId->setFocus();
}

bool TownerForm::validateOwnerForm() {
    // Every field, the re-typed password included, is trimmed in place before the check, so the
    // user sees exactly what was checked.
    for (QLineEdit* e : edits()) e->setText(e->text().trimmed());
    const auto refusal = validateOwnerFields(fields(), accountState().workingOwner.loginId());
    if (!refusal) return true;
    warningBox(refusal->message);
    switch (refusal->field) {
    case AccountField::LoginId: fLoginId->setFocus(); break;
    case AccountField::Password: fPassword->setFocus(); break;
    case AccountField::RePassword: fRePassword->setFocus(); break;
    case AccountField::PrimaryEmail: fPrimaryEmail->setFocus(); break;
    case AccountField::BackupEmail: fBackupEmail->setFocus(); break;
    case AccountField::None: break;
    }
    return false;
}

bool TownerForm::saveOwnerForm() {
    for (QLineEdit* e : {fLoginId, fPassword, fPrimaryEmail, fBackupEmail, fFirstName, fLastName})
        e->setText(e->text().trimmed());
    OwnerRec& owner = accountState().workingOwner;
    int32_t code = 0;
    {
        BusyCursor busy;
        code = updateOwner(*session().client, owner, fields(), fConfirmCode->text());
    }
    // accOk, accDuplicate and accConfirmSent fall through to the password step below. Only accOk
    // makes the method return true, so the other two keep the dialog open.
    switch (code) {
    case accOk: break;
    case accDuplicate: warningBox(QStringLiteral("Duplicate login Id")); break;
    case accRefused:
        // The screen's e-mail rule lets through what the server refuses.
        warningBox(QStringLiteral("The server refused these details: an e-mail address is not valid."));
        fPrimaryEmail->setFocus();
        return false;
    case accConfirmSent:
        // The rest is saved; the new address waits for its code.
        warningBox(outcomeText(evUpdOwner, code));
        showConfirmCode(true);
        fConfirmCode->setFocus();
        break;
    case accCodeWrong:
    case accCodeExpired:
        warningBox(outcomeText(evUpdOwner, code));
        // The wrong code is selected, so typing replaces it at once.
        fConfirmCode->selectAll();
        fConfirmCode->setFocus();
        return false;
    case accNoMail:
    case accRateLimited:
        warningBox(outcomeText(evUpdOwner, code));
        fPrimaryEmail->setFocus();
        return false;
    // Any code not listed is raised as GeneralError with its number.
    default: throw GeneralError(QStringLiteral("updOwner errcode: %1").arg(code));
    }
    // A non-empty password field means a new password was sent with this save.
    if (!fPassword->text().isEmpty()) {
        // The saved sign-in password is the old one: forget it.
        session().savePass = false;
        session().password.clear();
        saveSettings();
    }
    return code == accOk;
}

bool TownerForm::deleteAccount() {
    // An ownerId of 0 ends here, before the question is asked and with nothing removed.
    if (session().ownerId == 0) return false;
    OwnerRec& owner = accountState().workingOwner;
    const QString text = QStringLiteral("This will delete account \"") + owner.loginId() +
                         QStringLiteral("\" including all associated devices, rules, and log entries. \r\rClick YES to delete.");
    // Declining the question leaves the account untouched and the screen open.
    if (!dialogs().question(QStringLiteral("Delete Warning"), text)) return false;
    BusyCursor busy;
    removeOwner(*session().client, owner);
    return true;
}

void TownerForm::bSaveClick() {
    // The result is reset first, so a refused or failed save does not leave an earlier result
    // behind.
    setResult(0);
    if (validateOwnerForm() && saveOwnerForm()) accept();
}

void TownerForm::bCancelClick() { reject(); }

void TownerForm::bDeleteClick() {
    if (!deleteAccount()) {
        setResult(0);
        return;
    }
    warningBox(QStringLiteral("Account has been deleted. Click OK to exit program"));
    // A deleted account cannot stay signed in, so the program ends once the message is dismissed.
    endProgram(0);
}

void TownerForm::bReportsClick() {
    // The settings screen is hidden while the chooser runs modally. It is then rejected, so it
    // closes rather than reappearing.
    hide();
    if (reportChooser_) dialogs().runModal(reportChooser_.get());
    reject();
}

}  // namespace hbs::ui
