/*
 * Looks up what the session's current device would do now if a given number called, and shows the
 * action, rule, rule source, scammer-list state and both caller names in read-only fields. Each
 * non-spontaneous show loads the number from session().lookupPhoneNo and runs the lookup; Go,
 * Enter in the number box and a device change run it again, and Go first stores the typed number
 * back in the session. The mark buttons run the confirmation screens from the Links given to
 * setLinks and close this screen when one is accepted; Make Rule hands the number to a callback.
 * The web buttons open outside pages, with the number appended where the page takes it.
 */
#include "screens/calllog/actionstatusform.h"

#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/helpers.h"
#include "app/keys.h"
#include "app/session.h"
#include "app/widgets.h"
#include "client/lookup.h"
#include "protocol/validity.h"
#include "protocol/vocabulary.h"
#include "protocol/errors.h"
#include "screens/calllog/makegenuineform.h"
#include "screens/calllog/makescammerform.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QVBoxLayout>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

// The web buttons append the number text as typed, without encoding; the complaint address is
// opened with nothing appended.
const char* const TactionStatusForm::NotesUrl = "https://800notes.com/Phone.aspx/";
const char* const TactionStatusForm::WhoCalledUrl = "https://whocalled.us/lookup/";
const char* const TactionStatusForm::FtcUrl = "https://www.donotcall.gov/complaint/complaintcheck.aspx";

namespace {

// Result fields are read-only and take focus only on a click, which keeps them out of the tab
// order but still lets their text be selected and copied.
QLineEdit* readOnly(QWidget* parent, const char* name) {
    auto* e = named(new QLineEdit(parent), name);
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::ClickFocus);
    return e;
}

}  // namespace

TactionStatusForm::TactionStatusForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("actionStatusForm"));
    setWindowTitle(QStringLiteral("411 Information"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    titleLabel = named(new QLabel(QStringLiteral("411 Information"), this), "titleLabel");
    setTitleFont(titleLabel, 1.6);
    titleLabel->setAlignment(Qt::AlignCenter);

    fDevList = named(new QComboBox(this), "fDevList");
    fDevList->setToolTip(QStringLiteral("Hushbar Device to use for rule lookups."));
    fphoneNo = named(new QLineEdit(this), "fphoneNo");
    fphoneNo->setMaxLength(16);
    // Typing is limited to digits, at most 16.
    fphoneNo->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), fphoneNo));
    fphoneNo->setToolTip(QStringLiteral("Enter phone number to have searched."));
    // The filter catches Enter in the number box so it runs Go instead of reaching the dialog.
    fphoneNo->installEventFilter(this);
    bGo = named(new QPushButton(QStringLiteral("&Go"), this), "bGo");
    // Go is still reached by mouse, by Alt+G or by Enter in the number box.
    bGo->setFocusPolicy(Qt::ClickFocus);  // no tab stop

    fNewCnam = readOnly(this, "fNewCnam");
    fOldCnam = readOnly(this, "fOldCnam");
    fOldCnam->setToolTip(QStringLiteral("Caller Name as reported by the telephone company (if available)."));
    fHbAction = readOnly(this, "fHbAction");
    fHbAction->setToolTip(QStringLiteral("Action that will occur if phone No calls \r\nthis Hushbar now."));
    fSource = readOnly(this, "fSource");
    fRule = readOnly(this, "fRule");
    fInDB = readOnly(this, "fInDB");
    fDBStatus = readOnly(this, "fDBStatus");
    fDBStatus->setMaxLength(80);
    QFont small = fDBStatus->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    fDBStatus->setFont(small);

    bExit = named(new QPushButton(QStringLiteral("E&xit"), this), "bExit");
    bMakeRule = named(new QPushButton(QStringLiteral("Make &Rule"), this), "bMakeRule");
    bMakeScammer = named(new QPushButton(QStringLiteral("Make &Scammer"), this), "bMakeScammer");
    bMakeGenuine = named(new QPushButton(QStringLiteral("&Make Genuine"), this), "bMakeGenuine");
    b800notes = named(new QPushButton(QStringLiteral("&800notes.com"), this), "b800notes");
    b800notes->setToolTip(QStringLiteral("Open the 800notes.com reports of this number."));
    bReport = named(new QPushButton(QStringLiteral("Report to &FTC"), this), "bReport");
    bWhocalled = named(new QPushButton(QStringLiteral("WhoCalled.us"), this), "bWhocalled");
    bWhocalled->setToolTip(QStringLiteral("Open the WhoCalled.us page of this number."));
    bWhocalled->setVisible(false);
    bWhocalled->setEnabled(false);

    // This local label shadows the free function of the same name so that every grid label gets
    // this dialog as its parent.
    auto label = [this](const QString& text, QWidget* buddy) { return hbs::ui::label(text, buddy, this); };
    auto* grid = new QGridLayout;
    int row = 0;
    grid->addWidget(label(QStringLiteral("HB &Device:"), fDevList), row, 0);
    grid->addWidget(fDevList, row++, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("&Phone No:"), fphoneNo), row, 0);
    grid->addWidget(fphoneNo, row, 1);
    grid->addWidget(bGo, row++, 2);
    grid->addWidget(label(QStringLiteral("Open CNAME:"), fNewCnam), row, 0);
    grid->addWidget(fNewCnam, row++, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("Telco\r\nCNAME:"), fOldCnam), row, 0);
    grid->addWidget(fOldCnam, row++, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("Current Action:"), fHbAction), row, 0);
    grid->addWidget(fHbAction, row++, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("Rule Source:"), fSource), row, 0);
    grid->addWidget(fSource, row++, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("Rule Used:"), fRule), row, 0);
    grid->addWidget(fRule, row++, 1, 1, 2);
    grid->addWidget(label(QStringLiteral("In Scammer DB?"), fInDB), row, 0);
    grid->addWidget(fInDB, row++, 1, 1, 2);
    // The status line has no label and spans all three grid columns.
    grid->addWidget(fDBStatus, row++, 0, 1, 3);
    grid->setColumnStretch(1, 1);

    auto* actions = new QHBoxLayout;
    actions->addWidget(bMakeRule);
    actions->addWidget(bMakeScammer);
    actions->addWidget(bMakeGenuine);
    auto* web = new QHBoxLayout;
    web->addWidget(b800notes);
    web->addWidget(bReport);
    web->addWidget(bWhocalled);
    web->addStretch(1);
    web->addWidget(bExit);

    auto* top = new QVBoxLayout(this);
    top->addWidget(titleLabel);
    top->addLayout(grid);
    top->addSpacing(fontMetrics().height() / 2);
    top->addLayout(actions);
    top->addLayout(web);
    setMinimumWidth(fontMetrics().averageCharWidth() * 70);

    // No default button: Enter in the number box is Go, elsewhere nothing.
    setTabChain({fDevList, fphoneNo, bMakeRule, bMakeScammer, bMakeGenuine, b800notes, bReport, bExit});
    // Escape and the window's close button go through Exit.
    setCancelButton(bExit);

    // activated fires only on a user's choice, not when lookupActionStatus refills the list, so
    // refilling cannot start another lookup.
    connect(fDevList, &QComboBox::activated, this, [this] { fDevListChange(); });
    connect(bGo, &QPushButton::clicked, this, [this] { bGoClick(); });
    connect(bExit, &QPushButton::clicked, this, [this] { reject(); });
    connect(bMakeRule, &QPushButton::clicked, this, [this] { bMakeRuleClick(); });
    connect(bMakeScammer, &QPushButton::clicked, this, [this] { bMakeScammerClick(); });
    connect(bMakeGenuine, &QPushButton::clicked, this, [this] { bMakeGenuineClick(); });
    connect(b800notes, &QPushButton::clicked, this, [this] { b800notesClick(); });
    connect(bReport, &QPushButton::clicked, this, [this] { bReportClick(); });
    connect(bWhocalled, &QPushButton::clicked, this, [this] { bWhocalledClick(); });
}

// Throws RangeError before any request when the session has no current device. The device list is
// refilled after every lookup. Each result field is scrolled back to its start so long texts show
// their beginning.
void TactionStatusForm::lookupActionStatus() {
    const BusyCursor busy;
    const DeviceEntry* dev = session().devices.current();
    if (!dev) throw RangeError();
    // The log detail hides itself before it opens this screen, so no logged
    // caller name comes with the request; the server answers with the
    // number's newest logged name instead.
    const ActionStatusRec r = client::lookupActionStatus(*session().client, dev->deviceId, fphoneNo->text());
    fillDeviceChoice(fDevList);
    fHbAction->setText(actionName(r.action()));
    fSource->setText(r.source());
    fRule->setText(r.rule());
    fInDB->setText(yesNo(r.inDB()));
    fDBStatus->setText(r.dbStatus());
    fOldCnam->setText(r.oldCnam());
    fNewCnam->setText(r.newCnam());
    for (QLineEdit* e : {fHbAction, fSource, fRule, fInDB, fDBStatus, fOldCnam, fNewCnam}) e->setCursorPosition(0);
}

void TactionStatusForm::FormShow() {
    // The box is filled from the session, where the log detail or an earlier Go left the number.
    fphoneNo->setText(session().lookupPhoneNo);
    lookupActionStatus();
    fphoneNo->setFocus();
}

void TactionStatusForm::bGoClick() {
    // Stores the trimmed number so a later opening or device change looks up the same number
    // again.
    session().lookupPhoneNo = fphoneNo->text().trimmed();
    lookupActionStatus();
    fphoneNo->setFocus();
}

void TactionStatusForm::fphoneNoKeyPress(int key) {
    // Goes through bGo->click() so Enter takes exactly the same path as a mouse click on Go.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) bGo->click();
}

// After the device change the box is reset to the stored number, so digits typed since the last Go
// are dropped: with 5551234 stored and 999 typed, choosing another device looks up 5551234.
void TactionStatusForm::fDevListChange() {
    deviceChoiceChanged(fDevList);
    fphoneNo->setText(session().lookupPhoneNo);
    lookupActionStatus();
}

// The rule for the digits the look-up uses (an 11-digit number without its
// leading 1), the number whose rule the screen shows.
void TactionStatusForm::bMakeRuleClick() {
    // Nothing happens when no makeRule callback was linked.
    if (links_.makeRule) links_.makeRule(lookupNumber(fphoneNo->text()));
}

// Spaces are trimmed before the digit check; on failure the user is warned and focus returns to
// the number box.
bool TactionStatusForm::haveNumberToMark() {
    if (validDigits(trimSpaces(fphoneNo->text()))) return true;
    warningBox(QStringLiteral("Enter the phone number to mark first."));
    fphoneNo->setFocus();
    return false;
}

// The confirmation screens run over this one (hiding a dialog that runs its
// own modal loop would end that loop); after a mark this screen closes too.
void TactionStatusForm::bMakeScammerClick() {
    if (!haveNumberToMark()) return;
    // The confirmation form gets the number from the box as it stands, not the stored session
    // number.
    TmakeScammerForm* form = links_.makeScammer.get();
    form->fPhoneNo->setText(fphoneNo->text());
    // A cancelled confirmation leaves this screen open on the same number.
    if (dialogs().runModal(form) == QDialog::Accepted) accept();
}

void TactionStatusForm::bMakeGenuineClick() {
    if (!haveNumberToMark()) return;
    TmakeGenuineForm* form = links_.makeGenuine.get();
    form->fPhoneNo->setText(fphoneNo->text());
    // The genuine form always starts with an empty comment.
    form->fComment->clear();
    if (dialogs().runModal(form) == QDialog::Accepted) accept();
}

void TactionStatusForm::b800notesClick() { dialogs().openUrl(QLatin1String(NotesUrl) + fphoneNo->text()); }

void TactionStatusForm::bReportClick() {
    // Declining the warning does nothing; the clipboard is set only after agreement and before the
    // page opens, so the number is ready to paste.
    if (!dialogs().okCancel(QStringLiteral("Warning"),
                            QStringLiteral("You will now be redirected to the FTC website to report the call. \r\rThe "
                                           "phone number is in the clipboard to allow pasting.")))
        return;
    dialogs().setClipboard(fphoneNo->text());
    dialogs().openUrl(QLatin1String(FtcUrl));
}

void TactionStatusForm::bWhocalledClick() { dialogs().openUrl(QLatin1String(WhoCalledUrl) + fphoneNo->text()); }

void TactionStatusForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Window-system show events, such as restoring from minimised, do not repeat the lookup; only
    // shows made by the program do.
    if (!e->spontaneous()) FormShow();
}

bool TactionStatusForm::eventFilter(QObject* watched, QEvent* event) {
    // Only Return and Enter in the number box are consumed, so they never reach the dialog's own
    // key handling; every other key and widget falls through to QDialog.
    if (watched == fphoneNo && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            fphoneNoKeyPress(key);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace hbs::ui
