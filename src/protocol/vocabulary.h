#pragma once
// The words every part of the product shares: what a device does with a
// call, yes and no, the text and number helpers. The server's time stamps
// are in timetext.h.
#include "protocol/timetext.h"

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

}  // namespace hbs::proto
