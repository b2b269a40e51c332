#pragma once
#include <QDialog>

// Screen "Device Settings" (its controls and logic arrive with its feature).
class TdeviceForm : public QDialog {
public:
    explicit TdeviceForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("deviceForm"));
        setWindowTitle(QStringLiteral("Device Settings"));
    }
};
