#pragma once
// Little-endian field access for the fixed-size wire records. Everything is
// read and written byte by byte so that neither host byte order nor alignment
// matters.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>

namespace hbs::proto {

namespace wire {

inline int32_t readI32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
inline void writeI32(uint8_t* p, int32_t v) {
    const uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}
inline uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline void writeU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline int64_t readI64(const uint8_t* p) {
    uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = (u << 8) | p[i];
    return int64_t(u);
}
inline void writeI64(uint8_t* p, int64_t v) {
    uint64_t u = uint64_t(v);
    for (int i = 0; i < 8; ++i, u >>= 8) p[i] = uint8_t(u);
}
inline double readF64(const uint8_t* p) {
    const uint64_t u = uint64_t(readI64(p));
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
inline void writeF64(uint8_t* p, double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    writeI64(p, int64_t(u));
}
inline bool readBool(const uint8_t* p) { return p[0] != 0; }
inline void writeBool(uint8_t* p, bool b) { p[0] = b ? 1 : 0; }

// text(N): written as the first N bytes of the text's UTF-8 form (never
// splitting a character), padded with spaces; read with trailing spaces and
// NULs removed.
QString readText(const uint8_t* p, int width);
void writeText(uint8_t* p, int width, const QString& text);

}  // namespace wire

}  // namespace hbs::proto
