#pragma once
#include <QDialog>

namespace hbs::ui {

// Screen "Make Genuine" (its controls and logic arrive with its feature).
class TmakeGenuineForm : public QDialog {
public:
    explicit TmakeGenuineForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("makeGenuineForm"));
        setWindowTitle(QStringLiteral("Make Genuine"));
    }
};

}  // namespace hbs::ui
