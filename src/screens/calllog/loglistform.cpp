#include "screens/calllog/loglistform.h"

#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/quickrules.h"
#include "client/lookup.h"
#include "app/grid.h"
#include "app/helpers.h"
#include "app/keys.h"
#include "app/session.h"
#include "app/settings.h"
#include "client/operations.h"
#include "protocol/schemas.h"
#include "screens/calllog/logrows.h"

#include "client/csv.h"
#include "protocol/dataset.h"
#include "protocol/errors.h"
#include "protocol/records.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QHash>
#include <memory>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QSet>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>
#include <limits>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

namespace {

// Turns log time stamps into the grid's date text with separators looked up
// once: a 100,000-row log is converted in a few milliseconds.
class LogDateFormatter {
public:
    explicit LogDateFormatter(const QLocale& locale)
        : dateSep_(dateSeparator(locale)), timeSep_(timeSeparator(locale)) {}

    QString operator()(const QString& ts) const {
        ServerTimeFields f;
        if (!parseServerTimeFields(ts, f)) throw GeneralError(QStringLiteral("'%1' is not a valid date and time").arg(ts));
        const QChar* c = ts.constData();
        QString out;
        out.reserve(19 + dateSep_.size() * 2 + timeSep_.size() * 2);
        out.append(c + 5, 2).append(dateSep_).append(c + 8, 2).append(dateSep_).append(c, 4);
        out.append(QLatin1Char(' '));
        out.append(c + 11, 2).append(timeSep_).append(c + 14, 2).append(timeSep_).append(c + 17, 2);
        return out;
    }

private:
    QString dateSep_;
    QString timeSep_;
};

// The grid's columns are the list's, in the same order.
static_assert(int(llColumns) == int(lists::logActDevName) + 1);

// The current device's id; RangeError when there is none.
int32_t currentDeviceId() {
    const DeviceTable& t = session().devices;
    if (!inRange(t.currentDevice, 1, DeviceTable::MaxDevices)) throw RangeError();
    return t.entry(t.currentDevice).deviceId;
}

const QString kExportTitle = QStringLiteral("Export Call History");

// The current device's name; empty when there is none.
QString currentDeviceName() {
    const DeviceEntry* cur = session().devices.current();
    return cur ? cur->devName : QString();
}

// The save dialog, in the home folder with a name made from the device.
QString chooseExportPath(QWidget* parent) {
    return dialogs().saveFile(parent, kExportTitle, homeExportPath(currentDeviceName(), QStringLiteral("calls.csv")),
                              QStringLiteral("CSV files (*.csv);;All files (*)"), QStringLiteral("csv"));
}

}  // namespace

QString dateSeparator(const QLocale& locale) {
    // The first character after the first field of the short date format.
    const QString f = locale.dateFormat(QLocale::ShortFormat);
    int i = 0;
    while (i < f.size() && !f.at(i).isLetter()) ++i;
    const QChar first = i < f.size() ? f.at(i) : QChar();
    while (i < f.size() && f.at(i) == first) ++i;
    if (i < f.size()) {
        const QChar c = f.at(i);
        if (!c.isLetterOrNumber() && !c.isSpace() && c != QLatin1Char('\'')) return QString(c);
    }
    return QStringLiteral("/");
}

QString logListDate(const QString& timestamp, const QLocale& locale) {
    return LogDateFormatter(locale)(timestamp);
}

bool logRowMatches(const QStringList& row, const QString& filter) {
    if (filter.isEmpty()) return true;
    return row.value(llPhoneNo).contains(filter, Qt::CaseInsensitive) ||
           row.value(llName).contains(filter, Qt::CaseInsensitive);
}

TlogListForm::TlogListForm(QWidget* parent)
    : QDialog(parent), rows_(std::make_shared<LogRows>()), filterTimer_(new QTimer(this)) {
    setObjectName(QStringLiteral("logListForm"));
    filterTimer_->setSingleShot(true);
    filterTimer_->setInterval(filterDelayMs);
    connect(filterTimer_, &QTimer::timeout, this, &TlogListForm::applyFilter);
    setWindowTitle(QStringLiteral("Log List"));

    titleLabel = new QLabel(QStringLiteral("Call History Log"), this);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    setTitleFont(titleLabel, 1.5);

    fDevList = new QComboBox(this);
    fDevList->setObjectName(QStringLiteral("fDevList"));
    fDevList->setToolTip(QStringLiteral("Display log for this HB device."));
    fDevList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    fDevList->setMinimumContentsLength(20);
    devListLabel = new QLabel(QStringLiteral("HB Device:"), this);
    devListLabel->setObjectName(QStringLiteral("devListLabel"));
    devListLabel->setBuddy(fDevList);

    actionNote = new QLabel(QStringLiteral("The action column reflects the action taken at the time of the call. "), this);
    actionNote->setObjectName(QStringLiteral("actionNote"));
    actionNote->setStyleSheet(QStringLiteral("color: red;"));

    fFilter = new QLineEdit(this);
    fFilter->setObjectName(QStringLiteral("fFilter"));
    fFilter->setClearButtonEnabled(true);
    fFilter->setPlaceholderText(QStringLiteral("number or name"));
    fFilter->setToolTip(QStringLiteral("Show only the calls whose number or name contains this text."));
    fFilter->setMinimumWidth(fFilter->fontMetrics().averageCharWidth() * 24);
    filterLabel = new QLabel(QStringLiteral("F&ilter:"), this);
    filterLabel->setObjectName(QStringLiteral("filterLabel"));
    filterLabel->setBuddy(fFilter);

    fLogRecords = new StringGrid({"logId", "Date", "Phone No", "Name", "Action", "Actual HB", "Now"}, this);
    fLogRecords->setObjectName(QStringLiteral("fLogRecords"));
    fLogRecords->setColumnHidden(llLogId, true);
    const int widths[llColumns] = {0, 180, 180, 245, 80, 180};
    for (int c = llDate; c < llColumns; ++c) fLogRecords->setColumnWidth(c, widths[c]);
    fLogRecords->setColumnWidth(llNow, 80);
    fLogRecords->setColumnHidden(llNow, true);
    fLogRecords->setSortable(true);
    fLogRecords->setSortKind(llDate, SortKind::DateTime);
    fLogRecords->setEnterActsAsDoubleClick(true);
    fLogRecords->setToolTip(QStringLiteral("Double-click anywhere in the row to see the rule details."));
    fLogRecords->setMinimumSize(180 + 180 + 245 + 80 + 180 + 24, 320);

    sortNote = new QLabel(QStringLiteral("Double click a rule to see detail. Single click column heading to sort."), this);
    sortNote->setObjectName(QStringLiteral("sortNote"));

    fDays = new QComboBox(this);
    fDays->setObjectName(QStringLiteral("fDays"));
    fDays->addItems({"30", "60", "90", "180", "360"});
    fDays->setCurrentIndex(0);
    daysLabel = new QLabel(QStringLiteral("&Days to Show:"), this);
    daysLabel->setObjectName(QStringLiteral("daysLabel"));
    daysLabel->setBuddy(fDays);

    bView = new QPushButton(QStringLiteral("&View"), this);
    bView->setObjectName(QStringLiteral("bView"));
    bView->setDefault(true);
    bExport = new QPushButton(QStringLiteral("&Export") + QChar(0x2026), this);
    bExport->setObjectName(QStringLiteral("bExport"));
    bExport->setToolTip(QStringLiteral("Save the calls shown as a CSV file."));
    bCheckNow = new QPushButton(QStringLiteral("Check against &today's rules"), this);
    bCheckNow->setObjectName(QStringLiteral("bCheckNow"));
    bCheckNow->setToolTip(QStringLiteral("Look up every number shown with today's rules: the column Now shows\n"
                                         "what would happen now where it differs from what happened."));
    bExit = new QPushButton(QStringLiteral("E&xit"), this);
    bExit->setObjectName(QStringLiteral("bExit"));

    // The pop-up menu. Its items also act as the screen's shortcut keys.
    fPopupMenu = makeCallMenu(this, "fPopupMenu", *this, "CopyItem1", &CopyItem1);
    addActions({logDetailItem, i411Item, refreshItem});
    fLogRecords->setPopupMenu(fPopupMenu);

    // Layout.
    auto* head = new QHBoxLayout;
    head->addWidget(titleLabel);
    head->addStretch(1);
    head->addWidget(devListLabel);
    head->addWidget(fDevList);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(actionNote);
    filterRow->addStretch(1);
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(fFilter);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(daysLabel);
    bottom->addWidget(fDays);
    bottom->addStretch(1);
    bottom->addWidget(bCheckNow);
    bottom->addWidget(bExport);
    bottom->addSpacing(12);
    bottom->addWidget(bView);
    bottom->addWidget(bExit);
    auto* top = new QVBoxLayout(this);
    top->addLayout(head);
    top->addLayout(filterRow);
    top->addWidget(fLogRecords, 1);
    top->addWidget(sortNote);
    top->addLayout(bottom);

    connect(fDevList, &QComboBox::currentIndexChanged, this, &TlogListForm::fDevListChange);
    connect(fDays, &QComboBox::currentIndexChanged, this, &TlogListForm::fDaysChange);
    connect(fFilter, &QLineEdit::textChanged, this, &TlogListForm::fFilterChange);
    connect(fLogRecords, &StringGrid::gridDoubleClick, this, &TlogListForm::fLogRecordsDblClick);
    connect(bView, &QPushButton::clicked, this, &TlogListForm::bViewClick);
    connect(bExport, &QPushButton::clicked, this, &TlogListForm::bExportClick);
    connect(bCheckNow, &QPushButton::clicked, this, [this] { checkAgainstTodaysRules(); });
    connect(bExit, &QPushButton::clicked, this, &TlogListForm::bExitClick);
    connect(fPopupMenu, &QMenu::aboutToShow, this, &TlogListForm::fPopupMenuPopup);
    connect(ConnectItem, &QAction::triggered, this, &TlogListForm::ConnectItemClick);
    connect(forwardItem, &QAction::triggered, this, &TlogListForm::forwardItemClick);
    connect(blockItem, &QAction::triggered, this, &TlogListForm::blockItemClick);
    connect(logDetailItem, &QAction::triggered, this, &TlogListForm::logDetailItemClick);
    connect(i411Item, &QAction::triggered, this, &TlogListForm::i411ItemClick);
    connect(refreshItem, &QAction::triggered, this, &TlogListForm::refreshItemClick);
    connect(CopyItem1, &QAction::triggered, this, &TlogListForm::CopyItemClick);

    // Enter in the filter goes to the list (it opens nothing); Escape clears
    // a filter that holds text.
    fFilter->installEventFilter(this);
    setTabChain({fDevList, fFilter, fLogRecords, fDays, bCheckNow, bExport, bView, bExit});
    setCancelButton(bExit);

    // Not "Now": hidden until the rows are checked, it would be kept as 0 wide.
    registerGridWidths(QStringLiteral("logListForm"), fLogRecords, llDate, llActualHb, 180);
    resize(minimumSizeHint().expandedTo(QSize(940, 560)));
}

int TlogListForm::exec() {
    // Opening an entry hides the screen, which ends QDialog::exec(); the
    // detail runs and the screen is shown again (and reloads).
    for (;;) {
        pending_ = PendingDetail();
        inExec_ = true;
        const int result = QDialog::exec();
        inExec_ = false;
        if (!pending_.wanted) return result;
        const PendingDetail p = pending_;
        pending_ = PendingDetail();
        reselectRow_ = p.row;
        reselectLogId_ = p.logId;
        links_.openLogDetail(p.deviceId, p.logId);
        backFromDetail_ = true;
    }
}

bool TlogListForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == fFilter && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->modifiers() & ~Qt::KeypadModifier) return QDialog::eventFilter(watched, e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            if (filterPending()) applyFilter();
            fLogRecords->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (k->key() == Qt::Key_Escape && !fFilter->text().isEmpty()) {
            fFilter->clear();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TlogListForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (e->spontaneous()) return;
    if (!backFromDetail_) {
        FormShow();
        return;
    }
    // Back from a detail: the list is painted first (the rows it had, under
    // the busy pointer), then reloaded, so the closed detail leaves no image
    // behind while the reload runs.
    backFromDetail_ = false;
    reloadPending_ = true;
    QTimer::singleShot(0, this, [this] { reloadAfterDetail(0); });
}

void TlogListForm::reloadAfterDetail(int waitedMs) {
    if (!isVisible()) {
        reloadPending_ = false;
        return;
    }
    // Until the window system has the window on screen (a moment at most),
    // without a nested event loop: the wait is a timer of the screen's own.
    if (windowHandle() && !windowHandle()->isExposed() && waitedMs < 200) {
        QTimer::singleShot(20, this, [this, waitedMs] { reloadAfterDetail(waitedMs + 20); });
        return;
    }
    BusyCursor busy;
    repaint();
    FormShow();
    reloadPending_ = false;
}

void TlogListForm::FormShow() {
    // Back from a detail: the reload keeps the user's sort and selects the
    // same entry (the same row number when the entry is gone).
    const int sortCol = fLogRecords->sortedColumn();
    const Qt::SortOrder sortOrder = fLogRecords->sortedOrder();
    loadLogList();
    fLogRecords->setFocus();
    if (reselectRow_ >= 0) {
        fLogRecords->sortBy(sortCol, sortOrder);
        const int byId = fLogRecords->findRow(llLogId, QString::number(reselectLogId_));
        selectAfterDetail(byId >= 0 ? byId : reselectRow_);
    }
    reselectRow_ = -1;
}

void TlogListForm::loadLogList() {
    BusyCursor busy;
    const DeviceTable& table = session().devices;
    const int32_t deviceId = currentDeviceId();
    // The rows of the last load go before the new ones arrive: a big log is
    // never held twice.
    fLogRecords->resetGrid();
    rows_ = std::make_shared<LogRows>();
    fLogRecords->setRows(std::shared_ptr<const GridRows>(rows_));
    Dataset ds = listLog(*session().client, deviceId, int32_t(toInteger(fDays->currentText())));

    fillDeviceChoice(fDevList);
    fLogRecords->setColumnHidden(llNow, true);
    if (inRange(table.currentDevice, 1, table.deviceCount) && ds.rowCount() > 0)
        rows_ = std::make_shared<LogRows>(std::move(ds), QLocale());
    ds.clear();
    // The grid reads the cells from the decoded packet when it shows them.
    fLogRecords->setRows(std::shared_ptr<const GridRows>(rows_));
    applyFilter();
}

bool TlogListForm::checkAgainstTodaysRules(const std::function<bool(int done, int total)>& progress) {
    // Each call is decided as the device that received it would decide it
    // now: a slave's call with the slave's own settings and its master's rules.
    QVector<LogRows::NowKey> keys;
    QSet<LogRows::NowKey> seen;
    for (int r = 0; r < fLogRecords->rowCount(); ++r) {
        const LogRows::NowKey key = rows_->nowKey(fLogRecords->table()->sourceRow(r));
        if (!seen.contains(key)) {
            seen.insert(key);
            keys << key;
        }
    }
    return lookUpNow(keys, progress);
}

bool TlogListForm::lookUpNow(const QVector<LogRows::NowKey>& keys,
                             const std::function<bool(int done, int total)>& progress) {
    if (keys.isEmpty()) return true;
    std::unique_ptr<QProgressDialog> box;
    if (!progress) {
        box = std::make_unique<QProgressDialog>(QStringLiteral("Checking the numbers against today's rules..."),
                                                QStringLiteral("Cancel"), 0, int(keys.size()), this);
        box->setWindowTitle(QStringLiteral("Check against today's rules"));
        box->setWindowModality(Qt::WindowModal);
        box->setMinimumDuration(300);
    }
    const DeviceTable& table = session().devices;
    const int32_t listed = currentDeviceId();
    QHash<LogRows::NowKey, QString> today;
    for (int i = 0; i < keys.size(); ++i) {
        if (progress ? !progress(i, int(keys.size())) : (box->setValue(i), box->wasCanceled())) return false;
        // A device the table no longer has: the device whose log this is.
        const int received = table.deviceIndexByName(keys[i].devName);
        const int32_t deviceId = inRange(received, 1, table.deviceCount) ? table.entry(received).deviceId : listed;
        today.insert(keys[i], actionName(actionNow(*session().client, deviceId, keys[i].number)));
    }
    if (box) box->setValue(int(keys.size()));
    rows_->setNow(std::move(today));
    fLogRecords->setColumnHidden(llNow, false);
    fLogRecords->viewport()->update();
    // Make room for the new column out of the name column rather than scroll.
    int used = 0;
    for (int c = 0; c <= llNow; ++c)
        if (!fLogRecords->isColumnHidden(c)) used += fLogRecords->columnWidth(c);
    const int excess = used - fLogRecords->viewport()->width();
    if (excess > 0) fLogRecords->setColumnWidth(llName, qMax(120, fLogRecords->columnWidth(llName) - excess));
    return true;
}

void TlogListForm::checkAgainAfterChange() {
    if (fLogRecords->isColumnHidden(llNow)) return;
    // What was checked is looked up again; when that is cancelled the column
    // goes, rather than show answers that may no longer hold.
    if (!lookUpNow(rows_->nowKeys(), {})) {
        rows_->setNow({});
        fLogRecords->setColumnHidden(llNow, true);
    }
}

bool TlogListForm::filterPending() const { return filterTimer_->isActive(); }

void TlogListForm::applyFilter() {
    filterTimer_->stop();
    const int keepCol = std::max(fLogRecords->currentColumn(), 0);
    // The rows that pass keep the order of the whole list (and its sort).
    fLogRecords->table()->setRowFilter(rows_->matching(fFilter->text().trimmed()));
    if (fLogRecords->rowCount() > 0) fLogRecords->setCurrentCell(0, keepCol);
}

bool TlogListForm::exportLogList(const QString& path) {
    if (filterPending()) applyFilter();
    QVector<QStringList> records;
    records.reserve(fLogRecords->rowCount() + 1);
    QVector<int> cols;
    QStringList header;
    for (int c = 0; c < fLogRecords->columnCount(); ++c) {
        if (fLogRecords->isColumnHidden(c)) continue;
        cols.append(c);
        header << fLogRecords->table()->titles().at(c);
    }
    records.append(header);
    for (int r = 0; r < fLogRecords->rowCount(); ++r) {
        QStringList rec;
        rec.reserve(cols.size());
        for (int c : cols) rec << fLogRecords->cell(r, c);
        records.append(std::move(rec));
    }
    const int count = int(records.size()) - 1;
    const QByteArray content = csv::writeForSpreadsheet(std::move(records));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        warningBox(QStringLiteral("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return false;
    }
    dialogs().message(kExportTitle, QStringLiteral("Exported %1 calls of %2 to %3.")
                                        .arg(count)
                                        .arg(currentDeviceName(), QDir::toNativeSeparators(path)));
    return true;
}

int TlogListForm::selectedRow() {
    if (filterPending()) applyFilter();
    if (fLogRecords->rowCount() == 0) return -1;
    return fLogRecords->currentRow();
}

void TlogListForm::openSelectedDetail() {
    const int row = selectedRow();
    if (row < 0) return;
    const int32_t logId = cellInt32(fLogRecords->cell(row, llLogId));
    const int32_t deviceId = currentDeviceId();
    if (inExec_) {
        pending_ = {true, deviceId, logId, row};
        hide();  // exec() runs the detail and shows this screen again
        return;
    }
    links_.openLogDetail(deviceId, logId);
    selectAfterDetail(row);
}

void TlogListForm::selectAfterDetail(int row) {
    const int n = fLogRecords->rowCount();
    if (n == 0) return;
    // The first shown column: the id column is hidden, and a hidden current
    // cell would make Copy put an invisible id on the clipboard.
    fLogRecords->setCurrentCell(std::min(row, n - 1), llDate);
}

void TlogListForm::fDevListChange() {
    deviceChoiceChanged(fDevList);
    loadLogList();
}

void TlogListForm::fDaysChange() { loadLogList(); }

void TlogListForm::fFilterChange() { filterTimer_->start(); }

void TlogListForm::fLogRecordsDblClick() { openSelectedDetail(); }

void TlogListForm::bViewClick() { openSelectedDetail(); }

void TlogListForm::bExitClick() { reject(); }

void TlogListForm::bExportClick() {
    const QString path = chooseExportPath(this);
    if (path.isEmpty()) return;
    exportLogList(path);
}

void TlogListForm::fPopupMenuPopup() {
    const int row = selectedRow();
    if (row < 0) return;
    showRuleMenuState(*this, currentDeviceId(), fLogRecords->cell(row, llPhoneNo));
}

void TlogListForm::quickAction(QAction* item) {
    const int row = selectedRow();
    if (row < 0) return;
    if (quickRuleAction(*this, item, currentDeviceId(), fLogRecords->cell(row, llPhoneNo),
                        fLogRecords->cell(row, llName), links_.openRule))
        checkAgainAfterChange();
}

void TlogListForm::ConnectItemClick() { quickAction(ConnectItem); }
void TlogListForm::forwardItemClick() { quickAction(forwardItem); }
void TlogListForm::blockItemClick() { quickAction(blockItem); }

void TlogListForm::logDetailItemClick() {
    const int row = selectedRow();
    if (row < 0) return;
    links_.openLogDetail(currentDeviceId(), cellInt32(fLogRecords->cell(row, llLogId)));
}

void TlogListForm::i411ItemClick() {
    const int row = selectedRow();
    if (row < 0) return;
    session().lookupPhoneNo = fLogRecords->cell(row, llPhoneNo);  // as it is, blanks included
    dialogs().runModal(links_.lookup.get());
}

void TlogListForm::refreshItemClick() { loadLogList(); }

void TlogListForm::CopyItemClick() { fLogRecords->copyCurrentCell(); }

}  // namespace hbs::ui
