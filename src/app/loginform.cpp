/*
 * Builds the sign-in dialog and runs it. openFromMenu fills the boxes from the session and loops
 * over exec(): opening New or Forgot hides this modal dialog, which ends exec(), and the loop then
 * runs that screen and shows this one again. The Secure box mirrors the ServerLink entry of the
 * typed server, read on each edit of the server box and written on each click. OK trims the fields
 * and signs in; only on success are the fields copied into the session and saved before the dialog
 * is accepted.
 */
#include "app/loginform.h"

#include "app/keys.h"

#include "app/aboutform.h"
#include "app/banner.h"
#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/helpers.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/signin.h"
#include "app/widgets.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

TloginForm::TloginForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("loginForm"));
    setWindowTitle(QStringLiteral("HBS Login"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    Image1 = makeBanner(this);
    Label4 = named(new QLabel(QStringLiteral("Login to Server"), this), "Label4");
    setTitleFont(Label4, 1.5);
    Label4->setAlignment(Qt::AlignCenter);

    Label1 = named(new QLabel(QStringLiteral("Server:"), this), "Label1");
    Label2 = named(new QLabel(QStringLiteral("Login Id:"), this), "Label2");
    Label3 = named(new QLabel(QStringLiteral("Password:"), this), "Label3");
    fServer = named(new QLineEdit(defaultServerName(), this), "fServer");
    fServer->setToolTip(hint(QStringLiteral(
        "DNS name of the server.\r\n\r\nNormally ") + defaultServerName() + QStringLiteral(
        ".\r\nUse \"localhost\" when the server programs \"hbsq\" and \"hbsui\" run on a local "
        "single-board computer.")));
    fSecure = named(new QCheckBox(QStringLiteral("S&ecure connection (encrypted)"), this), "fSecure");
    fSecure->setToolTip(hint(QStringLiteral(
        "Encrypt the connection to the server (TLS) and check the server's certificate.\r\n\r\n"
        "Remembered for each server. Clear it only for a server that does not offer it.")));
    // Checked until FormActivate or an edit of the server box reads the remembered value for the
    // typed server.
    fSecure->setChecked(true);
    fLoginId = named(new QLineEdit(this), "fLoginId");
    fLoginId->setToolTip(hint(QStringLiteral(
        "Login Id. \r\n\r\nCase is not significant. Upper/lowercase letters do not have to match. ")));
    fPassword = named(new QLineEdit(this), "fPassword");
    maskPassword(fPassword);
    fPassword->setToolTip(hint(QStringLiteral(
        "Enter password.\r\n\r\nCase is significant. Upper/lower case letters must match.")));
    fSavePw = named(new QCheckBox(QStringLiteral("Save Password"), this), "fSavePw");
    fSavePw->setToolTip(QStringLiteral(
        "If this box is checked, your password will be saved so you do not need to enter it again."));
    fStartLogWin = named(new QCheckBox(QStringLiteral("Start in Call History Log"), this), "fStartLogWin");
    Label1->setBuddy(fServer);
    Label2->setBuddy(fLoginId);
    Label3->setBuddy(fPassword);

    bOk = named(new QPushButton(QStringLiteral("&OK"), this), "bOk");
    // With an explicit default button, the desktop key filter leaves the buttons auto-default:
    // Enter in a box presses OK, and the default frame follows the focused button.
    bOk->setDefault(true);
    bOk->setToolTip(QStringLiteral("Login to Server."));
    bCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "bCancel");
    bCancel->setToolTip(QStringLiteral("Cancel login and exit program."));
    bNew = named(new QPushButton(QStringLiteral("&New"), this), "bNew");
    bNew->setToolTip(QStringLiteral(
        "Create a new Login Id. Use this button if this is the first time you are using hbsconfig."));
    bAbout = named(new QPushButton(QStringLiteral("&About"), this), "bAbout");
    bAbout->setToolTip(QStringLiteral("Show program version information."));
    bForgot = named(new QPushButton(QStringLiteral("&Forgot"), this), "bForgot");
    bForgot->setToolTip(hint(QStringLiteral(
        "Forgot login Id or Password?\r\n\r\nClick on this button to perform a password reset.")));

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    form->addRow(Label1, fServer);
    form->addRow(QString(), fSecure);
    form->addRow(Label2, fLoginId);
    form->addRow(Label3, fPassword);
    form->addRow(QString(), fSavePw);
    form->addRow(QString(), fStartLogWin);
    auto* formRow = new QHBoxLayout;
    formRow->addStretch(1);
    formRow->addLayout(form, 4);
    formRow->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bOk);
    buttons->addWidget(bCancel);
    buttons->addSpacing(16);
    buttons->addStretch(1);
    buttons->addWidget(bNew);
    buttons->addWidget(bForgot);
    buttons->addWidget(bAbout);

    auto* top = new QVBoxLayout(this);
    top->addWidget(Image1);
    top->addWidget(Label4);
    top->addStretch(1);
    top->addLayout(formRow);
    top->addStretch(1);
    top->addLayout(buttons);

    setFixedSize(640, 400);
    // The order follows the layout: the form top to bottom, then the buttons left to right.
    setTabChain({fServer, fSecure, fLoginId, fPassword, fSavePw, fStartLogWin, bOk, bCancel, bNew, bForgot, bAbout});
    // Escape that no box uses clicks bCancel, which still has to pass confirmExit before the
    // dialog is rejected.
    setCancelButton(bCancel);

    connect(fServer, &QLineEdit::textChanged, this, &TloginForm::fServerChange);
    // clicked, not toggled: only a user's click records the choice, so setChecked from
    // fServerChange never writes back.
    connect(fSecure, &QCheckBox::clicked, this, &TloginForm::fSecureClick);
    connect(bOk, &QPushButton::clicked, this, &TloginForm::bOkClick);
    connect(bCancel, &QPushButton::clicked, this, &TloginForm::bCancelClick);
    connect(bNew, &QPushButton::clicked, this, &TloginForm::bNewClick);
    connect(bForgot, &QPushButton::clicked, this, &TloginForm::bForgotClick);
    connect(bAbout, &QPushButton::clicked, this, &TloginForm::bAboutClick);
}

int TloginForm::openFromMenu() {
    FormActivate();
    for (;;) {
        // Reset each round, so a close by OK, Cancel or the window's close button returns exec()'s
        // result.
        pending_ = SubScreen::None;
        centreOnScreen(this);
        // Tells openSubScreen whether hiding the dialog will end a running exec() or whether the
        // screen is not being run modally.
        inExec_ = true;
        const int r = exec();
        inExec_ = false;
        if (pending_ == SubScreen::None) return r;
        runSubScreen(pending_);  // hiding the screen ended exec(); show it again
    }
}

void TloginForm::FormActivate() {
    const SessionState& s = session();
    fServer->setText(s.serverName);
    fLoginId->setText(s.loginId);
    fSavePw->setChecked(s.savePass);
    // A password that isn't saved is cleared, not kept from an earlier attempt.
    fPassword->setText(s.savePass ? s.password : QString());
    fStartLogWin->setChecked(s.startLogWin);
    // setText emits textChanged only when the text changes, so this call brings the Secure box up
    // to date even when the server name is the same as before.
    fServerChange();
}

void TloginForm::fServerChange() { fSecure->setChecked(serverLink(fServer->text()).secure); }

void TloginForm::fSecureClick() { serverLink(fServer->text()).secure = fSecure->isChecked(); }

void TloginForm::bOkClick() {
    BusyCursor busy;
    fServer->setText(trimSpaces(fServer->text()));
    fLoginId->setText(trimSpaces(fLoginId->text()));
    fPassword->setText(trimSpaces(fPassword->text()));
    // Records the box for the trimmed server name before signing in, so securityFor, which reads
    // serverLink(host).secure, sees this choice.
    fSecureClick();
    const bool signedIn = signIn(fServer->text(), fLoginId->text(), fPassword->text());
    fServerChange();  // a server that offers no TLS may have been taken as plain
    if (!signedIn) return;  // stays open

    SessionState& s = session();
    s.serverName = fServer->text();
    s.loginId = fLoginId->text();
    s.savePass = fSavePw->isChecked();
    // Held only while Save Password is checked; otherwise the session keeps no password.
    s.password = s.savePass ? fPassword->text() : QString();
    s.startLogWin = fStartLogWin->isChecked();
    s.openLogPending = s.startLogWin;
    // saveSettings also marks this server's secure choice as remembered and writes it to the
    // server's section.
    saveSettings();
    accept();
}

void TloginForm::bCancelClick() {
    // Only when confirmExit returns true is the dialog rejected; otherwise it stays open.
    if (confirmExit()) reject();
}

void TloginForm::openSubScreen(SubScreen which) {
    if (inExec_) {
        // Hiding a modal dialog ends its exec(); openFromMenu runs the other
        // screen and then this one again.
        pending_ = which;
        hide();
    } else {
        runSubScreen(which);
    }
}

void TloginForm::runSubScreen(SubScreen which) {
    // Any value other than New selects forgot_; openFromMenu and openSubScreen pass only New or
    // Forgot.
    runInsteadOf(this, (which == SubScreen::New ? newAccount_ : forgot_).get());
}

void TloginForm::bNewClick() { openSubScreen(SubScreen::New); }

void TloginForm::bForgotClick() { openSubScreen(SubScreen::Forgot); }

void TloginForm::bAboutClick() {
    // get() makes the About screen on its first use; later calls hand back the screen that was
    // made.
    QDialog* about = about_.get();
    centreOnScreen(about);
    dialogs().runModal(about);
}

}  // namespace hbs::ui
