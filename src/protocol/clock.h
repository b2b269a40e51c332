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

}  // namespace hbs::proto
