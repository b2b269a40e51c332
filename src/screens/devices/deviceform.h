#pragma once
// The device settings screen: lists, adds, edits and deletes the account's
// devices. It always shows the current device of the session's device table
// (or a new device not yet on the server) and edits the table's workingDevice.
#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace hbs::ui {

// Scammer detector presets: "Low", "Medium", "High", "Custom".
enum SensPreset : int { spLow = 0, spMedium = 1, spHigh = 2, spCustom = 3 };

// (count filter, time filter) of a preset; "Custom" and anything else give
// the "Medium" values.
std::pair<int32_t, int32_t> presetFilters(int preset);
// The preset whose filters are exactly (count, time); spCustom otherwise.
int presetOf(int32_t count, int32_t time);

// Index of the first item whose number lies nearest to value; -1 when empty.
int nearestItemIndex(int64_t value, const QStringList& items);
int nearestItemIndex(int64_t value, const QComboBox* choice);

// "12:00 AM" .. "11:00 PM" for 0..23; "12:00 AM" for any other hour.
QString hourText(int32_t hour);
// The hour of one of the 24 hour texts (any letter case); 0 for anything else.
int32_t hourOf(const QString& text);

class TdeviceForm : public QDialog {
    Q_OBJECT
public:
    explicit TdeviceForm(QWidget* parent = nullptr);

    // Screen routines, callable directly.
    void newDeviceForm();
    void loadDeviceForm();
    // Fills choice with "*NONE*" and the devices of the table that have no
    // master, except excludedId; selects masterId's name ("*NONE*" for -1,
    // nothing when no entry has that id).
    static void fillMasterChoices(QComboBox* choice, int32_t excludedId, int32_t masterId);
    bool validateDeviceForm();
    bool saveDeviceForm();
    bool deleteDeviceForm();

    // Handlers, callable directly.
    void FormShow();
    void FormClose();
    void fDevListChange();
    void bNewClick();
    void bSaveClick();
    void bDeleteClick();
    void bCancelClick();
    void fSensChange();
    void fCountFilterChange();
    void fTimeFilterChange();

    bool isNewDevice() const { return isNewDevice_; }

    QLabel* titleLabel;
    QComboBox* fDevList;
    QLineEdit* fDevName;
    QLineEdit* fMacAddr;
    QComboBox* fDefaultAction;
    QLineEdit* fPhoneNo;
    QComboBox* fUtcOffset;
    QComboBox* fDlSavings;
    QComboBox* fActive;
    QComboBox* fMasterDevice;
    QCheckBox* fExceptFlag;
    QComboBox* fExceptAction;
    QComboBox* fExceptFromTime;
    QComboBox* fExceptToTime;
    QComboBox* fTestScammers;
    QComboBox* fSens;
    QComboBox* fScammerAction;
    QComboBox* fCountFilter;
    QComboBox* fTimeFilter;
    QComboBox* fTestWhoCalled;
    QComboBox* fWhoCalledFilter;
    QPushButton* bSave;
    QPushButton* bCancel;
    QPushButton* bNew;
    QPushButton* bDelete;

public slots:
    void done(int r) override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool fail(const QString& message, QWidget* control);
    void showFilters(int32_t count, int32_t time);
    void showSensOfFilters();

    bool isNewDevice_ = false;
};

}  // namespace hbs::ui
