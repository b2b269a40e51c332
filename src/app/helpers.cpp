/*
 * Small helpers the screens share: a bold, scaled title font, look-up among combo items ignoring
 * case, filling and reading the device choice against the session's device table, the locale's
 * time separator, a cell read as a 32-bit number, and an export path in the home folder.
 * fillDeviceChoice and deviceChoiceChanged both read and write session().devices.currentDevice,
 * the one piece of shared state here.
 */
#include "app/helpers.h"

#include "app/session.h"
#include "protocol/errors.h"

#include <QComboBox>
#include <QFont>
#include <QWidget>
#include <QDir>
#include <QLocale>
#include <QSignalBlocker>
#include <QStringList>
#include <limits>

namespace hbs::ui {
using namespace hbs::proto;
using namespace hbs::client;

void setTitleFont(QWidget* title, qreal scale) {
    QFont f = title->font();
    f.setPointSizeF(f.pointSizeF() * scale);
    f.setBold(true);
    title->setFont(f);
}

int comboIndexOf(const QString& text, const QStringList& items) {
    // Both sides go through lowerText; the first matching item wins.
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

void fillDeviceChoice(QComboBox* fDevList) {
    DeviceTable& table = session().devices;
    // A current device outside 1..MaxDevices throws before the list is touched.
    if (!inRange(table.currentDevice, 1, DeviceTable::MaxDevices)) throw RangeError();

    // Filling the list is not a choice of the user.
    const QSignalBlocker quiet(fDevList);
    fDevList->clear();
    for (int i = 1; i <= table.deviceCount; ++i)
        if (!table.entry(i).hasMaster) fDevList->addItem(table.entry(i).devName);

    if (table.entry(table.currentDevice).hasMaster) {
        const int first = table.firstDeviceWithoutMaster();
        // If first is below 1, the current device stays as it is.
        if (first >= 1) table.currentDevice = first;
    }
    // An index of -1 leaves the choice with no selected item.
    fDevList->setCurrentIndex(comboIndexOf(table.entry(table.currentDevice).devName, fDevList));
}

void deviceChoiceChanged(QComboBox* fDevList) {
    DeviceTable& table = session().devices;
    table.currentDevice = table.deviceIndexByName(fDevList->currentText());
}

QString timeSeparator(const QLocale& locale) {
    // The character that follows the hour in the locale's short time format.
    const QString f = locale.timeFormat(QLocale::ShortFormat);
    int i = 0;
    while (i < f.size() && f.at(i) != QLatin1Char('h') && f.at(i) != QLatin1Char('H')) ++i;
    while (i < f.size() && (f.at(i) == QLatin1Char('h') || f.at(i) == QLatin1Char('H'))) ++i;
    if (i < f.size()) {
        const QChar c = f.at(i);
        // A letter, digit, space or quote there is no separator, so ":" is used.
        if (!c.isLetterOrNumber() && !c.isSpace() && c != QLatin1Char('\'')) return QString(c);
    }
    return QStringLiteral(":");
}

int32_t cellInt32(const QString& cell) {
    const int64_t v = toInteger(cell);
    // Example: 3000000000 lies outside int32_t and throws RangeError.
    if (!inRange(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())) throw RangeError();
    return int32_t(v);
}

QString homeExportPath(const QString& devName, const QString& what) {
    QString name = devName + QLatin1Char(' ') + what;
    for (QChar& c : name)
        if (QStringLiteral("/\\:*?\"<>|").contains(c) || c.unicode() < 0x20) c = QLatin1Char('_');
    return QDir::home().filePath(name);
}

}  // namespace hbs::ui
