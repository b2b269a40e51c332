#pragma once
// The daily call counts chart: one stacked bar per day (connects at the
// bottom, forwards, blocks on top), a "Count" axis, "Calls by Type" above.
#include "screens/dashboard/dashboarddata.h"

#include <QtCharts/QChartView>

class QBarCategoryAxis;
class QBarSet;
class QStackedBarSeries;
class QValueAxis;

namespace hbs::ui {

class DailyCountsChart : public QChartView {
    Q_OBJECT
public:
    explicit DailyCountsChart(QWidget* parent = nullptr);

    // Replaces the bars with the points and sets the count axis.
    void setCounts(const DailyCounts& counts);
    void clearCounts();

    int barCount() const;
    // The number of intervals of the count axis.
    int countIntervals() const { return intervals_; }

    QStackedBarSeries* series;
    QBarSet* connects;
    QBarSet* forwards;
    QBarSet* blocks;
    QValueAxis* countAxis;
    QBarCategoryAxis* dayAxis;

private:
    int intervals_ = 0;
};

// The top of the count axis for `intervals` intervals over counts up to
// `highest`: the step is the smallest of 1, 2, 5 times a power of ten that
// covers them.
double countAxisTop(int highest, int intervals);

}  // namespace hbs::ui
