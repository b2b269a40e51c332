#include "screens/dashboard/menuform.h"

#include "app/aboutform.h"
#include "app/application.h"
#include "app/banner.h"
#include "app/dialogs.h"
#include "app/fatalerror.h"
#include "app/loginform.h"
#include "app/screens.h"
#include "app/session.h"
#include "app/settings.h"
#include "screens/account/ownerform.h"
#include "screens/calllog/actionstatusform.h"
#include "screens/calllog/loglistform.h"
#include "screens/devices/deviceform.h"
#include "screens/rules/rulesform.h"
#include "screens/rules/stdrulesform.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#ifndef HBS_WEB_SITE
#define HBS_WEB_SITE "https://hbsconfig.example.org"
#endif

namespace {
QString hint(const QString& s) {
    QString t = s;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}
}  // namespace

TmenuForm::TmenuForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("menuForm"));
    setWindowTitle(QStringLiteral("Hushbar Configuration"));
    installFatalErrorHandler();

    auto* central = new QWidget(this);
    setCentralWidget(central);

    // Dashboard.
    dashboardGroup = new QGroupBox(QStringLiteral("Dashboard"), central);
    dashboardGroup->setObjectName(QStringLiteral("dashboardGroup"));
    fRecentCalls = new QTableWidget(0, 7, dashboardGroup);
    fRecentCalls->setObjectName(QStringLiteral("fRecentCalls"));
    fRecentCalls->setHorizontalHeaderLabels(
        {"deviceId", "logId", "Time", "A", "Phone No", "Name", "Device"});
    fRecentCalls->horizontalHeader()->setMinimumSectionSize(10);  // the "A" column is 15 wide
    fRecentCalls->setColumnHidden(0, true);
    fRecentCalls->setColumnHidden(1, true);
    fRecentCalls->setColumnWidth(2, 80);
    fRecentCalls->setColumnWidth(3, 15);
    fRecentCalls->setColumnWidth(4, 80);
    fRecentCalls->setColumnWidth(5, 140);
    fRecentCalls->setEditTriggers(QAbstractItemView::NoEditTriggers);
    fRecentCalls->setSelectionBehavior(QAbstractItemView::SelectRows);
    fRecentCalls->setSelectionMode(QAbstractItemView::SingleSelection);
    fRecentCalls->setFocusPolicy(Qt::NoFocus);
    fRecentCalls->verticalHeader()->hide();
    fRecentCalls->horizontalHeader()->setStretchLastSection(true);
    fRecentCalls->setContextMenuPolicy(Qt::CustomContextMenu);
    fRecentCalls->setToolTip(hint(QStringLiteral(
        "This is a list of recent calls placed to all your \r\nHushbar devices.\r\n\r\n"
        "Right-click for menu of options.\r\n\r\n"
        "Unchecking an action will deactivate the rule NOT delete the rule.")));
    recentCallsLabel = new QLabel(QStringLiteral("R&ecent Calls"), dashboardGroup);
    recentCallsLabel->setObjectName(QStringLiteral("recentCallsLabel"));
    recentCallsLabel->setBuddy(fRecentCalls);
    dailyCountsLabel = new QLabel(QStringLiteral("Daily Call Counts"), dashboardGroup);
    dailyCountsLabel->setObjectName(QStringLiteral("dailyCountsLabel"));
    dccArea = new QWidget(dashboardGroup);
    dccArea->setObjectName(QStringLiteral("dccArea"));
    dccArea->setMinimumSize(300, 200);
    new QVBoxLayout(dccArea);
    dccArea->layout()->setContentsMargins(0, 0, 0, 0);

    phoneNoLabel = new QLabel(QStringLiteral("&411 Information"), dashboardGroup);
    phoneNoLabel->setObjectName(QStringLiteral("phoneNoLabel"));
    phoneNoHint = new QLabel(QStringLiteral("Enter a phone number and press Go for more information:"),
                             dashboardGroup);
    phoneNoHint->setObjectName(QStringLiteral("phoneNoHint"));
    fPhoneNo = new QLineEdit(dashboardGroup);
    fPhoneNo->setObjectName(QStringLiteral("fPhoneNo"));
    fPhoneNo->setMaxLength(16);
    fPhoneNo->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), fPhoneNo));
    phoneNoLabel->setBuddy(fPhoneNo);
    bGo = button(dashboardGroup, "bGo", QStringLiteral("&Go"));
    bGo->setFocusPolicy(Qt::NoFocus);

    auto* lists = new QHBoxLayout;
    auto* callsCol = new QVBoxLayout;
    callsCol->addWidget(recentCallsLabel);
    callsCol->addWidget(fRecentCalls, 1);
    auto* chartCol = new QVBoxLayout;
    chartCol->addWidget(dailyCountsLabel);
    chartCol->addWidget(dccArea, 1);
    lists->addLayout(callsCol, 3);
    lists->addLayout(chartCol, 2);
    auto* lookupRow = new QHBoxLayout;
    lookupRow->addWidget(phoneNoHint);
    lookupRow->addWidget(fPhoneNo);
    lookupRow->addWidget(bGo);
    lookupRow->addStretch(1);
    auto* dash = new QVBoxLayout(dashboardGroup);
    dash->addLayout(lists, 1);
    dash->addWidget(phoneNoLabel);
    dash->addLayout(lookupRow);

    // Actions.
    actionsGroup = new QGroupBox(QStringLiteral("Actions"), central);
    actionsGroup->setObjectName(QStringLiteral("actionsGroup"));
    bLog = button(actionsGroup, "bLog", QStringLiteral("&Log"));
    bDevices = button(actionsGroup, "bDevices", QStringLiteral("&Devices"));
    bRules = button(actionsGroup, "bRules", QStringLiteral("&Rules"));
    bASettings = button(actionsGroup, "bASettings", QStringLiteral("&Account Settings"));
    bStdRules = button(actionsGroup, "bStdRules", QStringLiteral("&Standard Rules"));
    bDSettings = button(actionsGroup, "bDSettings", QStringLiteral("H&B Firmware Settings"));
    bDSettings->setEnabled(false);
    bDSettings->setToolTip(hint(QStringLiteral("Change HB device settings.\r\nCurrently unavailable.")));
    auto* actions = new QGridLayout(actionsGroup);
    actions->addWidget(bLog, 0, 0);
    actions->addWidget(bDevices, 0, 1);
    actions->addWidget(bRules, 0, 2);
    actions->addWidget(bASettings, 1, 0);
    actions->addWidget(bStdRules, 1, 1);
    actions->addWidget(bDSettings, 1, 2);

    bExit = button(central, "bExit", QStringLiteral("E&xit"));
    bAbout = button(central, "bAbout", QStringLiteral("A&bout"));
    bHelp = button(central, "bHelp", QStringLiteral("&Help"));
    auto* side = new QVBoxLayout;
    side->addWidget(bHelp);
    side->addWidget(bAbout);
    side->addStretch(1);
    side->addWidget(bExit);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(actionsGroup, 1);
    bottom->addLayout(side);

    auto* top = new QVBoxLayout(central);
    top->addWidget(dashboardGroup, 1);
    top->addLayout(bottom);

    // Escape presses bExit wherever the focus is.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(esc, &QShortcut::activated, this, &TmenuForm::bExitClick);

    connect(bGo, &QPushButton::clicked, this, &TmenuForm::bGoClick);
    connect(fPhoneNo, &QLineEdit::returnPressed, this, [this] { bGo->click(); });
    connect(bLog, &QPushButton::clicked, this, &TmenuForm::bLogClick);
    connect(bDevices, &QPushButton::clicked, this, &TmenuForm::bDevicesClick);
    connect(bRules, &QPushButton::clicked, this, &TmenuForm::bRulesClick);
    connect(bASettings, &QPushButton::clicked, this, &TmenuForm::bASettingsClick);
    connect(bStdRules, &QPushButton::clicked, this, &TmenuForm::bStdRulesClick);
    connect(bExit, &QPushButton::clicked, this, &TmenuForm::bExitClick);
    connect(bAbout, &QPushButton::clicked, this, &TmenuForm::bAboutClick);
    connect(bHelp, &QPushButton::clicked, this, &TmenuForm::bHelpClick);

    registerGridWidths(QStringLiteral("menuForm"), fRecentCalls, 2, 6, -1);
    setSettingsMainWindow(this);

    resize(900, 600);
    centreOnScreen(this);
}

bool TmenuForm::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate && !activated_) {
        // Only the first activation signs in; coming back from a modal
        // screen is not one. Run after the event, outside its delivery.
        activated_ = true;
        QTimer::singleShot(0, this, &TmenuForm::FormActivate);
    }
    return QMainWindow::event(e);
}

void TmenuForm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Ask for the focus, so the first activation (and sign-in) follows the
    // first show also where no window manager hands it out.
    if (!activated_) activateWindow();
}

void TmenuForm::placeWindow() {
    const SessionState& s = session();
    if (s.menuTop != -1) move(s.menuLeft, s.menuTop);
}

void TmenuForm::FormActivate() {
    placeWindow();
    if (screens().loginForm->openFromMenu() != QDialog::Accepted) {
        endProgram(0);  // Cancel at sign-in: no question, nothing saved
        return;
    }
    signedIn_ = true;
    fPhoneNo->setFocus();
}

bool TmenuForm::FormCloseQuery() {
    if (!confirmExit()) return false;
    saveSettings();
    SessionState& s = session();
    if (s.client && s.client->connected()) s.client->Disconnect();
    return true;
}

void TmenuForm::closeEvent(QCloseEvent* e) {
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    e->accept();
    endProgram(0);
}

bool TmenuForm::deviceCheck() {
    if (session().devices.deviceCount == 0) {
        warningBox(QStringLiteral("Must add a device first."));
        return false;
    }
    return true;
}

void TmenuForm::bGoClick() {
    SessionState& s = session();
    if (s.devices.deviceCount == 0) {
        dialogs().message(QString(), QStringLiteral("Must add a device first."));
        return;
    }
    s.lookupPhoneNo = fPhoneNo->text().trimmed();
    screens().actionStatusForm->exec();
}

void TmenuForm::bLogClick() {
    if (deviceCheck()) screens().logListForm->exec();
}

void TmenuForm::bDevicesClick() { screens().deviceForm->exec(); }

void TmenuForm::bRulesClick() {
    if (deviceCheck()) screens().rulesForm->exec();
}

void TmenuForm::bASettingsClick() { screens().ownerForm->exec(); }

void TmenuForm::bStdRulesClick() {
    if (deviceCheck()) screens().stdRulesForm->exec();
}

void TmenuForm::bExitClick() { close(); }

void TmenuForm::bAboutClick() {
    centreOnScreen(screens().aboutForm);
    screens().aboutForm->exec();
}

void TmenuForm::bHelpClick() {
    dialogs().openUrl(QStringLiteral(HBS_WEB_SITE "/files/documentation/User%20Guide.pdf"));
}
