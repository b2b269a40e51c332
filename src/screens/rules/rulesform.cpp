/*
 * Shows one device's rules in a sortable grid and runs the rule editor, CSV export and CSV import
 * on them. loadRuleList refreshes the device choice and the grid from the server. Every change
 * goes through runEditor or importRuleFile, and both reload the list afterwards. The editor is
 * created once and reused for each edit and new rule, and it works on the device chosen in
 * fDevList. Export and import use the session's current device, read through currentDeviceEntry,
 * which raises RangeError when the session has none.
 */
#include "screens/rules/rulesform.h"

#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/grid.h"
#include "app/helpers.h"
#include "app/keys.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/widgets.h"
#include "protocol/dataset.h"
#include "protocol/errors.h"
#include "client/operations.h"
#include "client/rulecsv.h"
#include "protocol/schemas.h"
#include "screens/rules/ruleform.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QShowEvent>
#include <QVBoxLayout>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

namespace {

// Failed adds listed in the import's closing warning; the rest are counted.
const int kListedFailures = 20;

// The rules of a device as the server lists them (empty for "no rows").
Dataset listRules(int32_t deviceId) { return client::listRules(*session().client, deviceId); }

// Raises RangeError instead of returning null, so callers can use the entry without a check.
const DeviceEntry& currentDeviceEntry() {
    const DeviceEntry* cur = session().devices.current();
    if (!cur) throw RangeError();
    return *cur;
}

}  // namespace

TrulesForm::TrulesForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("rulesForm"));
    setWindowTitle(QStringLiteral("Rules"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    titleLabel = named(new QLabel(QStringLiteral("Rules List"), this), "titleLabel");
    setTitleFont(titleLabel, 1.4);
    titleLabel->setAlignment(Qt::AlignCenter);

    fDevList = named(new QComboBox(this), "fDevList");
    fDevList->setToolTip(QStringLiteral("Display rules for this HB device."));
    // The choice keeps room for at least 24 characters, whatever its entries' lengths.
    fDevList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fDevList->setMinimumContentsLength(24);

    // The hidden ruleId column holds the id that Edit reads and that a reload searches for.
    fRules = named(new StringGrid({QStringLiteral("ruleId"), QStringLiteral("Rule"), QStringLiteral("Name Override"),
                                   QStringLiteral("Action"), QStringLiteral("Active"), QStringLiteral("Comment")},
                                  this),
                   "fRules");
    fRules->setToolTip(QStringLiteral("Double-click anywhere in the row to see the rule details."));
    fRules->setSortable(true);
    // Enter in the grid behaves like a double-click, so it opens the editor on the row.
    fRules->setEnterActsAsDoubleClick(true);
    fRules->setColumnHidden(colRuleId, true);
    fRules->setColumnWidth(colRule, 140);
    fRules->setColumnWidth(colNameOverride, 250);
    fRules->setColumnWidth(colAction, 80);
    fRules->setColumnWidth(colActive, 80);
    fRules->setColumnWidth(colComment, 140);
    fRules->horizontalHeader()->setStretchLastSection(true);
    // The minimum width is the five visible column widths (690), plus both frame sides and 20
    // more; the height is 14 rows.
    fRules->setMinimumSize(140 + 250 + 80 + 80 + 140 + 2 * fRules->frameWidth() + 20,
                           fRules->verticalHeader()->defaultSectionSize() * 14);
    registerGridWidths(QStringLiteral("rulesForm"), fRules, colRule, colComment, 180);

    fPopupMenu = named(new QMenu(this), "fPopupMenu");
    copyItem = named(fPopupMenu->addAction(QStringLiteral("Copy to Clipboard")), "copyItem");
    fRules->setPopupMenu(fPopupMenu);

    bEdit = named(new QPushButton(QStringLiteral("&Edit"), this), "bEdit");
    bEdit->setToolTip(QStringLiteral("Edit selected rule."));
    bNew = named(new QPushButton(QStringLiteral("&New"), this), "bNew");
    bNew->setToolTip(QStringLiteral("Create a new rule."));
    bImport = named(new QPushButton(QStringLiteral("&Import…"), this), "bImport");
    bImport->setToolTip(QStringLiteral("Add rules from a CSV file to this device."));
    bExport = named(new QPushButton(QStringLiteral("Ex&port…"), this), "bExport");
    bExport->setToolTip(QStringLiteral("Save this device's rules to a CSV file."));
    bCancel = named(new QPushButton(QStringLiteral("E&xit"), this), "bCancel");
    bCancel->setToolTip(QStringLiteral("Return to menu."));
    // The default button makes Enter elsewhere in the dialog edit the selected rule.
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
    buttons->addWidget(bNew);
    buttons->addSpacing(fontMetrics().averageCharWidth() * 3);
    buttons->addWidget(bImport);
    buttons->addWidget(bExport);
    buttons->addStretch(1);
    buttons->addWidget(bCancel);

    auto* top = new QVBoxLayout(this);
    top->addWidget(titleLabel);
    top->addLayout(devRow);
    top->addWidget(fRules, 1);
    top->addWidget(Label9);
    top->addLayout(buttons);

    setTabChain({fDevList, fRules, bEdit, bNew, bImport, bExport, bCancel});
    setCancelButton(bCancel);
    // Wide enough that the stretched comment column shows most of a comment.
    resize(sizeHint().expandedTo(QSize(fontMetrics().averageCharWidth() * 150, fontMetrics().height() * 26)));

    // activated fires only for the user's choice, not for changes made in code, so a refresh does
    // not reload the list recursively.
    connect(fDevList, &QComboBox::activated, this, [this] { fDevListChange(); });
    connect(fRules, &StringGrid::gridDoubleClick, this, [this] { fRulesDblClick(); });
    connect(copyItem, &QAction::triggered, this, [this] { copyItemClick(); });
    connect(bEdit, &QPushButton::clicked, this, [this] { bEditClick(); });
    connect(bNew, &QPushButton::clicked, this, [this] { bNewClick(); });
    connect(bImport, &QPushButton::clicked, this, [this] { bImportClick(); });
    connect(bExport, &QPushButton::clicked, this, [this] { bExportClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { bCancelClick(); });
}

// ---------------------------------------------------------------------------
// Routines

void TrulesForm::loadRuleList() {
    // refreshDeviceList gets the grid, the device choice, the rule columns' names and a loader
    // that lists one device's rules.
    refreshDeviceList(fRules, fDevList, lists::rules.names(), [](int32_t deviceId) {
        return client::listRules(*session().client, deviceId);
    });
}

void TrulesForm::clearRuleGrid() { fRules->resetGrid(); }

// An editor held in editor_ takes precedence; otherwise one TruleForm is created on first use,
// with this list as its Qt parent, and kept for later calls.
TruleForm* TrulesForm::editor() {
    if (editor_) return editor_.get();
    if (!ownEditor_) ownEditor_ = new TruleForm(this);
    return ownEditor_;
}

void TrulesForm::runEditor() {
    // The list stays open under the modal editor: hiding a dialog that runs
    // its own modal loop would end that loop.
    TruleForm* ed = editor();
    // Cleared so that a result left over from an earlier run does not trigger a reload.
    ed->setResult(0);
    // The list is reloaded only when the editor saved or deleted something.
    if (dialogs().runModal(ed) != QDialog::Rejected) loadRuleList();
}

QString TrulesForm::chooseFile(bool forSave, const QString& suggested) {
    const QString filter = QStringLiteral("CSV files (*.csv);;All files (*)");
    if (forSave) return dialogs().saveFile(this, QStringLiteral("Export Rules"), suggested, filter, QStringLiteral("csv"));
    return dialogs().openFile(this, QStringLiteral("Import Rules"), suggested, filter);
}

bool TrulesForm::exportRuleFile(const QString& path) {
    QByteArray content;
    int count = 0;
    QString devName;
    {
        const BusyCursor busy;
        const DeviceEntry& dev = currentDeviceEntry();
        devName = dev.devName;
        const Dataset ds = listRules(dev.deviceId);
        const QVector<rulecsv::RuleRow> rows = rulecsv::rowsFromDataset(ds);
        count = int(rows.size());
        content = rulecsv::exportRules(rows);
    }
    // QSaveFile replaces the target only on commit, so a failed write leaves any existing file
    // untouched.
    QSaveFile f(path);
    // A short write counts as a failure, just like a failed open or commit.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size() || !f.commit()) {
        warningBox(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
        return false;
    }
    dialogs().message(QStringLiteral("Export Rules"), QStringLiteral("Exported %1 rules of %2 to %3.")
                                                          .arg(count)
                                                          .arg(devName, QDir::toNativeSeparators(path)));
    return true;
}

bool TrulesForm::importRuleFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        warningBox(QStringLiteral("Cannot read %1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
        return false;
    }
    // The whole file is read at once, before anything is asked of the server.
    const QByteArray content = f.readAll();
    f.close();

    // Taken by value, so dev keeps its values through the later dialogs and loadRuleList.
    const DeviceEntry dev = currentDeviceEntry();
    rulecsv::ImportPlan plan;
    {
        const BusyCursor busy;
        // The plan is made against the device's current rules, which are listed fresh from the
        // server.
        plan = rulecsv::planImport(content, rulecsv::rowsFromDataset(listRules(dev.deviceId)));
    }
    const QString title = QStringLiteral("Import Rules");
    // A file-level problem stops the import before anything is added.
    if (!plan.ok()) {
        warningBox(QStringLiteral("%1 cannot be imported: %2").arg(QDir::toNativeSeparators(path), plan.fileError));
        return false;
    }
    const QString summary = rulecsv::summaryText(plan);
    // Returns false because nothing changed on the server.
    if (plan.toAdd.isEmpty()) {
        dialogs().message(title, summary + QStringLiteral("\n\nThere is nothing to add to %1.").arg(dev.devName));
        return false;
    }
    if (!dialogs().question(title, summary + QStringLiteral("\n\nAdd %1 rules to %2?")
                                                 .arg(plan.toAdd.size())
                                                 .arg(dev.devName)))
        return false;

    // tried is the last count the progress callback reported; added is what addPlannedRules
    // returns.
    int added = 0, tried = 0;
    QStringList failed;
    const int total = int(plan.toAdd.size());
    bool cancelled = false;
    {
        // A big file takes a while: a progress dialog (after a moment) with
        // Cancel, which stops before the next rule; what was added stays.
        QProgressDialog progress(QStringLiteral("Adding %1 rules to %2…").arg(total).arg(dev.devName),
                                 QStringLiteral("&Cancel"), 0, total, this);
        progress.setObjectName(QStringLiteral("importProgress"));
        progress.setWindowTitle(title);
        progress.setWindowModality(Qt::WindowModal);
        // The dialog appears only when the run lasts longer than 400 ms.
        progress.setMinimumDuration(400);
        // With both off, reaching the maximum neither resets nor hides the dialog, so wasCanceled
        // can still be read after the run.
        progress.setAutoReset(false);
        progress.setAutoClose(false);
        try {
            const BusyCursor busy;
            added = addPlannedRules(
                *session().client, plan, dev.deviceId,
                [&failed](const rulecsv::RuleRow& row, int32_t errCode) {
                    failed << QStringLiteral("line %1: %2: %3").arg(row.line).arg(row.rule, ruleResultText(errCode));
                },
                [&](int n) {
                    tried = n;
                    progress.setValue(n);
                    QCoreApplication::processEvents();  // the Cancel button, and a screen that repaints
                    // Returning false after Cancel stops before the next rule.
                    return !progress.wasCanceled();
                });
        } catch (const GeneralError&) {
            // The link failed: say what is on the server before the error ends the run.
            warningBox(QStringLiteral("Import stopped: %1 of %2 rules were added.").arg(tried - failed.size()).arg(total));
            // Rethrown, so the error still ends the run as it would without the import.
            throw;
        }
        // A Cancel that arrives only once every rule has been tried is not reported as a cancel.
        cancelled = progress.wasCanceled() && tried < total;
    }

    // Reloaded after every run, even when nothing was added.
    loadRuleList();
    if (cancelled && failed.isEmpty()) {
        dialogs().message(title, QStringLiteral("Import cancelled: %1 of %2 rules were added to %3.")
                                     .arg(added)
                                     .arg(total)
                                     .arg(dev.devName));
    } else if (failed.isEmpty()) {
        dialogs().message(title, QStringLiteral("Added %1 rules to %2.").arg(added).arg(dev.devName));
    } else {
        // Only the first 20 failures are listed: 25 failures give 20 lines plus "... and 5 more".
        QStringList listed = failed.mid(0, kListedFailures);
        if (failed.size() > kListedFailures)
            listed << QStringLiteral("... and %1 more").arg(failed.size() - kListedFailures);
        warningBox((cancelled ? QStringLiteral("Import cancelled. ") : QString()) +
                   QStringLiteral("Added %1 of %2 rules to %3. Not added:\n").arg(added).arg(total).arg(dev.devName) +
                   listed.join(QLatin1Char('\n')));
    }
    // The result is true only when the server gained at least one rule.
    return added > 0;
}

// ---------------------------------------------------------------------------
// Handlers

void TrulesForm::FormShow() {
    loadRuleList();
    fRules->setFocus();
    // Selecting the first row gives Edit something to act on without a click.
    if (fRules->rowCount() > 0) fRules->setCurrentCell(0, colRule);  // Edit acts on this row
}

void TrulesForm::fDevListChange() {
    // The chosen device is applied first, so the reload lists its rules.
    deviceChoiceChanged(fDevList);
    loadRuleList();
}

void TrulesForm::bNewClick() {
    TruleForm* ed = editor();
    ed->newRule();
    const DeviceTable& table = session().devices;
    // The device comes from the shown choice by name; its 1-based index must lie in
    // 1..deviceCount, or RangeError is raised.
    const int index = table.deviceIndexByName(fDevList->currentText());
    if (!inRange(index, 1, table.deviceCount)) throw RangeError();
    // The editor adds the new rule to this device.
    ed->fDeviceId->setText(QString::number(table.entry(index).deviceId));
    runEditor();
}

void TrulesForm::bEditClick() {
    if (fRules->rowCount() == 0) return;
    // With no current row, the first row is edited.
    const int row = qMax(fRules->currentRow(), 0);
    const int64_t ruleId = toInteger(fRules->cell(row, colRuleId));
    if (!inRange(ruleId, INT32_MIN, INT32_MAX)) throw RangeError();
    // The sort is saved before the editor runs, because the reload in runEditor can drop it.
    const int sortCol = fRules->sortedColumn();
    const Qt::SortOrder sortOrder = fRules->sortedOrder();
    editor()->loadRuleForm(int32_t(ruleId));
    runEditor();
    if (fRules->rowCount() > 0) {
        // A reload keeps the user's sort; the same rule stays selected (the
        // same row number when it is gone), in the first visible column.
        if (fRules->sortedColumn() < 0) fRules->sortBy(sortCol, sortOrder);
        const int byId = fRules->findRow(colRuleId, QString::number(ruleId));
        // When the rule is gone, the same row number is used, clamped to the last row: after the
        // fifth of five rows is deleted, row 4 (0-based 3) is selected.
        const int at = byId >= 0 ? byId : row;
        fRules->setCurrentCell(at < fRules->rowCount() ? at : fRules->rowCount() - 1, colRule);
    }
}

void TrulesForm::fRulesDblClick() { bEditClick(); }

void TrulesForm::copyItemClick() { fRules->copyCurrentCell(); }

void TrulesForm::bImportClick() {
    const QString path = chooseFile(false, QString());
    // An empty path means the file dialog was cancelled.
    if (!path.isEmpty()) importRuleFile(path);
}

void TrulesForm::bExportClick() {
    const DeviceEntry& dev = currentDeviceEntry();
    // The suggested file name is built from the current device's name.
    const QString path = chooseFile(true, homeExportPath(dev.devName, QStringLiteral("rules.csv")));
    if (!path.isEmpty()) exportRuleFile(path);
}

void TrulesForm::bCancelClick() { reject(); }

void TrulesForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // As in the editor, only program-requested shows reload the list, so restoring a minimized
    // window keeps the grid and its selection.
    if (!e->spontaneous()) FormShow();
}

}  // namespace hbs::ui
