#pragma once
#include <QDialog>

namespace hbs::ui {

// Screen "Account Settings" (its controls and logic arrive with its feature).
class TownerForm : public QDialog {
public:
    explicit TownerForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("ownerForm"));
        setWindowTitle(QStringLiteral("Account Settings"));
    }
};

}  // namespace hbs::ui
