#pragma once
// The rules list ("Rules"): the private rules of the current device in a
// sortable grid, the device choice, the rule editor on a selected or a new
// rule, and export to / checked import from a CSV file.
#include "app/screenlink.h"

#include <QDialog>
#include <QStringList>
#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
class QMenu;
class QAction;
class QPushButton;

namespace hbs::ui {

class StringGrid;
class TruleForm;

class TrulesForm : public QDialog {
    Q_OBJECT
public:
    explicit TrulesForm(QWidget* parent = nullptr);

    // Columns of the grid fRules.
    enum Column : int { colRuleId = 0, colRule, colNameOverride, colAction, colActive, colComment };

    // Screen routines, callable directly.
    void loadRuleList();
    void clearRuleGrid();
    // Writes the current device's rules to a file; false when nothing was written.
    bool exportRuleFile(const QString& path);
    // Checks the file, shows the summary, asks, then adds; true when rules were added.
    bool importRuleFile(const QString& path);

    // Handlers, callable directly.
    void FormShow();
    void fDevListChange();
    void bNewClick();
    void bEditClick();
    void fRulesDblClick();
    void copyItemClick();
    void bImportClick();
    void bExportClick();
    void bCancelClick();

    // The editor the list opens: the one handed over when the list is made,
    // else one of its own.
    TruleForm* editor();
    void setEditor(ScreenLink<TruleForm> editor) { editor_ = std::move(editor); }

    QLabel* titleLabel;
    QComboBox* fDevList;
    StringGrid* fRules;
    QPushButton* bEdit;
    QPushButton* bNew;
    QPushButton* bImport;
    QPushButton* bExport;
    QPushButton* bCancel;
    QMenu* fPopupMenu;
    QAction* copyItem;
    QLabel* Label9;

protected:
    void showEvent(QShowEvent* e) override;

private:
    // The editor modally, then the list again (reloaded unless Cancel).
    void runEditor();
    QString chooseFile(bool forSave, const QString& suggested);

    ScreenLink<TruleForm> editor_;
    TruleForm* ownEditor_ = nullptr;
};

}  // namespace hbs::ui
