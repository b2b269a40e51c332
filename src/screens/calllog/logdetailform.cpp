/*
 * Shows one logged call in read-only fields. loadLogDetailForm fetches the entry for a device and
 * log id, fills the fields through fillFrom or clears them when the entry is gone, then runs the
 * screen modally. Two free helpers map a device id to the session's device table and format the
 * call time. The "&411" button passes a numeric caller number to the lookup screen from
 * setLookupScreen through session().lookupPhoneNo and then closes this screen.
 */
#include "screens/calllog/logdetailform.h"

#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/helpers.h"
#include "app/keys.h"
#include "app/session.h"
#include "app/widgets.h"
#include "client/calls.h"

#include "protocol/dataset.h"
#include "protocol/errors.h"
#include "protocol/records.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

namespace {

// The long time format without its time-zone part: a logged time is a plain
// wall-clock time.
QString longTimeFormat(const QLocale& loc) {
    // Single quotes mark literal text in a Qt format, so only an unquoted 't' (the time zone) is
    // dropped, and the quotes themselves are kept. simplified then removes the space left behind:
    // "h:mm:ss AP t" becomes "h:mm:ss AP".
    const QString f = loc.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : f) {
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) continue;
        out += c;
    }
    return out.simplified();
}

// The device's name, or empty when the table has no such device.
QString deviceNameOf(int32_t deviceId) {
    // Unlike fillFrom, an unknown id here gives an empty name rather than an error.
    const int i = deviceIndexById(deviceId);
    return i < 0 ? QString() : session().devices.entry(i).devName;
}
}  // namespace

int deviceIndexById(int32_t deviceId) {
    const DeviceTable& t = session().devices;
    // The table is 1-based, so i runs from 1 to deviceCount inclusive, and the first matching
    // entry wins.
    for (int i = 1; i <= t.deviceCount; ++i)
        if (t.entry(i).deviceId == deviceId) return i;
    return -1;
}

QString logDetailDate(const QDateTime& at, const QLocale& locale) {
    const QString date = locale.toString(at.date(), QLocale::ShortFormat);
    // Only a time of exactly 00:00:00.000 drops the time part, so a call logged exactly at
    // midnight also shows its date alone.
    if (at.time() == QTime(0, 0)) return date;
    return date + QLatin1Char(' ') + locale.toString(at.time(), longTimeFormat(locale));
}

void TlogDetailForm::loadLogDetailForm(int32_t deviceId, int32_t logId) {
    TlogDetailForm* form = this;
    {
        // The busy cursor is scoped to the fetch so it is gone before exec starts the modal run.
        BusyCursor busy;
        const LogRec r = readLogEntry(*session().client, deviceId, logId);
        if (r.errCode() == callOk) {
            form->fillFrom(r);
        } else if (r.errCode() == callNotFound) {
            warningBox(QStringLiteral("Log entry no longer in db. Refresh log list."));
            form->clearFields();
        } else {
            // Any other error code throws before the screen is shown.
            throw GeneralError(QStringLiteral("loadLogDetailForm: getLog: errcode: ") + QString::number(r.errCode()));
        }
    }
    form->exec();
}

TlogDetailForm::TlogDetailForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("logDetailForm"));
    setWindowTitle(QStringLiteral("Log Detail"));

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Each field is a read-only line edit with its own buddy label, added as one form row; the
    // label's object name is the field's name with "Label" appended.
    auto field = [this, form](QLabel*& label, QLineEdit*& edit, const char* name, const char* caption,
                              const char* tip) {
        edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        edit->setReadOnly(true);
        // The widest of the entry's texts (number, names, rule) is 30 wide.
        constexpr int width = LogRec::PhoneNoWidth;
        edit->setMaxLength(width);
        edit->setToolTip(hint(QString::fromLatin1(tip)));
        // Every field gets the same minimum width: PhoneNoWidth average characters plus 12 pixels.
        edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * width + 12);
        label = new QLabel(QString::fromLatin1(caption), this);
        label->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
        label->setBuddy(edit);
        form->addRow(label, edit);
    };
    field(deviceNameLabel, fDeviceName, "fDeviceName", "HB Device:",
          "HB that processed the call. In a master/slave configuration, \r\nthis is always the Master HB.");
    field(dateLabel, fDate, "fDate", "Date/Time:", "Date/Time of the call.");
    field(phoneNoLabel, fPhoneNo, "fPhoneNo", "Phone No:", "Phone Number of the call as reported by caller ID.");
    field(cidLabel, fCid, "fCid", "Caller ID Name:", "Name of the caller as reported by caller ID.");
    field(nameOverrideLabel, fNameOverride, "fNameOverride", "Name Override:",
          "If a rule applied to this call, and there was a name override\r\nfor the rule, this is that name override.");
    field(actionLabel, fAction, "fAction", "Action Applied:",
          "How the call was handled: CONNECTed, FORWARDed, or BLOCKed.");
    field(sourceLabel, fSource, "fSource", "Rule Source:",
          "Source of the rule that was applied such as private rules,\r\nstandard rules, Scammers, etc.");
    field(ruleLabel, fRule, "fRule", "Rule Used:", "The specific rule that was applied to the call.");
    field(actDevNameLabel, fActDevName, "fActDevName", "Actual HB Device:",
          "In a master/slave configuration, this is the\r\nactual HB that received the call.");

    bActionStatus = new QPushButton(QStringLiteral("&411"), this);
    bActionStatus->setObjectName(QStringLiteral("bActionStatus"));
    bExit = new QPushButton(QStringLiteral("E&xit"), this);
    bExit->setObjectName(QStringLiteral("bExit"));
    bExit->setDefault(true);  // Enter presses it, and Escape
    setCancelButton(bExit);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bActionStatus);
    buttons->addStretch(1);
    buttons->addWidget(bExit);
    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addSpacing(8);
    top->addLayout(buttons);
    // SetFixedSize keeps the dialog at its layout's size, so the user cannot resize it.
    top->setSizeConstraint(QLayout::SetFixedSize);
    setTabChain({fDeviceName, fDate, fPhoneNo, fCid, fNameOverride, fAction, fSource, fRule, fActDevName,
                 bActionStatus, bExit});

    connect(bExit, &QPushButton::clicked, this, &TlogDetailForm::bExitClick);
    connect(bActionStatus, &QPushButton::clicked, this, &TlogDetailForm::bActionStatusClick);
}

void TlogDetailForm::fillFrom(const LogRec& r) {
    // An unknown processing device throws before any field changes, so the fields keep their
    // previous contents.
    const int dev = deviceIndexById(r.deviceId());
    if (dev < 0) throw RangeError();  // the processing device must be one of the table's
    fDeviceName->setText(session().devices.entry(dev).devName);
    fDate->setText(logDetailDate(fromDayCount(r.timeStamp())));
    fPhoneNo->setText(r.phoneNo());
    fCid->setText(r.cidName());
    fNameOverride->setText(r.nameOverride());
    fAction->setText(actionName(r.action()));
    fSource->setText(r.source());
    fRule->setText(r.rule());
    // The receiving device may be missing from the table; its field is then left empty.
    fActDevName->setText(deviceNameOf(r.actDeviceId()));
    for (QLineEdit* e : {fDeviceName, fDate, fPhoneNo, fCid, fNameOverride, fAction, fSource, fRule, fActDevName})
        e->setCursorPosition(0);
}

void TlogDetailForm::clearFields() {
    for (QLineEdit* e : {fDeviceName, fDate, fPhoneNo, fCid, fNameOverride, fAction, fSource, fRule, fActDevName})
        e->clear();
}

void TlogDetailForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

// Focus goes to the first field on each show.
void TlogDetailForm::FormShow() { fDeviceName->setFocus(); }

void TlogDetailForm::bExitClick() { reject(); }

void TlogDetailForm::bActionStatusClick() {
    // The detail is hidden while the lookup screen runs and rejected afterwards in every case, so
    // "&411" always ends this screen.
    hide();
    const QString number = trimSpaces(fPhoneNo->text());
    // Accepts an optional leading minus followed by digits only; a number such as "PRIVATE" or one
    // with spaces inside is refused with a warning.
    static const QRegularExpression numeric(QStringLiteral("^-?[0-9]+$"));
    if (numeric.match(number).hasMatch()) {
        session().lookupPhoneNo = number;
        dialogs().runModal(lookup_.get());
    } else {
        warningBox(QStringLiteral("Cannot use Action Status Button when phone# is non numeric."));
    }
    reject();
}

}  // namespace hbs::ui
