#pragma once
#include <QDialog>

// Screen "Log List" (its controls and logic arrive with its feature).
class TlogListForm : public QDialog {
public:
    explicit TlogListForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("logListForm"));
        setWindowTitle(QStringLiteral("Log List"));
    }
};
