#pragma once
// The account settings screen "Account Settings": the signed-in owner's
// details and password, deleting the account, and the e-mail reports.
#include "app/screenlink.h"
#include "client/accounts.h"

#include <QDialog>

class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace hbs::ui {

class TownerForm : public QDialog {
    Q_OBJECT
public:
    explicit TownerForm(QWidget* parent = nullptr);

    // The report chooser "&Reports" opens, handed over when this screen is made.
    void setReportChooser(ScreenLink<QDialog> chooser) { reportChooser_ = std::move(chooser); }

    void FormShow();
    void bSaveClick();
    void bCancelClick();
    void bDeleteClick();
    void bReportsClick();

    void loadOwnerForm();
    bool validateOwnerForm();
    bool saveOwnerForm();
    bool deleteAccount();

    QLineEdit* fLoginId;
    QLineEdit* fPassword;
    QLineEdit* fRePassword;
    QLineEdit* fPrimaryEmail;
    QLineEdit* fBackupEmail;
    QLineEdit* fFirstName;
    QLineEdit* fLastName;
    // Shown once the server mailed a code to a new address: the change takes
    // effect when it is saved with that code.
    QLineEdit* fConfirmCode;
    QPushButton* bSave;
    QPushButton* bCancel;
    QPushButton* bDelete;
    QPushButton* bReports;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QList<QLineEdit*> edits() const;
    client::AccountFields fields() const;
    void showConfirmCode(bool shown);
    ScreenLink<QDialog> reportChooser_;
    QFormLayout* form_ = nullptr;
};

}  // namespace hbs::ui
