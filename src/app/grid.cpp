#include "app/grid.h"

#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/helpers.h"
#include "app/session.h"
#include "net/dataset.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <limits>
#include <numeric>

namespace hbs::ui {
using namespace hbs::net;
using namespace hbs::core;

// ---- StringTableModel ---------------------------------------------------------

qint64 sortValue(const QString& cell, SortKind kind) {
    constexpr qint64 none = std::numeric_limits<qint64>::min();
    if (kind == SortKind::Number) {
        bool ok = false;
        const qint64 v = cell.trimmed().toLongLong(&ok);
        return ok ? v : none;
    }
    if (kind == SortKind::DateTime) {
        // Month, day, year, hours, minutes, seconds: the digits in order.
        int f[6] = {};
        const int widths[6] = {2, 2, 4, 2, 2, 2};
        int field = 0, n = 0;
        for (const QChar c : cell) {
            if (c.isDigit()) {
                if (field >= 6) return none;
                f[field] = f[field] * 10 + c.digitValue();
                if (++n == widths[field]) ++field, n = 0;
            }
        }
        if (field < 3) return none;  // not even a date
        return ((((qint64(f[2]) * 100 + f[0]) * 100 + f[1]) * 100 + f[3]) * 100 + f[4]) * 100 + f[5];
    }
    return none;
}

StringTableModel::StringTableModel(const QStringList& titles, QObject* parent)
    : QAbstractTableModel(parent), titles_(titles) {}

void StringTableModel::setRows(QVector<QStringList> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void StringTableModel::appendRow(const QStringList& row) {
    beginInsertRows(QModelIndex(), int(rows_.size()), int(rows_.size()));
    rows_.append(row);
    endInsertRows();
}

void StringTableModel::clear() {
    if (rows_.isEmpty()) return;
    beginResetModel();
    rows_.clear();
    endResetModel();
}

QString StringTableModel::cell(int row, int col) const {
    if (row < 0 || row >= rows_.size()) return QString();
    const QStringList& r = rows_.at(row);
    return col >= 0 && col < r.size() ? r.at(col) : QString();
}

void StringTableModel::sortRows(int col, Qt::SortOrder order) {
    if (col < 0 || col >= titles_.size() || rows_.size() < 2) return;
    std::vector<int> idx(size_t(rows_.size()));
    std::iota(idx.begin(), idx.end(), 0);
    const SortKind kind = kinds_.value(col, SortKind::Text);
    auto sortBy = [&](const auto& keys) {
        if (order == Qt::AscendingOrder)
            std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return keys[a] < keys[b]; });
        else
            std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return keys[b] < keys[a]; });
    };
    if (kind == SortKind::Text) {
        // Letter case does not decide the order: fold the keys once, then
        // order row indices by them.
        QVector<QString> keys(rows_.size());
        for (int i = 0; i < rows_.size(); ++i) keys[i] = cell(i, col).toCaseFolded();
        sortBy(keys);
    } else {
        QVector<qint64> keys(rows_.size());
        for (int i = 0; i < rows_.size(); ++i) keys[i] = sortValue(cell(i, col), kind);
        sortBy(keys);
    }
    QVector<QStringList> sorted;
    sorted.reserve(rows_.size());
    for (int i : idx) sorted.append(std::move(rows_[i]));
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    rows_ = std::move(sorted);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void StringTableModel::setSortKind(int col, SortKind kind) {
    if (col < 0 || col >= titles_.size()) return;
    if (kinds_.size() < titles_.size()) kinds_.resize(titles_.size(), SortKind::Text);
    kinds_[col] = kind;
}

int StringTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

int StringTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(titles_.size());
}

QVariant StringTableModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid()) return QVariant();
    return cell(index.row(), index.column());
}

QVariant StringTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QVariant();
    if (orientation == Qt::Horizontal) return section >= 0 && section < titles_.size() ? titles_.at(section) : QVariant();
    return section + 1;
}

// ---- StringGrid ---------------------------------------------------------------

StringGrid::StringGrid(const QStringList& titles, QWidget* parent)
    : QTableView(parent), model_(new StringTableModel(titles, this)) {
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* cols = horizontalHeader();
    cols->setHighlightSections(false);
    cols->setSectionsClickable(false);
    cols->setSortIndicatorShown(false);
    connect(cols, &QHeaderView::sectionClicked, this, [this](int col) {
        if (sortable_) titleClick(col);
    });
}

void StringGrid::setRows(QVector<QStringList> rows) {
    model_->setRows(std::move(rows));
}

void StringGrid::resetGrid() {
    model_->clear();
    sortColumn_ = -1;
    sortOrder_ = Qt::AscendingOrder;
    showSortIndicator();
}

int StringGrid::currentRow() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

int StringGrid::currentColumn() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.column() : -1;
}

void StringGrid::setCurrentCell(int row, int col) {
    const QModelIndex i = model_->index(row, col);
    if (i.isValid()) setCurrentIndex(i);
}

QString StringGrid::currentText() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? model_->cell(i.row(), i.column()) : QString();
}

void StringGrid::setSortable(bool on) {
    sortable_ = on;
    horizontalHeader()->setSectionsClickable(on);
}

void StringGrid::titleClick(int col) {
    if (col < 0 || col >= columnCount()) return;
    const Qt::SortOrder order =
        (col == sortColumn_ && sortOrder_ == Qt::AscendingOrder) ? Qt::DescendingOrder : Qt::AscendingOrder;
    const int keepCol = currentColumn();
    model_->sortRows(col, order);
    sortColumn_ = col;
    sortOrder_ = order;
    showSortIndicator();
    if (rowCount() > 0) {
        scrollToTop();
        setCurrentCell(0, keepCol >= 0 ? keepCol : col);
    }
}

void StringGrid::sortBy(int col, Qt::SortOrder order) {
    if (col < 0 || col >= columnCount()) return;
    model_->sortRows(col, order);
    sortColumn_ = col;
    sortOrder_ = order;
    showSortIndicator();
}

int StringGrid::findRow(int col, const QString& text) const {
    for (int r = 0; r < rowCount(); ++r)
        if (model_->cell(r, col) == text) return r;
    return -1;
}

void StringGrid::showSortIndicator() {
    QHeaderView* h = horizontalHeader();
    const QSignalBlocker quiet(h);
    h->setSortIndicatorShown(sortColumn_ >= 0);
    h->setSortIndicator(sortColumn_, sortOrder_);
}

void StringGrid::copyCurrentCell() {
    if (rowCount() == 0 || !currentIndex().isValid()) return;
    dialogs().setClipboard(currentText());
}

void StringGrid::rightButtonReleased(const QPoint& pos) {
    const QModelIndex i = indexAt(pos);
    if (i.isValid()) setCurrentIndex(i);
}

void StringGrid::mousePressEvent(QMouseEvent* e) {
    // The right button does not move the current cell on press; its release does.
    if (e->button() == Qt::RightButton) {
        e->accept();
        return;
    }
    QTableView::mousePressEvent(e);
}

void StringGrid::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        rightButtonReleased(e->position().toPoint());
        e->accept();
        return;
    }
    QTableView::mouseReleaseEvent(e);
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    QTableView::mouseDoubleClickEvent(e);
    if (e->button() == Qt::LeftButton) emit gridDoubleClick();
}

void StringGrid::keyPressEvent(QKeyEvent* e) {
    if (enterActivates_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        emit gridDoubleClick();
        e->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

void StringGrid::contextMenuEvent(QContextMenuEvent* e) {
    // Where the platform opens the menu on press, the release never reaches
    // the grid: make the cell under the pointer current here as well.
    if (e->reason() == QContextMenuEvent::Mouse) rightButtonReleased(e->pos());
    if (popup_) {
        popup_->exec(e->globalPos());
        e->accept();
    }
}

// ---- list helpers -------------------------------------------------------------

QVector<QStringList> datasetRows(const Dataset& ds, const QStringList& fieldNames) {
    QVector<QStringList> rows;
    const int n = ds.rowCount();
    if (n == 0) return rows;
    QVector<int> cols;
    cols.reserve(fieldNames.size());
    for (const QString& name : fieldNames) {
        const int c = ds.columnIndex(name);
        if (c < 0) (void)fieldText(ds, name);  // throws "Field not found"
        cols.append(c);
    }
    rows.reserve(n);
    for (int r = 0; r < n; ++r) {
        QStringList row;
        row.reserve(cols.size());
        for (int c : cols) row.append(ds.cellText(r, c));
        rows.append(std::move(row));
    }
    return rows;
}

void refreshDeviceList(StringGrid* grid, QComboBox* fDevList, const QStringList& fieldNames,
                       const std::function<int32_t(int32_t deviceId, Dataset& ds)>& list) {
    BusyCursor busy;
    Dataset ds;
    DeviceTable& table = session().devices;
    if (!inRange(table.currentDevice, 1, DeviceTable::MaxDevices)) throw RangeError();
    const int32_t errCode = list(table.entry(table.currentDevice).deviceId, ds);
    fillDeviceChoice(fDevList);
    grid->resetGrid();
    if (inRange(table.currentDevice, 1, table.deviceCount) && errCode == 0)
        grid->setRows(datasetRows(ds, fieldNames));
}

}  // namespace hbs::ui
