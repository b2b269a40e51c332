#include "protocol/vocabulary.h"


namespace hbs::proto {

namespace {
inline bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
const QString kServerTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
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
    if (i == n) return 0;
    // Accumulate as a negative number so INT64_MIN fits.
    int64_t value = 0;
    for (; i < n; ++i) {
        const QChar c = text.at(i);
        if (!isDigit(c)) return 0;
        const int d = c.unicode() - '0';
        if (value < (INT64_MIN + d) / 10) return 0;  // overflow
        value = value * 10 - d;
    }
    if (negative) return value;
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

QString serverTimeText(const QDateTime& t) { return t.toString(kServerTimeFormat); }

bool parseServerTimeFields(const QString& text, ServerTimeFields& f) {
    // "yyyy-mm-dd hh:nn:ss"
    const QChar* c = text.constData();
    auto digits = [c](int at, int n, int& value) {
        value = 0;
        for (int i = at; i < at + n; ++i) {
            const char16_t d = c[i].unicode();
            if (d < u'0' || d > u'9') return false;
            value = value * 10 + int(d - u'0');
        }
        return true;
    };
    return text.size() == 19 && c[4] == QLatin1Char('-') && c[7] == QLatin1Char('-') && c[10] == QLatin1Char(' ') &&
           c[13] == QLatin1Char(':') && c[16] == QLatin1Char(':') && digits(0, 4, f.year) &&
           digits(5, 2, f.month) && digits(8, 2, f.day) && digits(11, 2, f.hour) && digits(14, 2, f.minute) &&
           digits(17, 2, f.second) && QDate::isValid(f.year, f.month, f.day) && f.hour < 24 && f.minute < 60 &&
           f.second < 60;
}

QDateTime parseServerTime(const QString& text) {
    ServerTimeFields f;
    if (!parseServerTimeFields(text, f)) return QDateTime();
    const QDateTime t(QDate(f.year, f.month, f.day), QTime(f.hour, f.minute, f.second));
    // A time that the local clock skips (daylight saving starts) does not exist.
    if (!t.isValid() || t.toString(kServerTimeFormat) != text) return QDateTime();
    return t;
}

}  // namespace hbs::proto
