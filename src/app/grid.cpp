/*
 * Implements the grid's model and view. StringTableModel reads every cell through a shared
 * GridRows source, which it either owns as a StringRows (own_) or only shares. order_ maps display
 * positions to source rows after a sort, and pass_ with shown_ narrows them to a filter; sourceRow
 * resolves each shown row through both. sortRows builds a new order, either by counting rows into
 * text ranks or by sorting packed keys, then publishes it inside a layout change and rebuilds
 * shown_. StringGrid wraps one model, keeps the sort column and order for title clicks and the
 * header arrow, and moves the current cell on right-button release.
 */
#include "app/grid.h"

#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/helpers.h"
#include "app/session.h"
#include "protocol/dataset.h"

#include <QBrush>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QPalette>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <algorithm>
#include <deque>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

// ---- StringTableModel ---------------------------------------------------------

qint64 sortValue(const QString& cell, SortKind kind) {
    // The value of a cell that is no number or time; as the least qint64 it comes before every
    // real value in ascending order.
    constexpr qint64 none = std::numeric_limits<qint64>::min();
    if (kind == SortKind::Number) {
        bool ok = false;
        // Surrounding spaces are allowed; any other non-digit, or a value beyond 64 bits, makes
        // the cell none.
        const qint64 v = cell.trimmed().toLongLong(&ok);
        return ok ? v : none;
    }
    if (kind == SortKind::DateTime) {
        // Month, day, year, hours, minutes, seconds: the digits in order.
        int f[6] = {};
        // Digits are taken by count, not split at separators: each field closes once its width is
        // filled, so "03/07/2021 14:05:09" fills {3, 7, 2021, 14, 5, 9}.
        const int widths[6] = {2, 2, 4, 2, 2, 2};
        int field = 0, n = 0;
        for (const QChar c : cell) {
            if (c.isDigit()) {
                // A fifteenth digit means the text holds more than one date and time.
                if (field >= 6) return none;
                f[field] = f[field] * 10 + c.digitValue();
                if (++n == widths[field]) ++field, n = 0;
            }
        }
        // Fields never reached stay 0, so a date without a time sorts as its midnight.
        if (field < 3) return none;  // not even a date
        // Packed year first, as yyyyMMddhhmmss, so the example gives 20210307140509 and numeric
        // order is time order.
        return ((((qint64(f[2]) * 100 + f[0]) * 100 + f[1]) * 100 + f[3]) * 100 + f[4]) * 100 + f[5];
    }
    return none;
}

// By default no source offers raw bytes, so foldText makes the cell's text instead.
bool GridRows::asciiBytes(int, int, const char*&, int&) const { return false; }

bool GridRows::dimmed(int, int) const { return false; }

QString StringRows::cell(int row, int col) const {
    // Rows and columns out of range, including cells past the end of a short row, read as empty
    // text.
    if (row < 0 || row >= rows_.size()) return QString();
    const QStringList& r = rows_.at(row);
    return col >= 0 && col < r.size() ? r.at(col) : QString();
}

namespace {

// One sort key per row: numbers as they are; texts by their first 16 bytes
// in folded case (UTF-8, big-endian in two words), exact when the whole text
// fits, else compared in full when the first 16 bytes tie.
struct SortEntry {
    // The first 16 bytes of the folded text, big-endian, so comparing a and then b as unsigned
    // numbers orders the bytes; for Number and DateTime columns a holds the sort value and b is 0.
    quint64 a, b;
    int pos;  // place in the order before this sort: equal keys keep it
    // The source row this key belongs to.
    int row;
    // Set when the whole folded text fits in a and b, so equal keys mean equal texts without
    // reading the cells again.
    bool exact;
};

// The cell's text in folded case as UTF-8, into `out` (kept between calls, so
// that a loop over the rows allocates nothing for plain ASCII cells).
void foldText(const GridRows& rows, int row, int col, std::string& out) {
    const char* p;
    int n;
    if (rows.asciiBytes(row, col, p, n)) {
        out.resize(size_t(n));
        // Only A to Z are lowered here; any cell without raw ASCII bytes goes the other way,
        // through Qt's full case folding.
        for (int i = 0; i < n; ++i) out[size_t(i)] = p[i] >= 'A' && p[i] <= 'Z' ? char(p[i] + 32) : p[i];
    } else {
        const QByteArray folded = rows.cell(row, col).toCaseFolded().toUtf8();
        out.assign(folded.constData(), size_t(folded.size()));
    }
}

// Example: "ab" gives a = 0x6162000000000000 and b = 0; unused bytes stay 0, so a text sorts
// before any longer text that begins with it.
void packText(const std::string& folded, SortEntry& e) {
    quint64 w[2] = {0, 0};
    const size_t m = std::min<size_t>(folded.size(), 16);
    // i >> 3 picks the word, and 7 - (i & 7) puts byte 0 in the highest byte of that word.
    for (size_t i = 0; i < m; ++i) w[i >> 3] |= quint64(uint8_t(folded[i])) << (8 * (7 - (i & 7)));
    e.a = w[0];
    e.b = w[1];
    e.exact = folded.size() <= 16;
}

// A column with few distinct texts (names, actions, devices) sorts without
// comparing rows: each distinct folded text gets its rank, and the rows are
// counted into place by rank, those of one rank in the order they had. The
// ranks order the texts as the keys of SortEntry do, so the result is the
// same. The texts are read in the rows' own order (their bytes lie in that
// order in a packet), not in the order shown. False, having changed nothing,
// when the first rows already show too many distinct texts for that to pay
// (numbers, free text).
bool sortByTextRank(const GridRows& rows, int col, const std::vector<int>& order, bool ascending,
                    std::vector<int>& sorted) {
    // After 1024 rows, more than 256 distinct texts ends the attempt; so does a 16385th distinct
    // text at any point.
    constexpr int probeRows = 1024, probeDistinct = 256, maxDistinct = 16384;
    const int n = rows.size();
    std::unordered_map<std::string_view, int> ids;
    std::deque<std::string> texts;  // the views in ids point into these, which never move
    // Each row's text id (in order of first sight) until the loop below replaces it with the rank.
    std::vector<int> idOfRow(static_cast<size_t>(n));
    std::string key;
    for (int row = 0; row < n; ++row) {
        foldText(rows, row, col, key);
        // The look-up uses a view of the reused buffer; only a text not seen before is copied into
        // texts.
        auto it = ids.find(std::string_view(key));
        if (it == ids.end()) {
            if (int(texts.size()) == maxDistinct) return false;
            texts.push_back(key);
            it = ids.emplace(std::string_view(texts.back()), int(texts.size()) - 1).first;
        }
        idOfRow[size_t(row)] = it->second;
        // Checked only once, when the 1024th row has been read; smaller tables always stay on this
        // path.
        if (row + 1 == probeRows && int(texts.size()) > probeDistinct) return false;
    }
    const int m = int(texts.size());
    std::vector<int> byText(static_cast<size_t>(m));
    std::iota(byText.begin(), byText.end(), 0);
    // std::string compares bytes as unsigned char, the same order as the packed keys and
    // compareKeys, so both paths give one result.
    std::sort(byText.begin(), byText.end(), [&](int x, int y) { return texts[size_t(x)] < texts[size_t(y)]; });
    std::vector<int> rank(static_cast<size_t>(m));
    // Descending reverses the ranks, so the counting below always runs ascending.
    for (int r = 0; r < m; ++r) rank[size_t(byText[size_t(r)])] = ascending ? r : m - 1 - r;
    for (int& id : idOfRow) id = rank[size_t(id)];  // from here on, each row's rank
    // Counting sort: start[r + 1] first counts the rows of rank r, then the prefix sums make
    // start[r] the first slot of rank r. Example: ranks 1, 0, 1 for rows 0, 1, 2 give start 0, 1,
    // 3 and the order 1, 0, 2.
    std::vector<int> start(size_t(m) + 1, 0);
    for (int row = 0; row < n; ++row) ++start[size_t(idOfRow[size_t(row)]) + 1];
    for (int r = 0; r < m; ++r) start[size_t(r) + 1] += start[size_t(r)];
    sorted.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        // Rows are placed in their present order (order_ when sorted), so rows of one rank keep it
        // and the sort is stable.
        const int row = order.empty() ? i : order[size_t(i)];
        sorted[size_t(start[size_t(idOfRow[size_t(row)])]++)] = row;
    }
    return true;
}

}  // namespace

StringTableModel::StringTableModel(const QStringList& titles, QObject* parent)
    : QAbstractTableModel(parent), titles_(titles) {
    // own_ is a plain pointer to the same StringRows, so appendRow can add to it while rows_ holds
    // it as const.
    auto own = std::make_shared<StringRows>();
    own_ = own.get();
    rows_ = std::move(own);
}

void StringTableModel::setRows(QVector<QStringList> rows) {
    auto own = std::make_shared<StringRows>(std::move(rows));
    beginResetModel();
    own_ = own.get();
    rows_ = std::move(own);
    // order_, pass_ and shown_ index the old rows, so they are dropped with them; the view sees
    // source order and no filter.
    order_.clear();
    pass_.clear();
    shown_.clear();
    endResetModel();
}

void StringTableModel::setRows(std::shared_ptr<const GridRows> rows) {
    beginResetModel();
    own_ = nullptr;
    // A null source becomes an empty StringRows, so rows_ is never null; own_ stays null because a
    // shared source is not appended to.
    rows_ = rows ? std::move(rows) : std::make_shared<StringRows>();
    order_.clear();
    pass_.clear();
    shown_.clear();
    endResetModel();
}

void StringTableModel::appendRow(const QStringList& row) {
    // Appending needs owned, unsorted, unfiltered rows, since order_ and pass_ have no entry for a
    // new row.
    if (!own_ || !order_.empty() || !pass_.empty()) {
        // Rows from elsewhere, sorted or filtered: hold texts of our own first.
        QVector<QStringList> rows;
        // Copies the rows as shown: in the sorted order, only those passing the filter, each cut
        // to the title count; setRows then drops the sort and the filter.
        for (int r = 0; r < rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < titles_.size(); ++c) cells << cell(r, c);
            rows << cells;
        }
        setRows(std::move(rows));
    }
    // rowCount now equals own_->size(), so the new row lands at index n.
    const int n = rowCount();
    beginInsertRows(QModelIndex(), n, n);
    own_->append(row);
    endInsertRows();
}

void StringTableModel::clear() {
    // Nothing to remove, so no model reset is made.
    if (rows_->size() == 0) return;
    setRows(QVector<QStringList>());
}

int StringTableModel::sourceRow(int row) const {
    // With a filter, shown_ already holds the source rows in sorted order; without one, order_
    // maps the position.
    if (!pass_.empty()) return row >= 0 && row < int(shown_.size()) ? shown_[size_t(row)] : -1;
    return row >= 0 && row < rows_->size() ? orderedRow(row) : -1;
}

QString StringTableModel::cell(int row, int col) const {
    const int r = sourceRow(row);
    if (r < 0 || col < 0 || col >= titles_.size()) return QString();
    return rows_->cell(r, col);
}

void StringTableModel::sortRows(int col, Qt::SortOrder order) {
    const int n = rows_->size();
    // Fewer than two rows, or a column beyond the titles, leaves the order as it is.
    if (col < 0 || col >= titles_.size() || n < 2) return;
    const GridRows& rows = *rows_;
    // Columns never given a kind sort as text.
    const SortKind kind = kinds_.value(col, SortKind::Text);
    // Emitted as a layout change with the vertical sort hint rather than a reset; rebuildShown
    // runs between the two signals so that the filter follows the new order.
    auto publish = [this](std::vector<int> sorted) {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        order_ = std::move(sorted);
        rebuildShown();
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    };
    // Text columns try the rank path first; when it gives up, sorted is untouched and the key sort
    // below runs.
    if (std::vector<int> sorted;
        kind == SortKind::Text && sortByTextRank(rows, col, order_, order == Qt::AscendingOrder, sorted)) {
        publish(std::move(sorted));
        return;
    }
    std::vector<SortEntry> keys(static_cast<size_t>(n));
    std::string folded;
    for (int i = 0; i < n; ++i) {
        SortEntry& e = keys[size_t(i)];
        // pos is the position in the present order, the tie-breaker that makes std::sort stable
        // here.
        e.pos = i;
        e.row = orderedRow(i);
        if (kind == SortKind::Text) {
            foldText(rows, e.row, col, folded);
            packText(folded, e);
        } else {
            // Flipping the sign bit maps signed order onto unsigned: the none value becomes 0, -1
            // becomes 0x7FFFFFFFFFFFFFFF and 0 becomes 0x8000000000000000.
            e.a = quint64(rows.sortNumber(e.row, col, kind)) ^ (quint64(1) << 63);
            e.b = 0;
            e.exact = true;
        }
    }
    // -1, 0, 1: x before, tied with, after y by their keys alone.
    auto compareKeys = [&](const SortEntry& x, const SortEntry& y) {
        if (x.a != y.a) return x.a < y.a ? -1 : 1;
        if (x.b != y.b) return x.b < y.b ? -1 : 1;
        // Equal keys of two exact texts are equal texts; otherwise only the prefixes tie, and both
        // cells are folded again in full.
        if (x.exact && y.exact) return 0;
        std::string fx, fy;
        foldText(rows, x.row, col, fx);
        foldText(rows, y.row, col, fy);
        const int c = fx.compare(fy);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    };
    if (order == Qt::AscendingOrder)
        std::sort(keys.begin(), keys.end(), [&](const SortEntry& x, const SortEntry& y) {
            const int c = compareKeys(x, y);
            return c != 0 ? c < 0 : x.pos < y.pos;
        });
    else
        std::sort(keys.begin(), keys.end(), [&](const SortEntry& x, const SortEntry& y) {
            const int c = compareKeys(x, y);
            // Descending flips only the key order; ties still go by pos, so equal rows keep their
            // order in both directions.
            return c != 0 ? c > 0 : x.pos < y.pos;
        });
    std::vector<int> sorted(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) sorted[size_t(i)] = keys[size_t(i)].row;
    // The keys' memory is given back before the new order is installed.
    keys.clear();
    keys.shrink_to_fit();
    publish(std::move(sorted));
}

void StringTableModel::rebuildShown() {
    shown_.clear();
    if (pass_.empty()) {
        // Without a filter shown_ is unused, so its memory is released.
        shown_.shrink_to_fit();
        return;
    }
    const int n = rows_->size();
    size_t count = 0;
    // Counting the passing flags first lets shown_ be allocated once.
    for (uint8_t f : pass_) count += f != 0;
    shown_.reserve(count);
    for (int i = 0; i < n; ++i) {
        // Walking the whole order keeps the shown rows in the sorted order.
        const int r = orderedRow(i);
        if (pass_[size_t(r)]) shown_.push_back(r);
    }
}

void StringTableModel::setRowFilter(std::vector<uint8_t> pass) {
    // A filter of the wrong length is padded with 0 (the extra rows hidden) or cut to the row
    // count; an empty one stays empty and means no filter.
    if (!pass.empty() && int(pass.size()) != rows_->size()) pass.resize(size_t(rows_->size()), 0);
    beginResetModel();
    pass_ = std::move(pass);
    rebuildShown();
    endResetModel();
}

void StringTableModel::setSortKind(int col, SortKind kind) {
    if (col < 0 || col >= titles_.size()) return;
    // kinds_ grows to the title count on first use, the new columns as Text.
    if (kinds_.size() < titles_.size()) kinds_.resize(titles_.size(), SortKind::Text);
    kinds_[col] = kind;
}

int StringTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return pass_.empty() ? rows_->size() : int(shown_.size());
}

int StringTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(titles_.size());
}

QVariant StringTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return QVariant();
    if (role == Qt::DisplayRole) return cell(index.row(), index.column());
    const int r = sourceRow(index.row());
    // Only the foreground role asks the source whether to dim; any role other than display and
    // foreground gives no value.
    if (role == Qt::ForegroundRole && r >= 0 && rows_->dimmed(r, index.column()))
        return QBrush(QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text));
    return QVariant();
}

QVariant StringTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return QVariant();
    if (orientation == Qt::Horizontal) return section >= 0 && section < titles_.size() ? titles_.at(section) : QVariant();
    // Vertical titles count from 1, though the grid hides that header.
    return section + 1;
}

// ---- StringGrid ---------------------------------------------------------------

StringGrid::StringGrid(const QStringList& titles, QWidget* parent)
    : QTableView(parent), model_(new StringTableModel(titles, this)) {
    setModel(model_);
    // Cells are read-only, and one whole row is selected at a time.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    QHeaderView* rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height: the font's line height plus 6 pixels.
    rows->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* cols = horizontalHeader();
    cols->setHighlightSections(false);
    // Title clicks stay off until setSortable turns them on; the lambda below checks sortable_ as
    // well.
    cols->setSectionsClickable(false);
    cols->setSortIndicatorShown(false);
    connect(cols, &QHeaderView::sectionClicked, this, [this](int col) {
        if (sortable_) titleClick(col);
    });
}

void StringGrid::setRows(QVector<QStringList> rows) {
    model_->setRows(std::move(rows));
}

void StringGrid::setRows(std::shared_ptr<const GridRows> rows) {
    model_->setRows(std::move(rows));
}

void StringGrid::resetGrid() {
    model_->clear();
    // The sort state goes with the rows, so the next title click on any column sorts ascending.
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
    // An index outside the shown rows or columns changes nothing.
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
    // The current column is kept, while the current row moves to the top of the new order.
    const int keepCol = currentColumn();
    model_->sortRows(col, order);
    sortColumn_ = col;
    sortOrder_ = order;
    showSortIndicator();
    if (rowCount() > 0) {
        scrollToTop();
        // With no current column, the clicked column becomes current.
        setCurrentCell(0, keepCol >= 0 ? keepCol : col);
    }
}

void StringGrid::sortBy(int col, Qt::SortOrder order) {
    if (col < 0 || col >= columnCount()) return;
    // Unlike a title click, this leaves the scroll position and the current cell alone.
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
    // setSortIndicator emits sortIndicatorChanged; the blocker keeps that signal from its
    // listeners for a change made from here.
    const QSignalBlocker quiet(h);
    h->setSortIndicatorShown(sortColumn_ >= 0);
    // Column -1 with the indicator hidden shows no arrow.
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
        // Accepted without calling the base class, so the table neither selects nor moves the
        // current cell on a right press.
        e->accept();
        return;
    }
    QTableView::mousePressEvent(e);
}

void StringGrid::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::RightButton) {
        // position() is in viewport coordinates, which is what indexAt in rightButtonReleased
        // expects.
        rightButtonReleased(e->position().toPoint());
        e->accept();
        return;
    }
    QTableView::mouseReleaseEvent(e);
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* e) {
    QTableView::mouseDoubleClickEvent(e);
    // The base handler runs first; only a left double-click emits the signal.
    if (e->button() == Qt::LeftButton) emit gridDoubleClick();
}

void StringGrid::keyPressEvent(QKeyEvent* e) {
    // Return and Enter are taken only when enabled; otherwise the table handles them as usual.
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
        // exec blocks until the menu closes.
        popup_->exec(e->globalPos());
        e->accept();
    }
}

// ---- list helpers -------------------------------------------------------------

QVector<QStringList> datasetRows(const Dataset& ds, const QStringList& fieldNames) {
    QVector<QStringList> rows;
    const int n = ds.rowCount();
    // An empty dataset returns before the names are checked, so an unknown name throws only when
    // there are rows.
    if (n == 0) return rows;
    // Column indexes are resolved once, so the row loop reads cells by index.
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
                       const std::function<Dataset(int32_t deviceId)>& list) {
    // The busy pointer lasts until the function returns or throws.
    BusyCursor busy;
    DeviceTable& table = session().devices;
    // Checked before list is called, so no request goes out without a current device.
    if (!inRange(table.currentDevice, 1, DeviceTable::MaxDevices)) throw RangeError();
    const Dataset ds = list(table.entry(table.currentDevice).deviceId);
    // The choice is refilled and the grid reset even when list returned no rows.
    fillDeviceChoice(fDevList);
    grid->resetGrid();
    // Filled only when the current device is within the table's count and the dataset has rows;
    // otherwise the grid stays empty after the reset.
    if (inRange(table.currentDevice, 1, table.deviceCount) && ds.rowCount() > 0)
        grid->setRows(datasetRows(ds, fieldNames));
}

}  // namespace hbs::ui
