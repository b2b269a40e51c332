#pragma once
#include <QDialog>

namespace hbs::ui {

// Screen "Make Scammer" (its controls and logic arrive with its feature).
class TmakeScammerForm : public QDialog {
public:
    explicit TmakeScammerForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("makeScammerForm"));
        setWindowTitle(QStringLiteral("Make Scammer"));
    }
};

}  // namespace hbs::ui
