// The report chooser and the two report settings screens.
#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/helpers.h"
#include "app/keys.h"
#include "app/session.h"
#include "protocol/vocabulary.h"
#include "screens/account/accountwidgets.h"
#include "screens/account/erepcalldetform.h"
#include "screens/account/erepcallsumform.h"
#include "screens/account/selectreportform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui::account;

// ---------------------------------------------------------------------------
// Chooser

TSelectReportForm::TSelectReportForm(QWidget* parent) : QDialog(parent) {
    // The chooser stacks three equal-width buttons in one centred column; Exit is both the default
    // button and, through setCancelButton, the cancel button, so Enter and Escape both leave
    // without opening a report screen.
    setObjectName(QStringLiteral("SelectReportForm"));
    setWindowTitle(QStringLiteral("Select Report"));
    bCallDetail = named(new QPushButton(QStringLiteral("Call &Detail"), this), "bCallDetail");
    bCallDetail->setToolTip(QStringLiteral("Change Call Detail Email Report Settings."));
    bCallSum = named(new QPushButton(QStringLiteral("Call &Summary"), this), "bCallSum");
    bCallSum->setToolTip(QStringLiteral("Change Call Summary Email Report Settings."));
    bCancel = named(new QPushButton(QStringLiteral("E&xit"), this), "bCancel");
    bCancel->setToolTip(QStringLiteral("Return to menu."));
    for (QPushButton* b : {bCallDetail, bCallSum, bCancel}) b->setMinimumWidth(160);
    bCancel->setDefault(true);
    setCancelButton(bCancel);
    setMinimumWidth(260);

    auto* top = new QVBoxLayout(this);
    top->addWidget(title(QStringLiteral("Email Reports"), this), 0, Qt::AlignHCenter);
    top->addSpacing(6);
    top->addWidget(bCallDetail, 0, Qt::AlignHCenter);
    top->addWidget(bCallSum, 0, Qt::AlignHCenter);
    top->addSpacing(6);
    top->addWidget(bCancel, 0, Qt::AlignHCenter);

    // Clicks go through the named handlers rather than straight to runReportScreen, so the
    // handlers can also be called directly.
    connect(bCallDetail, &QPushButton::clicked, this, [this] { bCallDetailClick(); });
    connect(bCallSum, &QPushButton::clicked, this, [this] { bCallSumClick(); });
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Hides the chooser, runs the chosen settings screen modally, then rejects the chooser whatever
// that screen returned. Choosing a report therefore never leads back to the chooser; control
// returns to whoever opened it. A null screen skips the modal run but still closes the chooser.
void TSelectReportForm::runReportScreen(QDialog* screen) {
    hide();
    if (screen) dialogs().runModal(screen);
    reject();
}

// The screens come from setReportScreens; runReportScreen accepts a null pointer from get().
void TSelectReportForm::bCallDetailClick() { runReportScreen(callDetail_.get()); }
void TSelectReportForm::bCallSumClick() { runReportScreen(callSummary_.get()); }

// ---------------------------------------------------------------------------
// Settings screens

namespace {

// A small picture of what the report looks like.
QString sampleReport(int32_t kind) {
    // The same style header goes in front of both samples. Any kind other than rkCallDetail gets
    // the summary sample, so a new kind would show the summary picture until a case is added here.
    const QString head = QStringLiteral("<style>td,th{padding:1px 6px;border:1px solid #aaa}th{background:#e8eef5}"
                                        "table{border-collapse:collapse}</style>");
    if (kind == rkCallDetail)
        return head + QStringLiteral(
                          "<b>Call Detail Report</b> (Daily)<br><table><tr><th>Time</th><th>Device</th><th>Number</th>"
                          "<th>Name</th><th>Action</th><th>Source</th></tr>"
                          "<tr><td>2026-03-01 09:15</td><td>Kitchen</td><td>2125550147</td><td>SMITH JOHN</td>"
                          "<td>Connect</td><td>rule</td></tr>"
                          "<tr><td>2026-03-01 17:40</td><td>Kitchen</td><td>8005551212</td><td>TELEMARKET</td>"
                          "<td>Block</td><td>scammer</td></tr></table>");
    return head + QStringLiteral(
                      "<b>Call Summary Report</b> (Weekly)<br><table><tr><th>Device</th><th>Connect</th>"
                      "<th>Forward</th><th>Block</th><th>Total</th></tr>"
                      "<tr><td>Kitchen</td><td>12</td><td>3</td><td>7</td><td>22</td></tr>"
                      "<tr><td>Office</td><td>5</td><td>0</td><td>2</td><td>7</td></tr></table>"
                      "<br><b>Most frequent numbers</b><table><tr><th>Number</th><th>Calls</th></tr>"
                      "<tr><td>8005551212</td><td>6</td></tr></table>");
}

}  // namespace

// One class serves both report kinds: kind_ picks the sample picture, whether the reverse-sort row
// exists and which settings loadReport and saveReport address. The widgets start at their first
// entries and only get the stored values when loadReport runs on show.
TeRepForm::TeRepForm(int32_t kind, const QString& objectName, const QString& caption, QWidget* parent)
    : QDialog(parent), kind_(kind) {
    setObjectName(objectName);
    setWindowTitle(caption);
    Title = title(caption, this);
    fEnabled = named(new QComboBox(this), "fEnabled");
    fEnabled->addItems(yesNoNames());
    // saveReport treats index 1 as the enabled answer, so the order of the entries from yesNoNames
    // decides what is saved.
    fEnabled->setCurrentIndex(0);
    fEnabled->setToolTip(QStringLiteral("If set to YES, report will be generated."));
    fDaily = named(new QCheckBox(QStringLiteral("&Daily"), this), "fDaily");
    fDaily->setToolTip(QStringLiteral("Select to run report once daily."));
    fWeekly = named(new QCheckBox(QStringLiteral("&Weekly"), this), "fWeekly");
    fWeekly->setToolTip(QStringLiteral("Select to run report once weekly, on Mondays."));
    fMonthly = named(new QCheckBox(QStringLiteral("&Monthly"), this), "fMonthly");
    fMonthly->setToolTip(QStringLiteral("Select to run report once monthly, on 1st."));
    bSave = named(new QPushButton(QStringLiteral("&Save"), this), "bSave");
    bSave->setToolTip(QStringLiteral("Saving settings and exit."));
    bCancel = named(new QPushButton(QStringLiteral("E&xit"), this), "bCancel");
    bCancel->setToolTip(QStringLiteral("Return to menu."));
    bCancel->setDefault(true);  // Enter elsewhere and Escape leave without saving
    setCancelButton(bCancel);
    Image2 = named(new QLabel(this), "Image2");
    Image2->setTextFormat(Qt::RichText);
    Image2->setText(sampleReport(kind));
    Image2->setFrameShape(QFrame::StyledPanel);
    Image2->setAutoFillBackground(true);
    // autoFillBackground is needed for the white Window colour to be painted behind the rich-text
    // sample, so it reads as a page inside the frame.
    QPalette pal = Image2->palette();
    pal.setColor(QPalette::Window, Qt::white);
    Image2->setPalette(pal);
    Image2->setMargin(6);

    auto* frequency = new QHBoxLayout;
    frequency->addWidget(fDaily);
    frequency->addWidget(fWeekly);
    frequency->addWidget(fMonthly);
    frequency->addStretch();
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);  // the yes/no lists stay small
    form->addRow(label(QStringLiteral("Report Enabled:"), fEnabled, this), fEnabled);
    form->addRow(new QLabel(QStringLiteral("Frequency:"), this), frequency);
    // fRevSort exists only on the summary screen, and every later use checks it first: the tab
    // chain, loadReport and saveReport (which then saves revSort as false).
    if (kind == rkCallSummary) {
        fRevSort = named(new QComboBox(this), "fRevSort");
        fRevSort->addItems(yesNoNames());
        fRevSort->setCurrentIndex(0);
        fRevSort->setToolTip(QStringLiteral("Normal sort is Connect, Forward, Block.\r\nIf YES, sort order is Block, Forward, Connect."));
        form->addRow(label(QStringLiteral("Reverse Sort on Action:"), fRevSort, this), fRevSort);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bSave);
    buttons->addWidget(bCancel);

    auto* top = new QVBoxLayout(this);
    top->addWidget(Title);
    top->addLayout(form);
    top->addWidget(new QLabel(QStringLiteral("Sample Report:"), this));
    top->addWidget(Image2);
    top->addLayout(buttons);

    // The tab chain has to leave out fRevSort when the screen has no such row.
    if (fRevSort)
        setTabChain({fEnabled, fDaily, fWeekly, fMonthly, fRevSort, bSave, bCancel});
    else
        setTabChain({fEnabled, fDaily, fWeekly, fMonthly, bSave, bCancel});

    connect(bSave, &QPushButton::clicked, this, [this] { bSaveClick(); });
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// FormShow runs on each show event, so each opening reloads the stored settings and drops edits
// left from a run that exited without saving.
void TeRepForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
}

void TeRepForm::FormShow() {
    loadReport();
    fEnabled->setFocus();
}

// BusyCursor holds the busy cursor for the whole server round trip. Booleans come back as combo
// positions by looking up the texts "yes" and "no" with comboIndexOf rather than by a fixed index.
void TeRepForm::loadReport() {
    BusyCursor busy;
    const ReportSettings s = loadReportSettings(*session().client, session().ownerId, kind_);
    fEnabled->setCurrentIndex(comboIndexOf(s.enabled ? QStringLiteral("yes") : QStringLiteral("no"), fEnabled));
    fDaily->setChecked(s.daily);
    fWeekly->setChecked(s.weekly);
    fMonthly->setChecked(s.monthly);
    if (fRevSort) fRevSort->setCurrentIndex(comboIndexOf(s.revSort ? QStringLiteral("yes") : QStringLiteral("no"), fRevSort));
}

// Builds fresh settings purely from the widgets, so every field is written on each save. A box at
// index 1 counts as true; for example, Enabled at index 1 with only Weekly ticked saves
// enabled=true, daily=false, weekly=true, monthly=false.
bool TeRepForm::saveReport() {
    BusyCursor busy;
    ReportSettings s;
    s.daily = fDaily->isChecked();
    s.weekly = fWeekly->isChecked();
    s.monthly = fMonthly->isChecked();
    s.enabled = fEnabled->currentIndex() == 1;
    s.revSort = fRevSort && fRevSort->currentIndex() == 1;
    saveReportSettings(*session().client, session().ownerId, kind_, s);
    return true;
}

// The screen closes with accept only after saveReport returns true; Exit closes it with reject.
void TeRepForm::bSaveClick() {
    setResult(0);
    if (saveReport()) accept();
}

// The two concrete screens differ only in the kind, object name and caption they pass on.
TeRepCallDetForm::TeRepCallDetForm(QWidget* parent)
    : TeRepForm(rkCallDetail, QStringLiteral("eRepCallDetForm"), QStringLiteral("Call Detail Email Report Setup"), parent) {}

TeRepCallSumForm::TeRepCallSumForm(QWidget* parent)
    : TeRepForm(rkCallSummary, QStringLiteral("eRepCallSumForm"), QStringLiteral("Call Summary Email Report Setup"),
                parent) {}

}  // namespace hbs::ui
