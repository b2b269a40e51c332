#pragma once
#include <QDialog>

// Screen "Log Detail" (its controls and logic arrive with its feature).
class TlogDetailForm : public QDialog {
public:
    explicit TlogDetailForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("logDetailForm"));
        setWindowTitle(QStringLiteral("Log Detail"));
    }
};
