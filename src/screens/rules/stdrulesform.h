#pragma once
#include <QDialog>

namespace hbs::ui {

// Screen "Standard Rules" (its controls and logic arrive with its feature).
class TstdRulesForm : public QDialog {
public:
    explicit TstdRulesForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("stdRulesForm"));
        setWindowTitle(QStringLiteral("Standard Rules"));
    }
};

}  // namespace hbs::ui
