#pragma once
// The main window: runs sign-in at its first activation, shows the dashboard
// (recent calls and daily call counts), opens the other screens, watches the
// link for inactivity and asks before the program exits.
#include "app/quickrules.h"
#include "app/screenlink.h"

#include <QMainWindow>
#include <cstdint>
#include <functional>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace hbs::ui {

class DailyCountsChart;
class StringGrid;
class TloginForm;

// The rule, detail, look-up and refresh items of its pop-up menu are
// CallMenuItems members.
class TmenuForm : public QMainWindow, public CallMenuItems {
    Q_OBJECT
public:
    explicit TmenuForm(QWidget* parent = nullptr);
    ~TmenuForm() override;

    // Routines and handlers, callable directly.
    void FormActivate();          // first activation: placement, sign-in, dashboard
    bool FormCloseQuery();        // the exit question; true when the window may close
    void FormKeyUp(int key);      // F5 reloads the dashboard
    void placeWindow();           // saved position, if any
    void loadRecentCalls();
    void loadDailyCounts();
    void abortTimerTimer();
    void bGoClick();
    void bLogClick();
    void bDevicesClick();
    void bRulesClick();
    void bASettingsClick();
    void bStdRulesClick();
    void bExitClick();
    void bAboutClick();
    void bHelpClick();
    void fRecentCallsDblClick();
    void fRecentCallsPopupMenuPopup();
    void ConnectItemClick();
    void forwardItemClick();
    void blockItemClick();
    void logDetailItemClick();
    void i411ItemClick();
    void refreshItemClick();
    void CopyItemClick();

    bool signedIn() const { return signedIn_; }

    // The screens the main window opens, handed over when it is made; each
    // is made when it is first opened.
    struct Links {
        ScreenLink<TloginForm> login;
        ScreenLink<QDialog> lookup;  // "411"
        ScreenLink<QDialog> logList;
        ScreenLink<QDialog> devices;
        ScreenLink<QDialog> rules;
        ScreenLink<QDialog> account;
        ScreenLink<QDialog> stdRules;
        ScreenLink<QDialog> about;
        std::function<void(int32_t deviceId, int32_t logId)> openLogDetail;
        OpenRule openRule;  // "Open it?" of a quick action on a number a range rule covers
    };
    void setLinks(const Links& links) { links_ = links; }

    QGroupBox* dashboardGroup;
    QLabel* recentCallsLabel;
    StringGrid* fRecentCalls;
    QLabel* dailyCountsLabel;
    QWidget* dccArea;  // holds dccGraph and, over it, fNoCalls
    DailyCountsChart* dccGraph;
    QLabel* fNoCalls;
    QLabel* phoneNoLabel;
    QLabel* phoneNoHint;
    // In the status bar: whether the link to the server is encrypted.
    QLabel* fLinkState;
    void showLinkState();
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
    QTimer* abortTimer;

    QMenu* fRecentCallsPopupMenu;
    QAction* CopyItem;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    bool deviceCheck();
    bool hasCallRows() const;
    void quickAction(QAction* item);
    Links links_;
    bool activated_ = false;
    bool signedIn_ = false;
};

}  // namespace hbs::ui
