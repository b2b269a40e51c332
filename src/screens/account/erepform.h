#pragma once
// The settings screens of the two e-mail reports: call detail and call
// summary (which adds the reverse sort).
#include "client/accounts.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace hbs::ui {

class TeRepForm : public QDialog {
    Q_OBJECT
public:
    TeRepForm(int32_t kind, const QString& objectName, const QString& caption, QWidget* parent);

    void FormShow();
    void bSaveClick();
    // Fill the screen from the server / write it back (true when stored).
    void loadReport();
    bool saveReport();

    QLabel* Title;
    QComboBox* fEnabled;
    QCheckBox* fDaily;
    QCheckBox* fWeekly;
    QCheckBox* fMonthly;
    QComboBox* fRevSort = nullptr;  // the summary only
    QPushButton* bSave;
    QPushButton* bCancel;
    QLabel* Image2;

protected:
    void showEvent(QShowEvent* e) override;

private:
    int32_t kind_;
};

}  // namespace hbs::ui
