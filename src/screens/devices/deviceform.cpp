/*
 * The device settings dialog: it shows one device record from the session's device table, lets the
 * user edit it, and sends adds, updates and deletes to the server through the client device calls.
 * Each program-made show loads the table's current device, or a blank new-device form when the
 * table is empty; a user pick in fDevList makes that device current and reloads it. isNewDevice_
 * decides whether Save adds or updates and whether Delete is allowed. The sensitivity presets and
 * the count and time filter lists are kept in step: a preset pick moves both filters, and a filter
 * pick shows the matching preset or Custom. Every way out of the dialog runs FormClose, which
 * moves the current device off one that has a master.
 */
#include "screens/devices/deviceform.h"

#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/helpers.h"
#include "app/keys.h"
#include "app/session.h"
#include "app/signin.h"
#include "app/widgets.h"
#include "client/devices.h"
#include "protocol/errors.h"
#include "protocol/validity.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cstdlib>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

namespace {

// First item of every master list; it is what the list shows for a device with no master, or for
// one that may not have one.
const QString kNone = QStringLiteral("*NONE*");
const int kDevNameLimit = MaxDevNameChars;

// Items shared by fCountFilter and fWhoCalledFilter; stored values are snapped to them. For
// example, a stored 7 is 2 from "5" and 3 from "10", so "5" is shown.
const QStringList& countItems() {
    static const QStringList items = {"1", "2", "3", "4", "5", "10", "20", "30", "40", "50"};
    return items;
}
// Ages in days for fTimeFilter. A stored 100 is 10 from "90" and 80 from "180", so "90" is shown.
const QStringList& timeItems() {
    static const QStringList items = {"30", "60", "90", "180", "360", "720"};
    return items;
}
// Builds 24 items whose index equals the hour, from "12:00 AM" at index 0 to "11:00 PM" at index
// 23.
QStringList hourItems() {
    QStringList items;
    for (int h = 0; h < 24; ++h) items << hourText(h);
    return items;
}

// Makes a named combo box filled with the items and sized to its widest item.
QComboBox* choice(QWidget* parent, const char* name, const QStringList& items) {
    auto* c = named(new QComboBox(parent), name);
    c->addItems(items);
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return c;
}

QLabel* plainLabel(const QString& text, QWidget* buddy, QWidget* parent) {
    QLabel* l = label(text, buddy, parent);
    l->setTextFormat(Qt::PlainText);  // keep the double spaces and the "<" as they are
    return l;
}

// Selections made by the screen itself never run the change handlers.
void select(QComboBox* c, int index) {
    const QSignalBlocker block(c);
    // An index outside the list, such as a stored action code past the end of actionNames(), shows
    // an empty box instead of some other item.
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}
void selectText(QComboBox* c, const QString& text) { select(c, comboIndexOf(text, c)); }

// Reads the text shown, not the index, so the saved value is the item itself: "180" saves 180.
int32_t selectedNumber(const QComboBox* c) { return int32_t(toInteger(c->currentText())); }

// The zones fUtcOffset offers, EST to PST: UTC-5 to UTC-8.
int32_t utcOffsetOf(int zoneIndex) { return -5 - zoneIndex; }

}  // namespace

// ---------------------------------------------------------------------------
// Presets and conversions

std::pair<int32_t, int32_t> presetFilters(int preset) {
    // Each preset is a pair (score threshold, age in days). Anything but Low or High, including
    // Custom and no selection, gets the Medium pair, so picking Custom moves the filters to 2 and
    // 180.
    switch (preset) {
    case spLow: return {5, 90};
    case spHigh: return {1, 360};
    default: return {2, 180};  // Medium, Custom, no selection
    }
}

// Gives the first preset whose pair matches exactly. For example, (2, 180) gives Medium and (3,
// 180) gives Custom.
int presetOf(int32_t count, int32_t time) {
    for (int p : {spLow, spMedium, spHigh})
        if (presetFilters(p) == std::make_pair(count, time)) return p;
    return spCustom;
}

// The strict "<" keeps the earlier item on a tie: 25 is 5 from both "20" and "30", so "20" wins.
// An empty list gives -1, which select shows as no selection.
int nearestItemIndex(int64_t value, const QStringList& items) {
    int best = -1;
    int64_t bestDiff = 0;
    for (int i = 0; i < items.size(); ++i) {
        const int64_t diff = std::llabs(toInteger(items.at(i)) - value);
        if (best < 0 || diff < bestDiff) {
            best = i;
            bestDiff = diff;
        }
    }
    return best;
}

// Copies the combo's item texts and applies the list overload to them.
int nearestItemIndex(int64_t value, const QComboBox* choice) {
    QStringList items;
    for (int i = 0; i < choice->count(); ++i) items << choice->itemText(i);
    return nearestItemIndex(value, items);
}

// Out-of-range hours are shown as midnight. Examples: 0 gives "12:00 AM", 12 gives "12:00 PM" and
// 17 gives "5:00 PM".
QString hourText(int32_t hour) {
    if (hour < 0 || hour > 23) hour = 0;
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    return QString::number(h12) + (hour < 12 ? QStringLiteral(":00 AM") : QStringLiteral(":00 PM"));
}

// The inverse of hourText. Both sides go through lowerText before they are compared; text that
// matches no hour gives 0, the same as "12:00 AM".
int32_t hourOf(const QString& text) {
    const QString lower = lowerText(text);
    for (int h = 0; h < 24; ++h)
        if (lower == lowerText(hourText(h))) return h;
    return 0;
}

// ---------------------------------------------------------------------------
// The screen

TdeviceForm::TdeviceForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("deviceForm"));
    setWindowTitle(QStringLiteral("Device Settings"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    titleLabel = named(new QLabel(QStringLiteral("HB Device Settings"), this), "titleLabel");
    setTitleFont(titleLabel, 1.4);
    titleLabel->setAlignment(Qt::AlignCenter);
    // Left empty here; newDeviceForm and loadDeviceForm fill it from the device table.
    fDevList = choice(this, "fDevList", {});
    fDevList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fDevList->setMinimumContentsLength(24);

    // Left column: the unit itself.
    fDevName = named(new QLineEdit(this), "fDevName");
    fDevName->setMaxLength(kDevNameLimit);
    fMacAddr = named(new QLineEdit(this), "fMacAddr");
    // Twelve characters, the exact length validateDeviceForm requires.
    fMacAddr->setMaxLength(12);
    fDefaultAction = choice(this, "fDefaultAction", actionNames());
    fPhoneNo = named(new QLineEdit(this), "fPhoneNo");
    fPhoneNo->setMaxLength(30);
    // Only digits can be typed; the empty string is also accepted, so the phone number may be left
    // blank.
    fPhoneNo->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), fPhoneNo));
    // The order here is what utcOffsetOf and loadDeviceForm count on: index 0 to 3 stand for
    // offsets -5 to -8.
    fUtcOffset = choice(this, "fUtcOffset", {"EST", "CST", "MST", "PST"});
    fDlSavings = choice(this, "fDlSavings", yesNoNames());
    fActive = choice(this, "fActive", yesNoNames());
    // Holds only kNone until fillMasterChoices or loadDeviceForm fills it.
    fMasterDevice = choice(this, "fMasterDevice", {kNone});
    fMasterDevice->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fMasterDevice->setMinimumContentsLength(16);
    // The three edits get a minimum width of 14 widths of "W" in the dialog's font.
    const int editWidth = fontMetrics().horizontalAdvance(QLatin1Char('W')) * 14;
    for (QLineEdit* e : {fDevName, fMacAddr, fPhoneNo}) e->setMinimumWidth(editWidth);

    auto* unitForm = new QFormLayout;
    unitForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    unitForm->addRow(plainLabel(QStringLiteral("D&evice Name:"), fDevName, this), fDevName);
    unitForm->addRow(plainLabel(QStringLiteral("MAC Addr:"), fMacAddr, this), fMacAddr);
    unitForm->addRow(plainLabel(QStringLiteral("Default &Action:"), fDefaultAction, this), fDefaultAction);
    unitForm->addRow(plainLabel(QStringLiteral("Phone No:"), fPhoneNo, this), fPhoneNo);
    unitForm->addRow(plainLabel(QStringLiteral("Your time&zone:"), fUtcOffset, this), fUtcOffset);
    unitForm->addRow(plainLabel(QStringLiteral("Daylight Savings:"), fDlSavings, this), fDlSavings);
    unitForm->addRow(plainLabel(QStringLiteral("HB is Active:"), fActive, this), fActive);
    unitForm->addRow(plainLabel(QStringLiteral("Master Device:"), fMasterDevice, this), fMasterDevice);

    // Right column: the except window and scammer detection.
    fExceptFlag = named(new QCheckBox(QStringLiteral("E&xcept"), this), "fExceptFlag");
    fExceptAction = choice(this, "fExceptAction", actionNames());
    fExceptFromTime = choice(this, "fExceptFromTime", hourItems());
    fExceptToTime = choice(this, "fExceptToTime", hourItems());
    fTestScammers = choice(this, "fTestScammers", yesNoNames());
    fSens = choice(this, "fSens", {"Low", "Medium", "High", "Custom"});
    fScammerAction = choice(this, "fScammerAction", actionNames());
    fCountFilter = choice(this, "fCountFilter", countItems());
    fTimeFilter = choice(this, "fTimeFilter", timeItems());
    fTestWhoCalled = choice(this, "fTestWhoCalled", yesNoNames());
    fWhoCalledFilter = choice(this, "fWhoCalledFilter", countItems());
    // The WhoCalled controls are disabled here and their rows are hidden below, but their values
    // are still loaded and saved.
    fTestWhoCalled->setEnabled(false);
    fWhoCalledFilter->setEnabled(false);

    auto* optionForm = new QFormLayout;
    optionForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    optionForm->addRow(fExceptFlag, fExceptAction);
    optionForm->addRow(plainLabel(QStringLiteral("From:"), fExceptFromTime, this), fExceptFromTime);
    optionForm->addRow(plainLabel(QStringLiteral("To:"), fExceptToTime, this), fExceptToTime);
    optionForm->addRow(plainLabel(QStringLiteral("Use Sca&mmer Detection:"), fTestScammers, this), fTestScammers);
    optionForm->addRow(plainLabel(QStringLiteral("Detec&tor Sensitivity:"), fSens, this), fSens);
    optionForm->addRow(plainLabel(QStringLiteral("Scammer Action:"), fScammerAction, this), fScammerAction);
    optionForm->addRow(plainLabel(QStringLiteral("Reject Call if  Score >="), fCountFilter, this), fCountFilter);
    optionForm->addRow(plainLabel(QStringLiteral("and age in days  <"), fTimeFilter, this), fTimeFilter);
    optionForm->addRow(plainLabel(QStringLiteral("Use WhoCalled:"), fTestWhoCalled, this), fTestWhoCalled);
    optionForm->addRow(plainLabel(QStringLiteral("Reject Call if Score >="), fWhoCalledFilter, this),
                       fWhoCalledFilter);
    optionForm->setRowVisible(fTestWhoCalled, false);
    optionForm->setRowVisible(fWhoCalledFilter, false);

    // The two columns keep their natural width (each field as wide as the
    // widest of its column); a wider screen adds room around them, not
    // inside the choice lists.
    auto* columns = new QHBoxLayout;
    // The stretches on both sides keep the columns centred at their natural width.
    columns->addStretch(1);
    columns->addLayout(unitForm);
    columns->addSpacing(fontMetrics().horizontalAdvance(QLatin1Char('W')) * 2);
    columns->addLayout(optionForm);
    columns->addStretch(1);

    bSave = named(new QPushButton(QStringLiteral("&Save"), this), "bSave");
    bCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "bCancel");
    bNew = named(new QPushButton(QStringLiteral("&New"), this), "bNew");
    bDelete = named(new QPushButton(QStringLiteral("&Delete"), this), "bDelete");
    bSave->setDefault(true);  // Enter elsewhere saves; Esc cancels (the dialog's own reject)

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bNew);
    buttons->addWidget(bDelete);
    buttons->addStretch(1);
    buttons->addWidget(bSave);
    buttons->addWidget(bCancel);

    auto* top = new QVBoxLayout(this);
    top->addWidget(titleLabel);
    auto* devRow = new QHBoxLayout;
    devRow->addStretch(1);
    devRow->addWidget(fDevList);
    devRow->addStretch(1);
    top->addLayout(devRow);
    top->addSpacing(fontMetrics().height() / 2);
    top->addLayout(columns);
    top->addStretch(1);
    top->addSpacing(fontMetrics().height() / 2);
    top->addLayout(buttons);

    // Tab order runs down the left column, then down the right column, then across the buttons.
    setTabChain({fDevList, fDevName, fMacAddr, fDefaultAction, fPhoneNo, fUtcOffset, fDlSavings, fActive,
                 fMasterDevice, fExceptFlag, fExceptAction, fExceptFromTime, fExceptToTime, fTestScammers, fSens,
                 fScammerAction, fCountFilter, fTimeFilter, fTestWhoCalled, fWhoCalledFilter, bNew, bDelete, bSave,
                 bCancel});
    setCancelButton(bCancel);

    // Change handlers run for the user's own picks only (a pick of the item
    // already shown included); the routines' own selections also run under a
    // QSignalBlocker.
    connect(fDevList, &QComboBox::activated, this, [this] { fDevListChange(); });
    connect(fSens, &QComboBox::activated, this, [this] { fSensChange(); });
    connect(fCountFilter, &QComboBox::activated, this, [this] { fCountFilterChange(); });
    connect(fTimeFilter, &QComboBox::activated, this, [this] { fTimeFilterChange(); });
    connect(bNew, &QPushButton::clicked, this, [this] { bNewClick(); });
    connect(bSave, &QPushButton::clicked, this, [this] { bSaveClick(); });
    connect(bDelete, &QPushButton::clicked, this, [this] { bDeleteClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { bCancelClick(); });

    // The dialog starts as a blank new device before its first show.
    newDeviceForm();
}

// ---------------------------------------------------------------------------
// Routines

void TdeviceForm::newDeviceForm() {
    // This makes Save add a new device and makes Delete refuse.
    isNewDevice_ = true;

    // The list keeps the table's devices (so any of them can be picked), with
    // none selected.
    const DeviceTable& table = session().devices;
    {
        const QSignalBlocker block(fDevList);
        fDevList->clear();
        // Table entries are numbered from 1, so list index i-1 holds entry i.
        for (int i = 1; i <= table.deviceCount; ++i) fDevList->addItem(table.entry(i).devName);
        fDevList->setCurrentIndex(-1);
    }
    setLimitedText(fDevName, QString(), kDevNameLimit);
    fMacAddr->clear();
    fPhoneNo->clear();

    selectText(fDefaultAction, QStringLiteral("Connect"));
    selectText(fTestScammers, QStringLiteral("Yes"));
    selectText(fScammerAction, QStringLiteral("Block"));

    // This shows count 2 and age 180, and showFilters then shows Medium in fSens.
    const auto medium = presetFilters(spMedium);
    showFilters(medium.first, medium.second);

    selectText(fTestWhoCalled, QStringLiteral("No"));
    // The nearest item to 2 in the count items is "2" itself.
    select(fWhoCalledFilter, nearestItemIndex(2, fWhoCalledFilter));

    selectText(fActive, QStringLiteral("Yes"));
    selectText(fUtcOffset, QStringLiteral("PST"));
    selectText(fDlSavings, QStringLiteral("Yes"));

    fMasterDevice->setEnabled(true);
    // With -1 for both ids, no device is excluded except those that have a master, and kNone is
    // selected.
    fillMasterChoices(fMasterDevice, -1, -1);

    fExceptFlag->setChecked(false);
    selectText(fExceptAction, QStringLiteral("Connect"));
    selectText(fExceptFromTime, hourText(8));
    selectText(fExceptToTime, hourText(17));

    fDevName->setFocus();
}

void TdeviceForm::loadDeviceForm() {
    // Set before the early returns; newDeviceForm sets it back to true on those paths.
    isNewDevice_ = false;
    const BusyCursor busy;

    SessionState& s = session();
    DeviceTable& table = s.devices;
    const DeviceEntry* cur = table.current();
    if (!cur) {
        newDeviceForm();
        return;
    }
    if (!table.getDev(*s.client, cur->deviceId, s.ownerId)) {
        // Deleted elsewhere since the table was read: the table is read
        // again and the screen offers a new device, as the rule editor does.
        warningBox(QStringLiteral("Device no longer in db."));
        refreshDeviceTable();
        newDeviceForm();
        return;
    }
    // The fields below are read from the table's working record, which saveDeviceForm later edits
    // in place.
    const DeviceRec& d = table.workingDevice;

    {
        const QSignalBlocker block(fDevList);
        fDevList->clear();
        for (int i = 1; i <= table.deviceCount; ++i) fDevList->addItem(table.entry(i).devName);
        // currentDevice is numbered from 1, so its list index is currentDevice-1.
        fDevList->setCurrentIndex(table.currentDevice - 1);
    }

    setLimitedText(fDevName, d.devName(), kDevNameLimit);
    fMacAddr->setText(d.macAddr());

    // The stored action code is used as the list index; a code outside the list shows an empty
    // box.
    select(fDefaultAction, d.defaultAction());
    // Index 1 stands for true, both here and in saveDeviceForm.
    select(fTestScammers, d.testScammers() ? 1 : 0);
    select(fScammerAction, d.scammerAction());

    select(fCountFilter, nearestItemIndex(d.countFilter(), fCountFilter));
    select(fTimeFilter, nearestItemIndex(d.timeFilter(), fTimeFilter));
    // The stored filters are snapped, then the preset is derived from them. Stored (2, 180) shows
    // Medium; stored (7, 100) snaps to (5, 90) and shows Low.
    showSensOfFilters();

    select(fTestWhoCalled, d.testWhoCalled() ? 1 : 0);
    select(fWhoCalledFilter, nearestItemIndex(d.whoCalledFilter(), fWhoCalledFilter));

    fPhoneNo->setText(d.phoneNo());
    select(fActive, d.active() ? 1 : 0);

    if (table.isMasterOfOthers(d.deviceId())) {
        // A master cannot itself have a master.
        const QSignalBlocker block(fMasterDevice);
        fMasterDevice->clear();
        fMasterDevice->addItem(kNone);
        fMasterDevice->setCurrentIndex(0);
        fMasterDevice->setEnabled(false);
    } else {
        fMasterDevice->setEnabled(true);
        // Lists every other device that has no master of its own, and selects this device's
        // master.
        fillMasterChoices(fMasterDevice, cur->deviceId, d.masterDeviceId());
    }

    // -5 EST .. -8 PST; any other offset selects no zone, and validation then
    // asks for one.
    const int32_t offset = d.utcOffset();
    // For example, -7 gives |(-7)+5| = 2, which is MST; -3 gives -1, so no zone is selected.
    select(fUtcOffset, offset >= -8 && offset <= -5 ? std::abs(offset + 5) : -1);
    select(fDlSavings, d.dlSavings() ? 1 : 0);

    fExceptFlag->setChecked(d.exceptFlag());
    select(fExceptAction, d.exceptAction());
    // Hours are selected by their text; a stored hour outside 0 to 23 shows as 12:00 AM.
    selectText(fExceptFromTime, hourText(d.exceptFromTime()));
    selectText(fExceptToTime, hourText(d.exceptToTime()));
}

// When masterId is set but matches no entry, or matches an entry that was left out because it has
// a master, findText or the loop leaves the list with no selection.
void TdeviceForm::fillMasterChoices(QComboBox* choice, int32_t excludedId, int32_t masterId) {
    const DeviceTable& table = session().devices;
    const QSignalBlocker block(choice);
    choice->clear();
    choice->addItem(kNone);
    for (int i = 1; i <= table.deviceCount; ++i) {
        const DeviceEntry& e = table.entry(i);
        if (e.deviceId == excludedId || e.hasMaster) continue;
        choice->addItem(e.devName);
    }
    if (masterId == -1) {
        choice->setCurrentIndex(0);
        return;
    }
    choice->setCurrentIndex(-1);
    for (int i = 1; i <= table.deviceCount; ++i) {
        if (table.entry(i).deviceId == masterId) {
            choice->setCurrentIndex(choice->findText(table.entry(i).devName, Qt::MatchExactly));
            return;
        }
    }
}

// Always returns false, so callers can return its result; focus goes to the field that failed.
bool TdeviceForm::fail(const QString& message, QWidget* control) {
    warningBox(message);
    control->setFocus();
    return false;
}

bool TdeviceForm::validateDeviceForm() {
    // The trimmed text is written back, so the user sees what will be saved.
    fDevName->setText(trimSpaces(fDevName->text()));
    if (fDevName->text().isEmpty()) return fail(QStringLiteral("Device name cannot be empty."), fDevName);

    // Lower-case input is accepted: "00a0c914c829" becomes "00A0C914C829" and passes, while
    // "00A0C914C82G" fails at the "G".
    fMacAddr->setText(upperText(trimSpaces(fMacAddr->text())));
    const QString mac = fMacAddr->text();
    if (mac.isEmpty()) return fail(QStringLiteral("MAC Addr cannot be empty."), fMacAddr);
    if (mac.size() != 12) return fail(QStringLiteral("MAC Addr must be exactly 12 characters."), fMacAddr);
    for (QChar c : mac) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                         (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex) return fail(QStringLiteral("MAC Addr must contain only \"0-9\" and \"A-F\"."), fMacAddr);
    }

    // An index of -1 means no zone, as loadDeviceForm leaves for an offset it cannot show.
    if (fUtcOffset->currentIndex() < 0) return fail(QStringLiteral("Select a time zone."), fUtcOffset);
    if (!validUtcOffset(utcOffsetOf(fUtcOffset->currentIndex())))
        return fail(QStringLiteral("The time zone must be between UTC-12 and UTC+14."), fUtcOffset);

    // Only equal hours are refused; a From later than To, such as 5:00 PM to 8:00 AM, passes.
    if (hourOf(fExceptFromTime->currentText()) == hourOf(fExceptToTime->currentText()))
        return fail(QStringLiteral("Except From and To times must not be the same."), fExceptFromTime);
    return true;
}

// bSaveClick calls this only after validateDeviceForm passes. It copies every field into the
// working record, then adds or updates depending on isNewDevice_.
bool TdeviceForm::saveDeviceForm() {
    const BusyCursor busy;
    SessionState& s = session();
    DeviceTable& table = s.devices;
    DeviceRec& d = table.workingDevice;

    d.setDevName(trimSpaces(fDevName->text()));
    d.setMacAddr(trimSpaces(fMacAddr->text()));
    d.setDefaultAction(fDefaultAction->currentIndex());
    d.setTestScammers(fTestScammers->currentIndex() == 1);
    d.setScammerAction(fScammerAction->currentIndex());
    d.setCountFilter(selectedNumber(fCountFilter));
    d.setTimeFilter(selectedNumber(fTimeFilter));
    d.setTestWhoCalled(fTestWhoCalled->currentIndex() == 1);
    d.setWhoCalledFilter(selectedNumber(fWhoCalledFilter));
    d.setPhoneNo(trimSpaces(fPhoneNo->text()));
    d.setActive(fActive->currentIndex() == 1);
    // "*NONE*", no selection, or a name the table does not know: no master.
    const int master = fMasterDevice->currentIndex() < 0 ? -1 : table.deviceIndexByName(fMasterDevice->currentText());
    // The range check maps every value outside 1 to deviceCount to -1.
    d.setMasterDeviceId(master >= 1 && master <= table.deviceCount ? table.entry(master).deviceId : -1);
    // utcOffsetOf turns the zone index into an offset: index 2 (MST) gives -7.
    d.setUtcOffset(utcOffsetOf(fUtcOffset->currentIndex()));
    d.setDlSavings(fDlSavings->currentIndex() == 1);
    d.setExceptFlag(fExceptFlag->isChecked());
    d.setExceptAction(fExceptAction->currentIndex());
    d.setExceptFromTime(hourOf(fExceptFromTime->currentText()));
    d.setExceptToTime(hourOf(fExceptToTime->currentText()));

    const int32_t code = isNewDevice_ ? addNewDevice(*s.client, d, s.ownerId) : updateDevice(*s.client, d);
    switch (code) {
    case devOk:
        if (isNewDevice_) {
            // The new id is read from d before the table is read again, then used to make the
            // added device current in the refreshed table.
            const int32_t newId = d.deviceId();
            refreshDeviceTable();
            table.selectDeviceById(newId);
        } else {
            refreshDeviceTable();
        }
        return true;
    case devNotFound:
        // A not-found answer to an add falls through to the throw below.
        if (isNewDevice_) break;
        warningBox(QStringLiteral("Device no longer in db."));
        return false;
    case devDuplicate: warningBox(QStringLiteral("Duplicate devName or macAddr")); return false;
    case devBadMaster:
        return fail(QStringLiteral("The server refused the master device or the time zone: the master must be another "
                                   "device of the account without a master of its own, and the time zone between "
                                   "UTC-12 and UTC+14."),
                    fMasterDevice);
    default: break;
    }
    // Any other code, and not-found on an add, throws with the operation and the code, for example
    // "updDevice errcode: 7".
    throw GeneralError((isNewDevice_ ? QStringLiteral("addDevice errcode: ") : QStringLiteral("updDevice errcode: ")) +
                       QString::number(code));
}

// Refused for an unsaved new device, when no device is selected, and for a device that others use
// as their master; otherwise the user must confirm.
bool TdeviceForm::deleteDeviceForm() {
    if (isNewDevice_) {
        warningBox(QStringLiteral("Unable to delete an unadded new device."));
        return false;
    }
    if (fDevList->currentIndex() < 0) return false;

    SessionState& s = session();
    DeviceRec& d = s.devices.workingDevice;
    if (s.devices.isMasterOfOthers(d.deviceId())) {
        dialogs().message(QStringLiteral("Delete Error"),
                          QStringLiteral("Other devices use this device as a master so it cannot be deleted. "));
        return false;
    }
    const QString question = QStringLiteral("This will delete the device ") + d.devName() +
                             QStringLiteral(" including ALL rules and log entries. \r\rClick YES to delete.");
    if (!dialogs().question(QStringLiteral("Delete Warning"), question)) return false;

    const BusyCursor busy;
    removeDevice(*s.client, d);  // the result code is not examined
    // Returns true after the device is removed, so bDeleteClick closes the dialog.
    refreshDeviceTable();
    return true;
}

// Snaps both values to the nearest list items, then shows the preset they match.
void TdeviceForm::showFilters(int32_t count, int32_t time) {
    select(fCountFilter, nearestItemIndex(count, fCountFilter));
    select(fTimeFilter, nearestItemIndex(time, fTimeFilter));
    showSensOfFilters();
}

void TdeviceForm::showSensOfFilters() {
    // The preset comes from the numbers shown, so a stored value that was snapped can show a
    // preset it did not match exactly.
    select(fSens, presetOf(selectedNumber(fCountFilter), selectedNumber(fTimeFilter)));
}

// ---------------------------------------------------------------------------
// Handlers

void TdeviceForm::FormShow() {
    // An empty table offers a new device; otherwise the table's current device is loaded.
    if (session().devices.deviceCount == 0) {
        newDeviceForm();
        return;
    }
    loadDeviceForm();
    fDevList->setFocus();
}

void TdeviceForm::FormClose() {
    DeviceTable& table = session().devices;
    const DeviceEntry* cur = table.current();
    // When the current device has a master, the table's current device becomes the first device
    // without one.
    if (table.deviceCount > 0 && cur && cur->hasMaster) table.currentDevice = table.firstDeviceWithoutMaster();
}

void TdeviceForm::fDevListChange() {
    // The table position is looked up by the name picked in the list.
    session().devices.currentDevice = session().devices.deviceIndexByName(fDevList->currentText());
    loadDeviceForm();
}

void TdeviceForm::bNewClick() { newDeviceForm(); }

void TdeviceForm::bSaveClick() {
    // The result is set to 0 first; when validation or saving fails, the dialog stays open with
    // that result.
    setResult(0);
    if (validateDeviceForm() && saveDeviceForm()) accept();
}

void TdeviceForm::bDeleteClick() {
    if (deleteDeviceForm()) accept();
}

void TdeviceForm::bCancelClick() { reject(); }

void TdeviceForm::fSensChange() {
    // The list index of Low, Medium, High or Custom is passed as the preset number; Custom gets
    // the Medium pair, so the filters move to 2 and 180.
    const auto filters = presetFilters(fSens->currentIndex());
    select(fCountFilter, nearestItemIndex(filters.first, fCountFilter));
    select(fTimeFilter, nearestItemIndex(filters.second, fTimeFilter));
}

void TdeviceForm::fCountFilterChange() { showSensOfFilters(); }

void TdeviceForm::fTimeFilterChange() { showSensOfFilters(); }

void TdeviceForm::done(int r) {
    // done runs for accept, reject and the window's close button alike, so FormClose runs on every
    // way out.
    FormClose();
    QDialog::done(r);
}

void TdeviceForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Shows from the window system, such as a restore after minimizing, do not reload, so unsaved
    // edits stay; each show made by the program reloads the form.
    if (!e->spontaneous()) FormShow();
}

}  // namespace hbs::ui
