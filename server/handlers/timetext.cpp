/*
 * Turns seconds since the epoch into local "yyyy-mm-dd hh:nn:ss" text in a buffer the object owns.
 * It caches the UTC offset for each 900-second span and the date part for each local day, so calls
 * for nearby instants rewrite only the time digits.
 */
#include "handlers/timetext.h"

#include <QtGlobal>
#include <ctime>

namespace hbs::server::handlers {

namespace {
// Writes the two lowest decimal digits of v; any hundreds are dropped.
void put2(char* p, unsigned v) {
    p[0] = char('0' + v / 10 % 10);
    p[1] = char('0' + v % 10);
}
}  // namespace

QByteArray LocalTimeText::operator()(int64_t secs) {
    // Floor division, so secs -1 gives span -1, not 0. An instant just before a boundary never
    // reuses the next span's offset.
    const int64_t span = secs >= 0 ? secs / 900 : (secs - 899) / 900;
    if (span != span_) {
        const time_t t = time_t(secs);
        struct tm tm {};
        localtime_r(&t, &tm);
        offset_ = tm.tm_gmtoff;
        span_ = span;
    }
    const int64_t local = secs + offset_;
    const int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
    if (days != day_) {
        day_ = days;
        putDate(days);
    }
    // The local second of the day is always 0 to 86399. For example, 3661 gives 01:01:01.
    const unsigned daySecs = unsigned(local - days * 86400);
    put2(buf_ + 11, daySecs / 3600);
    put2(buf_ + 14, daySecs / 60 % 60);
    put2(buf_ + 17, daySecs % 60);
    // fromRawData points at buf_ without copying, so the next call overwrites this text.
    return QByteArray::fromRawData(buf_, 19);
}

// "yyyy-mm-dd hh:nn:ss" with the date of `days` since 1970-01-01 (proleptic
// Gregorian calendar); the time is filled in per row.
void LocalTimeText::putDate(int64_t days) {
    // For days 0, this gives era 4, doe 135080, yoe 369, doy 306, mp 10, d 1, m 1 and y 1970, that
    // is 1970-01-01.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // The clamp keeps the year at four digits.
    const unsigned y = unsigned(qBound(int64_t(0), int64_t(yoe) + era * 400 + (m <= 2 ? 1 : 0), int64_t(9999)));
    put2(buf_, y / 100);
    put2(buf_ + 2, y % 100);
    buf_[4] = '-';
    put2(buf_ + 5, m);
    buf_[7] = '-';
    put2(buf_ + 8, d);
    buf_[10] = ' ';
    buf_[13] = ':';
    buf_[16] = ':';
}

}  // namespace hbs::server::handlers
