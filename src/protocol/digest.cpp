/*
 * Hashes the text's UTF-8 bytes with SHA-256 and returns 64 upper-case hexadecimal digits.
 */
#include "protocol/digest.h"

#include <QCryptographicHash>

namespace hbs::proto {

QString sha256Hex(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().toUpper());
}

}  // namespace hbs::proto
