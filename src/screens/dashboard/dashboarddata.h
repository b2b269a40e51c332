#pragma once
// The dashboard's two lists turned into what the screen shows: the rows of
// the recent calls grid and the daily call counts chart's points.
#include "protocol/dataset.h"
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QVector>

namespace hbs::ui {

// Columns of the recent calls grid.
enum RecentCallsColumn { rcDeviceId = 0, rcLogId, rcTime, rcAction, rcPhoneNo, rcName, rcDevice, rcColumns };

// "yyyy-mm-dd hh:nn:ss" shown as "ddd hh:nna/p": the locale's short day name,
// a blank, the 12-hour hour, the locale's time separator, the minutes, then
// "a" or "p". Throws GeneralError for a text of another form.
QString recentCallTime(const QString& timestamp, const QLocale& locale = QLocale());
// "0" "+", "1" "?", "2" "-", anything else empty.
QString actionMark(const QString& hbAction);
// One grid row per dataset row of lstRecentCalls, in order.
QVector<QStringList> recentCallRows(const proto::Dataset& ds);

// One bar of the chart: the day (-6 .. 0) and its three counts.
struct DailyCountPoint {
    int day = 0;
    int connects = 0;
    int forwards = 0;
    int blocks = 0;
    int total() const { return connects + forwards + blocks; }
    bool operator==(const DailyCountPoint& o) const {
        return day == o.day && connects == o.connects && forwards == o.forwards && blocks == o.blocks;
    }
};

struct DailyCounts {
    QVector<DailyCountPoint> points;
    int peak = 0;  // intervals of the count axis; 0: no calls
};

// A count or age as the chart reads it: an optional "-" and digits, else 0.
// Throws RangeError when the number does not fit 32 bits.
int32_t dailyCountValue(const QString& text);
// The chart's data from lstDailyCounts; `hasRows` false when the reply had
// none (the dataset is then not read).
DailyCounts dailyCountsFrom(const proto::Dataset& ds, bool hasRows);

}  // namespace hbs::ui
