#pragma once
// The main window: runs sign-in at its first activation, opens the other
// screens, asks before the program exits.
#include <QMainWindow>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TmenuForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TmenuForm(QWidget* parent = nullptr);

    // Handlers, callable directly.
    void FormActivate();          // first activation: placement and sign-in
    bool FormCloseQuery();        // the exit question; true when the window may close
    void placeWindow();           // saved position, if any
    void bGoClick();
    void bLogClick();
    void bDevicesClick();
    void bRulesClick();
    void bASettingsClick();
    void bStdRulesClick();
    void bExitClick();
    void bAboutClick();
    void bHelpClick();

    bool signedIn() const { return signedIn_; }

    QGroupBox* dashboardGroup;
    QLabel* recentCallsLabel;
    QTableWidget* fRecentCalls;
    QLabel* dailyCountsLabel;
    QWidget* dccArea;  // the daily call counts chart goes here
    QLabel* phoneNoLabel;
    QLabel* phoneNoHint;
    QLineEdit* fPhoneNo;
    QPushButton* bGo;
    QGroupBox* actionsGroup;
    QPushButton* bLog;
    QPushButton* bDevices;
    QPushButton* bRules;
    QPushButton* bASettings;
    QPushButton* bStdRules;
    QPushButton* bDSettings;
    QPushButton* bExit;
    QPushButton* bAbout;
    QPushButton* bHelp;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool deviceCheck();
    bool activated_ = false;
    bool signedIn_ = false;
};
