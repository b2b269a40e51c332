#pragma once
#include <QDialog>

namespace hbs::ui {

// Screen "Select Report" (its controls and logic arrive with its feature).
class TSelectReportForm : public QDialog {
public:
    explicit TSelectReportForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("SelectReportForm"));
        setWindowTitle(QStringLiteral("Select Report"));
    }
};

}  // namespace hbs::ui
