#pragma once
// The password reset screen "Forgot Login".
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace hbs::ui {

class TForgotForm : public QDialog {
    Q_OBJECT
public:
    explicit TForgotForm(QWidget* parent = nullptr);

    // What the screen reads from the sign-in screen, handed over when the
    // screens are made: its server name and login id.
    struct Links {
        std::function<QString()> serverName;
        std::function<QString()> loginId;
    };
    void setLinks(Links links) { links_ = std::move(links); }

    void FormActivate();
    void bResetClick();
    void bCancelClick();
    // The whole exchange and the outcome message.
    void resetPassword(const QString& loginId, const QString& emailAddr);

    QLabel* Title;
    QLabel* Note;
    QLineEdit* fLoginId;
    QLineEdit* fEmailAddr;
    QPushButton* bReset;
    QPushButton* bCancel;

protected:
    void showEvent(QShowEvent* e) override;

private:
    Links links_;
};

}  // namespace hbs::ui
