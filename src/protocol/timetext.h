#pragma once
// Times as the product writes them, each form in one place:
// - the text "yyyy-mm-dd hh:nn:ss" of the server's local time stamps (list
//   replies, the server's command line), read and written digit by digit so
//   that a list of a million rows costs no calendar look-up per row;
// - the day count the records carry: days since 1899-12-30 00:00, the
//   fraction being the time of day.
// Both are wall-clock times: no time zone travels with them.
#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <cstdint>

namespace hbs::proto {

// ---- "yyyy-mm-dd hh:nn:ss" ----------------------------------------------------

constexpr int ServerTimeChars = 19;

// The fields of a time stamp.
struct ServerTimeFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The fields of a time stamp text. False for a text of another form and for
// a date or time that exists on no clock (February 30th, 24:00:00).
bool parseServerTimeFields(QStringView text, ServerTimeFields& f);
bool parseServerTimeFields(QByteArrayView text, ServerTimeFields& f);  // ASCII bytes

// Writes the ServerTimeChars characters of the fields (years 0 to 9999).
void writeServerTime(char* out, const ServerTimeFields& f);
void writeServerTime(char16_t* out, const ServerTimeFields& f);
QString serverTimeText(const ServerTimeFields& f);

// The date and time of `t` as it holds them (no conversion to local time).
QString serverTimeText(const QDateTime& t);
// The local time the text names. Null for a text of another form and for a
// time the local clock skips (daylight saving time begins).
QDateTime parseServerTime(const QString& text);

// Instants (seconds since 1970-01-01 UTC) as the server's local time text,
// for long lists: the offset from UTC is looked up once per quarter of an
// hour (zones change their offsets only on such boundaries) and the date once
// per day, the rest is arithmetic.
class LocalTimeText {
public:
    // The text of the instant; its bytes stay valid until the next call.
    QByteArray operator()(int64_t secs);

private:
    void putDate(int64_t days);

    int64_t span_ = INT64_MIN;
    int64_t day_ = INT64_MIN;
    long offset_ = 0;
    char buf_[ServerTimeChars + 1] = {};
};

// The proleptic Gregorian calendar: days since 1970-01-01 and back.
int64_t daysFromCivil(int year, int month, int day);
void civilFromDays(int64_t days, int& year, int& month, int& day);

// ---- day counts -------------------------------------------------------------------

// The local date and time as a day count.
double toDayCount(const QDateTime& dt);
// The day count as a local date and time; invalid for a day count that is not
// finite or lies outside the years 1 to 9999.
QDateTime fromDayCount(double days);
// Splits a day count into a day number (0 is 1899-12-30) and the time of day
// in whole milliseconds, rounded to the nearest. As usual for this
// representation, the fraction of a negative day count is a time of day
// counted forwards from that day's midnight (-1.25 is 1899-12-29 06:00).
// False, with nothing converted, for a day count that is not finite or lies
// outside the years 1 to 9999.
bool splitDayCount(double days, int64_t& day, int64_t& ms);
// The date of a day number.
QDate dayNumberDate(int64_t day);
// The day count's date and time as "yyyy-mm-dd hh:nn:ss", as written (no
// time zone is consulted); null for a day count that names no date.
QString dayCountText(double days);

}  // namespace hbs::proto
