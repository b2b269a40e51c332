/*
 * Writes and reads the nine-byte header: the start byte at offset 0, the event at 1 and the length
 * at 5, with both integers going through the wire helpers.
 */
#include "protocol/frame.h"

#include "protocol/wire.h"

namespace hbs::proto::frame {

void encodeHeader(uint8_t* out, int32_t event, int32_t length) {
    out[0] = StartByte;
    wire::writeI32(out + 1, event);
    wire::writeI32(out + 5, length);
}

QByteArray encode(int32_t event, const QByteArray& payload) {
    QByteArray out(HeaderSize + payload.size(), Qt::Uninitialized);
    encodeHeader(reinterpret_cast<uint8_t*>(out.data()), event, int32_t(payload.size()));
    std::copy(payload.cbegin(), payload.cend(), out.begin() + HeaderSize);
    return out;
}

HeaderError decodeHeader(const uint8_t* in, Header& h) {
    // Both fields are read before any check, so they can be logged even on BadStart or BadLength;
    // a length of -1 or 4225 fails.
    h.event = wire::readI32(in + 1);
    h.length = wire::readI32(in + 5);
    if (in[0] != StartByte) return HeaderError::BadStart;
    if (h.length < 0 || h.length > MaxPayload) return HeaderError::BadLength;
    return HeaderError::None;
}

}  // namespace hbs::proto::frame
