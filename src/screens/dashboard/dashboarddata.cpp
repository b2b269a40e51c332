/*
 * Turns the dashboard's two server lists into what the screen shows. recentCallRows builds one
 * string row per recent call, formatting its time stamp with recentCallTime and its action code
 * with actionMark. dailyCountsFrom builds an unbroken run of day points from -6 to 0, reading each
 * number with dailyCountValue and tracking the peak the count axis uses. Both look up their
 * columns through the lists' schemas with indexesIn.
 */
#include "screens/dashboard/dashboarddata.h"

#include "app/helpers.h"
#include "protocol/schemas.h"
#include "protocol/dataset.h"
#include "protocol/errors.h"

#include <QDate>
#include <QRegularExpression>
#include <QTime>
#include <algorithm>

namespace hbs::ui {
using namespace hbs::proto;

QString recentCallTime(const QString& timestamp, const QLocale& locale) {
    ServerTimeFields f;
    if (!parseServerTimeFields(timestamp, f))
        throw GeneralError(QStringLiteral("'%1' is not a valid date and time").arg(timestamp));
    const QDate date(f.year, f.month, f.day);
    const QTime time(f.hour, f.minute, f.second);
    // 12-hour clock: hours 0 and 12 both show as 12, so 00:05 gives "12:05a" and 13:40 gives
    // "01:40p".
    const int h = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    return locale.dayName(date.dayOfWeek(), QLocale::ShortFormat) + QLatin1Char(' ') +
           QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')) + timeSeparator(locale) +
           QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0')) +
           (time.hour() < 12 ? QLatin1Char('a') : QLatin1Char('p'));
}

QString actionMark(const QString& hbAction) {
    if (hbAction == QLatin1String("0")) return QStringLiteral("+");
    if (hbAction == QLatin1String("1")) return QStringLiteral("?");
    if (hbAction == QLatin1String("2")) return QStringLiteral("-");
    return QString();
}

QVector<QStringList> recentCallRows(const Dataset& ds) {
    QVector<QStringList> rows;
    const int n = ds.rowCount();
    // An empty list returns before indexesIn, so a reply with no rows is never checked for its
    // columns.
    if (n == 0) return rows;
    // The grid's columns are the list's, in the same order.
    static_assert(int(rcColumns) == int(lists::recentDevName) + 1);
    const QVector<int> cols = lists::recentCalls.indexesIn(ds);
    const QLocale locale;
    rows.reserve(n);
    for (int r = 0; r < n; ++r) {
        QStringList row;
        row.reserve(rcColumns);
        row << ds.cellText(r, cols[rcDeviceId]) << ds.cellText(r, cols[rcLogId])
            << recentCallTime(ds.cellText(r, cols[rcTime]), locale) << actionMark(ds.cellText(r, cols[rcAction]))
            << ds.cellText(r, cols[rcPhoneNo]) << ds.cellText(r, cols[rcName]) << ds.cellText(r, cols[rcDevice]);
        rows.append(std::move(row));
    }
    return rows;
}

// Text that is not an optional minus followed by digits, empty text included, counts as 0; a digit
// string outside 32 bits, such as "3000000000", or too long for toLongLong raises RangeError.
int32_t dailyCountValue(const QString& text) {
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+$"));
    if (!number.match(text).hasMatch()) return 0;
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok || !inRange(v, INT32_MIN, INT32_MAX))
        throw RangeError(QStringLiteral("Range check error: \"%1\" does not fit a 32-bit integer").arg(text));
    return int32_t(v);
}

// Days after the last row up to today (0) are added as zero points, so with no rows the result is
// seven empty points, -6 to 0, with peak 0.
DailyCounts dailyCountsFrom(const Dataset& ds, bool hasRows) {
    DailyCounts out;
    // day is the next day still to be filled, starting six days back.
    int day = -6;
    if (hasRows) {
        const int n = ds.rowCount();
        int cAge = -1, cConnects = -1, cForwards = -1, cBlocks = -1;
        if (n > 0) {
            const QVector<int> cols = lists::dailyCounts.indexesIn(ds);
            cAge = cols[lists::dailyAge];
            cConnects = cols[lists::dailyConnects];
            cForwards = cols[lists::dailyForwards];
            cBlocks = cols[lists::dailyBlocks];
        }
        for (int r = 0; r < n; ++r) {
            const int age = dailyCountValue(ds.cellText(r, cAge));
            while (day < age) out.points.append({day++, 0, 0, 0});
            ++day;
            DailyCountPoint p{age, dailyCountValue(ds.cellText(r, cConnects)),
                              dailyCountValue(ds.cellText(r, cForwards)), dailyCountValue(ds.cellText(r, cBlocks))};
            out.points.append(p);
            const qint64 total = qint64(p.connects) + p.forwards + p.blocks;
            // peak is the highest day total, capped at 6 intervals; the sum is taken in 64 bits so
            // three large counts cannot overflow. If every total is 0, peak stays 0, which the
            // screen reads as no calls.
            out.peak = int(std::min<qint64>(6, std::max<qint64>(out.peak, total)));
        }
    }
    while (day <= 0) out.points.append({day++, 0, 0, 0});
    return out;
}

}  // namespace hbs::ui
