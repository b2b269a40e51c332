/*
 * Shows and changes one device's subscription to one standard rule set. setRow must come first: it
 * stores the list row, and each programmatic show then runs FormShow, which reads the subscription
 * from the server into d2r and the two combo boxes. A user change of Subscribed keeps Action in
 * step with it. Save validates, then either ends the subscription held in d2r or subscribes with
 * the chosen action, and accepts the dialog only when that succeeds; unexpected server codes are
 * thrown as GeneralError.
 */
#include "screens/rules/stdruleform.h"

#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/helpers.h"
#include "app/keys.h"
#include "app/session.h"
#include "app/widgets.h"
#include "client/subscriptions.h"
#include "protocol/vocabulary.h"
#include "protocol/errors.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

namespace {

int32_t deviceIdByName(const QString& name) {
    const DeviceTable& table = session().devices;
    const int index = table.deviceIndexByName(name);
    if (!inRange(index, 1, table.deviceCount)) throw RangeError();
    return table.entry(index).deviceId;
}

}  // namespace

TstdRuleForm::TstdRuleForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("stdRuleForm"));
    setWindowTitle(QStringLiteral("Standard Rule Subcription Status"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    titleLabel = named(new QLabel(QStringLiteral("Subscription Status"), this), "titleLabel");
    setTitleFont(titleLabel, 1.4);
    titleLabel->setAlignment(Qt::AlignCenter);

    fStdRuleName = named(new QLabel(this), "fStdRuleName");
    fStdRuleName->setAlignment(Qt::AlignCenter);
    fStdRuleName->setWordWrap(true);
    fStdRuleName->setToolTip(QStringLiteral("Standard rule description."));

    fSubscribed = named(new QComboBox(this), "fSubscribed");
    fSubscribed->addItems(yesNoNames());
    // Only a starting value: loadStdRuleForm sets both combo boxes again from the server on each
    // programmatic show.
    fSubscribed->setCurrentIndex(comboIndexOf(QStringLiteral("Yes"), fSubscribed));
    fSubscribed->setToolTip(QStringLiteral("Yes to subscribe to this rule.\r\nNo to unsubscribe."));
    fAction = named(new QComboBox(this), "fAction");
    fAction->addItems(actionNames());
    fAction->setCurrentIndex(acBlock);
    fAction->setToolTip(QStringLiteral(
        "Action to be applied when this rule is used.\r\n\r\nThis action applies to EVERY telephone number that \r\n"
        "matches the standard rule. For example, if the standard\r\nrule is California and the action is block, EVERY "
        "call\r\nfrom California will be blocked.\r\n\r\nNote that your personal rules are searched first. If you "
        "\r\nhave California numbers in your personal rules, those\r\nrules will be used before the standard "
        "rule.\r\n\r\nTherefore, if everyone you expect to call from California\r\nis in your personal rule list, then "
        "only those you don't know\r\nwill be blocked or forwarded."));

    bSave = named(new QPushButton(QStringLiteral("&Save"), this), "bSave");
    bSave->setToolTip(QStringLiteral("Save changes and exit."));
    bCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "bCancel");
    bCancel->setToolTip(QStringLiteral("Cancel changes and exit."));
    bSave->setDefault(true);
    setCancelButton(bCancel);

    auto* subscribedLabel = label(QStringLiteral("S&ubscribed:"), fSubscribed, this);
    auto* actionLabel = label(QStringLiteral("&Action:"), fAction, this);
    auto* form = new QFormLayout;
    form->addRow(subscribedLabel, fSubscribed);
    form->addRow(actionLabel, fAction);
    auto* formRow = new QHBoxLayout;
    formRow->addStretch(1);
    formRow->addLayout(form);
    formRow->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bSave);
    buttons->addWidget(bCancel);
    auto* top = new QVBoxLayout(this);
    top->addWidget(titleLabel);
    top->addWidget(fStdRuleName);
    top->addSpacing(fontMetrics().height() / 2);
    top->addLayout(formRow);
    top->addStretch(1);
    top->addLayout(buttons);
    fSubscribed->setMinimumContentsLength(10);
    fAction->setMinimumContentsLength(10);
    form->setVerticalSpacing(fontMetrics().height() / 2);
    top->setSpacing(fontMetrics().height() / 2);
    // The minimum size follows the font: 64 average characters wide and 12 text lines high.
    setMinimumSize(fontMetrics().averageCharWidth() * 64, fontMetrics().height() * 12);

    setTabChain({fSubscribed, fAction, bSave, bCancel});

    // activated fires only on a user choice, so the setCurrentIndex calls in loadStdRuleForm do
    // not run fSubscribedChange.
    connect(fSubscribed, &QComboBox::activated, this, [this] { fSubscribedChange(); });
    connect(bSave, &QPushButton::clicked, this, [this] { bSaveClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { bCancelClick(); });
}

// Only stores the row; nothing is read until loadStdRuleForm. haveRow_ stays true afterwards, so a
// later show without setRow reloads the last row.
void TstdRuleForm::setRow(int32_t stdRuleSetId, const QString& comment, const QString& devName) {
    setId_ = stdRuleSetId;
    comment_ = comment;
    devName_ = devName;
    haveRow_ = true;
}

void TstdRuleForm::loadStdRuleForm() {
    // Without a row there is nothing to load, and the combo boxes keep whatever they showed.
    if (!haveRow_) return;
    const BusyCursor busy;
    const DeviceEntry* dev = session().devices.current();
    if (!dev) throw RangeError();
    // Fills d2r, which stays the record of this run: a later save with No ends exactly this
    // subscription. The load uses the session's current device, while a save with Yes looks the
    // device up by devName_.
    const int32_t state = readSubscription(*session().client, d2r, dev->deviceId, setId_);
    fStdRuleName->setText(comment_);
    if (state == subOk) {
        fSubscribed->setCurrentIndex(comboIndexOf(QStringLiteral("yes"), fSubscribed));
        // An action code outside the combo's range shows no action (-1), so validateStdRule will
        // ask for one if Subscribed stays Yes.
        fAction->setCurrentIndex(d2r.action() >= 0 && d2r.action() < fAction->count() ? d2r.action() : -1);
    } else if (state == subNotFound) {
        fSubscribed->setCurrentIndex(comboIndexOf(QStringLiteral("no"), fSubscribed));
        fAction->setCurrentIndex(-1);
    } else {
        // Any state other than found or not found aborts the load with the code in the message.
        throw GeneralError(QStringLiteral("loadStdRuleForm: getD2r: errcode: %1").arg(state));
    }
}

// True when the choice can be saved: No needs nothing more, Yes needs an action. On failure the
// warning is shown and focus moves to the field to fix.
bool TstdRuleForm::validateStdRule() {
    if (fSubscribed->currentIndex() < 0) {
        warningBox(QStringLiteral("Must specify yes or no."));
        fSubscribed->setFocus();
        return false;
    }
    if (fSubscribed->currentIndex() != comboIndexOf(QStringLiteral("yes"), fSubscribed)) return true;
    if (fAction->currentIndex() >= 0) return true;
    warningBox(QStringLiteral("Specify an action."));
    fAction->setFocus();
    return false;
}

bool TstdRuleForm::saveStdRuleForm() {
    const BusyCursor busy;
    // No ends the subscription read by the last load and counts as saved whatever the server
    // answers.
    if (fSubscribed->currentIndex() == comboIndexOf(QStringLiteral("no"), fSubscribed)) {
        endSubscription(*session().client, d2r);  // whatever the server answers
        return true;
    }
    // Yes subscribes with the action's combo index as its code; deviceIdByName may throw
    // RangeError here.
    const SubscribeOutcome done =
        subscribe(*session().client, d2r, deviceIdByName(devName_), setId_, fAction->currentIndex());
    switch (done.errCode) {
    // Returning false leaves the dialog open, because bSaveClick accepts only on true.
    case subOk: return true;
    // Changed elsewhere since the screen read it.
    case subNotFound: warningBox(QStringLiteral("Standard rule or device no longer in db. Refresh the list.")); return false;
    case subDuplicate: warningBox(QStringLiteral("This device was subscribed to the standard rule meanwhile. Refresh the list.")); return false;
    default: break;
    }
    // Other codes name the failing operation: "getD2r" with code 7 gives "saveStdRuleForm: getD2r:
    // errcode: 7"; any other operation name is followed by " errcode: 7".
    const QString op = QLatin1String(done.operation);
    throw GeneralError((op == QLatin1String("getD2r") ? QStringLiteral("saveStdRuleForm: getD2r: errcode: ")
                                                      : op + QStringLiteral(" errcode: ")) +
                       QString::number(done.errCode));
}

void TstdRuleForm::FormShow() {
    loadStdRuleForm();
    fSubscribed->setFocus();
}

void TstdRuleForm::fSubscribedChange() {
    if (fSubscribed->currentIndex() == comboIndexOf(QStringLiteral("yes"), fSubscribed)) {
        // Switching to Yes picks acBlock when no action is shown, so the form can be saved at
        // once; an action already shown is kept.
        if (fAction->currentIndex() < 0) fAction->setCurrentIndex(acBlock);
    } else if (fSubscribed->currentIndex() == comboIndexOf(QStringLiteral("no"), fSubscribed)) {
        // No clears the action, as the load does for an unsubscribed rule.
        fAction->setCurrentIndex(-1);
    }
}

void TstdRuleForm::bSaveClick() {
    // Result 0 is QDialog::Rejected, so the result stays Rejected unless the save succeeds and
    // accept() runs.
    setResult(0);
    if (validateStdRule() && saveStdRuleForm()) accept();
}

void TstdRuleForm::bCancelClick() { reject(); }

void TstdRuleForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Spontaneous show events come from the window system, such as restoring a minimized window;
    // skipping them keeps unsaved choices from being overwritten by a reload.
    if (!e->spontaneous()) FormShow();
}

}  // namespace hbs::ui
