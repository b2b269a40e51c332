/*
 * Lists the standard rule sets with the chosen device's subscription to each and opens the
 * subscription screen on a row. Each programmatic show and each device choice refills the grid
 * through refreshDeviceList. Edit, reached by the button or a grid double-click, passes the row's
 * set id, comment and the device name to the editor, runs it modally, reloads the list unless it
 * was cancelled, then selects the same row index again.
 */
#include "screens/rules/stdrulesform.h"

#include "app/grid.h"
#include "app/helpers.h"
#include "app/keys.h"
#include "app/dialogs.h"
#include "app/session.h"
#include "app/widgets.h"
#include "client/lookup.h"
#include "protocol/schemas.h"
#include "screens/rules/stdruleform.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

TstdRulesForm::TstdRulesForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("stdRulesForm"));
    setWindowTitle(QStringLiteral("Standard Rules"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    titleLabel = named(new QLabel(QStringLiteral("Standard Rule Subscriptions"), this), "titleLabel");
    setTitleFont(titleLabel, 1.4);
    titleLabel->setAlignment(Qt::AlignCenter);

    fDevList = named(new QComboBox(this), "fDevList");
    fDevList->setToolTip(QStringLiteral("Display standard rules for this HB device."));
    fDevList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fDevList->setMinimumContentsLength(24);

    fStdRules = named(new StringGrid({QStringLiteral("stdRuleSetId"), QStringLiteral("Std Rule Name"),
                                      QStringLiteral("Comment"), QStringLiteral("Subscribed"), QStringLiteral("Action")},
                                     this),
                      "fStdRules");
    fStdRules->setToolTip(QStringLiteral("Double-click anywhere in the row to see the standard rule details."));
    fStdRules->setSortable(true);
    fStdRules->setEnterActsAsDoubleClick(true);
    // The set id stays in the row, hidden, so Edit can send it to the subscription screen.
    fStdRules->setColumnHidden(colSetId, true);
    fStdRules->setColumnWidth(colName, 150);
    fStdRules->setColumnWidth(colComment, 325);
    fStdRules->setColumnWidth(colSubscribed, 100);
    fStdRules->setColumnWidth(colAction, 100);
    fStdRules->horizontalHeader()->setStretchLastSection(true);
    // Wide enough for the four visible fixed column widths (150+325+100+100 = 675), the frame on
    // both sides and 20 more pixels; high enough for ten rows at the default height.
    fStdRules->setMinimumSize(150 + 325 + 100 + 100 + 2 * fStdRules->frameWidth() + 20,
                              fStdRules->verticalHeader()->defaultSectionSize() * 10);

    fPopupMenu = named(new QMenu(this), "fPopupMenu");
    copyItem = named(fPopupMenu->addAction(QStringLiteral("Copy to Clipboard")), "copyItem");
    fStdRules->setPopupMenu(fPopupMenu);

    bEdit = named(new QPushButton(QStringLiteral("&Edit"), this), "bEdit");
    bEdit->setToolTip(QStringLiteral("Edit subscription status of selected standard rule."));
    bExit = named(new QPushButton(QStringLiteral("E&xit"), this), "bExit");
    bExit->setToolTip(QStringLiteral("Return to menu."));
    bEdit->setDefault(true);
    Label9 = named(new QLabel(QStringLiteral("Double click a rule to see detail. Single click column heading to sort."),
                              this),
                   "Label9");

    auto* devRow = new QHBoxLayout;
    devRow->addStretch(1);
    devRow->addWidget(fDevList, 2);
    devRow->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(bEdit);
    buttons->addStretch(1);
    buttons->addWidget(bExit);
    auto* top = new QVBoxLayout(this);
    top->addWidget(titleLabel);
    top->addLayout(devRow);
    top->addWidget(fStdRules, 1);
    top->addWidget(Label9);
    top->addLayout(buttons);
    setTabChain({fDevList, fStdRules, bEdit, bExit});
    setCancelButton(bExit);

    connect(fDevList, &QComboBox::activated, this, [this] { fDevListChange(); });
    connect(fStdRules, &StringGrid::gridDoubleClick, this, [this] { fStdRulesDblClick(); });
    connect(copyItem, &QAction::triggered, this, [this] { copyItemClick(); });
    connect(bEdit, &QPushButton::clicked, this, [this] { bEditClick(); });
    connect(bExit, &QPushButton::clicked, this, [this] { bExitClick(); });
}

void TstdRulesForm::loadStdRuleList() {
    // The grid, the device choice and the column names go to refreshDeviceList, together with a
    // lambda that asks the server for the standard rules of a given device id.
    refreshDeviceList(fStdRules, fDevList, lists::stdRules.names(), [](int32_t deviceId) {
        return client::listStdRules(*session().client, deviceId);
    });
}

void TstdRulesForm::clearStdRuleGrid() { fStdRules->resetGrid(); }

// Prefers the editor linked in by setEditor; otherwise makes one child editor on first use and
// reuses it afterwards.
TstdRuleForm* TstdRulesForm::editor() {
    if (editor_) return editor_.get();
    if (!ownEditor_) ownEditor_ = new TstdRuleForm(this);
    return ownEditor_;
}

void TstdRulesForm::FormShow() {
    loadStdRuleList();
    fStdRules->setFocus();
    // Selecting the first row lets Edit work without a click first.
    if (fStdRules->rowCount() > 0) fStdRules->setCurrentCell(0, colName);  // Edit acts on this row
}

void TstdRulesForm::fDevListChange() {
    deviceChoiceChanged(fDevList);
    loadStdRuleList();
}

void TstdRulesForm::bEditClick() {
    // With an empty grid there is no row to edit, so nothing opens.
    if (fStdRules->rowCount() == 0) return;
    // With no current row (-1) the first row is used.
    const int row = qMax(fStdRules->currentRow(), 0);
    TstdRuleForm* ed = editor();
    ed->setRow(cellInt32(fStdRules->cell(row, colSetId)), fStdRules->cell(row, colComment), fDevList->currentText());
    // Starts at Rejected (0), so only an accept inside the editor makes the list reload.
    ed->setResult(0);
    // The list stays open under the subscription screen: hiding a dialog
    // that runs its own modal loop would end that loop.
    if (dialogs().runModal(ed) != QDialog::Rejected) loadStdRuleList();
    // Selects the same row index, clamped when the reload made the list shorter: row 7 of a list
    // now 5 rows long selects row 4. After a sort that index may hold another rule.
    if (fStdRules->rowCount() > 0)
        fStdRules->setCurrentCell(row < fStdRules->rowCount() ? row : fStdRules->rowCount() - 1, colName);
}

void TstdRulesForm::fStdRulesDblClick() { bEditClick(); }

void TstdRulesForm::copyItemClick() { fStdRules->copyCurrentCell(); }

void TstdRulesForm::bExitClick() { reject(); }

void TstdRulesForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // As in the subscription screen, only programmatic shows reload, so restoring a minimized
    // window keeps the list as it was.
    if (!e->spontaneous()) FormShow();
}

}  // namespace hbs::ui
