#pragma once
// The sign-up screen "New Account": the entry stage asks the server for a
// registration code, the code stage checks it and creates the account.
#include "client/accounts.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace hbs::ui {

class TnewOwnerForm : public QDialog {
    Q_OBJECT
public:
    explicit TnewOwnerForm(QWidget* parent = nullptr);

    // What the screen needs of the sign-in screen, handed over when the
    // screens are made: the server name shown there, and what to do with the
    // new login id after a successful sign-up.
    struct Links {
        std::function<QString()> serverName;
        std::function<void(const QString& loginId)> signedUp;
    };
    void setLinks(Links links) { links_ = std::move(links); }

    void FormShow();
    void bRegisterClick();
    void bConfirmClick();
    void bDoOverClick();

    void resetNewAccountForm();
    bool validateNewAccount();
    // True when a code was issued (the code stage is shown).
    bool requestRegCode();
    bool regCodesMatch();
    bool createAccount();
    // True while the code stage is shown.
    bool inCodeStage() const;

    QLabel* Title;
    QLineEdit* fServer;
    QLineEdit* fLoginId;
    QLineEdit* fPassword;
    QLineEdit* fRePassword;
    QLineEdit* fPrimaryEmail;
    QLineEdit* fBackupEmail;
    QLineEdit* fFirstName;
    QLineEdit* fLastName;
    QPushButton* bRegister;
    QPushButton* bCancel;
    QLabel* CodeNote;
    QLineEdit* fRegCode;
    QPushButton* bConfirm;
    QPushButton* bDoOver;
    QPushButton* bCancel2;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QList<QLineEdit*> entryEdits() const;
    client::AccountFields typedFields() const;
    void setStage(bool codeStage);
    void focusField(client::AccountField f);
    // A refusal of the entries: the message, the focus on `field`, false.
    bool refuseEntry(const QString& message, QLineEdit* field);
    QList<QLabel*> entryLabels_;
    QString serverName() const;
    Links links_;
};

}  // namespace hbs::ui
