#include "screens/account/newownerform.h"

#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/session.h"
#include "protocol/errors.h"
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
    fServer = edit(this, "fServer", 255);
    fServer->setReadOnly(true);
    fServer->setEnabled(false);
    fServer->setFocusPolicy(Qt::NoFocus);
    fLoginId = edit(this, "fLoginId", 16);
    fLoginId->setToolTip(QStringLiteral("Enter letters (A-Z, a-z) and digts (0-9) only. \r\n"
                                        "Case is not significant (upper/lower case doesn't matter)."));
    fPassword = edit(this, "fPassword", 16, true);
    fRePassword = edit(this, "fRePassword", 16, true);
    fPrimaryEmail = edit(this, "fPrimaryEmail", 80);
    fBackupEmail = edit(this, "fBackupEmail", 80);
    fFirstName = edit(this, "fFirstName", 30);
    fLastName = edit(this, "fLastName", 30);
    for (QLineEdit* e : {fServer, fLoginId, fPassword, fRePassword, fPrimaryEmail, fBackupEmail, fFirstName, fLastName})
        e->setMinimumWidth(260);

    auto* serverLabel = label(QStringLiteral("Server:"), fServer, this);
    serverLabel->setEnabled(false);
    auto* loginRow = new QHBoxLayout;
    loginRow->addWidget(fLoginId);
    loginRow->addWidget(new QLabel(QStringLiteral("(Letters and numbers only)"), this));
    auto* form = new QFormLayout;
    form->addRow(serverLabel, fServer);
    form->addRow(label(QStringLiteral("Enter &Login Id:"), fLoginId, this), loginRow);
    form->addRow(label(QStringLiteral("Enter &Password:"), fPassword, this), fPassword);
    form->addRow(label(QStringLiteral("Re-enter Password:"), fRePassword, this), fRePassword);
    form->addRow(label(QStringLiteral("Primary &Email:"), fPrimaryEmail, this), fPrimaryEmail);
    form->addRow(label(QStringLiteral("&Backup Email:"), fBackupEmail, this), fBackupEmail);
    form->addRow(label(QStringLiteral("&First Name:"), fFirstName, this), fFirstName);
    form->addRow(label(QStringLiteral("Last &Name:"), fLastName, this), fLastName);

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
    for (QPushButton* b : {bRegister, bCancel, bConfirm, bDoOver, bCancel2}) b->setAutoDefault(false);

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
    setStage(false);
}

QList<QLineEdit*> TnewOwnerForm::entryEdits() const {
    return {fLoginId, fPassword, fRePassword, fPrimaryEmail, fBackupEmail, fFirstName, fLastName};
}

AccountFields TnewOwnerForm::typedFields() const {
    return {fLoginId->text(),     fPassword->text(),  fRePassword->text(), fPrimaryEmail->text(),
            fBackupEmail->text(), fFirstName->text(), fLastName->text()};
}

QString TnewOwnerForm::serverName() const { return links_.serverName ? links_.serverName() : session().serverName; }

bool TnewOwnerForm::inCodeStage() const { return bConfirm->isEnabled(); }

void TnewOwnerForm::setStage(bool codeStage) {
    for (QLineEdit* e : entryEdits()) e->setEnabled(!codeStage);
    bRegister->setEnabled(!codeStage);
    bCancel->setEnabled(!codeStage);
    fRegCode->setEnabled(codeStage);
    bConfirm->setEnabled(codeStage);
    bDoOver->setEnabled(codeStage);
    bCancel2->setEnabled(codeStage);
    bRegister->setDefault(!codeStage);
    bConfirm->setDefault(codeStage);
}

void TnewOwnerForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TnewOwnerForm::FormShow() { resetNewAccountForm(); }

void TnewOwnerForm::resetNewAccountForm() {
    fServer->setText(serverName());
    for (QLineEdit* e : entryEdits()) e->clear();
    fRegCode->clear();
    setStage(false);
    fLoginId->setFocus();
}

void TnewOwnerForm::focusField(AccountField f) {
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
    const auto refusal = client::validateNewAccount(typedFields());
    if (!refusal) return true;
    warningBox(refusal->message);
    focusField(refusal->field);
    return false;
}

void TnewOwnerForm::requestRegCode() {
    fLoginId->setText(fLoginId->text().trimmed());
    fPrimaryEmail->setText(fPrimaryEmail->text().trimmed());
    RegCodeRec r;
    {
        BusyCursor busy;
        r = client::requestRegCode(serverName().trimmed(), session().effectivePort(), fLoginId->text(),
                                 fPrimaryEmail->text());
    }
    if (r.errCode() == accDuplicate) {
        warningBox(QStringLiteral("Duplicate Login Id. Use another."));
        fLoginId->setFocus();
        return;
    }
    if (r.errCode() != accOk) throw GeneralError(QStringLiteral("getRegCode errcode: %1").arg(r.errCode()));
    setStage(true);
    fRegCode->setFocus();
    accountState().pendingRegCode = r.regCode();
    warningBox(r.codeEmailed()
                   ? QStringLiteral("A registration code will be sent via email to the provided primary email address.")
                   : QStringLiteral("Use %1 for registration code.").arg(accountState().pendingRegCode));
    fRegCode->setFocus();
}

bool TnewOwnerForm::regCodesMatch() {
    if (fRegCode->text() == accountState().pendingRegCode) return true;
    warningBox(QStringLiteral("Registration Codes do not match."));
    return false;
}

bool TnewOwnerForm::createAccount() {
    BusyCursor busy;
    snClientT client;
    try {
        client.Connect(serverName().trimmed(), session().effectivePort());
    } catch (const snClientT::EsnClient& e) {
        warningBox(QStringLiteral("Can't connect: ") + e.message());
        return false;
    }
    for (QLineEdit* e : {fLoginId, fPassword, fPrimaryEmail, fBackupEmail, fFirstName, fLastName})
        e->setText(e->text().trimmed());
    OwnerRec& owner = accountState().workingOwner;
    client::createAccount(client, typedFields(), owner);
    if (owner.errCode() == accDuplicate) {
        warningBox(QStringLiteral("Duplicate login Id"));
        return false;
    }
    if (owner.errCode() != accOk) throw GeneralError(QStringLiteral("addOwner errcode: %1").arg(owner.errCode()));
    client.Disconnect();
    return true;
}

void TnewOwnerForm::bRegisterClick() {
    if (validateNewAccount()) requestRegCode();
}

void TnewOwnerForm::bConfirmClick() {
    if (!regCodesMatch() || !createAccount()) return;
    if (links_.signedUp) links_.signedUp(fLoginId->text());
    accept();
}

void TnewOwnerForm::bDoOverClick() {
    QStringList kept;
    for (QLineEdit* e : entryEdits()) kept << e->text().trimmed();
    resetNewAccountForm();
    const QList<QLineEdit*> edits = entryEdits();
    for (int i = 0; i < edits.size(); ++i) edits[i]->setText(kept[i]);
}

}  // namespace hbs::ui
