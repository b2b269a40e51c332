#pragma once
// The call history log of the current device: the calls of the last 30 to
// 360 days, a filter on number or name, the detail of an entry, a pop-up menu
// and the export of the rows shown as a CSV file.
#include "app/quickrules.h"
#include "app/screenlink.h"
#include "screens/calllog/logrows.h"

#include <QDialog>
#include <QLocale>
#include <QStringList>
#include <QVector>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;

namespace hbs::ui {

class StringGrid;

// Columns of the call history grid.
enum LogListColumn { llLogId = 0, llDate, llPhoneNo, llName, llAction, llActualHb, llColumns };
// The column "Now" after the list's own: today's action where it differs
// from the logged one; hidden until the rows were checked.
constexpr int llNow = llColumns;

// A log time stamp "yyyy-mm-dd hh:nn:ss" shown as "mm/dd/yyyy hh:nn:ss", with
// the locale's date and time separators. Throws GeneralError for a text of
// another form or a date or time that does not exist.
QString logListDate(const QString& timestamp, const QLocale& locale = QLocale());
// The character between the fields of the locale's short date ("/" where it
// cannot be told).
QString dateSeparator(const QLocale& locale);
// Whether a grid row matches the filter text: its number or its name contains
// the text, ignoring letter case. An empty filter matches every row.
bool logRowMatches(const QStringList& row, const QString& filter);

// The rule, detail, look-up and refresh items of its pop-up menu are
// CallMenuItems members.
class TlogListForm : public QDialog, public CallMenuItems {
    Q_OBJECT
public:
    explicit TlogListForm(QWidget* parent = nullptr);

    // Runs the screen modally; opening an entry's detail hides the screen and
    // shows it again afterwards.
    int exec() override;

    // Routines, callable directly.
    void loadLogList();
    // The filter applied to the rows of the last load; the column sort stays.
    // Typing in the filter box runs it once typing pauses (filterDelayMs).
    void applyFilter();
    static constexpr int filterDelayMs = 100;
    // Whether typed filter text waits for applyFilter.
    bool filterPending() const;
    // Back from a detail, the reload that follows the first paint has not run yet.
    bool reloadPending() const { return reloadPending_; }
    // Writes the rows shown (header: the visible column titles) as CSV to
    // `path`. False after a warning when the file cannot be written.
    bool exportLogList(const QString& path);
    // Looks up every distinct number shown, for the device that received
    // it, with today's rules and settings, and fills the column "Now": the
    // action today where it differs from the logged one, "same" where it does
    // not, blank where the row was not checked. `progress` (numbers done,
    // total) returns false to cancel; without it a cancellable progress
    // dialog shows. False when cancelled (the column then stays as it was).
    bool checkAgainstTodaysRules(const std::function<bool(int done, int total)>& progress = {});
    // The rows of the last load, in the server's order, before the filter.
    const LogRows& loadedRows() const { return *rows_; }

    // The screens the call history opens, handed over when it is made.
    struct Links {
        ScreenLink<QDialog> lookup;  // "411"
        std::function<void(int32_t deviceId, int32_t logId)> openLogDetail;
        OpenRule openRule;  // "Open it?" of a quick action on a number a range rule covers
    };
    void setLinks(const Links& links) { links_ = links; }

    // Handlers, callable directly.
    void FormShow();
    void fDevListChange();
    void fDaysChange();
    void fFilterChange();
    void fLogRecordsDblClick();
    void bViewClick();
    void bExitClick();
    void bExportClick();
    void fPopupMenuPopup();
    void ConnectItemClick();
    void forwardItemClick();
    void blockItemClick();
    void logDetailItemClick();
    void i411ItemClick();
    void refreshItemClick();
    void CopyItemClick();

    QLabel* titleLabel;
    QLabel* devListLabel;
    QComboBox* fDevList;
    QLabel* actionNote;
    QLabel* filterLabel;
    QLineEdit* fFilter;
    StringGrid* fLogRecords;
    QLabel* sortNote;
    QLabel* daysLabel;
    QComboBox* fDays;
    QPushButton* bView;
    QPushButton* bExport;
    QPushButton* bCheckNow;
    QPushButton* bExit;

    QMenu* fPopupMenu;
    QAction* CopyItem1;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The selected entry row, or -1 when the grid shows no entry.
    int selectedRow();
    void quickAction(QAction* item);
    bool lookUpNow(const QVector<LogRows::NowKey>& keys, const std::function<bool(int done, int total)>& progress);
    // After a quick action: the "Now" values shown are looked up again.
    void checkAgainAfterChange();
    void openSelectedDetail();
    void selectAfterDetail(int row);
    // Back from a detail: once the list is on screen, paint it, then reload.
    void reloadAfterDetail(int waitedMs);

    std::shared_ptr<LogRows> rows_;
    QTimer* filterTimer_;
    Links links_;
    bool inExec_ = false;
    struct PendingDetail {
        bool wanted = false;
        int32_t deviceId = 0;
        int32_t logId = 0;
        int row = -1;
    } pending_;
    int reselectRow_ = -1;
    int32_t reselectLogId_ = 0;
    bool backFromDetail_ = false;
    bool reloadPending_ = false;
};

}  // namespace hbs::ui
