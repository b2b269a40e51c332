#pragma once
// The 9-byte packet header that precedes every request and reply: a start
// byte of 1, the event code (or a refusal code in a reply) and the payload
// length, both little-endian int32. One codec for the client and the server.
#include <QByteArray>
#include <cstdint>

namespace hbs::proto::frame {

constexpr int HeaderSize = 9;
constexpr uint8_t StartByte = 1;
// The largest payload either side accepts.
constexpr int MaxPayload = 4224;

struct Header {
    int32_t event = 0;
    int32_t length = 0;
};

enum class HeaderError { None, BadStart, BadLength };

void encodeHeader(uint8_t* out, int32_t event, int32_t length);
// The header followed by the payload.
QByteArray encode(int32_t event, const QByteArray& payload);
// Reads a complete header. A length below 0 or above MaxPayload is BadLength;
// `h` is filled in every case, for the log.
HeaderError decodeHeader(const uint8_t* in, Header& h);

}  // namespace hbs::proto::frame
