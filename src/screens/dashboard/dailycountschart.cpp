#include "screens/dashboard/dailycountschart.h"

#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>
#include <QtCharts/QLegend>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QValueAxis>
#include <cmath>

namespace hbs::ui {
using namespace hbs::proto;

double countAxisTop(int highest, int intervals) {
    if (intervals <= 0) return 1;
    const double raw = std::max(1.0, double(highest) / intervals);
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (;;) {
        for (double m : {1.0, 2.0, 5.0})
            if (m * power >= raw - 1e-9) return m * power * intervals;
        power *= 10;
    }
}

DailyCountsChart::DailyCountsChart(QWidget* parent) : QChartView(parent) {
    setObjectName(QStringLiteral("dccGraph"));
    setRenderHint(QPainter::Antialiasing);
    // Small enough for the main window's smallest size, large enough that
    // the count axis shows its (at most 7) labels rather than eliding them to
    // "…": the title, the legend and seven label lines with some air.
    const int line = fontMetrics().height();
    setMinimumSize(qMax(260, line * 17), qMax(180, line * 16));

    auto* chart = new QChart;
    // Colours below are set after the theme, which would replace them.
    chart->setTheme(QChart::ChartThemeLight);
    chart->setAnimationOptions(QChart::NoAnimation);
    const QColor window = palette().color(QPalette::Window);
    chart->setBackgroundBrush(window);
    chart->setBackgroundRoundness(0);
    chart->setDropShadowEnabled(false);
    chart->setMargins(QMargins(4, 4, 4, 4));
    setBackgroundBrush(window);
    setFrameShape(QFrame::NoFrame);

    series = new QStackedBarSeries(chart);
    series->setBarWidth(0.9);
    auto makeSet = [&](const QString& label, QRgb rgb) {
        auto* set = new QBarSet(label, series);
        set->setColor(QColor(rgb));
        set->setBorderColor(QColor(rgb).darker(130));
        series->append(set);
        return set;
    };
    connects = makeSet(QStringLiteral("Connect"), 0x49A549);
    forwards = makeSet(QStringLiteral("Forward"), 0xC2AF2C);
    blocks = makeSet(QStringLiteral("Block"), 0xC0722F);
    chart->addSeries(series);

    // The day axis runs along the top without marks; its title, "Calls by
    // Type" in bold, is drawn as the chart's title (an axis title above
    // hidden labels gets elided).
    dayAxis = new QBarCategoryAxis(chart);
    dayAxis->setLabelsVisible(false);
    dayAxis->setGridLineVisible(false);
    dayAxis->setLineVisible(false);
    chart->addAxis(dayAxis, Qt::AlignTop);
    series->attachAxis(dayAxis);
    chart->setTitle(QStringLiteral("Calls by Type"));
    QFont bold = chart->titleFont();
    bold.setBold(true);
    chart->setTitleFont(bold);

    countAxis = new QValueAxis(chart);
    countAxis->setTitleText(QStringLiteral("Count"));
    countAxis->setLabelFormat(QStringLiteral("%.0f"));
    countAxis->setGridLineVisible(false);
    countAxis->setMinorGridLineVisible(false);
    countAxis->setTickType(QValueAxis::TicksFixed);
    countAxis->setRange(0, 1);
    countAxis->setTickCount(2);
    chart->addAxis(countAxis, Qt::AlignLeft);
    series->attachAxis(countAxis);

    QLegend* legend = chart->legend();
    legend->setVisible(true);
    legend->setAlignment(Qt::AlignBottom);
    legend->setBackgroundVisible(false);
    legend->setBrush(window);
    legend->setPen(Qt::NoPen);

    setChart(chart);
    setToolTip(QStringLiteral("This graph shows calls by type for each of the last 7 days.\n\n"
                              "The rightmost bar represents today's calls."));
}

int DailyCountsChart::barCount() const { return connects->count(); }

void DailyCountsChart::clearCounts() {
    connects->remove(0, connects->count());
    forwards->remove(0, forwards->count());
    blocks->remove(0, blocks->count());
    dayAxis->clear();
}

void DailyCountsChart::setCounts(const DailyCounts& counts) {
    clearCounts();
    QStringList days;
    QList<qreal> c, f, b;
    int highest = 0;
    for (int i = 0; i < counts.points.size(); ++i) {
        const DailyCountPoint& p = counts.points.at(i);
        // Categories must differ even when a day repeats; the labels are hidden.
        days << QString::number(i);
        c << p.connects;
        f << p.forwards;
        b << p.blocks;
        highest = std::max(highest, p.total());
    }
    connects->append(c);
    forwards->append(f);
    blocks->append(b);
    dayAxis->append(days);
    intervals_ = counts.peak;
    const int n = std::max(1, counts.peak);
    countAxis->setRange(0, countAxisTop(highest, n));
    countAxis->setTickCount(n + 1);
}

}  // namespace hbs::ui
