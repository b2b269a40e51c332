/*
 * Converts between the product's time forms: the fixed 19-character time stamp text, QDateTime,
 * Unix seconds and the fractional day count. Reading and writing the stamp go through one template
 * pair that works on char or char16_t, so the QString, byte and buffer forms share the same
 * digit-by-digit code. LocalTimeText keeps the UTC offset for the current quarter hour and the
 * date part for the current day in its own buffer, so most calls only rewrite the time of day.
 * Every day-count conversion starts with splitDayCount, and the dates come from civilFromDays and
 * daysFromCivil.
 */
#include "protocol/timetext.h"

#include <QTime>

#include <cmath>
#include <ctime>

namespace hbs::proto {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// Day numbers of the day count: day 0 is 1899-12-30, the Julian day below;
// 1970-01-01 is day 25569.
constexpr int64_t kDayZeroJulian = 2415019;
constexpr int64_t kUnixDay = 25569;
// Days since 1970-01-01 of 0001-01-01 and 9999-12-31: a day count outside
// them names no date that can be shown.
constexpr int64_t kFirstUnixDay = -719162;
constexpr int64_t kLastUnixDay = 2932896;
// The same bounds as day numbers of the day count: 0001-01-01 is day -693593 and 9999-12-31 is day
// 2958465.
constexpr int64_t kFirstDay = kFirstUnixDay + kUnixDay;
constexpr int64_t kLastDay = kLastUnixDay + kUnixDay;

template <class Char>
bool parseFields(const Char* c, qsizetype n, ServerTimeFields& f) {
    // The length and the five separators are checked before any digit is read, so the digit reads
    // never go past the 19 characters.
    if (n != ServerTimeChars || c[4] != Char('-') || c[7] != Char('-') || c[10] != Char(' ') || c[13] != Char(':') ||
        c[16] != Char(':'))
        return false;
    // Reads `count` decimal digits from position `at` into value; one non-digit fails the whole
    // parse and leaves f partly filled.
    auto digits = [c](int at, int count, int& value) {
        value = 0;
        for (int i = at; i < at + count; ++i) {
            const auto d = c[i];
            if (d < Char('0') || d > Char('9')) return false;
            value = value * 10 + int(d - Char('0'));
        }
        return true;
    };
    // The && chain stops at the first failure; QDate::isValid refuses dates such as 2023-02-30,
    // and the time bounds refuse 24:00:00 or a 60th second.
    return digits(0, 4, f.year) && digits(5, 2, f.month) && digits(8, 2, f.day) && digits(11, 2, f.hour) &&
           digits(14, 2, f.minute) && digits(17, 2, f.second) && QDate::isValid(f.year, f.month, f.day) &&
           f.hour < 24 && f.minute < 60 && f.second < 60;
}

template <class Char>
void put2(Char* p, int v) {
    // Writes the two lowest decimal digits of v; the % 10 on the tens keeps a value of 100 or more
    // from giving a non-digit (123 gives "23").
    p[0] = Char('0' + v / 10 % 10);
    p[1] = Char('0' + v % 10);
}

template <class Char>
void writeFields(Char* out, const ServerTimeFields& f) {
    // The year is written as two halves, 2024 as put2(20) and put2(24), so only years 0 to 9999
    // come out as four digits.
    put2(out, f.year / 100);
    put2(out + 2, f.year % 100);
    out[4] = Char('-');
    put2(out + 5, f.month);
    out[7] = Char('-');
    put2(out + 8, f.day);
    out[10] = Char(' ');
    put2(out + 11, f.hour);
    out[13] = Char(':');
    put2(out + 14, f.minute);
    out[16] = Char(':');
    put2(out + 17, f.second);
}

}  // namespace

bool parseServerTimeFields(QStringView text, ServerTimeFields& f) {
    // Works on the UTF-16 units themselves; any unit outside ASCII fails the separator and digit
    // tests.
    return parseFields(reinterpret_cast<const char16_t*>(text.data()), text.size(), f);
}

bool parseServerTimeFields(QByteArrayView text, ServerTimeFields& f) {
    return parseFields(text.data(), text.size(), f);
}

void writeServerTime(char* out, const ServerTimeFields& f) { writeFields(out, f); }
void writeServerTime(char16_t* out, const ServerTimeFields& f) { writeFields(out, f); }

QString serverTimeText(const ServerTimeFields& f) {
    // Left uninitialized because writeFields overwrites all ServerTimeChars characters.
    QString out(ServerTimeChars, Qt::Uninitialized);
    writeFields(reinterpret_cast<char16_t*>(out.data()), f);
    return out;
}

QString serverTimeText(const QDateTime& t) {
    const QDate d = t.date();
    const QTime tm = t.time();
    // An invalid time or a year outside 0..9999 is left to Qt's formatting, since writeFields
    // writes only four year digits.
    if (!t.isValid() || d.year() < 0 || d.year() > 9999) return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return serverTimeText(ServerTimeFields{d.year(), d.month(), d.day(), tm.hour(), tm.minute(), tm.second()});
}

QDateTime parseServerTime(const QString& text) {
    ServerTimeFields f;
    if (!parseServerTimeFields(text, f)) return QDateTime();
    const QDate date(f.year, f.month, f.day);
    const QTime time(f.hour, f.minute, f.second);
    const QDateTime t(date, time);
    // A time that the local clock skips (daylight saving starts) does not
    // exist: Qt moves it to another time.
    if (!t.isValid() || t.date() != date || t.time() != time) return QDateTime();
    return t;
}

// ---- instants as local time text ----

QByteArray LocalTimeText::operator()(int64_t secs) {
    // Floor division into 900-second spans: second -1 gives span (-1 - 899) / 900 = -1, not 0, so
    // it does not share a span with seconds 0..899.
    const int64_t span = secs >= 0 ? secs / 900 : (secs - 899) / 900;
    // localtime_r runs only when the instant enters another quarter hour; the initial span_ of
    // INT64_MIN makes the first call look the offset up.
    if (span != span_) {
        const time_t t = time_t(secs);
        struct tm tm {};
        localtime_r(&t, &tm);
        // tm_gmtoff is the offset east of UTC in seconds, added below to get local seconds.
        offset_ = tm.tm_gmtoff;
        span_ = span;
    }
    const int64_t local = secs + offset_;
    // Floor division again: a local time of -1 falls on day -1 (1969-12-31) with daySecs 86399, so
    // daySecs always stays within 0..86399.
    const int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    // The date part of buf_ is rewritten only on another local day; the time of day below is
    // written on every call.
    if (days != day_) {
        day_ = days;
        putDate(days);
    }
    const int daySecs = int(local - days * 86400);
    put2(buf_ + 11, daySecs / 3600);
    put2(buf_ + 14, daySecs / 60 % 60);
    put2(buf_ + 17, daySecs % 60);
    // fromRawData does not copy buf_, so the returned bytes change with the next call.
    return QByteArray::fromRawData(buf_, ServerTimeChars);
}

void LocalTimeText::putDate(int64_t days) {
    ServerTimeFields f;
    civilFromDays(days, f.year, f.month, f.day);
    // The year is clamped to 0..9999 to keep the four-digit form; an instant beyond them shows the
    // clamped year.
    f.year = qBound(0, f.year, 9999);
    writeFields(buf_, f);
}

// ---- the calendar ----

// After H. Hinnant's days_from_civil and civil_from_days: eras of 400 years
// (146097 days) that begin on March 1st, so that a leap day ends its year.
int64_t daysFromCivil(int year, int month, int day) {
    // The year is counted from March 1st: January and February belong to the year before, as its
    // last two months.
    const int64_t y = int64_t(year) - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;                                        // [0, 399]
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;  // [0, 365]
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;                // [0, 146096]
    // 719468 is 1970-01-01 counted from 0000-03-01, so the result is days since the Unix epoch:
    // (1970, 1, 1) gives era 4, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t days, int& year, int& month, int& day) {
    // The same shift backwards: days since 1970-01-01 become days since 0000-03-01 before the era
    // is split off.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;                                   // [0, 146096]
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);               // [0, 365]
    const int64_t mp = (5 * doy + 2) / 153;                                    // [0, 11], March first
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// ---- day counts ----

bool splitDayCount(double days, int64_t& day, int64_t& ms) {
    // Range first: turning NaN, an infinity or a huge value into an integer
    // is undefined. (A NaN fails both comparisons.)
    if (!(days > double(kFirstDay - 2) && days < double(kLastDay + 2))) return false;
    const double whole = std::trunc(days);
    day = int64_t(whole);
    // The fraction's absolute value, so for a negative count it runs forward from that day's
    // midnight: 2.5 gives day 2 and 43200000 ms, -1.25 gives day -1 and 21600000 ms.
    ms = int64_t(std::fabs(days - whole) * double(kMsPerDay) + 0.5);  // nearest millisecond
    // Rounding can reach a whole day (a fraction of 0.9999999999 rounds to 86400000 ms); the day
    // then moves away from zero, -1.99999999999 becoming day -2 at 00:00.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        day += days < 0 ? -1 : 1;
    }
    // The range test above leaves two days of slack on each side so that rounding is settled
    // first; this is the exact test.
    return day >= kFirstDay && day <= kLastDay;
}

QDate dayNumberDate(int64_t day) { return QDate::fromJulianDay(kDayZeroJulian + day); }

double toDayCount(const QDateTime& dt) {
    const QDateTime local = dt.toLocalTime();
    const int64_t day = local.date().toJulianDay() - kDayZeroJulian;
    const double frac = double(local.time().msecsSinceStartOfDay()) / double(kMsPerDay);
    // A negative count holds its time of day subtracted, the inverse of splitDayCount's fabs: day
    // -1 at 06:00 gives -1.25.
    return day < 0 ? double(day) - frac : double(day) + frac;
}

QDateTime fromDayCount(double days) {
    int64_t day, ms;
    if (!splitDayCount(days, day, ms)) return QDateTime();
    return QDateTime(dayNumberDate(day), QTime::fromMSecsSinceStartOfDay(int(ms)), Qt::LocalTime);
}

QString dayCountText(double days) {
    int64_t day, ms;
    if (!splitDayCount(days, day, ms)) return QString();
    ServerTimeFields f;
    // The date comes from calendar arithmetic alone, without Qt or a time zone: day number 25569
    // becomes Unix day 0, 1970-01-01.
    civilFromDays(day - kUnixDay, f.year, f.month, f.day);
    // Milliseconds are cut to whole seconds, not rounded: 999 ms shows as second 0.
    const int secs = int(ms / 1000);
    f.hour = secs / 3600;
    f.minute = secs / 60 % 60;
    f.second = secs % 60;
    return serverTimeText(f);
}

}  // namespace hbs::proto
