#include "protocol/clock.h"

#include <ctime>

namespace hbs::proto {

namespace {
std::function<QDateTime()>& source() {
    static std::function<QDateTime()> s;
    return s;
}
}  // namespace

QDateTime Clock::now() { return source() ? source()() : QDateTime::currentDateTime(); }
void Clock::setSource(std::function<QDateTime()> s) { source() = std::move(s); }

namespace {
// The instant `ms` at the offset local time has then; localtime_r does not
// look at the zone file again (mktime does).
QDateTime atLocalOffset(qint64 ms) {
    const time_t secs = time_t(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    struct tm tm {};
    if (!localtime_r(&secs, &tm)) return QDateTime::fromMSecsSinceEpoch(ms);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, int(tm.tm_gmtoff));
}
}  // namespace

QDateTime withLocalOffsetFixed(const QDateTime& t) {
    if (!t.isValid() || t.timeSpec() != Qt::LocalTime) return t;
    return atLocalOffset(t.toMSecsSinceEpoch());
}

QDateTime nowWithLocalOffsetFixed() {
    if (source()) return withLocalOffsetFixed(source()());
    return atLocalOffset(QDateTime::currentMSecsSinceEpoch());
}

}  // namespace hbs::proto
