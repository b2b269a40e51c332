#pragma once
#include <QDialog>

namespace hbs::ui {

// Screen "411 Information" (its controls and logic arrive with its feature).
class TactionStatusForm : public QDialog {
public:
    explicit TactionStatusForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("actionStatusForm"));
        setWindowTitle(QStringLiteral("411 Information"));
    }
};

}  // namespace hbs::ui
