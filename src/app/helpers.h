#pragma once
// What the screens share beyond the core vocabulary: choice look-up, the
// locale's separators and the device choice.
#include "protocol/vocabulary.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

class QComboBox;
class QWidget;
class QLocale;

namespace hbs::ui {

// Index of the first item equal to text, ignoring ASCII letter case; -1 if none.
int comboIndexOf(const QString& text, const QComboBox* list);
int comboIndexOf(const QString& text, const QStringList& items);

// A grid cell as a 32-bit id: 0 when it is not a number; throws RangeError when
// the number does not fit 32 bits.
int32_t cellInt32(const QString& cell);

// A screen title's font: the widget's own, `scale` times larger, bold.
void setTitleFont(QWidget* title, qreal scale);

// The locale's time separator (":" where it cannot be told).
QString timeSeparator(const QLocale& locale);

// Fills a screen's device choice with the devices without a master, moves the
// current device off a slave, and selects the current device's item.
// Throws RangeError when there is no current device.
void fillDeviceChoice(QComboBox* fDevList);
// The device choice changed: the selected device becomes the current one.
void deviceChoiceChanged(QComboBox* fDevList);

// Where an export of a device's data is suggested: the home folder, a name
// made from the device ("Kitchen calls.csv" for "Kitchen" and "calls.csv");
// characters that file systems refuse in names become "_".
QString homeExportPath(const QString& devName, const QString& what);

}  // namespace hbs::ui
