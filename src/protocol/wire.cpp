/*
 * Reads and writes text fields of fixed width in record buffers, as UTF-8 padded with spaces.
 */
#include "protocol/wire.h"

namespace hbs::proto {

namespace wire {

QString readText(const uint8_t* p, int width) {
    int n = width;
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0)) --n;
    return QString::fromUtf8(reinterpret_cast<const char*>(p), n);
}

void writeText(uint8_t* p, int width, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    int n = qMin<int>(bytes.size(), width);
    // Do not cut a multi-byte character in half.
    if (n < bytes.size()) {
        while (n > 0 && (uint8_t(bytes[n]) & 0xC0) == 0x80) --n;
    }
    std::memcpy(p, bytes.constData(), size_t(n));
    std::memset(p + n, ' ', size_t(width - n));
}

}  // namespace wire

}  // namespace hbs::proto
