/*
 * Builds the rule editor dialog and its one-paragraph comment box, and moves rules between the
 * form and the session's workRule. loadRuleForm reads a rule into workRule and the fields, and
 * clears isNew_. newRule blanks the fields and sets isNew_. saveRule writes the fields back into
 * workRule, then adds it to the device in fDeviceId when new, or updates it otherwise. deleteRule
 * removes the rule that workRule holds. The Save and Delete handlers accept the dialog only when
 * their routine succeeds, so any result other than Rejected tells the caller the server changed.
 */
#include "screens/rules/ruleform.h"

#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/helpers.h"
#include "app/keys.h"
#include "app/session.h"
#include "app/widgets.h"
#include "client/rules.h"
#include "protocol/errors.h"
#include "protocol/validity.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QVBoxLayout>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

namespace {

// Field limits come from the protocol's limits, so the form never offers more than the server
// takes.
const int kRuleLimit = MaxDigits;
const int kNameLimit = MaxNameChars;
const int kCommentLimit = MaxCommentChars;

// Signals are blocked so that setting a choice fires no change handlers; an out-of-range index,
// such as -1 from a failed lookup, clears the selection.
void select(QComboBox* c, int index) {
    const QSignalBlocker block(c);
    c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1);
}

}  // namespace

// ---------------------------------------------------------------------------
// RuleCommentEdit

RuleCommentEdit::RuleCommentEdit(int maxLength, QWidget* parent) : QPlainTextEdit(parent), maxLength_(maxLength) {
    // Tab leaves the box instead of inserting a tab character, so the dialog's tab chain works.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Every edit, typed or pasted, passes through enforce.
    connect(this, &QPlainTextEdit::textChanged, this, &RuleCommentEdit::enforce);
}

void RuleCommentEdit::keyPressEvent(QKeyEvent* e) {
    // Ignored keys go to the parent, so the dialog sees Return and Enter.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->ignore();  // no line break; the dialog's default button acts
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void RuleCommentEdit::focusInEvent(QFocusEvent* e) {
    QPlainTextEdit::focusInEvent(e);
    // The form reacts to this signal by selecting the whole comment.
    emit entered();
}

QSize RuleCommentEdit::sizeHint() const {
    // Room for the 80 characters on about three lines.
    const QFontMetrics fm = fontMetrics();
    // Frame and document margins count on both sides, hence the factor 2.
    const int margins = 2 * (frameWidth() + int(document()->documentMargin()));
    return QSize(fm.averageCharWidth() * 32 + margins, fm.lineSpacing() * 3 + margins);
}

void RuleCommentEdit::enforce() {
    // setPlainText below emits textChanged again; this flag stops enforce from re-entering itself.
    if (enforcing_) return;
    QString t = toPlainText();
    QString fixed = t;
    // Line and paragraph breaks, including pasted ones, become spaces, so the comment stays a
    // single paragraph.
    fixed.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    fixed.replace(QLatin1Char('\n'), QLatin1Char(' '));
    fixed.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // Truncation comes after the replacement, so each break counts as one character toward the
    // limit.
    if (fixed.size() > maxLength_) fixed.truncate(maxLength_);
    // Unchanged text is left alone, so the cursor and undo history are kept for ordinary typing.
    if (fixed == t) return;
    enforcing_ = true;
    // The cursor is clamped to the new length: pasting 10 characters at the end of 78 with a limit
    // of 80 leaves the cursor at 88, and it is set back to 80.
    const int pos = qMin(textCursor().position(), int(fixed.size()));
    setPlainText(fixed);
    QTextCursor c = textCursor();
    c.setPosition(pos);
    setTextCursor(c);
    enforcing_ = false;
}

// ---------------------------------------------------------------------------
// The screen

TruleForm::TruleForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ruleForm"));
    setWindowTitle(QStringLiteral("Rule Definition"));
    // Only a title bar and a close button are requested.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    fRule = named(new QLineEdit(this), "fRule");
    fRule->setMaxLength(kRuleLimit);
    fRule->setToolTip(hint(QStringLiteral(
        "Digits only.\r\nEnter full or partial phone number including area code\r\nbut not leading 1. \r\n\r\n"
        "Partial phone numbers will match ANY calls that start\r\nwith the same digits.\r\n\r\n"
        "8005551212 - matches only the actual caller.\r\n800 - matches any caller with 800 area code.")));
    fNameOverride = named(new QLineEdit(this), "fNameOverride");
    fNameOverride->setMaxLength(kNameLimit);
    fNameOverride->setToolTip(hint(QStringLiteral(
        "If present, name override is used rather than the \r\nname provided by the telephone company.\r\n\r\n"
        "You may enter any characters here, but some phones \r\nmay not display all characters.")));
    fAction = named(new QComboBox(this), "fAction");
    // The choice index is the rule's action code: saveRule stores currentIndex and loadRuleForm
    // selects r.action().
    fAction->addItems(actionNames());
    fActive = named(new QComboBox(this), "fActive");
    // Index 1 is taken as active in both loadRuleForm and saveRule.
    fActive->addItems(yesNoNames());
    fActive->setToolTip(QStringLiteral("If NO, then the rule will be ignored."));
    fComment = named(new RuleCommentEdit(kCommentLimit, this), "fComment");
    fDeviceId = named(new QLabel(this), "fDeviceId");
    // Hidden, but it holds the device id that saveRule reads for a new rule.
    fDeviceId->hide();

    // Both edits get room for about 32 average characters.
    const int editWidth = fontMetrics().averageCharWidth() * 32;
    for (QLineEdit* e : {fRule, fNameOverride}) e->setMinimumWidth(editWidth);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(label(QStringLiteral("&Rule:"), fRule, this), fRule);
    form->addRow(label(QStringLiteral("Name &Override:"), fNameOverride, this), fNameOverride);
    auto* choices = new QHBoxLayout;
    choices->addWidget(fAction);
    choices->addStretch(1);
    form->addRow(label(QStringLiteral("&Action:"), fAction, this), choices);
    auto* activeRow = new QHBoxLayout;
    activeRow->addWidget(fActive);
    activeRow->addStretch(1);
    form->addRow(label(QStringLiteral("Rule &is Active:"), fActive, this), activeRow);
    form->addRow(label(QStringLiteral("Co&mment:"), fComment, this), fComment);

    bSave = named(new QPushButton(QStringLiteral("&Save"), this), "bSave");
    bSave->setToolTip(QStringLiteral("Save changes and exit."));
    bCancel = named(new QPushButton(QStringLiteral("&Cancel"), this), "bCancel");
    bCancel->setToolTip(QStringLiteral("Cancel changes and exit."));
    bNew = named(new QPushButton(QStringLiteral("&New"), this), "bNew");
    bNew->setToolTip(QStringLiteral("Create a new rule."));
    bDelete = named(new QPushButton(QStringLiteral("&Delete"), this), "bDelete");
    bDelete->setToolTip(QStringLiteral("Delete this rule."));
    // Click focus only keeps Delete out of Tab, so a keyboard user cannot reach it by accident.
    bDelete->setFocusPolicy(Qt::ClickFocus);  // skipped by Tab
    bSave->setDefault(true);  // Enter elsewhere saves
    setCancelButton(bCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bNew);
    buttons->addWidget(bDelete);
    buttons->addStretch(1);
    buttons->addWidget(bSave);
    buttons->addWidget(bCancel);

    auto* top = new QVBoxLayout(this);
    top->addLayout(form);
    top->addSpacing(fontMetrics().height() / 2);
    top->addLayout(buttons);
    top->addWidget(fDeviceId);

    // In the order shown; Delete is no tab stop.
    setTabChain({fRule, fNameOverride, fAction, fActive, fComment, bNew, bDelete, bSave, bCancel});

    // Each handler can also be called directly; the signals only forward to it.
    connect(fComment, &RuleCommentEdit::entered, this, [this] { fCommentEnter(); });
    connect(bNew, &QPushButton::clicked, this, [this] { bNewClick(); });
    connect(bSave, &QPushButton::clicked, this, [this] { bSaveClick(); });
    connect(bDelete, &QPushButton::clicked, this, [this] { bDeleteClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { bCancelClick(); });

    // The dialog starts out on a blank new rule.
    newRule();
}

// ---------------------------------------------------------------------------
// Routines

void TruleForm::newRule(const QString& number) {
    // Marked new first, so a later save adds instead of updating.
    isNew_ = true;
    fRule->setText(number);
    fNameOverride->clear();
    fComment->clear();
    // New rules default to "connect" and active; when a name is missing, comboIndexOf's result
    // leaves the choice empty.
    select(fAction, comboIndexOf(QStringLiteral("connect"), fAction));
    select(fActive, comboIndexOf(QStringLiteral("yes"), fActive));
}

void TruleForm::loadRuleForm(int32_t ruleId, int32_t deviceId) {
    // Cleared before the read; the not-found branch below sets it again through newRule.
    isNew_ = false;
    const BusyCursor busy;
    SessionState& s = session();
    // A deviceId of 0 means the current device, and RangeError is raised when there is none.
    if (deviceId == 0) {
        const DeviceEntry* cur = s.devices.current();
        if (!cur) throw RangeError();
        deviceId = cur->deviceId;
    }
    RuleRec& r = s.workRule;
    // workRule keeps what was read, and later saveRule and deleteRule use that record.
    const int32_t code = readRule(*s.client, r, deviceId, ruleId);
    // Set for every result code, so a rule that has vanished turns into a new rule for that same
    // device.
    fDeviceId->setText(QString::number(deviceId));
    switch (code) {
    case ruleOk:
        fRule->setText(r.rule());
        fNameOverride->setText(r.nameOverride());
        fComment->setText(r.comment());
        select(fAction, r.action());
        // The yes/no choice maps true to index 1 and false to index 0.
        select(fActive, r.active() ? 1 : 0);
        break;
    case ruleNotFound:
        warningBox(QStringLiteral("Rule no longer in db. Refresh rule list."));
        newRule();
        break;
    default:
        // Any code other than found or not found is fatal for the screen.
        throw GeneralError(QStringLiteral("loadRuleForm: getRule: errcode: ") + QString::number(code));
    }
}

// Always returns false, so validators can end with return fail(...).
bool TruleForm::fail(const QString& message, QWidget* control) {
    warningBox(message);
    control->setFocus();
    return false;
}

bool TruleForm::validateRule() {
    const QString typed = fRule->text();
    // The length is checked on the text as typed, the digits only after trimSpaces.
    if (typed.size() < 1 || typed.size() > kRuleLimit)
        return fail(QStringLiteral("Rule must contain between 1 and 30 digits. "), fRule);
    if (!validDigits(trimSpaces(typed))) return fail(QStringLiteral("Rule may contain only digits."), fRule);
    return true;
}

bool TruleForm::saveRule() {
    // The trimmed values are written back, so the fields show exactly what gets stored.
    fRule->setText(trimSpaces(fRule->text()));
    fNameOverride->setText(trimSpaces(fNameOverride->text()));
    fComment->setText(trimSpaces(fComment->text()));

    const BusyCursor busy;
    SessionState& s = session();
    RuleRec& r = s.workRule;
    // left() caps each value at its field limit, even when the text was set without going through
    // the edit's own limit.
    r.setRule(fRule->text().left(kRuleLimit));
    r.setNameOverride(fNameOverride->text().left(kNameLimit));
    r.setComment(fComment->text().left(kCommentLimit));
    // An empty action choice stores -1.
    r.setAction(fAction->currentIndex());
    r.setActive(fActive->currentIndex() == 1);

    int32_t code = 0;
    if (isNew_) {
        // A new rule goes to the device named in the hidden field; an id outside int32 raises
        // RangeError.
        const int64_t deviceId = toInteger(fDeviceId->text());
        if (!inRange(deviceId, INT32_MIN, INT32_MAX)) throw RangeError();
        code = addNewRule(*s.client, r, int32_t(deviceId));
    } else {
        // An update acts on workRule as loadRuleForm read it, including its rule id.
        code = updateRule(*s.client, r);
    }
    switch (code) {
    case ruleOk: return true;
    case ruleNotFound:  // deleted elsewhere since the editor read it
        // For a new rule, not found means the device is gone; for an update, it means the rule is
        // gone.
        warningBox(isNew_ ? QStringLiteral("Device no longer in db.")
                          : QStringLiteral("Rule no longer in db. Refresh rule list."));
        return false;
    // On a duplicate the editor stays open, so the user can change the number.
    case ruleDuplicate: warningBox(QStringLiteral("Duplicate rule")); return false;
    default:
        // Any other code is raised as a GeneralError that names the operation and the code.
        throw GeneralError((isNew_ ? QStringLiteral("addRule errcode: ") : QStringLiteral("updRule errcode: ")) +
                           QString::number(code));
    }
}

bool TruleForm::deleteRule() {
    // A rule that was never added has nothing on the server to remove.
    if (isNew_) {
        warningBox(QStringLiteral("Unable to delete an unadded new rule."));
        return false;
    }
    SessionState& s = session();
    // The question shows the rule as it was last read, not the text now in the field.
    const QString question = QStringLiteral("This will delete the rule ") + trimSpaces(s.workRule.rule()) +
                             QStringLiteral(". \r\rClick YES to delete.");
    // Answering no leaves the rule and the dialog as they are.
    if (!dialogs().question(QStringLiteral("Delete Warning"), question)) return false;
    const BusyCursor busy;
    removeRule(*s.client, s.workRule);  // the result code is not examined
    // Returning true makes the caller reload its list.
    return true;
}

// ---------------------------------------------------------------------------
// Handlers

void TruleForm::FormShow() {
    // Selecting all lets the first keystroke replace the number.
    fRule->selectAll();
    fRule->setFocus();
}

void TruleForm::fCommentEnter() { fComment->selectAll(); }

void TruleForm::bNewClick() { newRule(); }

void TruleForm::bSaveClick() {
    // Reset so that a failed validation or save leaves the result at 0 (Rejected) while the dialog
    // stays open.
    setResult(0);
    if (validateRule() && saveRule()) accept();
}

void TruleForm::bDeleteClick() {
    setResult(0);
    // A declined or refused delete leaves the dialog open with result 0.
    if (deleteRule()) accept();
}

void TruleForm::bCancelClick() { reject(); }

void TruleForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Only shows that the program requests run FormShow; shows from the window system, such as
    // restoring a minimized window, keep the focus and selection.
    if (!e->spontaneous()) FormShow();
}

}  // namespace hbs::ui
