#pragma once
#include <QDialog>

namespace hbs::ui {

// Screen "Call Detail Email Report Setup" (its controls and logic arrive with its feature).
class TeRepCallDetForm : public QDialog {
public:
    explicit TeRepCallDetForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("eRepCallDetForm"));
        setWindowTitle(QStringLiteral("Call Detail Email Report Setup"));
    }
};

}  // namespace hbs::ui
