#pragma once
// "Standard Rule Subcription Status": subscribe a device to one standard
// rule set, change the subscription's action, or end it.
#include "protocol/records.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;

namespace hbs::ui {

class TstdRuleForm : public QDialog {
    Q_OBJECT
public:
    explicit TstdRuleForm(QWidget* parent = nullptr);

    // The list row the screen works on: its set id, its description and the
    // name of the device chosen in the list. Set before the screen is shown.
    void setRow(int32_t stdRuleSetId, const QString& comment, const QString& devName);

    // Routines, callable directly.
    void loadStdRuleForm();
    bool validateStdRule();
    bool saveStdRuleForm();

    void FormShow();
    void fSubscribedChange();
    void bSaveClick();
    void bCancelClick();

    QLabel* titleLabel;
    QLabel* fStdRuleName;
    QComboBox* fSubscribed;
    QComboBox* fAction;
    QPushButton* bSave;
    QPushButton* bCancel;

    proto::D2rRec d2r;  // the one subscription record of the run

protected:
    void showEvent(QShowEvent* e) override;

private:
    int32_t setId_ = 0;
    QString comment_;
    QString devName_;
    bool haveRow_ = false;
};

}  // namespace hbs::ui
