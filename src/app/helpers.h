#pragma once
// The small vocabulary every screen shares: action names, yes/no, choice
// look-up, text and number helpers, and the device choice.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

class QComboBox;

// What a device does with a call.
enum ActionCode : int32_t { acConnect = 0, acForward = 1, acBlock = 2 };

// "Connect", "Forward", "Block"; "Unknown" for any other code.
QString actionName(int32_t code);
// The items of an action choice list, in code order.
QStringList actionNames();
// "Yes" / "No".
QString yesNo(bool value);
// The items of a yes/no choice list: "No", "Yes".
QStringList yesNoNames();
// Index of the first item equal to text, ignoring ASCII letter case; -1 if none.
int comboIndexOf(const QString& text, const QComboBox* list);
int comboIndexOf(const QString& text, const QStringList& items);

// Without leading spaces and trailing spaces and NULs (tabs stay).
QString trimSpaces(const QString& text);
// False for the empty text and for a text of spaces only; otherwise, after
// trimSpaces and one leading "-", true when only digits remain.
bool isInteger(const QString& text);
// The text as a whole number (blanks and a sign allowed); 0 when it is not one.
int64_t toInteger(const QString& text);
QString intText(int64_t value);
QString lowerText(const QString& text);  // ASCII A-Z only
QString upperText(const QString& text);  // ASCII a-z only
bool containsText(const QString& text, const QString& part);
// "mm/dd/yyyy hh:nn:ss".
QString dateTimeText(const QDateTime& dt);
bool inRange(int64_t value, int64_t low, int64_t high);

// Fills a screen's device choice with the devices without a master, moves the
// current device off a slave, and selects the current device's item.
// Throws RangeError when there is no current device.
void fillDeviceChoice(QComboBox* fDevList);
// The device choice changed: the selected device becomes the current one.
void deviceChoiceChanged(QComboBox* fDevList);
