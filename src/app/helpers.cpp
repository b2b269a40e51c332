#include "app/helpers.h"

#include "app/session.h"
#include "errors.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QStringList>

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

QStringList actionNames() {
    return {actionName(acConnect), actionName(acForward), actionName(acBlock)};
}

QString yesNo(bool value) { return value ? QStringLiteral("Yes") : QStringLiteral("No"); }

QStringList yesNoNames() { return {yesNo(false), yesNo(true)}; }

int comboIndexOf(const QString& text, const QStringList& items) {
    const QString wanted = lowerText(text);
    for (int i = 0; i < items.size(); ++i)
        if (lowerText(items.at(i)) == wanted) return i;
    return -1;
}

int comboIndexOf(const QString& text, const QComboBox* list) {
    const QString wanted = lowerText(text);
    for (int i = 0; i < list->count(); ++i)
        if (lowerText(list->itemText(i)) == wanted) return i;
    return -1;
}

QString trimSpaces(const QString& text) {
    int begin = 0;
    int end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' ')) ++begin;
    while (end > begin && (text.at(end - 1) == QLatin1Char(' ') || text.at(end - 1) == QChar(0))) --end;
    return text.mid(begin, end - begin);
}

bool isInteger(const QString& text) {
    if (text.isEmpty()) return false;
    QString t = trimSpaces(text);
    if (t.isEmpty()) return false;  // spaces only
    if (t.startsWith(QLatin1Char('-'))) t.remove(0, 1);
    for (QChar c : t)
        if (!isDigit(c)) return false;
    return true;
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

bool containsText(const QString& text, const QString& part) {
    return upperText(text).contains(upperText(part));
}

QString dateTimeText(const QDateTime& dt) { return dt.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")); }

bool inRange(int64_t value, int64_t low, int64_t high) { return low <= value && value <= high; }

void fillDeviceChoice(QComboBox* fDevList) {
    DeviceTable& table = session().devices;
    if (!inRange(table.currentDevice, 1, DeviceTable::MaxDevices)) throw RangeError();

    // Filling the list is not a choice of the user.
    const QSignalBlocker quiet(fDevList);
    fDevList->clear();
    for (int i = 1; i <= table.deviceCount; ++i)
        if (!table.entry(i).hasMaster) fDevList->addItem(table.entry(i).devName);

    if (table.entry(table.currentDevice).hasMaster) {
        const int first = table.firstDeviceWithoutMaster();
        if (first >= 1) table.currentDevice = first;
    }
    fDevList->setCurrentIndex(comboIndexOf(table.entry(table.currentDevice).devName, fDevList));
}

void deviceChoiceChanged(QComboBox* fDevList) {
    DeviceTable& table = session().devices;
    table.currentDevice = table.deviceIndexByName(fDevList->currentText());
}
