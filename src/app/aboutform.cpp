#include "app/aboutform.h"

#include "app/keys.h"

#include "app/banner.h"
#include "app/helpers.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

using namespace hbs::proto;

namespace hbs::ui {

QString buildDateTime() {
    // __DATE__ is "Mmm dd yyyy", __TIME__ "hh:mm:ss".
    const QString stamp = QStringLiteral(__DATE__ " " __TIME__).simplified();
    // The C locale reads the English month abbreviation whatever the user's locale. simplified()
    // above collapsed the double space that __DATE__ puts before a one-digit day, so the single
    // "d" matches.
    const QDateTime dt = QLocale::c().toDateTime(stamp, QStringLiteral("MMM d yyyy hh:mm:ss"));
    // A stamp that does not parse is shown as it stands.
    return dt.isValid() ? dt.toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")) : stamp;
}

TaboutForm::TaboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("aboutForm"));
    setWindowTitle(QStringLiteral("about"));
    // A fixed-size dialog with only the title and close buttons.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    Image1 = makeBanner(this);
    Label2 = new QLabel(QStringLiteral("hbsconfig"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    setTitleFont(Label2, 1.4);
    fVersion = new QLabel(QStringLiteral(HBS_VERSION), this);
    fVersion->setObjectName(QStringLiteral("fVersion"));
    fVersion->setToolTip(QStringLiteral("Version of hbsconfig"));
    fCopyright = new QLabel(QStringLiteral("Copyright \u00A9 The hbsconfig developers"), this);
    fCopyright->setObjectName(QStringLiteral("fCopyright"));
    Label3 = new QLabel(QStringLiteral("Compiled:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    fCompileDate = new QLabel(buildDateTime(), this);
    fCompileDate->setObjectName(QStringLiteral("fCompileDate"));
    fCompileDate->setToolTip(QStringLiteral("Date/Time this version of the program was compiled."));
    bExit = new QPushButton(QStringLiteral("&OK"), this);
    bExit->setObjectName(QStringLiteral("bExit"));
    bExit->setDefault(true);
    bExit->setToolTip(QStringLiteral("Exit About window."));
    connect(bExit, &QPushButton::clicked, this, &QDialog::accept);

    auto* grid = new QGridLayout;
    grid->addWidget(Label2, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Version:"), this), 1, 0);
    grid->addWidget(fVersion, 1, 1);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(fCompileDate, 2, 1);
    grid->addWidget(fCopyright, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(bExit);

    auto* top = new QVBoxLayout(this);
    top->addWidget(Image1);
    top->addLayout(grid);
    top->addLayout(buttons);
    setMinimumWidth(360);
    // SetFixedSize keeps the dialog at its layout's size hint, so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setCancelButton(bExit);  // Escape too closes with the OK result
}

}  // namespace hbs::ui
