#pragma once
// The e-mail report chooser "Select Report".
#include <QDialog>

class QPushButton;

namespace hbs::ui {

class TSelectReportForm : public QDialog {
    Q_OBJECT
public:
    explicit TSelectReportForm(QWidget* parent = nullptr);

    // The two settings screens, handed over when the screens are made.
    void setReportScreens(QDialog* callDetail, QDialog* callSummary) {
        callDetail_ = callDetail;
        callSummary_ = callSummary;
    }

    void bCallDetailClick();
    void bCallSumClick();

    QPushButton* bCallDetail;
    QPushButton* bCallSum;
    QPushButton* bCancel;

private:
    void runReportScreen(QDialog* screen);
    QDialog* callDetail_ = nullptr;
    QDialog* callSummary_ = nullptr;
};

}  // namespace hbs::ui
