// The two confirmation screens of the scammer and genuine marks.
#include "screens/calllog/makegenuineform.h"
#include "screens/calllog/makescammerform.h"

#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/keys.h"
#include "app/session.h"
#include "app/widgets.h"
#include "client/lookup.h"
#include "protocol/errors.h"
#include "protocol/validity.h"

#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

namespace {

// The title label both forms use: the label's own font made bold and scaled by 1.15 (a 10-point
// font becomes 11.5 points), then centred.
QLabel* boldTitle(QWidget* parent, const QString& text) {
    auto* l = named(new QLabel(text, parent), "titleLabel");
    QFont f = l->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.15);
    l->setFont(f);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// The texts below separate paragraphs with \r\n; each pair becomes a single \n so only plain line
// breaks reach the label, which wraps the words inside a framed panel with an 8-pixel margin.
QLabel* wrapped(QWidget* parent, const QString& text) {
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    auto* l = named(new QLabel(shown, parent), "explanation");
    l->setWordWrap(true);
    l->setFrameShape(QFrame::StyledPanel);
    l->setMargin(8);
    return l;
}

// Centres the widget on the primary screen's available area using its current size, so callers run
// it after adjustSize; without a primary screen the widget is left where it is.
void centre(QWidget* w) {
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect area = s->availableGeometry();
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
}

const char* const ScammerText =
    "By clicking on Yes below, the telephone number will be marked as a Scammer / Telemarketer in the Hushbar "
    "Database.\r\n\r\nThis number will then be blocked for ALL Hushbar customers.\r\n\r\nYou should mark only those "
    "phone numbers you have verified as a scammer, telemarketer, charity, or political organization.\r\n\r\nOnce a "
    "number is added as a scammer, the only way to remove it is to contact support and have them manually remove it "
    "from the database.";

const char* const GenuineText =
    "By clicking on Yes below, the telephone number will be marked Genuine. A genuine phone number is one belonging "
    "to a normal individual or company.\r\n\r\nIf you mark the number as genuine, it will never be blocked as a "
    "scammer for any HB user, even if the number is in Hushbar's Scammers table. \r\n\r\nYou should mark only those "
    "phone numbers you have found blocked as a scammer, but you have verified is NOT a scammer, telemarketer, "
    "charity, or political organization.\r\n\r\nOnce a number is added as a Genuine, the only way to remove it is to "
    "contact support and have them manually remove it from the database. Remember: your private rules will override "
    "any number marked as Genuine or Scammer. ";

}  // namespace

namespace {

// Shown both when validDigits rejects the number before sending and when the server answers
// markInvalid, so the two paths give the same warning.
const char* const NotANumber = "This phone number cannot be marked: a number is 1 to 30 digits.";

// What a mark's result code ends in: nothing (done), a warning (the expected
// refusals, and a number the server does not take), or an error.
void showMarkResult(int32_t event, int32_t code) {
    if (code == markOk) return;
    // A code with refusal text is one of the expected refusals and ends as a warning; only codes
    // without such text go on to the markInvalid check and then to the exception.
    const QString refusal = outcomeText(event, code);
    if (!refusal.isEmpty()) return warningBox(refusal);
    if (code == markInvalid) return warningBox(QString::fromLatin1(NotANumber));
    // Any other code becomes a GeneralError carrying failureText's message, which leaves this
    // function and the mark function that called it.
    throw GeneralError(failureText(event, code));
}

}  // namespace

void makeScammer(const QString& number) {
    if (!validDigits(number)) return warningBox(QString::fromLatin1(NotANumber));  // the server's rule, checked first
    // The inner block ends the BusyCursor before showMarkResult, so the warning box or the
    // exception comes after the normal cursor is back.
    int32_t code = 0;
    {
        const BusyCursor busy;
        code = sendScammer(*session().client, number);
    }
    showMarkResult(evMakeScammer, code);
}

// The same steps as makeScammer; the comment is sent exactly as passed, which is why
// TmakeGenuineForm trims it and refuses an empty one before calling here.
void makeGenuine(const QString& number, const QString& comment) {
    if (!validDigits(number)) return warningBox(QString::fromLatin1(NotANumber));  // the server's rule, checked first
    int32_t code = 0;
    {
        const BusyCursor busy;
        code = sendGenuine(*session().client, number, comment);
    }
    showMarkResult(evMakeGenuine, code);
}

// bYesClick sends the trimmed text of fPhoneNo, so whatever that label holds when Yes is pressed
// is the number reported.
TmakeScammerForm::TmakeScammerForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("makeScammerForm"));
    setWindowTitle(QStringLiteral("Make Scammer"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    titleLabel = boldTitle(this, QStringLiteral("Mark Phone Number as a Scammer / Telemarketer"));
    fPhoneNo = named(new QLabel(this), "fPhoneNo");
    fPhoneNo->setAlignment(Qt::AlignCenter);
    QFont f = fPhoneNo->font();
    // The number is shown 1.3 times the form's font size so it stands out above the explanation.
    f.setPointSizeF(f.pointSizeF() * 1.3);
    fPhoneNo->setFont(f);
    explanation = wrapped(this, QString::fromUtf8(ScammerText));
    bYes = named(new QPushButton(QStringLiteral("&Yes"), this), "bYes");
    bNo = named(new QPushButton(QStringLiteral("&No"), this), "bNo");
    bNo->setDefault(true);  // Enter and Escape both answer No
    setCancelButton(bNo);
    // The tab order starts on No, then Yes.
    setTabChain({bNo, bYes});

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bYes);
    buttons->addWidget(bNo);
    buttons->addStretch(1);
    auto* top = new QVBoxLayout(this);
    top->addWidget(titleLabel);
    top->addWidget(fPhoneNo);
    top->addWidget(explanation, 1);
    top->addLayout(buttons);
    // A minimum width of about 64 average characters keeps the long explanation from wrapping into
    // a tall, narrow column; adjustSize then fits the form to its layout, and centre needs that
    // final size.
    explanation->setMinimumWidth(fontMetrics().averageCharWidth() * 64);
    adjustSize();
    centre(this);

    connect(bYes, &QPushButton::clicked, this, [this] { bYesClick(); });
    connect(bNo, &QPushButton::clicked, this, [this] { bNoClick(); });
}

// The form hides before sending, so any warning is not stacked over it. done(Accepted) follows
// even when makeScammer only warned; if it throws, the exception leaves here before done.
void TmakeScammerForm::bYesClick() {
    hide();
    makeScammer(fPhoneNo->text().trimmed());
    done(QDialog::Accepted);
}

void TmakeScammerForm::bNoClick() { reject(); }

// Unlike the scammer form, the number sits at normal size in a form row beside the comment field,
// whose length is capped at MaxCommentChars.
TmakeGenuineForm::TmakeGenuineForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("makeGenuineForm"));
    setWindowTitle(QStringLiteral("Make Genuine"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    titleLabel = boldTitle(this, QStringLiteral("Mark Phone Number as Genuine"));
    fPhoneNo = named(new QLabel(this), "fPhoneNo");
    fComment = named(new QLineEdit(this), "fComment");
    fComment->setMaxLength(MaxCommentChars);
    fComment->setToolTip(QStringLiteral("Company name or owner of phone number."));
    explanation = wrapped(this, QString::fromUtf8(GenuineText));
    bYes = named(new QPushButton(QStringLiteral("&Yes"), this), "bYes");
    bNo = named(new QPushButton(QStringLiteral("&No"), this), "bNo");
    setCancelButton(bNo);  // and no default button: Enter in the comment answers nothing

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Phone No:"), fPhoneNo);
    form->addRow(QStringLiteral("Comment:"), fComment);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bYes);
    buttons->addWidget(bNo);
    buttons->addStretch(1);
    auto* top = new QVBoxLayout(this);
    top->addWidget(titleLabel);
    top->addLayout(form);
    top->addWidget(explanation, 1);
    top->addLayout(buttons);
    explanation->setMinimumWidth(fontMetrics().averageCharWidth() * 64);
    adjustSize();
    centre(this);

    // The tab order starts in the comment field, the form's only input.
    setTabChain({fComment, bYes, bNo});

    connect(bYes, &QPushButton::clicked, this, [this] { bYesClick(); });
    connect(bNo, &QPushButton::clicked, this, [this] { bNoClick(); });
}

// A comment is required: a blank one (after trimming) brings a warning and the focus back to the
// field while the form stays open. Only then does the form hide and send; done(Accepted) follows
// even when makeGenuine only warned.
void TmakeGenuineForm::bYesClick() {
    const QString comment = fComment->text().trimmed();
    if (comment.isEmpty()) {
        warningBox(QStringLiteral("Please enter a comment indicating the company / owner of this phone number."));
        fComment->setFocus();
        return;
    }
    hide();
    makeGenuine(fPhoneNo->text().trimmed(), comment);
    done(QDialog::Accepted);
}

void TmakeGenuineForm::bNoClick() { reject(); }

}  // namespace hbs::ui
