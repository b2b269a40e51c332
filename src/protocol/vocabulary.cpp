/*
 * Implements the shared words and text helpers: the action and yes/no names, ASCII-only case
 * changes, trimming and integer parsing. actionCode compares through lowerText with actionName, so
 * the action names are written only in actionName, and actionNames lists them in code order.
 */
#include "protocol/vocabulary.h"

namespace hbs::proto {

namespace {
inline bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
}  // namespace

QString actionName(int32_t code) {
    switch (code) {
    case acConnect: return QStringLiteral("Connect");
    case acForward: return QStringLiteral("Forward");
    case acBlock: return QStringLiteral("Block");
    default: return QStringLiteral("Unknown");
    }
}

QStringList actionNames() { return {actionName(acConnect), actionName(acForward), actionName(acBlock)}; }

int32_t actionCode(const QString& name) {
    // Letter case is ignored only for ASCII letters, as lowerText changes nothing else: "BLOCK"
    // gives 2.
    const QString wanted = lowerText(name);
    for (int32_t code = acConnect; code <= acBlock; ++code)
        if (lowerText(actionName(code)) == wanted) return code;
    return -1;
}

QString yesNo(bool value) { return value ? QStringLiteral("Yes") : QStringLiteral("No"); }

QStringList yesNoNames() { return {yesNo(false), yesNo(true)}; }

QString trimSpaces(const QString& text) {
    int begin = 0;
    int end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' ')) ++begin;
    while (end > begin && (text.at(end - 1) == QLatin1Char(' ') || text.at(end - 1) == QChar(0))) --end;
    return text.mid(begin, end - begin);
}

int64_t toInteger(const QString& text) {
    int i = 0;
    const int n = text.size();
    while (i < n && text.at(i) == QLatin1Char(' ')) ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    // An empty text, blanks alone, or blanks and a sign alone give 0.
    if (i == n) return 0;
    // Accumulate as a negative number so INT64_MIN fits.
    int64_t value = 0;
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (!isDigit(c)) return 0;
        const int d = c.unicode() - '0';
        // Refuses a step that would take value below INT64_MIN; an overflow, like any non-digit or
        // a trailing space, makes the whole result 0.
        if (value < (INT64_MIN + d) / 10) return 0;  // overflow
        value = value * 10 - d;
    }
    if (negative) return value;
    // 9223372036854775808 fits only as a negative number, so without a minus sign it gives 0.
    if (value == INT64_MIN) return 0;
    return -value;
}

QString intText(int64_t value) { return QString::number(qlonglong(value)); }

QString lowerText(const QString& text) {
    QString r = text;
    for (QChar& c : r)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 32);
    return r;
}

QString upperText(const QString& text) {
    QString r = text;
    for (QChar& c : r)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    return r;
}

QString dateTimeText(const QDateTime& dt) { return dt.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")); }

bool inRange(int64_t value, int64_t low, int64_t high) { return low <= value && value <= high; }

bool isDigits(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (!isDigit(c)) return false;
    return true;
}

}  // namespace hbs::proto
