// Time stamp texts and day counts: both directions, around daylight saving
// changes and year boundaries, against Qt's own calendar and clock.
#include "protocol/clock.h"
#include "protocol/timetext.h"

#include <gtest/gtest.h>


#include <cmath>
#include <ctime>
#include <limits>
#include <string>

using namespace hbs::proto;

namespace {

// Runs the test body with the process's local time zone set to `zone`.
class LocalZone {
public:
    explicit LocalZone(const char* zone) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone() {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    QByteArray old_;
};

std::string viaQt(int64_t secs) {
    return QDateTime::fromSecsSinceEpoch(secs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

}  // namespace

TEST(TimeText, FieldsBothWays) {
    const char* const good[] = {"2026-11-30 13:05:09", "1999-12-31 23:59:59", "2000-01-01 00:00:00",
                                "2024-02-29 12:00:00", "2000-02-29 00:00:01", "0001-01-01 00:00:00",
                                "9999-12-31 23:59:59"};
    for (const char* text : good) {
        ServerTimeFields f, g;
        ASSERT_TRUE(parseServerTimeFields(QString::fromLatin1(text), f)) << text;
        ASSERT_TRUE(parseServerTimeFields(QByteArrayView(text), g)) << text;
        EXPECT_EQ(serverTimeText(f), QString::fromLatin1(text));
        char bytes[ServerTimeChars];
        writeServerTime(bytes, g);
        EXPECT_EQ(QByteArray(bytes, ServerTimeChars), QByteArray(text));
    }
    const ServerTimeFields f{2018, 6, 9, 7, 4, 5};
    EXPECT_EQ(serverTimeText(f), "2018-06-09 07:04:05");

    const char* const bad[] = {
        "2023-02-29 00:00:00",  // not a leap year
        "1900-02-29 00:00:00",  // nor a century that is not divisible by 400
        "2024-04-31 00:00:00", "2024-00-10 00:00:00", "2024-13-01 00:00:00", "2024-01-00 00:00:00",
        "2024-01-01 24:00:00", "2024-01-01 23:60:00", "2024-01-01 23:59:60",
        "2024-01-01T00:00:00", "2024/01/01 00:00:00", "2024-01-01 00.00.00",
        "2024-1-01 00:00:00",  " 2024-01-01 00:00:0", "2024-01-01 00:00:00 ", "2024-01-01 00:00",
        "2024-0a-01 00:00:00", "-024-01-01 00:00:00", "",
    };
    for (const char* text : bad) {
        ServerTimeFields f;
        EXPECT_FALSE(parseServerTimeFields(QString::fromLatin1(text), f)) << text;
        EXPECT_FALSE(parseServerTimeFields(QByteArrayView(text), f)) << text;
    }
    // Digits are 0-9 only: not other scripts' digits, not bytes above 127.
    ServerTimeFields f2;
    EXPECT_FALSE(parseServerTimeFields(QStringLiteral("２０２４-01-01 00:00:00"), f2));
    EXPECT_FALSE(parseServerTimeFields(QByteArrayView("\xb2" "024-01-01 00:00:00"), f2));
}

TEST(TimeText, CalendarAgreesWithQDate) {
    const int64_t unixJulian = QDate(1970, 1, 1).toJulianDay();
    EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
    EXPECT_EQ(daysFromCivil(1, 1, 1), QDate(1, 1, 1).toJulianDay() - unixJulian);
    EXPECT_EQ(daysFromCivil(9999, 12, 31), QDate(9999, 12, 31).toJulianDay() - unixJulian);
    // Every 13th day from the year 1 to 9999 (each day of the week, month and
    // leap cycle comes round), and every day around the turns of 1900 and 2000.
    auto check = [&](int64_t days) {
        const QDate d = QDate::fromJulianDay(unixJulian + days);
        int y, m, dd;
        civilFromDays(days, y, m, dd);
        ASSERT_EQ(QDate(y, m, dd), d) << days;
        ASSERT_EQ(daysFromCivil(y, m, dd), days);
    };
    for (int64_t days = daysFromCivil(1, 1, 1); days <= daysFromCivil(9999, 12, 31); days += 13) check(days);
    for (int year : {1900, 2000})
        for (int64_t days = daysFromCivil(year - 1, 12, 1); days <= daysFromCivil(year, 3, 31); ++days) check(days);
}

TEST(TimeText, DayCountsAsText) {
    const struct {
        double days;
        const char* text;
    } cases[] = {
        {0, "1899-12-30 00:00:00"},
        {43270.5, "2018-06-19 12:00:00"},
        {-1.25, "1899-12-29 06:00:00"},  // the fraction counts forwards from the day's midnight
        {36525, "1999-12-31 00:00:00"},
        {36526 - 0.5 / 86400, "1999-12-31 23:59:59"},  // half a second before midnight: the nearest millisecond
        {36526, "2000-01-01 00:00:00"},
        {45351.75, "2024-02-29 18:00:00"},
        {2.0 / 86400000, "1899-12-30 00:00:00"},
        {46089 + 2.5 / 24, "2026-03-08 02:30:00"},  // a time the New York clock skips: still as written
    };
    for (const auto& c : cases) EXPECT_EQ(dayCountText(c.days), QString::fromLatin1(c.text)) << c.days;
    for (double none : {std::nan(""), std::numeric_limits<double>::infinity(), 1e300, 2958466.0, -693594.0})
        EXPECT_TRUE(dayCountText(none).isNull()) << none;
    EXPECT_EQ(dayNumberDate(0), QDate(1899, 12, 30));
    EXPECT_EQ(dayNumberDate(45351), QDate(2024, 2, 29));
}

// Local times: the text of an instant, and the instant of a text, where the
// clock jumps. Qt's own conversion is the reference.
TEST(TimeText, LocalTimesAcrossClockChanges) {
    const struct {
        const char* zone;
        int64_t instant;
        const char* text;
    } cases[] = {
        {"America/New_York", 1772953199, "2026-03-08 01:59:59"},  // daylight saving begins
        {"America/New_York", 1772953200, "2026-03-08 03:00:00"},
        {"America/New_York", 1793512799, "2026-11-01 01:59:59"},  // and ends: 01:xx twice
        {"America/New_York", 1793512800, "2026-11-01 01:00:00"},
        {"America/New_York", 1767243599, "2025-12-31 23:59:59"},  // the year turns locally...
        {"America/New_York", 1767243600, "2026-01-01 00:00:00"},
        {"America/New_York", 1767225600, "2025-12-31 19:00:00"},  // ...five hours after UTC
        {"Europe/Berlin", 1774745999, "2026-03-29 01:59:59"},
        {"Europe/Berlin", 1774746000, "2026-03-29 03:00:00"},
        {"Australia/Lord_Howe", 1775314799, "2026-04-05 01:59:59"},  // half an hour back
        {"Australia/Lord_Howe", 1775314800, "2026-04-05 01:30:00"},
        {"Asia/Kathmandu", 1767225600, "2026-01-01 05:45:00"},
        {"UTC", -1, "1969-12-31 23:59:59"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        const LocalZone zone(c.zone);
        LocalTimeText text;
        EXPECT_EQ(text(c.instant).toStdString(), c.text) << c.instant;
        EXPECT_EQ(viaQt(c.instant), c.text) << "the reference disagrees";
    }

    // Over three years hour by hour, forwards and backwards (a call log comes
    // newest first), in zones with whole, half and quarter hour offsets.
    for (const char* name : {"America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu", "America/St_Johns"}) {
        SCOPED_TRACE(name);
        const LocalZone zone(name);
        const int64_t from = 1735689600, to = 1830297600;  // 2025-01-01 to 2028-01-01
        LocalTimeText forwards, backwards;
        for (int64_t s = from; s < to; s += 3607) ASSERT_EQ(forwards(s).toStdString(), viaQt(s)) << s;
        for (int64_t s = to; s > from; s -= 3607) ASSERT_EQ(backwards(s).toStdString(), viaQt(s)) << s;
    }
}

// A local time with its offset fixed reads the same wall clock at the same
// instant, on either side of a clock change and within the hour that comes
// twice, and goes on converting the same way.
TEST(TimeText, LocalTimesWithTheirOffsetFixed) {
    for (const char* name : {"America/New_York", "Australia/Lord_Howe", "Asia/Kathmandu"}) {
        SCOPED_TRACE(name);
        const LocalZone zone(name);
        for (int64_t s : {int64_t(1772953199), int64_t(1772953200), int64_t(1793512799), int64_t(1793512800),
                          int64_t(1793516399), int64_t(1775314799), int64_t(1775314800), int64_t(1767225600)}) {
            const QDateTime local = QDateTime::fromSecsSinceEpoch(s).addMSecs(250);
            const QDateTime fixed = withLocalOffsetFixed(local);
            EXPECT_EQ(fixed.timeSpec(), Qt::OffsetFromUTC) << s;
            EXPECT_EQ(fixed.toMSecsSinceEpoch(), local.toMSecsSinceEpoch()) << s;
            EXPECT_EQ(fixed.date(), local.date()) << s;
            EXPECT_EQ(fixed.time(), local.time()) << s;
            EXPECT_EQ(fixed.offsetFromUtc(), local.offsetFromUtc()) << s;
            EXPECT_EQ(serverTimeText(fixed), serverTimeText(local)) << s;
            EXPECT_EQ(fixed.toOffsetFromUtc(-5 * 3600), local.toOffsetFromUtc(-5 * 3600)) << s;
        }
    }
    const QDateTime utc(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    EXPECT_EQ(withLocalOffsetFixed(utc).timeSpec(), Qt::UTC);
    EXPECT_FALSE(withLocalOffsetFixed(QDateTime()).isValid());

    // The clock's own reading, and a test's clock, come fixed as well.
    const QDateTime before = QDateTime::currentDateTime();
    const QDateTime now = nowWithLocalOffsetFixed();
    EXPECT_NE(now.timeSpec(), Qt::LocalTime);  // at offset 0 Qt makes it UTC
    EXPECT_LE(before.msecsTo(now), 5000);
    EXPECT_GE(before.msecsTo(now), 0);
    const QDateTime set(QDate(2026, 7, 4), QTime(12, 0));
    Clock::setSource([set] { return set; });
    EXPECT_EQ(nowWithLocalOffsetFixed(), set);
    EXPECT_EQ(nowWithLocalOffsetFixed().time(), QTime(12, 0));
    Clock::setSource({});
}

TEST(TimeText, ParsedLocalTimes) {
    const LocalZone zone("America/New_York");
    const QDateTime t(QDate(2026, 11, 30), QTime(13, 5, 9));
    EXPECT_EQ(serverTimeText(t), "2026-11-30 13:05:09");
    EXPECT_EQ(parseServerTime("2026-11-30 13:05:09"), t);
    EXPECT_EQ(parseServerTime("2026-03-08 01:59:59").toSecsSinceEpoch(), 1772953199);
    EXPECT_EQ(parseServerTime("2026-03-08 03:00:00").toSecsSinceEpoch(), 1772953200);
    EXPECT_FALSE(parseServerTime("2026-03-08 02:30:00").isValid());  // the clock skips it
    EXPECT_TRUE(parseServerTime("2026-11-01 01:30:00").isValid());   // it comes twice: either will do
    EXPECT_FALSE(parseServerTime("2026-02-29 00:00:00").isValid());
    // A time as the clock holds it, without a conversion to local time.
    EXPECT_EQ(serverTimeText(QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)), "2026-01-01 00:00:00");
    EXPECT_EQ(serverTimeText(QDateTime()), QString());

    // Local time, day count and text agree with each other.
    for (const QDateTime& at : {QDateTime(QDate(2026, 3, 8), QTime(3, 0)), QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59)),
                                QDateTime(QDate(2024, 2, 29), QTime(6, 30, 15))}) {
        const double days = toDayCount(at);
        EXPECT_EQ(fromDayCount(days), at);
        EXPECT_EQ(dayCountText(days), serverTimeText(at));
        EXPECT_EQ(parseServerTime(dayCountText(days)), at);
    }
}
