// Keys on every screen, pressed on real widgets against a real hbserver:
// Enter on a focused button presses that button, Enter elsewhere the default
// one; Escape the cancel button; Tab follows the order on screen; the grid's
// shortcut keys; the call history's filter box.
#include "signed_in_screen_test.h"

#include "app/aboutform.h"
#include "app/grid.h"
#include "app/loginform.h"
#include "app/settings.h"
#include "screens/account/erepcalldetform.h"
#include "screens/account/erepcallsumform.h"
#include "screens/account/forgotform.h"
#include "screens/account/newownerform.h"
#include "screens/account/ownerform.h"
#include "screens/account/selectreportform.h"
#include "screens/calllog/actionstatusform.h"
#include "screens/calllog/logdetailform.h"
#include "screens/calllog/loglistform.h"
#include "screens/calllog/makegenuineform.h"
#include "screens/calllog/makescammerform.h"
#include "screens/dashboard/dashboarddata.h"
#include "screens/dashboard/menuform.h"
#include "screens/devices/deviceform.h"
#include "screens/rules/ruleform.h"
#include "screens/rules/rulesform.h"
#include "screens/rules/stdruleform.h"
#include "screens/rules/stdrulesform.h"
#include "client/lookup.h"
#include "ui/screens.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui;

namespace {

// The widgets Tab visits from `first` until it comes back, by object name.
QStringList tabChain(QWidget* first) {
    QStringList names;
    QWidget* window = first->window();
    QWidget* w = first;
    do {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && w->isVisibleTo(window) &&
            w->window() == window)
            names << (w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName());
        w = w->nextInFocusChain();
    } while (w != first && names.size() < 64);
    return names;
}

class KeysTest : public SignedInScreenTest {
protected:
    KeysTest() : SignedInScreenTest("keys") {}

    void SetUp() override {
        SignedInScreenTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(tmp.isValid());
        setSettingsFilePath(tmp.filePath("hbsconfig.cfg"));
        createScreens();
    }
    void TearDown() override {
        destroyScreens();
        setSettingsFilePath(QString());
        resetSession();
    }
    static void logCall(int32_t deviceId, const char* number) {
        QString out;
        ASSERT_EQ(server->run({"call", "--device", QString::number(deviceId), "--number", number, "--name", "ALICE"},
                              &out),
                  0)
            << out.toStdString();
    }
    QTemporaryDir tmp;
};

// The windows of the program and the keys each one answers: the button
// Enter presses away from the buttons ("" none), the button Escape presses,
// and controls whose Enter does something of its own.
struct WindowKeys {
    QWidget* window;
    const char* enterButton;
    const char* escapeButton;
    QMap<QString, QStringList> ownEnter;  // control name: what Enter on it presses
};

// Cuts the window's buttons and grids off their handlers and writes down,
// instead, each button clicked, each grid double-click and each close.
void recordOnly(QWidget* window, QStringList& seen) {
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        if (b->window() != window) continue;
        QObject::disconnect(b, &QPushButton::clicked, nullptr, nullptr);
        QObject::connect(b, &QPushButton::clicked, b, [&seen, b] { seen << b->objectName(); });
    }
    for (StringGrid* g : window->findChildren<StringGrid*>()) {
        if (g->window() != window) continue;
        QObject::disconnect(g, &StringGrid::gridDoubleClick, nullptr, nullptr);
        QObject::connect(g, &StringGrid::gridDoubleClick, g, [&seen] { seen << "double-click"; });
    }
    if (auto* d = qobject_cast<QDialog*>(window))
        QObject::connect(d, &QDialog::finished, d, [&seen](int r) { seen << QStringLiteral("closed %1").arg(r); });
}

// Every control of the window that can take the focus, by object name.
QList<QWidget*> focusable(QWidget* window) {
    QList<QWidget*> out;
    for (QWidget* w : window->findChildren<QWidget*>())
        if (w->window() == window && w->focusPolicy() != Qt::NoFocus && w->isVisible() && w->isEnabled() &&
            !w->objectName().isEmpty() && !w->objectName().startsWith("qt_"))
            out << w;
    return out;
}

TEST_F(KeysTest, EveryWindowEnterPressesTheFocusedButtonOrTheDefaultAndEscapeTheCancelButton) {
    const int32_t id = addDevice("Kitchen");
    refreshDeviceTable();
    session().devices.currentDevice = 1;
    logCall(id, "5550101");
    Screens& s = screens();
    auto own = [](std::initializer_list<std::pair<QString, QStringList>> l) { return QMap<QString, QStringList>(l); };
    const QStringList grid = {"double-click"};
    // Make Genuine and the 411 have no default button; the New Account
    // window's default and cancel buttons are those of the stage shown.
    const std::vector<WindowKeys> windows = {
        {s.loginForm(), "bOk", "bCancel", {}},
        {s.menuForm(), "", "bExit", own({{"fPhoneNo", {"bGo"}}})},
        {s.newOwnerForm(), "bRegister", "bCancel", {}},
        {s.ownerForm(), "bSave", "bCancel", {}},
        {s.deviceForm(), "bSave", "bCancel", {}},
        {s.rulesForm(), "bEdit", "bCancel", own({{"fRules", grid}})},
        {s.ruleForm(), "bSave", "bCancel", {}},
        {s.stdRulesForm(), "bEdit", "bExit", own({{"fStdRules", grid}})},
        {s.stdRuleForm(), "bSave", "bCancel", {}},
        {s.logListForm(), "bView", "bExit", own({{"fLogRecords", grid}, {"fFilter", {}}})},
        {s.logDetailForm(), "bExit", "bExit", {}},
        {s.aboutForm(), "bExit", "bExit", {}},
        {s.makeScammerForm(), "bNo", "bNo", {}},
        {s.actionStatusForm(), "", "bExit", own({{"fphoneNo", {"bGo"}}})},
        {s.ForgotForm(), "bCancel", "bCancel", {}},
        {s.makeGenuineForm(), "", "bNo", {}},
        {s.SelectReportForm(), "bCancel", "bCancel", {}},
        {s.eRepCallSumForm(), "bCancel", "bCancel", {}},
        {s.eRepCallDetForm(), "bCancel", "bCancel", {}},
    };
    ASSERT_EQ(windows.size(), 19u) << "every screen of the program";
    QStringList seen;
    auto walk = [&](const WindowKeys& k) {
        const std::string name = k.window->objectName().toStdString();
        int controls = 0;
        for (QWidget* w : focusable(k.window)) {
            const QString control = w->objectName();
            QStringList expected;
            if (qobject_cast<QPushButton*>(w))
                expected = {control};
            else if (k.ownEnter.contains(control))
                expected = k.ownEnter.value(control);
            else if (*k.enterButton)
                expected = {k.enterButton};
            seen.clear();
            w->setFocus();
            QTest::keyClick(w, Qt::Key_Return);
            EXPECT_EQ(seen, expected) << name << ": Enter on " << control.toStdString();
            ++controls;
        }
        EXPECT_GE(controls, 1) << name;
        seen.clear();
        QTest::keyClick(focusable(k.window).first(), Qt::Key_Escape);
        EXPECT_EQ(seen, QStringList{k.escapeButton}) << name << ": Escape";
    };
    for (const WindowKeys& k : windows) {
        k.window->setAttribute(Qt::WA_DontShowOnScreen);  // the main window signs in when it is activated
        k.window->show();
        recordOnly(k.window, seen);
        walk(k);
        k.window->hide();
    }

    // New Account in its code stage: Confirm and the second Cancel.
    TnewOwnerForm* f = s.newOwnerForm();
    screens().loginForm()->fServer->setText("127.0.0.1");
    f->show();
    f->fLoginId->setText("keysnew");
    f->fPrimaryEmail->setText("keysnew@example.org");
    ASSERT_TRUE(f->requestRegCode()) << dlg.warnings.join("; ").toStdString();
    ASSERT_TRUE(f->inCodeStage());
    walk({f, "bConfirm", "bCancel2", {}});
    f->hide();
}

TEST_F(KeysTest, TabFollowsTheOrderOnScreen) {
    Screens& s = screens();
    struct Case {
        QWidget* first;
        QStringList chain;
    };
    const Case cases[] = {
        {s.loginForm()->fServer,
         {"fServer", "fSecure", "fLoginId", "fPassword", "fSavePw", "fStartLogWin", "bOk", "bCancel", "bNew", "bForgot", "bAbout"}},
        {s.menuForm()->fPhoneNo,
         {"fPhoneNo", "bLog", "bDevices", "bRules", "bASettings", "bStdRules", "bHelp", "bAbout", "bExit"}},
        {s.deviceForm()->fDevList,
         {"fDevList", "fDevName", "fMacAddr", "fDefaultAction", "fPhoneNo", "fUtcOffset", "fDlSavings", "fActive",
          "fMasterDevice", "fExceptFlag", "fExceptAction", "fExceptFromTime", "fExceptToTime", "fTestScammers", "fSens",
          "fScammerAction", "fCountFilter", "fTimeFilter", "bNew", "bDelete", "bSave", "bCancel"}},
        {s.rulesForm()->fDevList, {"fDevList", "fRules", "bEdit", "bNew", "bImport", "bExport", "bCancel"}},
        {s.ruleForm()->fRule, {"fRule", "fNameOverride", "fAction", "fActive", "fComment", "bNew", "bSave", "bCancel"}},
        {s.logListForm()->fDevList, {"fDevList", "fFilter", "fLogRecords", "fDays", "bCheckNow", "bExport", "bView", "bExit"}},
        {s.actionStatusForm()->fDevList,
         {"fDevList", "fphoneNo", "bMakeRule", "bMakeScammer", "bMakeGenuine", "b800notes", "bReport", "bExit"}},
        {s.stdRulesForm()->fDevList, {"fDevList", "fStdRules", "bEdit", "bExit"}},
        {s.stdRuleForm()->fSubscribed, {"fSubscribed", "fAction", "bSave", "bCancel"}},
        {s.makeGenuineForm()->fComment, {"fComment", "bYes", "bNo"}},
        {s.logDetailForm()->fDeviceName,
         {"fDeviceName", "fDate", "fPhoneNo", "fCid", "fNameOverride", "fAction", "fSource", "fRule", "fActDevName",
          "bActionStatus", "bExit"}},
        {s.ownerForm()->fLoginId,
         {"fLoginId", "fPassword", "fRePassword", "fPrimaryEmail", "fBackupEmail", "fFirstName", "fLastName", "bDelete",
          "bReports", "bSave", "bCancel"}},
        {s.newOwnerForm()->fLoginId,
         {"fLoginId", "fPassword", "fRePassword", "fPrimaryEmail", "fBackupEmail", "fFirstName", "fLastName",
          "bRegister", "bCancel"}},
        {s.ForgotForm()->fLoginId, {"fLoginId", "fEmailAddr", "bReset", "bCancel"}},
        {s.SelectReportForm()->bCallDetail, {"bCallDetail", "bCallSum", "bCancel"}},
        {s.eRepCallSumForm()->fEnabled, {"fEnabled", "fDaily", "fWeekly", "fMonthly", "fRevSort", "bSave", "bCancel"}},
        {s.eRepCallDetForm()->fEnabled, {"fEnabled", "fDaily", "fWeekly", "fMonthly", "bSave", "bCancel"}},
        {s.makeScammerForm()->bNo, {"bNo", "bYes"}},
    };
    for (const Case& c : cases) EXPECT_EQ(tabChain(c.first), c.chain) << c.first->window()->objectName().toStdString() << ": " << tabChain(c.first).join(",").toStdString();
}

TEST_F(KeysTest, EnterOnAFocusedButtonPressesThatButtonAndElsewhereTheDefault) {
    const int32_t id = addDevice("Kitchen");
    refreshDeviceTable();
    TdeviceForm* form = screens().deviceForm();
    auto stored = [&] {
        DeviceRec d;
        d.setDeviceId(id);
        d.setOwnerId(session().ownerId);
        session().client->getDevice(d);
        return d.devName();
    };

    // Cancel never saves, whatever was typed.
    form->FormShow();
    form->fDevName->setText("Changed");
    QTest::keyClick(form->bCancel, Qt::Key_Return);
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(stored(), "Kitchen");

    // New enters new-device mode and saves nothing.
    form->FormShow();
    form->fDevName->setText("Changed");
    QTest::keyClick(form->bNew, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_TRUE(form->isNewDevice());
    EXPECT_EQ(stored(), "Kitchen");

    // Enter in a field presses the default button: Save.
    form->show();  // shows the stored device
    form->fDevName->setText("Renamed");
    QTest::keyClick(form->fDevName, Qt::Key_Return);
    EXPECT_TRUE(dlg.warnings.isEmpty()) << dlg.warnings.join("; ").toStdString();
    EXPECT_EQ(stored(), "Renamed");
    form->hide();

    // The rule editor's Cancel, and a main window button.
    TruleForm* ed = screens().ruleForm();
    ed->newRule();
    ed->fRule->setText("555");
    QTest::keyClick(ed->bCancel, Qt::Key_Return);
    EXPECT_EQ(ed->result(), QDialog::Rejected);
    bool aboutRan = false;
    whenModal(qApp, screens().aboutForm(), [&] {
        aboutRan = true;
        QTest::keyClick(screens().aboutForm()->bExit, Qt::Key_Return);
    });
    QTest::keyClick(screens().menuForm()->bAbout, Qt::Key_Return);
    EXPECT_TRUE(aboutRan);
}

// The message boxes every screen asks through (the production ones, not the
// tests' scripted answers): Enter on the focused button presses it, Enter
// elsewhere the default (No in a question), Escape answers No.
TEST_F(KeysTest, MessageBoxesAnswerTheKeysAsTheScreensDo) {
    setDialogs(nullptr);
    struct Case {
        const char* focus;  // the button with the focus; "" the box's own choice
        Qt::Key key;
        bool yes;
    } cases[] = {{"", Qt::Key_Return, false}, {"Yes", Qt::Key_Return, true}, {"Yes", Qt::Key_Escape, false},
                 {"No", Qt::Key_Return, false}};
    for (const Case& c : cases) {
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            poll.stop();
            QWidget* target = box;
            for (QAbstractButton* b : box->buttons())
                if (*c.focus && b->text().remove('&') == QLatin1String(c.focus)) target = b;
            target->setFocus();
            QTest::keyClick(target, c.key);
        });
        poll.start();
        EXPECT_EQ(dialogs().question("Delete Warning", "Click YES to delete."), c.yes) << c.focus << " " << c.key;
    }
    setDialogs(&dlg);
}

// Enter and Escape with the handlers in place: what a key the user did not
// aim at a button must not do.
TEST_F(KeysTest, NothingIsSavedOrSentByAKeyAimedElsewhere) {
    Screens& s = screens();
    TownerForm* owner = s.ownerForm();
    auto storedFirstName = [] {
        OwnerRec r;
        r.setOwnerId(session().ownerId);
        session().client->getOwner(r);
        return r.firstName();
    };
    dlg.onRunModal = [](QDialog*) { return int(QDialog::Rejected); };  // Reports' chooser
    for (QPushButton* b : {owner->bCancel, owner->bDelete, owner->bReports}) {
        owner->setResult(0);
        owner->show();
        owner->fFirstName->setText("Typed");
        b->setFocus();
        QTest::keyClick(b, Qt::Key_Return);
        EXPECT_EQ(storedFirstName(), QString()) << b->objectName().toStdString();
        owner->hide();
    }
    EXPECT_EQ(dlg.questions.size(), 1) << "Delete asks, and No is the answer";

    // Make Genuine: Enter in the comment marks nothing (no default button).
    TmakeGenuineForm* genuine = s.makeGenuineForm();
    genuine->fPhoneNo->setText("2065550199");
    bool stillOpen = false;
    whenModal(qApp, genuine, [&] {
        genuine->fComment->setText("Dr Okafor");
        QTest::keyClick(genuine->fComment, Qt::Key_Return);
        stillOpen = genuine->isVisible();
        QTest::keyClick(genuine->fComment, Qt::Key_Escape);
    });
    EXPECT_EQ(genuine->exec(), QDialog::Rejected);
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(lookupActionStatus(*session().client, addDevice("Den"), "2065550199").dbStatus(), "Not in the database");

    // New Account: Enter on the focused Cancel requests no code.
    TnewOwnerForm* f = s.newOwnerForm();
    s.loginForm()->fServer->setText("127.0.0.1");
    whenModal(qApp, f, [&] {
        f->fLoginId->setText("keysnobody");
        f->fPassword->setText("pw");
        f->fRePassword->setText("pw");
        f->fPrimaryEmail->setText("keysnobody@example.org");
        f->bCancel->setFocus();
        QTest::keyClick(f->bCancel, Qt::Key_Return);
    });
    EXPECT_EQ(dialogs().runModal(f), QDialog::Rejected);
    EXPECT_TRUE(dlg.warnings.isEmpty()) << dlg.warnings.join("; ").toStdString();
}

// In the code stage the entry edits' labels give way: Alt+F is "Con&firm".
TEST_F(KeysTest, NewAccountAltFConfirmsInTheCodeStage) {
    TnewOwnerForm* f = screens().newOwnerForm();
    screens().loginForm()->fServer->setText("127.0.0.1");
    f->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(f));
    f->fLoginId->setText("keysalt");
    f->fPassword->setText("pw");
    f->fRePassword->setText("pw");
    f->fPrimaryEmail->setText("keysalt@example.org");
    QTest::keyClick(f, Qt::Key_F, Qt::AltModifier);  // entry stage: First Name
    EXPECT_EQ(f->focusWidget(), f->fFirstName);
    f->bRegisterClick();
    ASSERT_TRUE(f->inCodeStage()) << dlg.warnings.join("; ").toStdString();
    bool confirmed = false;
    QObject::connect(f->bConfirm, &QPushButton::clicked, f, [&] { confirmed = true; });
    QTest::keyClick(f->fRegCode, Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return confirmed; }, 5000));  // a mnemonic clicks after a short animation
    f->hide();
}

TEST_F(KeysTest, CallHistoryFilterEnterOpensNothingAndEscapeClearsFirst) {
    addDevice("Kitchen");
    refreshDeviceTable();
    session().devices.currentDevice = 1;
    logCall(session().devices.entry(1).deviceId, "5550101");
    TlogListForm* form = screens().logListForm();
    bool detailOpened = false;
    bool filterCleared = false, stillOpen = false;
    whenModal(qApp, screens().logDetailForm(), [&] {
        detailOpened = true;
        screens().logDetailForm()->reject();
    });
    whenModal(qApp, form, [&] {
        form->fFilter->setFocus();
        QTest::keyClicks(form->fFilter, "555");
        QTest::keyClick(form->fFilter, Qt::Key_Return);
        QTest::keyClick(form->fFilter, Qt::Key_Escape);
        filterCleared = form->fFilter->text().isEmpty();
        stillOpen = form->isVisible();
        QTest::keyClick(form->fFilter, Qt::Key_Escape);  // empty: closes
    });
    EXPECT_EQ(form->exec(), QDialog::Rejected);
    EXPECT_FALSE(detailOpened);
    EXPECT_TRUE(filterCleared);
    EXPECT_TRUE(stillOpen);
}

TEST_F(KeysTest, LogDetailAndLookupKeysBelongToTheDashboardGrid) {
    // Showing the main window would start the sign-in; the keys' reach is
    // what makes F3 and F4 work without the pop-up menu open.
    TmenuForm* menu = screens().menuForm();
    for (QAction* a : {menu->logDetailItem, menu->i411Item}) {
        EXPECT_TRUE(menu->fRecentCalls->actions().contains(a)) << a->objectName().toStdString();
        EXPECT_EQ(a->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    }
}

}  // namespace
