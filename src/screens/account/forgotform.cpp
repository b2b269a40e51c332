/*
 * Runs the "Forgot Login" password reset screen. The dialog builds its controls once and refills
 * them each time it is shown. On Reset it sends the login id and e-mail address to the server
 * named by the sign-in screen, or by the session when no link is set. outcomeText turns the
 * server's reply code into the message shown, and the screen then closes.
 */
#include "screens/account/forgotform.h"

#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/keys.h"
#include "app/session.h"
#include "client/accounts.h"
#include "protocol/errors.h"
#include "screens/account/accountwidgets.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui::account;

TForgotForm::TForgotForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ForgotForm"));
    setWindowTitle(QStringLiteral("Forgot Login"));
    Title = title(QStringLiteral("Forgotten Login or Password"), this);
    Note = new QLabel(QStringLiteral("Enter your login Id or your email address. Your password will be reset and the "
                                     "login id and new password will be sent to your email address."),
                      this);
    Note->setWordWrap(true);
    fLoginId = named(new QLineEdit(this), "fLoginId");
    fLoginId->setToolTip(QStringLiteral("Your login Id.\r\n\r\nThe reset email will be sent to the primary email address for this account."));
    fEmailAddr = named(new QLineEdit(this), "fEmailAddr");
    fEmailAddr->setToolTip(QStringLiteral("The primary or backup email address given for your login id."));
    fEmailAddr->setMinimumWidth(260);
    bReset = named(new QPushButton(QStringLiteral("&Reset"), this), "bReset");
    bReset->setToolTip(QStringLiteral("Resets the password."));
    bCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "bCancel");
    bCancel->setToolTip(QStringLiteral("Exit without changing password."));
    bCancel->setDefault(true);  // Enter elsewhere and Escape cancel
    setCancelButton(bCancel);

    auto* form = new QFormLayout;
    form->addRow(label(QStringLiteral("Login Id:"), fLoginId, this), fLoginId);
    form->addRow(label(QStringLiteral("Email Address:"), fEmailAddr, this), fEmailAddr);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bReset);
    buttons->addWidget(bCancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(Title);
    top->addWidget(Note);
    top->addLayout(form);
    top->addLayout(buttons);
    setMinimumWidth(420);

    connect(bReset, &QPushButton::clicked, this, [this] { bResetClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { bCancelClick(); });
}

void TForgotForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The fields are refilled on every showing, so a login id typed on the sign-in screen in the
    // meantime is picked up.
    FormActivate();
}

void TForgotForm::FormActivate() {
    // Without a loginId link the field starts empty. The e-mail field is always cleared, so an
    // address from an earlier attempt is not offered again.
    fLoginId->setText(links_.loginId ? links_.loginId().trimmed() : QString());
    fEmailAddr->clear();
}

void TForgotForm::resetPassword(const QString& loginId, const QString& emailAddr) {
    int32_t code = 0;
    {
        // The busy cursor lasts only for the server exchange and ends before any message box
        // opens.
        BusyCursor busy;
        const QString server = (links_.serverName ? links_.serverName() : session().serverName).trimmed();
        code = client::resetPassword(server, session().effectivePort(), loginId, emailAddr);
    }
    const QString text = outcomeText(evResetPass, code);
    // A reply code that outcomeText has no message for is raised as GeneralError with the code in
    // its text. The exception also skips the accept() in bResetClick.
    if (text.isEmpty()) throw GeneralError(QStringLiteral("resetPass errcode: %1").arg(code));
    // Every code with a message is shown this way, success included.
    warningBox(text);
}

void TForgotForm::bResetClick() {
    // Either field alone is enough. Both are sent as typed, without trimming.
    if (!fLoginId->text().isEmpty() || !fEmailAddr->text().isEmpty())
        resetPassword(fLoginId->text(), fEmailAddr->text());
    else
        warningBox(QStringLiteral("You must provide either login id or email address."));
    // Reached after the reset and after the missing-entry warning alike, so the dialog closes in
    // both cases.
    accept();
}

void TForgotForm::bCancelClick() { reject(); }

}  // namespace hbs::ui
