#pragma once
#include <QDialog>

namespace hbs::ui {

// Screen "Standard Rule Subcription Status" (its controls and logic arrive with its feature).
class TstdRuleForm : public QDialog {
public:
    explicit TstdRuleForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("stdRuleForm"));
        setWindowTitle(QStringLiteral("Standard Rule Subcription Status"));
    }
};

}  // namespace hbs::ui
