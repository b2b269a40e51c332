// Keys on every screen, pressed on real widgets against a real hbserver:
// Enter on a focused button presses that button, Enter elsewhere the default
// one; Tab follows the order on screen; the grid's shortcut keys; the call
// history's filter box.
#include "signed_in_screen_test.h"

#include "app/aboutform.h"
#include "app/grid.h"
#include "app/loginform.h"
#include "app/settings.h"
#include "screens/calllog/actionstatusform.h"
#include "screens/calllog/logdetailform.h"
#include "screens/calllog/loglistform.h"
#include "screens/calllog/makegenuineform.h"
#include "screens/dashboard/dashboarddata.h"
#include "screens/dashboard/menuform.h"
#include "screens/devices/deviceform.h"
#include "screens/rules/ruleform.h"
#include "screens/rules/rulesform.h"
#include "screens/rules/stdruleform.h"
#include "screens/rules/stdrulesform.h"
#include "ui/screens.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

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

TEST_F(KeysTest, TabFollowsTheOrderOnScreen) {
    const Screens& s = screens();
    struct Case {
        QWidget* first;
        QStringList chain;
    };
    const Case cases[] = {
        {s.loginForm->fServer,
         {"fServer", "fLoginId", "fPassword", "fSavePw", "fStartLogWin", "bOk", "bCancel", "bNew", "bForgot", "bAbout"}},
        {s.menuForm->fPhoneNo,
         {"fPhoneNo", "bLog", "bDevices", "bRules", "bASettings", "bStdRules", "bHelp", "bAbout", "bExit"}},
        {s.deviceForm->fDevList,
         {"fDevList", "fDevName", "fMacAddr", "fDefaultAction", "fPhoneNo", "fUtcOffset", "fDlSavings", "fActive",
          "fMasterDevice", "fExceptFlag", "fExceptAction", "fExceptFromTime", "fExceptToTime", "fTestScammers", "fSens",
          "fScammerAction", "fCountFilter", "fTimeFilter", "bNew", "bDelete", "bSave", "bCancel"}},
        {s.rulesForm->fDevList, {"fDevList", "fRules", "bEdit", "bNew", "bImport", "bExport", "bCancel"}},
        {s.ruleForm->fRule, {"fRule", "fNameOverride", "fAction", "fActive", "fComment", "bNew", "bSave", "bCancel"}},
        {s.logListForm->fDevList, {"fDevList", "fFilter", "fLogRecords", "fDays", "bCheckNow", "bExport", "bView", "bExit"}},
        {s.actionStatusForm->fDevList,
         {"fDevList", "fphoneNo", "bMakeRule", "bMakeScammer", "bMakeGenuine", "b800notes", "bReport", "bExit"}},
        {s.stdRulesForm->fDevList, {"fDevList", "fStdRules", "bEdit", "bExit"}},
        {s.stdRuleForm->fSubscribed, {"fSubscribed", "fAction", "bSave", "bCancel"}},
        {s.makeGenuineForm->fComment, {"fComment", "bYes", "bNo"}},
        {s.logDetailForm->fDeviceName,
         {"fDeviceName", "fDate", "fPhoneNo", "fCid", "fNameOverride", "fAction", "fSource", "fRule", "fActDevName",
          "bActionStatus", "bExit"}},
    };
    for (const Case& c : cases) EXPECT_EQ(tabChain(c.first), c.chain) << c.first->window()->objectName().toStdString() << ": " << tabChain(c.first).join(",").toStdString();
}

TEST_F(KeysTest, EnterOnAFocusedButtonPressesThatButtonAndElsewhereTheDefault) {
    const int32_t id = addDevice("Kitchen");
    refreshDeviceTable();
    TdeviceForm* form = screens().deviceForm;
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
    TruleForm* ed = screens().ruleForm;
    ed->newRule();
    ed->fRule->setText("555");
    QTest::keyClick(ed->bCancel, Qt::Key_Return);
    EXPECT_EQ(ed->result(), QDialog::Rejected);
    bool aboutRan = false;
    whenModal(qApp, screens().aboutForm, [&] {
        aboutRan = true;
        QTest::keyClick(screens().aboutForm->bExit, Qt::Key_Return);
    });
    QTest::keyClick(screens().menuForm->bAbout, Qt::Key_Return);
    EXPECT_TRUE(aboutRan);
}

TEST_F(KeysTest, CallHistoryFilterEnterOpensNothingAndEscapeClearsFirst) {
    addDevice("Kitchen");
    refreshDeviceTable();
    session().devices.currentDevice = 1;
    logCall(session().devices.entry(1).deviceId, "5550101");
    TlogListForm* form = screens().logListForm;
    bool detailOpened = false;
    bool filterCleared = false, stillOpen = false;
    whenModal(qApp, screens().logDetailForm, [&] {
        detailOpened = true;
        screens().logDetailForm->reject();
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
    TmenuForm* menu = screens().menuForm;
    for (QAction* a : {menu->logDetailItem, menu->i411Item}) {
        EXPECT_TRUE(menu->fRecentCalls->actions().contains(a)) << a->objectName().toStdString();
        EXPECT_EQ(a->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    }
}

}  // namespace
