/*
 * Supplies "now" from a replaceable function, and falls back to the system's local time while none
 * is set.
 */
#include "net/clock.h"

namespace hbs::net {

namespace {
std::function<QDateTime()>& source() {
    static std::function<QDateTime()> s;
    return s;
}
}  // namespace

QDateTime Clock::now() { return source() ? source()() : QDateTime::currentDateTime(); }
void Clock::setSource(std::function<QDateTime()> s) { source() = std::move(s); }

}  // namespace hbs::net
