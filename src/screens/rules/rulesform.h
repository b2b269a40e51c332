#pragma once
#include <QDialog>

// Screen "Rules" (its controls and logic arrive with its feature).
class TrulesForm : public QDialog {
public:
    explicit TrulesForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("rulesForm"));
        setWindowTitle(QStringLiteral("Rules"));
    }
};
