#pragma once
// The words every part of the product shares: what a device does with a
// call, yes and no, the text and number helpers, and the server's time stamps.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace hbs::proto {

// What a device does with a call, as it travels in an action field.
enum ActionCode : int32_t { acConnect = 0, acForward = 1, acBlock = 2 };

// "Connect", "Forward", "Block"; "Unknown" for any other code.
QString actionName(int32_t code);
// The items of an action choice list, in code order.
QStringList actionNames();
// "Connect", "Forward", "Block" in any letter case -> 0, 1, 2; -1 otherwise.
int32_t actionCode(const QString& name);
// "Yes" / "No".
QString yesNo(bool value);
// The items of a yes/no choice list: "No", "Yes".
QStringList yesNoNames();

// Without leading spaces and trailing spaces and NULs (tabs stay).
QString trimSpaces(const QString& text);
// The text as a whole number (blanks and a sign allowed); 0 when it is not one.
int64_t toInteger(const QString& text);
QString intText(int64_t value);
QString lowerText(const QString& text);  // ASCII A-Z only
QString upperText(const QString& text);  // ASCII a-z only
// "mm/dd/yyyy hh:nn:ss".
QString dateTimeText(const QDateTime& dt);
bool inRange(int64_t value, int64_t low, int64_t high);
// Only the decimal digits 0-9, at least one.
bool isDigits(const QString& text);

// The server's local time stamps in list replies and on its command line,
// "yyyy-mm-dd hh:nn:ss".
QString serverTimeText(const QDateTime& t);
// Null for a text of another form and for a time the local clock skips.
QDateTime parseServerTime(const QString& text);
// The fields of a server time stamp, without building a QDateTime (fast
// enough for every row of a long list). False for a text of another form or
// a date or time that does not exist on any clock.
struct ServerTimeFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
bool parseServerTimeFields(const QString& text, ServerTimeFields& f);

}  // namespace hbs::proto
