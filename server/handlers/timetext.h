#pragma once
// The server's local time stamps in list replies, "yyyy-mm-dd hh:nn:ss".
#include <QByteArray>
#include <cstdint>
#include <limits>

namespace hbs::server::handlers {

// The text of an instant (seconds since 1970-01-01 UTC) in the server's
// local time, made here rather than by the database so that every database
// gives the same text. The offset from UTC is looked up once per quarter of
// an hour (zones change their offsets only on such boundaries): a long list
// costs one look-up for many rows. The text returned stays valid until the
// next call.
class LocalTimeText {
public:
    QByteArray operator()(int64_t secs);

private:
    void putDate(int64_t days);

    int64_t span_ = std::numeric_limits<int64_t>::min();
    int64_t day_ = std::numeric_limits<int64_t>::min();
    long offset_ = 0;
    char buf_[20] = {};
};

}  // namespace hbs::server::handlers
