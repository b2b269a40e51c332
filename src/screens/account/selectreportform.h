#pragma once
// The e-mail report chooser "Select Report".
#include "app/screenlink.h"

#include <QDialog>

class QPushButton;

namespace hbs::ui {

class TSelectReportForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectReportForm(QWidget* parent = nullptr);

    // The two settings screens, handed over when this screen is made.
    void setReportScreens(ScreenLink<QDialog> callDetail, ScreenLink<QDialog> callSummary) {
        callDetail_ = std::move(callDetail);
        callSummary_ = std::move(callSummary);
    }

    void bCallDetailClick();
    void bCallSumClick();

    QPushButton* bCallDetail;
    QPushButton* bCallSum;
    QPushButton* bCancel;

private:
    void runReportScreen(QDialog* screen);
    ScreenLink<QDialog> callDetail_;
    ScreenLink<QDialog> callSummary_;
};

}  // namespace hbs::ui
