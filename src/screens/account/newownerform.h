#pragma once
#include <QDialog>

namespace hbs::ui {

// Screen "New Account" (its controls and logic arrive with its feature).
class TnewOwnerForm : public QDialog {
public:
    explicit TnewOwnerForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("newOwnerForm"));
        setWindowTitle(QStringLiteral("New Account"));
    }
};

}  // namespace hbs::ui
