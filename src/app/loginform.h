#pragma once
// The sign-in screen: server, login id and password; OK signs in.
#include "app/screenlink.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace hbs::ui {

class TloginForm : public QDialog {
    Q_OBJECT
public:
    explicit TloginForm(QWidget* parent = nullptr);

    // Run by the main window: fills the boxes from the session, then runs the
    // screen modally (also across the New and Forgot screens). Accepted when
    // signed in, Rejected on Cancel.
    int openFromMenu();

    // Handlers, callable directly.
    void FormActivate();
    void bOkClick();
    void bCancelClick();
    void bNewClick();
    void bForgotClick();
    void bAboutClick();
    // The secure box shows what is remembered for the server typed (checked
    // for a server not signed in to before); a click changes it for that server.
    void fServerChange();
    void fSecureClick();

    // The screens "&New", "&Forgot" and "&About" open, handed over when
    // this screen is made.
    void setLinkedScreens(ScreenLink<QDialog> newAccount, ScreenLink<QDialog> forgot, ScreenLink<QDialog> about) {
        newAccount_ = std::move(newAccount);
        forgot_ = std::move(forgot);
        about_ = std::move(about);
    }

    QLabel* Image1;
    QLabel* Label4;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* fServer;
    QCheckBox* fSecure;
    QLineEdit* fLoginId;
    QLineEdit* fPassword;
    QCheckBox* fSavePw;
    QCheckBox* fStartLogWin;
    QPushButton* bOk;
    QPushButton* bCancel;
    QPushButton* bNew;
    QPushButton* bAbout;
    QPushButton* bForgot;

private:
    ScreenLink<QDialog> newAccount_;
    ScreenLink<QDialog> forgot_;
    ScreenLink<QDialog> about_;
    enum class SubScreen { None, New, Forgot };
    void runSubScreen(SubScreen which);
    void openSubScreen(SubScreen which);

    bool inExec_ = false;
    SubScreen pending_ = SubScreen::None;
};

}  // namespace hbs::ui
