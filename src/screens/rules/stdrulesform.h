#pragma once
// "Standard Rules": the service's standard rule sets with the current
// device's subscription to each; Edit opens the subscription screen.
#include "app/screenlink.h"

#include <QDialog>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;

namespace hbs::ui {

class StringGrid;
class TstdRuleForm;

class TstdRulesForm : public QDialog {
    Q_OBJECT
public:
    explicit TstdRulesForm(QWidget* parent = nullptr);

    enum Column : int { colSetId = 0, colName, colComment, colSubscribed, colAction };

    void loadStdRuleList();
    void clearStdRuleGrid();

    void FormShow();
    void fDevListChange();
    void bEditClick();
    void fStdRulesDblClick();
    void copyItemClick();
    void bExitClick();

    // The subscription screen, handed over when the list is made (else one of its own).
    void setEditor(ScreenLink<TstdRuleForm> editor) { editor_ = std::move(editor); }
    TstdRuleForm* editor();

    QLabel* titleLabel;
    QComboBox* fDevList;
    StringGrid* fStdRules;
    QPushButton* bEdit;
    QPushButton* bExit;
    QMenu* fPopupMenu;
    QAction* copyItem;
    QLabel* Label9;

protected:
    void showEvent(QShowEvent* e) override;

private:
    ScreenLink<TstdRuleForm> editor_;
    TstdRuleForm* ownEditor_ = nullptr;
};

}  // namespace hbs::ui
