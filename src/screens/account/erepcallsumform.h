#pragma once
#include <QDialog>

namespace hbs::ui {

// Screen "Call Summary Email Report Setup" (its controls and logic arrive with its feature).
class TeRepCallSumForm : public QDialog {
public:
    explicit TeRepCallSumForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("eRepCallSumForm"));
        setWindowTitle(QStringLiteral("Call Summary Email Report Setup"));
    }
};

}  // namespace hbs::ui
