#pragma once
// The credential digest: every password travels as the SHA-256 of its UTF-8
// text, written as 64 upper-case hexadecimal digits. The server stores a slow
// hash of this digest, never the digest itself.
#include <QString>

namespace hbs::proto {

QString sha256Hex(const QString& text);

}  // namespace hbs::proto
