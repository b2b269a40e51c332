#pragma once
// The string grid every list screen uses: a table view over a table of texts.
// Rows arrive as one whole vector or as a source that makes cell texts on
// demand (fast for 100,000 rows and more); a click on a column title sorts by
// that column's value (ascending, then reversed on the same title) when
// sorting is on; the right button released over a cell makes it
// the current cell; Enter can act as a double-click; the current cell copies
// to the clipboard; a pop-up menu can be attached.
#include "protocol/dataset.h"
#include <QAbstractTableModel>
#include <QStringList>
#include <QTableView>
#include <QVector>
#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QMenu;

namespace hbs::ui {

// How a column sorts: by its text (letter case aside), by the whole number it
// holds, or by the time of a month-first date and time ("MM/dd/yyyy hh:mm:ss"
// with the locale's separators). Cells that are no number or time come first.
enum class SortKind { Text, Number, DateTime };

// The sort value of a cell of a Number or DateTime column.
qint64 sortValue(const QString& cell, SortKind kind);

// The rows a grid shows, each cell read as text when it is needed. A source
// that keeps its cells in another form (the call history keeps the decoded
// packet) makes the texts on demand and may give cheaper sort keys.
class GridRows {
public:
    virtual ~GridRows() = default;
    virtual int size() const = 0;
    virtual QString cell(int row, int col) const = 0;
    // The sort value of a cell of a Number or DateTime column.
    virtual qint64 sortNumber(int row, int col, SortKind kind) const { return sortValue(cell(row, col), kind); }
    // The cell's text as ASCII bytes when it is plain ASCII and the source
    // holds it so (no text is made); false otherwise.
    virtual bool asciiBytes(int row, int col, const char*& bytes, int& size) const;
    // Whether the cell's text is secondary (shown dimmed); none is by default.
    virtual bool dimmed(int row, int col) const;
};

// Rows held as texts.
class StringRows : public GridRows {
public:
    explicit StringRows(QVector<QStringList> rows = {}) : rows_(std::move(rows)) {}
    int size() const override { return int(rows_.size()); }
    QString cell(int row, int col) const override;
    void append(const QStringList& row) { rows_.append(row); }

private:
    QVector<QStringList> rows_;
};

class StringTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit StringTableModel(const QStringList& titles, QObject* parent = nullptr);

    const QStringList& titles() const { return titles_; }
    // Replaces every row; rows shorter than the column count read as empty.
    void setRows(QVector<QStringList> rows);
    // Replaces every row with a source of rows (shared, not copied).
    void setRows(std::shared_ptr<const GridRows> rows);
    void appendRow(const QStringList& row);
    void clear();
    QString cell(int row, int col) const;
    // The source row shown as row `row`.
    int sourceRow(int row) const;
    const GridRows& source() const { return *rows_; }
    // Stable sort of the rows by one column, as its sort kind says. A filter
    // stays: the rows that pass it are shown in the new order.
    void sortRows(int col, Qt::SortOrder order);
    void setSortKind(int col, SortKind kind);
    // Shows only the source rows whose flag is set (in the current order);
    // an empty vector shows every row.
    void setRowFilter(std::vector<uint8_t> pass);
    bool filtered() const { return !pass_.empty(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    // The source row at position i of the whole (unfiltered) order.
    int orderedRow(int i) const { return order_.empty() ? i : order_[size_t(i)]; }
    void rebuildShown();

    QStringList titles_;
    std::shared_ptr<const GridRows> rows_;
    StringRows* own_ = nullptr;  // rows_ when the model holds texts of its own
    std::vector<int> order_;    // every source row in the sorted order; empty: the source's order
    std::vector<uint8_t> pass_;  // the filter per source row; empty: none
    std::vector<int> shown_;    // with a filter: the source rows shown, in order
    QVector<SortKind> kinds_;
};

class StringGrid : public QTableView {
    Q_OBJECT
public:
    explicit StringGrid(const QStringList& titles, QWidget* parent = nullptr);

    StringTableModel* table() const { return model_; }

    // Data rows (the title row is not counted); rows are numbered from 0.
    int rowCount() const { return model_->rowCount(); }
    int columnCount() const { return model_->columnCount(); }
    QString cell(int row, int col) const { return model_->cell(row, col); }
    void setRows(QVector<QStringList> rows);
    void setRows(std::shared_ptr<const GridRows> rows);
    void appendRow(const QStringList& row) { model_->appendRow(row); }

    // Clears every data row and removes the sort indicator.
    void resetGrid();

    // The current cell; -1 when there is none.
    int currentRow() const;
    int currentColumn() const;
    void setCurrentCell(int row, int col);
    // The text of the current cell; empty when there is none.
    QString currentText() const;

    // Sorting by a click on a column title (off by default).
    void setSortable(bool on);
    bool sortable() const { return sortable_; }
    // What a click on the title of `col` does: ascending, or reversed when the
    // grid is already sorted by that column in ascending order.
    void titleClick(int col);
    // Sorts as a title click leaves it (col < 0: nothing).
    void sortBy(int col, Qt::SortOrder order);
    void setSortKind(int col, SortKind kind) { model_->setSortKind(col, kind); }
    // The first row whose cell in `col` is `text`; -1 when there is none.
    int findRow(int col, const QString& text) const;
    int sortedColumn() const { return sortColumn_; }
    Qt::SortOrder sortedOrder() const { return sortOrder_; }

    // Enter (carriage return) acts as a double-click (off by default).
    void setEnterActsAsDoubleClick(bool on) { enterActivates_ = on; }

    // Puts the current cell's text on the clipboard (nothing without rows).
    void copyCurrentCell();

    // The right button released at `pos` (viewport coordinates): the cell
    // under it becomes the current cell; outside the cells nothing changes.
    void rightButtonReleased(const QPoint& pos);

    // The menu shown on a right click (not owned).
    void setPopupMenu(QMenu* menu) { popup_ = menu; }
    QMenu* popupMenu() const { return popup_; }

signals:
    // A double-click on the grid, or Enter when enabled.
    void gridDoubleClick();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    void showSortIndicator();

    StringTableModel* model_;
    QMenu* popup_ = nullptr;
    bool sortable_ = false;
    bool enterActivates_ = false;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

// Rows for a grid from a dataset: one row per dataset row, in order, whose
// cells are the named columns read as text (fieldText), in the given order.
// An unknown column name throws DatasetError as fieldText does.
QVector<QStringList> datasetRows(const proto::Dataset& ds, const QStringList& fieldNames);

// The refresh of a per-device list screen: busy pointer; `list` lists the
// rows of the current device (an hbclient list operation), empty for "no
// rows"; the device choice is refilled; the grid is reset and,
// when the current device is one of the table's, filled from the dataset's
// columns `fieldNames` (grid column order, hidden id first).
// Throws RangeError when there is no current device.
void refreshDeviceList(StringGrid* grid, QComboBox* fDevList, const QStringList& fieldNames,
                       const std::function<proto::Dataset(int32_t deviceId)>& list);

}  // namespace hbs::ui
