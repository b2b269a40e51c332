/*
 * Builds and runs the main window: a dashboard with the recent calls grid, the daily counts chart
 * and a number look-up, the buttons that open the other screens, and a status line for the
 * connection. The first window activation runs sign-in in FormActivate; only after it succeeds are
 * the two lists loaded and the idle timer started. Refreshes (F5, the pop-up's refresh item)
 * reload both lists, and every server call goes through the shared session(). Screens open modally
 * through links_, and the grid's pop-up actions use the current row, including its two hidden id
 * columns.
 */
#include "screens/dashboard/menuform.h"

#include "app/aboutform.h"
#include "app/application.h"
#include "app/banner.h"
#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/quickrules.h"
#include "app/fatalerror.h"
#include "app/grid.h"
#include "app/helpers.h"
#include "app/keys.h"
#include "app/loginform.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/widgets.h"
#include "client/calls.h"
#include "screens/dashboard/dailycountschart.h"
#include "screens/dashboard/dashboarddata.h"

#include "protocol/clock.h"
#include "protocol/dataset.h"
#include "protocol/records.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QGroupBox>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStatusBar>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

#ifndef HBS_WEB_SITE
// The web site used when no local user guide file is found; the build may define it.
#define HBS_WEB_SITE "https://hbsconfig.example.org"
#endif
// The user guide: installed beside the program (a path relative to its bin
// folder), or in the source tree when the program runs from a build folder.
#ifndef HBS_GUIDE_INSTALLED
#define HBS_GUIDE_INSTALLED "../share/hbsconfig/user-guide.html"
#endif
#ifndef HBS_GUIDE_SOURCE
// An empty source path is skipped by bHelpClick.
#define HBS_GUIDE_SOURCE ""
#endif

namespace {
QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    return named(new QPushButton(text, parent), name);
}
}  // namespace

TmenuForm::TmenuForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("menuForm"));
    setWindowTitle(QStringLiteral("Hushbar Configuration"));
    installFatalErrorHandler();

    auto* central = new QWidget(this);
    setCentralWidget(central);

    // Dashboard: recent calls.
    dashboardGroup = new QGroupBox(QStringLiteral("Dashboard"), central);
    dashboardGroup->setObjectName(QStringLiteral("dashboardGroup"));
    // Seven columns in RecentCallsColumn order; the first two hold the device and log ids that
    // double-click and the pop-up read, and are hidden.
    fRecentCalls = new StringGrid({"deviceId", "logId", "Time", "A", "Phone No", "Name", "Device"}, dashboardGroup);
    fRecentCalls->setObjectName(QStringLiteral("fRecentCalls"));
    fRecentCalls->horizontalHeader()->setMinimumSectionSize(10);  // the "A" column is 15 wide
    fRecentCalls->setColumnHidden(rcDeviceId, true);
    fRecentCalls->setColumnHidden(rcLogId, true);
    // Design widths, widened where this font needs more room for a full time
    // or a ten-digit number with its prefix.
    const QFontMetrics fm = fRecentCalls->fontMetrics();
    // Each width is the larger of 80 pixels and the sample text's width plus 14, e.g. a sample 70
    // pixels wide gives 84.
    fRecentCalls->setColumnWidth(rcTime, std::max(80, fm.horizontalAdvance(QStringLiteral("Wed 12:55p")) + 14));
    fRecentCalls->setColumnWidth(rcAction, 15);
    fRecentCalls->setColumnWidth(rcPhoneNo, std::max(80, fm.horizontalAdvance(QStringLiteral("18005550123")) + 14));
    fRecentCalls->setColumnWidth(rcName, 140);
    fRecentCalls->horizontalHeader()->setStretchLastSection(true);
    fRecentCalls->setFocusPolicy(Qt::ClickFocus);  // no tab stop
    fRecentCalls->setToolTip(hint(QStringLiteral(
        "This is a list of recent calls placed to all your \r\nHushbar devices.\r\n\r\n"
        "Right-click for menu of options.\r\n\r\n"
        "Unchecking an action will deactivate the rule NOT delete the rule.")));
    recentCallsLabel = new QLabel(QStringLiteral("R&ecent Calls"), dashboardGroup);
    recentCallsLabel->setObjectName(QStringLiteral("recentCallsLabel"));
    recentCallsLabel->setBuddy(fRecentCalls);

    // Dashboard: daily call counts, with "No calls found" in the same place.
    dailyCountsLabel = new QLabel(QStringLiteral("Daily Call Counts"), dashboardGroup);
    dailyCountsLabel->setObjectName(QStringLiteral("dailyCountsLabel"));
    dccArea = new QWidget(dashboardGroup);
    dccArea->setObjectName(QStringLiteral("dccArea"));
    dccGraph = new DailyCountsChart(dccArea);
    dccGraph->setFocusPolicy(Qt::NoFocus);  // a picture: no tab stop
    dccGraph->viewport()->setFocusPolicy(Qt::NoFocus);
    fNoCalls = new QLabel(QStringLiteral("No calls found"), dccArea);
    fNoCalls->setObjectName(QStringLiteral("fNoCalls"));
    fNoCalls->setAlignment(Qt::AlignCenter);
    fNoCalls->hide();
    auto* dccLayout = new QGridLayout(dccArea);
    dccLayout->setContentsMargins(0, 0, 0, 0);
    dccLayout->addWidget(dccGraph, 0, 0);
    dccLayout->addWidget(fNoCalls, 0, 0);
    // Starts with seven empty days, so the chart has its bars and axis before sign-in.
    dccGraph->setCounts(dailyCountsFrom(Dataset(), false));

    // Dashboard: the quick "411" look-up.
    phoneNoLabel = new QLabel(QStringLiteral("&411 Information"), dashboardGroup);
    phoneNoLabel->setObjectName(QStringLiteral("phoneNoLabel"));
    phoneNoHint = new QLabel(QStringLiteral("Enter a phone number and press Go for more information:"),
                             dashboardGroup);
    phoneNoHint->setObjectName(QStringLiteral("phoneNoHint"));
    fPhoneNo = new QLineEdit(dashboardGroup);
    fPhoneNo->setObjectName(QStringLiteral("fPhoneNo"));
    fPhoneNo->setMaxLength(16);
    fPhoneNo->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), fPhoneNo));
    // Room for 17 zeros plus padding, one more than the 16 digits the field accepts; the validator
    // admits only digits.
    fPhoneNo->setMinimumWidth(fPhoneNo->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 17 + 12);
    phoneNoLabel->setBuddy(fPhoneNo);
    bGo = button(dashboardGroup, "bGo", QStringLiteral("&Go"));
    bGo->setFocusPolicy(Qt::ClickFocus);  // no tab stop

    auto* lists = new QHBoxLayout;
    auto* callsCol = new QVBoxLayout;
    callsCol->addWidget(recentCallsLabel);
    callsCol->addWidget(fRecentCalls, 1);
    auto* chartCol = new QVBoxLayout;
    chartCol->addWidget(dailyCountsLabel);
    chartCol->addWidget(dccArea, 1);
    lists->addLayout(callsCol, 4);
    lists->addLayout(chartCol, 3);
    auto* lookupRow = new QHBoxLayout;
    lookupRow->addWidget(phoneNoHint);
    lookupRow->addWidget(fPhoneNo);
    lookupRow->addWidget(bGo);
    lookupRow->addStretch(1);
    auto* dash = new QVBoxLayout(dashboardGroup);
    dash->addLayout(lists, 1);
    dash->addWidget(phoneNoLabel);
    dash->addLayout(lookupRow);

    // The recent calls' pop-up menu.
    fRecentCallsPopupMenu = makeCallMenu(this, "fRecentCallsPopupMenu", *this, "CopyItem", &CopyItem);
    fRecentCalls->setPopupMenu(fRecentCallsPopupMenu);

    // Actions.
    actionsGroup = new QGroupBox(QStringLiteral("Actions"), central);
    actionsGroup->setObjectName(QStringLiteral("actionsGroup"));
    bLog = button(actionsGroup, "bLog", QStringLiteral("&Log"));
    bDevices = button(actionsGroup, "bDevices", QStringLiteral("&Devices"));
    bRules = button(actionsGroup, "bRules", QStringLiteral("&Rules"));
    bASettings = button(actionsGroup, "bASettings", QStringLiteral("&Account Settings"));
    bStdRules = button(actionsGroup, "bStdRules", QStringLiteral("&Standard Rules"));
    bDSettings = button(actionsGroup, "bDSettings", QStringLiteral("H&B Firmware Settings"));
    // H&B Firmware Settings stays disabled and gets no click handler below.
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

    fLinkState = new QLabel(this);
    fLinkState->setObjectName(QStringLiteral("fLinkState"));
    statusBar()->addWidget(fLinkState, 1);

    // Fires each second to check linkIdleTooLong; it runs only after sign-in, from FormActivate
    // on.
    abortTimer = new QTimer(this);
    abortTimer->setObjectName(QStringLiteral("abortTimer"));
    abortTimer->setInterval(1000);
    connect(abortTimer, &QTimer::timeout, this, &TmenuForm::abortTimerTimer);

    // The grid and Go, with click focus only, are not in the chain; Exit is the Escape button.
    setTabChain({fPhoneNo, bLog, bDevices, bRules, bASettings, bStdRules, bDSettings, bHelp, bAbout, bExit});
    setCancelButton(bExit);
    // Log Detail and 411 also work from the keyboard while the grid has the focus.
    for (QAction* a : {logDetailItem, i411Item}) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        fRecentCalls->addAction(a);
    }

    // The window sees key releases before its controls do.
    qApp->installEventFilter(this);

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
    connect(fRecentCalls, &StringGrid::gridDoubleClick, this, &TmenuForm::fRecentCallsDblClick);
    connect(fRecentCallsPopupMenu, &QMenu::aboutToShow, this, &TmenuForm::fRecentCallsPopupMenuPopup);
    connect(ConnectItem, &QAction::triggered, this, &TmenuForm::ConnectItemClick);
    connect(forwardItem, &QAction::triggered, this, &TmenuForm::forwardItemClick);
    connect(blockItem, &QAction::triggered, this, &TmenuForm::blockItemClick);
    connect(logDetailItem, &QAction::triggered, this, &TmenuForm::logDetailItemClick);
    connect(i411Item, &QAction::triggered, this, &TmenuForm::i411ItemClick);
    connect(refreshItem, &QAction::triggered, this, &TmenuForm::refreshItemClick);
    connect(CopyItem, &QAction::triggered, this, &TmenuForm::CopyItemClick);

    registerGridWidths(QStringLiteral("menuForm"), fRecentCalls, rcTime, -1, -1);
    setSettingsMainWindow(this);

    // Default size, centred; at sign-in placeWindow may move it to the saved position.
    resize(960, 640);
    centreOnScreen(this);
}

// Removes the application-wide filter the constructor installed.
TmenuForm::~TmenuForm() { qApp->removeEventFilter(this); }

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

// A menuTop of -1 means no saved position, and the window keeps its centred place.
void TmenuForm::placeWindow() {
    const SessionState& s = session();
    if (s.menuTop != -1) move(s.menuLeft, s.menuTop);
}

// The idle timer is stopped while the sign-in dialog is open and restarted only after both lists
// load. A pending request to open the log is cleared and served once by clicking Log, which still
// checks for a device.
void TmenuForm::FormActivate() {
    abortTimer->stop();
    placeWindow();
    if (links_.login->openFromMenu() != QDialog::Accepted) {
        endProgram(0);  // Cancel at sign-in: no question, nothing saved
        return;
    }
    signedIn_ = true;
    showLinkState();
    fPhoneNo->setFocus();
    loadRecentCalls();
    loadDailyCounts();
    abortTimer->start();
    SessionState& s = session();
    if (s.openLogPending) {
        s.openLogPending = false;
        bLog->click();
    }
}

void TmenuForm::showLinkState() {
    const SessionState& s = session();
    // Encrypted only when a client exists and reports encrypted(); with no client the text shows
    // the server name as not encrypted.
    const bool secure = s.client && s.client->encrypted();
    fLinkState->setText(secure ? QStringLiteral("Encrypted connection to %1 (%2)").arg(s.serverName, s.client->encryption())
                               : QStringLiteral("Not encrypted: connection to %1").arg(s.serverName));
    fLinkState->setToolTip(secure ? QStringLiteral("The connection to the server is encrypted (TLS) and the "
                                                   "server's certificate was checked.")
                                  : QStringLiteral("The connection to the server is not encrypted."));
}

void TmenuForm::loadRecentCalls() {
    SessionState& s = session();
    if (!s.client) return;  // not signed in
    BusyCursor busy;
    bool any = false;
    const Dataset ds = listRecentCalls(*s.client, s.ownerId, &any);
    if (!any) return;  // no rows: the grid keeps what it shows
    QVector<QStringList> rows = recentCallRows(ds);
    fRecentCalls->resetGrid();
    fRecentCalls->setRows(std::move(rows));
}

void TmenuForm::loadDailyCounts() {
    SessionState& s = session();
    if (!s.client) return;  // not signed in
    BusyCursor busy;
    // The chart is emptied before the request, so if listDailyCounts throws, the old bars are
    // already gone.
    dccGraph->clearCounts();
    bool any = false;
    const Dataset ds = listDailyCounts(*s.client, s.ownerId, &any);
    const DailyCounts counts = dailyCountsFrom(ds, any);
    dccGraph->setCounts(counts);
    // With peak 0 (no rows, or every day zero) the chart is hidden and "No calls found" shows in
    // the same grid cell.
    dccGraph->setVisible(counts.peak != 0);
    fNoCalls->setVisible(counts.peak == 0);
}

// Once the link is idle too long, the timer stops itself first so it does not fire again while the
// warning is open.
void TmenuForm::abortTimerTimer() {
    if (!linkIdleTooLong()) return;
    abortTimer->stop();
    closeLink();
    warningBox(QStringLiteral("Disconnected from server due to inactivity."));
    endProgram(0);  // the settings are not saved on this path
}

void TmenuForm::FormKeyUp(int key) {
    if (key != Qt::Key_F5) return;
    loadRecentCalls();
    loadDailyCounts();
}

// Sees every key release in the application. F5 counts only when it is not an auto-repeat and the
// widget belongs to this window, so holding F5 refreshes once and F5 in another window is left to
// it; the event is then consumed.
bool TmenuForm::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::KeyRelease && watched->isWidgetType()) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (!k->isAutoRepeat() && k->key() == Qt::Key_F5 && static_cast<QWidget*>(watched)->window() == this) {
            FormKeyUp(k->key());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

// The settings are saved and the link closed only after confirmExit agrees; a refusal keeps the
// window open.
bool TmenuForm::FormCloseQuery() {
    if (!confirmExit()) return false;
    saveSettings();
    closeLink();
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

// Log, Rules and Standard Rules need a device; Devices and Account Settings open without one.
bool TmenuForm::deviceCheck() {
    if (session().devices.deviceCount == 0) {
        warningBox(QStringLiteral("Must add a device first."));
        return false;
    }
    return true;
}

// Same device rule as deviceCheck, but the message goes through dialogs().message. The look-up
// screen reads the trimmed number from the session, so it is stored before the screen opens, and
// an empty field is passed as it is.
void TmenuForm::bGoClick() {
    SessionState& s = session();
    if (s.devices.deviceCount == 0) {
        dialogs().message(QString(), QStringLiteral("Must add a device first."));
        return;
    }
    s.lookupPhoneNo = fPhoneNo->text().trimmed();
    dialogs().runModal(links_.lookup.get());
}

void TmenuForm::bLogClick() {
    if (deviceCheck()) dialogs().runModal(links_.logList.get());
}

void TmenuForm::bDevicesClick() { dialogs().runModal(links_.devices.get()); }

void TmenuForm::bRulesClick() {
    if (deviceCheck()) dialogs().runModal(links_.rules.get());
}

void TmenuForm::bASettingsClick() { dialogs().runModal(links_.account.get()); }

void TmenuForm::bStdRulesClick() {
    if (deviceCheck()) dialogs().runModal(links_.stdRules.get());
}

void TmenuForm::bExitClick() { close(); }

void TmenuForm::bAboutClick() {
    // The About screen is centred again each time before it opens.
    QDialog* about = links_.about.get();
    centreOnScreen(about);
    dialogs().runModal(about);
}

// Tries the guide beside the program's bin folder, then the source-tree path, and opens the first
// that is an existing file as a file URL; if neither is, the guide on the web site opens.
void TmenuForm::bHelpClick() {
    const QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/" HBS_GUIDE_INSTALLED);
    for (const QString& guide : {installed, QStringLiteral(HBS_GUIDE_SOURCE)}) {
        const QFileInfo file(guide);
        if (!guide.isEmpty() && file.isFile()) {
            openInBrowser(QUrl::fromLocalFile(file.canonicalFilePath()).toString());
            return;
        }
    }
    openInBrowser(QStringLiteral(HBS_WEB_SITE "/files/documentation/User%20Guide.pdf"));
}

bool TmenuForm::hasCallRows() const { return fRecentCalls->rowCount() > 0; }

// Needs a current row; its hidden device and log ids go through cellInt32 to open that call's log
// detail.
void TmenuForm::fRecentCallsDblClick() {
    if (!hasCallRows() || fRecentCalls->currentRow() < 0) return;
    const int row = fRecentCalls->currentRow();
    links_.openLogDetail(cellInt32(fRecentCalls->cell(row, rcDeviceId)), cellInt32(fRecentCalls->cell(row, rcLogId)));
}

// Before the menu shows, the current row's device id and number are passed to showRuleMenuState;
// with no rows or no current row nothing is passed.
void TmenuForm::fRecentCallsPopupMenuPopup() {
    if (!hasCallRows() || fRecentCalls->currentRow() < 0) return;
    const int row = fRecentCalls->currentRow();
    showRuleMenuState(*this, cellInt32(fRecentCalls->cell(row, rcDeviceId)), fRecentCalls->cell(row, rcPhoneNo));
}

// Shared by Connect, Forward and Block: the chosen item, the row's device id, number and name, and
// links_.openRule go to quickRuleAction.
void TmenuForm::quickAction(QAction* item) {
    if (!hasCallRows() || fRecentCalls->currentRow() < 0) return;
    const int row = fRecentCalls->currentRow();
    quickRuleAction(*this, item, cellInt32(fRecentCalls->cell(row, rcDeviceId)), fRecentCalls->cell(row, rcPhoneNo),
                    fRecentCalls->cell(row, rcName), links_.openRule);
}

void TmenuForm::ConnectItemClick() { quickAction(ConnectItem); }
void TmenuForm::forwardItemClick() { quickAction(forwardItem); }
void TmenuForm::blockItemClick() { quickAction(blockItem); }

// Does the same as double-clicking the row, so its keyboard shortcut works the same way.
void TmenuForm::logDetailItemClick() { fRecentCallsDblClick(); }

// Looks up the current row's number: like bGoClick it stores the number in the session first, but
// it does not check for a device.
void TmenuForm::i411ItemClick() {
    if (!hasCallRows() || fRecentCalls->currentRow() < 0) return;
    session().lookupPhoneNo = fRecentCalls->cell(fRecentCalls->currentRow(), rcPhoneNo).trimmed();
    dialogs().runModal(links_.lookup.get());
}

// The same reload as F5.
void TmenuForm::refreshItemClick() {
    loadRecentCalls();
    loadDailyCounts();
}

void TmenuForm::CopyItemClick() { fRecentCalls->copyCurrentCell(); }

}  // namespace hbs::ui
