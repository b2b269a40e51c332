// The device settings screen: its conversions and presets, validation, and
// add, update and delete against a real hbserver.
#include "app/helpers.h"
#include "app/session.h"
#include "app/signin.h"
#include "protocol/errors.h"
#include "screens/devices/deviceform.h"
#include "signed_in_screen_test.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <functional>
#include <memory>
#include <ostream>

using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui;

// Readable values in failure messages.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// The user picks an item (the same way the drop-down list reports it).
void pick(QComboBox* c, const QString& text) {
    // findText gives -1 when the text is not an item; the fatal assertion then returns from pick
    // before any index is set, but the calling test carries on and fails later on its own checks.
    const int i = c->findText(text);
    ASSERT_GE(i, 0) << text.toStdString();
    // setCurrentIndex alone does not emit activated, which Qt sends only for user interaction;
    // emitting it by hand runs the screen's pick handlers just as a real choice from the list
    // would.
    c->setCurrentIndex(i);
    emit c->activated(i);
}

// Gathers the item texts in list order, so a test can compare a whole choice list at once, such as
// {"*NONE*", "A", "C"}.
QStringList itemsOf(const QComboBox* c) {
    QStringList items;
    for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
    return items;
}

// ---------------------------------------------------------------------------
// Conversions and presets

TEST(DeviceFormConversions, NearestItemIndex) {
    const QStringList counts = {"1", "2", "3", "4", "5", "10", "20", "30", "40", "50"};
    const QStringList times = {"30", "60", "90", "180", "360", "720"};
    // Each case pairs an input value with the item list to search and the index expected back; the
    // pointer lets both lists share one table.
    struct Case {
        int64_t value;
        const QStringList* items;
        int expected;
    } cases[] = {
        {7, &counts, 4},      // "5": 2 away, "10" is 3 away
        {8, &counts, 5},      // "10"
        {15, &counts, 5},     // tie between "10" and "20": the earlier item
        {-4, &counts, 0},     // below the list
        {1000, &counts, 9},   // above it
        {45, &times, 0},      // tie 30/60
        {180, &times, 3},     // exact
        {540, &times, 4},     // tie 360/720
    };
    // The value goes into the failure message because the list pointer alone would not say which
    // case failed.
    for (const Case& c : cases)
        EXPECT_EQ(nearestItemIndex(c.value, *c.items), c.expected) << "value " << c.value;
    // An empty list has no nearest item and yields -1, the same index QComboBox uses for no
    // selection.
    EXPECT_EQ(nearestItemIndex(5, QStringList()), -1);
}

TEST(DeviceFormConversions, HourTextAndHourOf) {
    // Hours 0 and 12 both print as 12, with AM or PM telling them apart; the out-of-range hours -1
    // and 24 fall back to the midnight text.
    const std::pair<int, const char*> texts[] = {{0, "12:00 AM"}, {1, "1:00 AM"},   {11, "11:00 AM"},
                                                 {12, "12:00 PM"}, {13, "1:00 PM"}, {23, "11:00 PM"},
                                                 {-1, "12:00 AM"}, {24, "12:00 AM"}};
    for (const auto& [hour, text] : texts) EXPECT_EQ(hourText(hour), text) << "hour " << hour;
    // Round-tripping every hour from 0 to 23 shows hourOf undoes hourText over its whole range.
    for (int h = 0; h < 24; ++h) EXPECT_EQ(hourOf(hourText(h)), h);

    // AM and PM match in any case, but text hourText would never produce, such as hour 13, a
    // leading zero, a leading space or an empty string, gives 0. That is also the result for
    // "12:00 AM", so the return value alone cannot tell rejected text from midnight.
    const std::pair<const char*, int> hours[] = {{"12:00 pm", 12}, {"11:00 Pm", 23}, {"9:00 am", 9},
                                                 {"13:00 PM", 0},  {"09:00 AM", 0},  {" 9:00 AM", 0},
                                                 {"", 0}};
    for (const auto& [text, hour] : hours) EXPECT_EQ(hourOf(text), hour) << text;
}

TEST(DeviceFormConversions, Presets) {
    // Custom and an unknown preset number both yield Medium's pair (2, 180), which is why choosing
    // Custom shows the Medium values.
    EXPECT_EQ(presetFilters(spLow), std::make_pair(5, 90));
    EXPECT_EQ(presetFilters(spMedium), std::make_pair(2, 180));
    EXPECT_EQ(presetFilters(spHigh), std::make_pair(1, 360));
    EXPECT_EQ(presetFilters(spCustom), std::make_pair(2, 180));
    EXPECT_EQ(presetFilters(-1), std::make_pair(2, 180));

    // Only the three exact pairs map back to a named preset; a mixed pair such as Low's count 5
    // with Medium's time 180 is Custom.
    EXPECT_EQ(presetOf(5, 90), spLow);
    EXPECT_EQ(presetOf(2, 180), spMedium);
    EXPECT_EQ(presetOf(1, 360), spHigh);
    EXPECT_EQ(presetOf(5, 180), spCustom);
    EXPECT_EQ(presetOf(1, 90), spCustom);
}

// ---------------------------------------------------------------------------
// The screen without a server: defaults, validation, presets

class DeviceFormLocal : public ::testing::Test {
protected:
    // With the session cleared the device table is empty, so FormShow has nothing to load and
    // opens in new-device mode.
    void SetUp() override {
        resetSession();
        form = std::make_unique<TdeviceForm>();
        form->FormShow();  // no devices: new-device mode
    }
    // The form is destroyed before the session is reset, so the next test starts from an empty
    // session whatever the form changed while closing.
    void TearDown() override {
        form.reset();
        resetSession();
    }
    // Collects the text of every warning, question and message the screen raises instead of
    // showing it; its answers list scripts replies to questions.
    ScriptedDialogs dlg;
    std::unique_ptr<TdeviceForm> form;
};

TEST_F(DeviceFormLocal, NewDeviceDefaults) {
    TdeviceForm& f = *form;
    EXPECT_TRUE(f.isNewDevice());
    // -1 means no existing device is selected while a new one is being entered.
    EXPECT_EQ(f.fDevList->currentIndex(), -1);
    EXPECT_EQ(f.fDevName->text(), "");
    EXPECT_EQ(f.fMacAddr->text(), "");
    EXPECT_EQ(f.fPhoneNo->text(), "");
    const std::pair<QComboBox*, const char*> shown[] = {
        {f.fDefaultAction, "Connect"}, {f.fTestScammers, "Yes"},   {f.fScammerAction, "Block"},
        {f.fCountFilter, "2"},         {f.fTimeFilter, "180"},     {f.fSens, "Medium"},
        {f.fTestWhoCalled, "No"},      {f.fWhoCalledFilter, "2"}, {f.fActive, "Yes"},
        {f.fUtcOffset, "PST"},         {f.fDlSavings, "Yes"},      {f.fMasterDevice, "*NONE*"},
        {f.fExceptAction, "Connect"},  {f.fExceptFromTime, "8:00 AM"}, {f.fExceptToTime, "5:00 PM"}};
    // The object name identifies which choice list showed the wrong text.
    for (const auto& [c, text] : shown) EXPECT_EQ(c->currentText(), text) << c->objectName().toStdString();
    EXPECT_TRUE(f.fMasterDevice->isEnabled());
    EXPECT_FALSE(f.fExceptFlag->isChecked());
    // A new device starts with focus on the name field; a loaded device starts on the device list
    // instead.
    EXPECT_EQ(f.focusWidget(), f.fDevName);
    // The who-called controls stay hidden and disabled, yet their default values are still stored
    // when a device is added.
    EXPECT_TRUE(f.fTestWhoCalled->isHidden() && !f.fTestWhoCalled->isEnabled());
    EXPECT_TRUE(f.fWhoCalledFilter->isHidden() && !f.fWhoCalledFilter->isEnabled());
    // Save is the default button, so Enter in any field triggers it.
    EXPECT_TRUE(f.bSave->isDefault());

    // Delete refuses a device the server does not have yet.
    f.bDeleteClick();
    // Delete warns and stops before the confirmation question, since there is no stored record to
    // remove.
    EXPECT_EQ(dlg.warnings, QStringList{"Unable to delete an unadded new device."});
    EXPECT_TRUE(dlg.questions.isEmpty());
    EXPECT_NE(f.result(), QDialog::Accepted);
}

// A wider screen leaves the choice lists at their natural width.
TEST_F(DeviceFormLocal, ChoiceListsKeepTheirWidthWhenTheScreenGrows) {
    // The widget goes through show and layout without a visible window appearing.
    form->setAttribute(Qt::WA_DontShowOnScreen);
    form->show();
    // Layout requests are posted events; sending them now applies the layout at once, so the
    // widths read next are final.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QMap<QString, int> widths;
    // Widths are keyed by object name so the second pass compares each list with its own earlier
    // width.
    for (QComboBox* c : form->findChildren<QComboBox*>()) widths[c->objectName()] = c->width();
    form->resize(form->width() + 600, form->height());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QComboBox* c : form->findChildren<QComboBox*>())
        EXPECT_EQ(c->width(), widths.value(c->objectName())) << c->objectName().toStdString();
    form->hide();
}

TEST_F(DeviceFormLocal, ValidationFailuresNameTheFieldAndFocusIt) {
    // Each case leaves one field invalid and names the single warning expected and the widget that
    // should get focus.
    struct Case {
        const char* name;
        const char* mac;
        int fromHour, toHour;
        int zone;  // index in fUtcOffset, -1 none
        const char* message;
        const char* focus;
    } cases[] = {
        {"   ", "001122334455", 8, 17, 3, "Device name cannot be empty.", "fDevName"},
        {"Den", "", 8, 17, 3, "MAC Addr cannot be empty.", "fMacAddr"},
        {"Den", "    ", 8, 17, 3, "MAC Addr cannot be empty.", "fMacAddr"},
        {"Den", "0011223344A", 8, 17, 3, "MAC Addr must be exactly 12 characters.", "fMacAddr"},
        {"Den", "0011223344AG", 8, 17, 3, "MAC Addr must contain only \"0-9\" and \"A-F\".", "fMacAddr"},
        {"Den", "00-11-22-33-", 8, 17, 3, "MAC Addr must contain only \"0-9\" and \"A-F\".", "fMacAddr"},
        {"Den", "001122334455", 8, 17, -1, "Select a time zone.", "fUtcOffset"},
        // The except window is checked even while the flag is cleared.
        {"Den", "001122334455", 9, 9, 3, "Except From and To times must not be the same.", "fExceptFromTime"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        dlg.warnings.clear();
        // Resetting to the defaults each round keeps one case's values from leaking into the next.
        form->newDeviceForm();
        form->fDevName->setText(c.name);
        form->fMacAddr->setText(c.mac);
        // The hour lists run from 0 to 23, so an index is also the hour: 9 is "9:00 AM", 17 is
        // "5:00 PM".
        form->fExceptFromTime->setCurrentIndex(c.fromHour);
        form->fExceptToTime->setCurrentIndex(c.toHour);
        form->fUtcOffset->setCurrentIndex(c.zone);
        // Focus is parked on Save first, so the focus check proves validation moved it to the
        // failing field.
        form->bSave->setFocus();
        EXPECT_FALSE(form->validateDeviceForm());
        EXPECT_EQ(dlg.warnings, QStringList{c.message});
        ASSERT_TRUE(form->focusWidget());
        EXPECT_EQ(form->focusWidget()->objectName(), c.focus);
        // Validation checks the except window but never switches the flag on.
        EXPECT_FALSE(form->fExceptFlag->isChecked());
    }

    // Passing validation writes the trimmed name and the upper-case MAC back.
    dlg.warnings.clear();
    form->newDeviceForm();
    form->fDevName->setText("  My Den ");
    form->fMacAddr->setText(" 00aabbccde ");  // 12 typed: too short once trimmed
    // Trimming happens before the length check: 12 characters typed become 10, the check fails,
    // and the field already shows the trimmed upper-case text.
    EXPECT_FALSE(form->validateDeviceForm());
    EXPECT_EQ(form->fMacAddr->text(), "00AABBCCDE");
    dlg.warnings.clear();
    form->fMacAddr->setText("00aabbccddef");
    EXPECT_TRUE(form->validateDeviceForm());
    EXPECT_TRUE(dlg.warnings.isEmpty());
    EXPECT_EQ(form->fDevName->text(), "My Den");
    EXPECT_EQ(form->fMacAddr->text(), "00AABBCCDDEF");

    // A failed save leaves the screen open.
    form->fMacAddr->setText("00aabbccddeg");
    // Save runs the same validation; the text is upper-cased and written back even though the G
    // makes it fail.
    form->bSaveClick();
    EXPECT_EQ(dlg.warnings, QStringList{"MAC Addr must contain only \"0-9\" and \"A-F\"."});
    EXPECT_EQ(form->fMacAddr->text(), "00AABBCCDDEG");
    // Not Accepted means the dialog did not close.
    EXPECT_NE(form->result(), QDialog::Accepted);
}

TEST_F(DeviceFormLocal, PresetsAndFiltersFollowTheUsersPicks) {
    TdeviceForm& f = *form;
    pick(f.fSens, "High");
    EXPECT_EQ(f.fCountFilter->currentText(), "1");
    EXPECT_EQ(f.fTimeFilter->currentText(), "360");
    EXPECT_EQ(f.fSens->currentText(), "High");

    pick(f.fTimeFilter, "30");
    EXPECT_EQ(f.fSens->currentText(), "Custom");

    pick(f.fSens, "Custom");  // the Medium values, but "Custom" stays shown
    EXPECT_EQ(f.fCountFilter->currentText(), "2");
    EXPECT_EQ(f.fTimeFilter->currentText(), "180");
    EXPECT_EQ(f.fSens->currentText(), "Custom");

    pick(f.fCountFilter, "5");
    EXPECT_EQ(f.fSens->currentText(), "Custom");
    pick(f.fTimeFilter, "90");
    EXPECT_EQ(f.fSens->currentText(), "Low");

    // New resets everything to the defaults.
    f.bNewClick();
    EXPECT_EQ(f.fSens->currentText(), "Medium");
    EXPECT_EQ(f.fCountFilter->currentText(), "2");
}

// ---------------------------------------------------------------------------
// Against a real hbserver

class DeviceFormServer : public SignedInScreenTest {
protected:
    DeviceFormServer() : SignedInScreenTest("owner") {}

    // The base fixture provides dlg, server, the session's signed-in client and the addDevice and
    // device table helpers used below.
    void SetUp() override {
        SignedInScreenTest::SetUp();
        // After a fatal failure in the base setup GoogleTest skips the test body, so the form is
        // not needed.
        if (HasFatalFailure()) return;
        form = std::make_unique<TdeviceForm>();
    }
    void TearDown() override {
        form.reset();
        resetSession();
    }

    // getDevice fills the record in place; the id and owner are set first as the lookup key, and
    // errCode reports the outcome, 1 once the device has been deleted.
    DeviceRec fetch(int32_t id) {
        DeviceRec d;
        d.setDeviceId(id);
        d.setOwnerId(session().ownerId);
        session().client->getDevice(d);
        return d;
    }
    // Reading the stored record first means only the master id changes and every other field goes
    // back as stored.
    void setMaster(int32_t id, int32_t master) {
        DeviceRec d = fetch(id);
        d.setMasterDeviceId(master);
        session().client->updDevice(d);
        // A fatal assertion in a helper returns from the helper only, not from the calling test.
        ASSERT_EQ(d.errCode(), 0);
    }
    // Makes the named device current (as another screen's device choice does) and shows the screen.
    void open(const QString& name) {
        // currentDevice is an index into the session table whose first entry is 1, so an unknown
        // name gives an index below 1.
        DeviceTable& t = session().devices;
        t.currentDevice = t.deviceIndexByName(name);
        ASSERT_GE(t.currentDevice, 1) << name.toStdString();
        // FormShow loads whichever device is current.
        form->FormShow();
    }

    std::unique_ptr<TdeviceForm> form;
};

TEST_F(DeviceFormServer, AddFirstDeviceStoresTheFormsValues) {
    form->FormShow();
    ASSERT_TRUE(form->isNewDevice());
    form->fDevName->setText(" Den ");
    form->fMacAddr->setText("00aabbccddee");
    form->fPhoneNo->setText("5551234567");
    form->fExceptFlag->setChecked(true);
    // The action constant doubles as the list index, so the items are in the constants' order.
    form->fExceptAction->setCurrentIndex(acBlock);
    // Index 1 is stored as offset -6, and index 3, PST, as -8.
    form->fUtcOffset->setCurrentIndex(1);  // CST
    form->bSaveClick();
    ASSERT_TRUE(dlg.warnings.isEmpty()) << dlg.warnings.join("; ").toStdString();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // The saved MAC is the upper-cased form written back by validation.
    EXPECT_EQ(form->fMacAddr->text(), "00AABBCCDDEE");

    ASSERT_EQ(deviceTableNames(), QStringList{"Den"});
    // The added device becomes current, and as the only one it sits at index 1.
    EXPECT_EQ(session().devices.currentDevice, 1);
    const DeviceRec d = fetch(session().devices.entry(1).deviceId);
    ASSERT_EQ(d.errCode(), 0);
    EXPECT_EQ(d.devName(), "Den");
    EXPECT_EQ(d.macAddr(), "00AABBCCDDEE");
    EXPECT_EQ(d.phoneNo(), "5551234567");
    EXPECT_EQ(d.defaultAction(), acConnect);
    EXPECT_TRUE(d.testScammers());
    EXPECT_EQ(d.scammerAction(), acBlock);
    EXPECT_EQ(d.countFilter(), 2);
    EXPECT_EQ(d.timeFilter(), 180);
    EXPECT_FALSE(d.testWhoCalled());
    EXPECT_EQ(d.whoCalledFilter(), 2);
    EXPECT_TRUE(d.active());
    // *NONE* is stored as master id -1.
    EXPECT_EQ(d.masterDeviceId(), -1);
    EXPECT_EQ(d.utcOffset(), -6);
    EXPECT_TRUE(d.dlSavings());
    EXPECT_TRUE(d.exceptFlag());
    EXPECT_EQ(d.exceptAction(), acBlock);
    // The except window keeps its defaults, "8:00 AM" and "5:00 PM", stored as hours 8 and 17.
    EXPECT_EQ(d.exceptFromTime(), 8);
    EXPECT_EQ(d.exceptToTime(), 17);
}

// hbserver's demo data is what the screen would store: opening each demo
// device and pressing Save passes validation and changes no byte.
TEST_F(DeviceFormServer, DemoDevicesSaveUnchanged) {
    QString out;
    ASSERT_EQ(server->run({"demo"}, &out), 0) << out.toStdString();
    // Signing in again as the demo user fills the session's device table with the demo devices.
    resetSession();
    session().serverPort = server->port();
    ASSERT_TRUE(signIn("127.0.0.1", "demo", "demo")) << dlg.warnings.join("; ").toStdString();
    const QStringList names = deviceTableNames();
    ASSERT_EQ(names.size(), 3) << names.join(", ").toStdString();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        open(name);
        const int32_t id = session().devices.entry(session().devices.deviceIndexByName(name)).deviceId;
        const QByteArray before = fetch(id).bytes();
        // Clearing the result means each device's Accepted comes from its own save, not the
        // previous one.
        form->setResult(0);
        form->bSaveClick();
        EXPECT_TRUE(dlg.warnings.isEmpty()) << dlg.warnings.join("; ").toStdString();
        EXPECT_EQ(form->result(), QDialog::Accepted);
        // Hex strings make any differing byte readable in the failure message.
        EXPECT_EQ(fetch(id).bytes().toHex().toStdString(), before.toHex().toStdString());
        dlg.warnings.clear();
    }
}

TEST_F(DeviceFormServer, AddedDeviceBecomesCurrentAndDuplicatesWarn) {
    addDevice("Alpha");
    addDevice("Beta");
    // Devices added through the client are unknown to the session table until it is reloaded.
    refreshDeviceTable();
    open("Alpha");

    // The same name again: refused, the screen stays in new-device mode.
    form->bNewClick();
    // New keeps the existing devices in the list but deselects them.
    EXPECT_EQ(itemsOf(form->fDevList), QStringList({"Alpha", "Beta"}));
    EXPECT_EQ(form->fDevList->currentIndex(), -1);
    form->fDevName->setText("Beta");
    form->fMacAddr->setText("ABCDEF012345");
    form->bSaveClick();
    // The server's refusal reaches the user as a single warning, and nothing is added.
    EXPECT_EQ(dlg.warnings, QStringList{"Duplicate devName or macAddr"});
    EXPECT_NE(form->result(), QDialog::Accepted);
    EXPECT_TRUE(form->isNewDevice());
    EXPECT_EQ(deviceTableNames(), QStringList({"Alpha", "Beta"}));

    form->fDevName->setText("Gamma");
    form->bSaveClick();
    // The warning count stays at 1: the second save added no warning.
    EXPECT_EQ(dlg.warnings.size(), 1);
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(deviceTableNames(), QStringList({"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(currentDeviceName(), "Gamma");
}

TEST_F(DeviceFormServer, LoadShowsTheStoredDeviceWithoutRunningHandlers) {
    addDevice("Alpha", -1, [](DeviceRec& d) {
        d.setDefaultAction(acForward);
        d.setPhoneNo("6135550000");
        d.setActive(false);
        d.setTestScammers(false);
        d.setScammerAction(acConnect);
        // 7 is not an item; the nearest is "5", 2 away, against "10", 3 away.
        d.setCountFilter(7);  // shows "5"
        // The pair (5, 60) matches no preset, so the preset list shows Custom.
        d.setTimeFilter(60);  // with 5: "Custom"
        d.setTestWhoCalled(true);
        // 46 is not an item either and is shown as the nearest, "50".
        d.setWhoCalledFilter(46);
        d.setUtcOffset(-7);
        d.setDlSavings(false);
        d.setExceptFlag(true);
        d.setExceptAction(acBlock);
        // 22 to 6 runs across midnight; the window is accepted as long as the two hours differ.
        d.setExceptFromTime(22);
        d.setExceptToTime(6);
    });
    // -3 matches none of the four zones, so the zone list ends up with no selection.
    addDevice("Beta", -1, [](DeviceRec& d) { d.setUtcOffset(-3); });
    refreshDeviceTable();
    open("Alpha");

    TdeviceForm& f = *form;
    EXPECT_FALSE(f.isNewDevice());
    EXPECT_EQ(itemsOf(f.fDevList), QStringList({"Alpha", "Beta"}));
    EXPECT_EQ(f.fDevList->currentText(), "Alpha");
    EXPECT_EQ(f.focusWidget(), f.fDevList);
    EXPECT_EQ(f.fDevName->text(), "Alpha");
    EXPECT_EQ(f.fPhoneNo->text(), "6135550000");
    // Had the preset handler run during loading, Custom would have replaced 5 and 60 with Medium's
    // 2 and 180; these texts show the stored values went in untouched.
    const std::pair<QComboBox*, const char*> shown[] = {
        {f.fDefaultAction, "Forward"},     {f.fActive, "No"},           {f.fTestScammers, "No"},
        {f.fScammerAction, "Connect"},     {f.fCountFilter, "5"},       {f.fTimeFilter, "60"},
        {f.fSens, "Custom"},               {f.fTestWhoCalled, "Yes"},   {f.fWhoCalledFilter, "50"},
        {f.fUtcOffset, "MST"},             {f.fDlSavings, "No"},        {f.fExceptAction, "Block"},
        {f.fExceptFromTime, "10:00 PM"},   {f.fExceptToTime, "6:00 AM"}, {f.fMasterDevice, "*NONE*"}};
    for (const auto& [c, text] : shown) EXPECT_EQ(c->currentText(), text) << c->objectName().toStdString();
    EXPECT_TRUE(f.fExceptFlag->isChecked());

    // The user picks the other device: it becomes current and is shown. Its
    // stored time zone is none of the four, so saving asks for one.
    pick(f.fDevList, "Beta");
    EXPECT_EQ(currentDeviceName(), "Beta");
    EXPECT_EQ(f.fDevName->text(), "Beta");
    EXPECT_EQ(f.fUtcOffset->currentIndex(), -1);
    f.bSaveClick();
    EXPECT_EQ(dlg.warnings, QStringList{"Select a time zone."});
    EXPECT_EQ(f.focusWidget(), f.fUtcOffset);
    // The failed save wrote nothing: the server still holds -3.
    EXPECT_EQ(fetch(session().devices.entry(2).deviceId).utcOffset(), -3);
}

TEST_F(DeviceFormServer, UpdateKeepsUneditedFieldsAndWarnsOnDuplicates) {
    const int32_t alpha = addDevice("Alpha", -1, [](DeviceRec& d) {
        d.setExtraText8("EX8");
        d.setExtraText80("pass-through text");
        // A distinct byte pattern fills the 136 reserved bytes, so any zeroed or shifted byte
        // shows up in the comparison below.
        for (int i = 0; i < 136; ++i) d.data()[DeviceRec::ReservedOffset + i] = uint8_t(i * 7 + 1);
    });
    addDevice("Beta");
    refreshDeviceTable();
    open("Alpha");
    const QByteArray before = fetch(alpha).bytes();

    // A duplicate MAC address is refused with a warning.
    form->fMacAddr->setText(fetch(session().devices.entry(2).deviceId).macAddr().toLower());
    form->bSaveClick();
    EXPECT_EQ(dlg.warnings, QStringList{"Duplicate devName or macAddr"});
    EXPECT_NE(form->result(), QDialog::Accepted);
    // The refused update leaves the stored record byte for byte as it was.
    EXPECT_EQ(fetch(alpha).bytes(), before);

    // Reloading discards the refused MAC before the real edit.
    form->FormShow();  // reload the stored values
    form->fDevName->setText("Alpha Two ");
    // High sets the count to 1 and the time to 360, both checked in the stored record below.
    pick(form->fSens, "High");
    form->fUtcOffset->setCurrentIndex(3);  // PST
    // 23 to 0 is an hour-long window across midnight.
    form->fExceptFromTime->setCurrentIndex(23);
    form->fExceptToTime->setCurrentIndex(0);
    form->bSaveClick();
    // The single warning is still the duplicate from the earlier save.
    ASSERT_EQ(dlg.warnings.size(), 1) << dlg.warnings.join("; ").toStdString();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(deviceTableNames(), QStringList({"Alpha Two", "Beta"}));
    EXPECT_EQ(currentDeviceName(), "Alpha Two");

    const DeviceRec d = fetch(alpha);
    EXPECT_EQ(d.devName(), "Alpha Two");
    EXPECT_EQ(d.countFilter(), 1);
    EXPECT_EQ(d.timeFilter(), 360);
    EXPECT_EQ(d.utcOffset(), -8);
    EXPECT_EQ(d.exceptFromTime(), 23);
    EXPECT_EQ(d.exceptToTime(), 0);
    // Fields the screen does not edit go back exactly as received.
    EXPECT_EQ(d.bytes().mid(24, 8), before.mid(24, 8));
    EXPECT_EQ(d.bytes().mid(119, 80), before.mid(119, 80));
    // Everything from the reserved offset to the end, patterned bytes included, must match the
    // snapshot.
    EXPECT_EQ(d.bytes().mid(DeviceRec::ReservedOffset), before.mid(DeviceRec::ReservedOffset));
}

TEST_F(DeviceFormServer, MasterChoicesAndMasterRules) {
    // B uses A as its master; C has none.
    const int32_t a = addDevice("A");
    addDevice("B", a);
    const int32_t c = addDevice("C");
    refreshDeviceTable();

    // A master: only "*NONE*", disabled; it cannot be deleted.
    open("A");
    // A serves as a master, so it may not take one itself: only *NONE* is offered and the list is
    // disabled.
    EXPECT_FALSE(form->fMasterDevice->isEnabled());
    EXPECT_EQ(itemsOf(form->fMasterDevice), QStringList{"*NONE*"});
    EXPECT_EQ(form->fMasterDevice->currentIndex(), 0);
    form->bDeleteClick();
    // The dialog script records a message as its title and text joined by '|'.
    EXPECT_EQ(dlg.messages,
              QStringList{"Delete Error|Other devices use this device as a master so it cannot be deleted. "});
    // The master check comes before the confirmation, so no question is asked.
    EXPECT_TRUE(dlg.questions.isEmpty());
    EXPECT_NE(form->result(), QDialog::Accepted);

    // Never the device itself nor a slave.
    open("B");
    EXPECT_TRUE(form->fMasterDevice->isEnabled());
    // B's choices exclude B itself; C's choices below exclude C and B, which is a slave.
    EXPECT_EQ(itemsOf(form->fMasterDevice), QStringList({"*NONE*", "A", "C"}));
    EXPECT_EQ(form->fMasterDevice->currentText(), "A");
    open("C");
    EXPECT_EQ(itemsOf(form->fMasterDevice), QStringList({"*NONE*", "A"}));
    EXPECT_EQ(form->fMasterDevice->currentText(), "*NONE*");

    // C gets master A.
    form->fMasterDevice->setCurrentIndex(1);
    form->bSaveClick();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(fetch(c).masterDeviceId(), a);
    // Closing moved the current device off the slave C.
    EXPECT_EQ(currentDeviceName(), "A");

    // A master choice left without a selection saves as no master.
    open("C");
    // No selection at all saves the same as *NONE*, -1.
    form->fMasterDevice->setCurrentIndex(-1);
    form->bSaveClick();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(fetch(c).masterDeviceId(), -1);
    EXPECT_TRUE(dlg.warnings.isEmpty()) << dlg.warnings.join("; ").toStdString();
}

TEST_F(DeviceFormServer, DeleteAsksFirst) {
    addDevice("A");
    const int32_t b = addDevice("B");
    refreshDeviceTable();
    open("B");

    form->bDeleteClick();  // unscripted: the answer is No
    // The question also uses the title|text form, with \r\r in the text.
    EXPECT_EQ(dlg.questions, QStringList{"Delete Warning|This will delete the device B including ALL rules "
                                         "and log entries. \r\rClick YES to delete."});
    EXPECT_NE(form->result(), QDialog::Accepted);
    // errCode 0 means B is still stored after the No answer.
    EXPECT_EQ(fetch(b).errCode(), 0);
    EXPECT_EQ(deviceTableNames(), QStringList({"A", "B"}));

    dlg.answers = {true};
    form->bDeleteClick();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    // Once deleted, fetching B reports errCode 1.
    EXPECT_EQ(fetch(b).errCode(), 1);
    EXPECT_EQ(deviceTableNames(), QStringList{"A"});
    // After the delete, the current device moves to the remaining A.
    EXPECT_EQ(currentDeviceName(), "A");
}

TEST_F(DeviceFormServer, ClosingMovesTheCurrentDeviceOffASlave) {
    const int32_t a = addDevice("A");
    addDevice("B", a);
    addDevice("C");
    refreshDeviceTable();
    open("B");
    EXPECT_EQ(form->fDevList->currentText(), "B");
    // Cancel rejects the dialog and still moves the current device from slave B to its master A.
    form->bCancelClick();
    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(currentDeviceName(), "A");

    // Closing the window on a device without a master leaves it current.
    session().devices.currentDevice = session().devices.deviceIndexByName("C");
    // Showing the screen loads the current device too, not only FormShow.
    form->show();  // shows C
    EXPECT_EQ(form->fDevName->text(), "C");
    // Closing the window runs the same step as Cancel; C has no master, so it stays current.
    form->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(currentDeviceName(), "C");
}

}  // namespace
