#pragma once
// One call history log entry in full, fetched with getLog; its "&411" button
// looks the caller's number up.
#include "app/screenlink.h"
#include "protocol/records.h"
#include <QDateTime>
#include <QDialog>
#include <QLocale>
#include <cstdint>

class QLabel;
class QLineEdit;
class QPushButton;

namespace hbs::ui {

// The 1-based index of the first device of the session's device table with
// this id; -1 when none has it.
int deviceIndexById(int32_t deviceId);

// A call's date and time as the detail shows it: the locale's short date, a
// blank and its long time (without a time zone); only the date at midnight.
QString logDetailDate(const QDateTime& at, const QLocale& locale = QLocale());

class TlogDetailForm : public QDialog {
    Q_OBJECT
public:
    explicit TlogDetailForm(QWidget* parent = nullptr);

    // Fills the fields from a getLog reply with errCode 0. Throws RangeError
    // when the reply's device is not in the device table.
    void fillFrom(const proto::LogRec& r);
    void clearFields();
    // Fetches the entry, fills the screen and runs it modally; returns when
    // it closes. errCode 1 warns and shows the screen empty; any other errCode
    // throws GeneralError "loadLogDetailForm: getLog: errcode: N".
    void loadLogDetailForm(int32_t deviceId, int32_t logId);
    // The caller information screen "&411" opens.
    void setLookupScreen(ScreenLink<QDialog> lookup) { lookup_ = std::move(lookup); }

    // Handlers, callable directly.
    void FormShow();
    void bExitClick();
    void bActionStatusClick();

    QLabel* deviceNameLabel;
    QLineEdit* fDeviceName;
    QLabel* dateLabel;
    QLineEdit* fDate;
    QLabel* phoneNoLabel;
    QLineEdit* fPhoneNo;
    QLabel* cidLabel;
    QLineEdit* fCid;
    QLabel* nameOverrideLabel;
    QLineEdit* fNameOverride;
    QLabel* actionLabel;
    QLineEdit* fAction;
    QLabel* sourceLabel;
    QLineEdit* fSource;
    QLabel* ruleLabel;
    QLineEdit* fRule;
    QLabel* actDevNameLabel;
    QLineEdit* fActDevName;
    QPushButton* bExit;
    QPushButton* bActionStatus;

protected:
    void showEvent(QShowEvent* e) override;

private:
    ScreenLink<QDialog> lookup_;
};

}  // namespace hbs::ui
