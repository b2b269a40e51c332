#pragma once
#include <QDialog>

namespace hbs::ui {

// Screen "Forgot Login" (its controls and logic arrive with its feature).
class TForgotForm : public QDialog {
public:
    explicit TForgotForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("ForgotForm"));
        setWindowTitle(QStringLiteral("Forgot Login"));
    }
};

}  // namespace hbs::ui
