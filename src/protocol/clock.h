#pragma once
// The one source of "now" for deadlines, so tests can move time.
#include <QDateTime>
#include <functional>

namespace hbs::proto {

namespace Clock {
QDateTime now();
// Replaces the clock; an empty function restores the system clock.
void setSource(std::function<QDateTime()> source);
}  // namespace Clock

// The same instant with the same wall-clock reading, its offset from UTC
// fixed to the one local time has at that instant. A local-time QDateTime
// asks the C library's mktime on every conversion (seconds since the epoch,
// another offset), and glibc reads the zone file's status under a
// process-wide lock each time; the fixed-offset copy converts by arithmetic.
// Other kinds of time are returned as they are.
QDateTime withLocalOffsetFixed(const QDateTime& t);
// Clock::now() with its offset fixed, without asking mktime at all.
QDateTime nowWithLocalOffsetFixed();

}  // namespace hbs::proto
