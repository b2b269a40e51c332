#pragma once
// The rule editor ("Rule Definition"): shows one private rule of a device, or
// a new one, and adds, updates or deletes it through the session's workRule.
// The rules list and the quick rule actions open it: they set fDeviceId when
// the rule may be new, call newRule or loadRuleForm, then show it modally; a
// result other than Rejected means something was saved or deleted.
#include <QDialog>
#include <QPlainTextEdit>
#include <cstdint>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace hbs::ui {

// A one-paragraph text of limited length: Enter inserts no line break (it
// reaches the dialog, so the default button acts), pasted line breaks become
// spaces, Tab moves the focus, and gaining the focus selects the whole text.
class RuleCommentEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    RuleCommentEdit(int maxLength, QWidget* parent = nullptr);
    int maxLength() const { return maxLength_; }
    QString text() const { return toPlainText(); }
    void setText(const QString& text) { setPlainText(text); }

signals:
    void entered();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    QSize sizeHint() const override;

private:
    void enforce();
    int maxLength_;
    bool enforcing_ = false;
};

class TruleForm : public QDialog {
    Q_OBJECT
public:
    explicit TruleForm(QWidget* parent = nullptr);

    // Screen routines, callable directly.
    void newRule(const QString& number = QString());
    // Reads the rule of `deviceId` (0: the current device).
    void loadRuleForm(int32_t ruleId, int32_t deviceId = 0);
    bool validateRule();
    bool saveRule();
    bool deleteRule();

    // Handlers, callable directly.
    void FormShow();
    void fCommentEnter();
    void bNewClick();
    void bSaveClick();
    void bDeleteClick();
    void bCancelClick();

    bool isNew() const { return isNew_; }

    QLineEdit* fRule;
    QLineEdit* fNameOverride;
    QComboBox* fAction;
    QComboBox* fActive;
    RuleCommentEdit* fComment;
    QLabel* fDeviceId;  // hidden: the device a new rule is added to
    QPushButton* bSave;
    QPushButton* bCancel;
    QPushButton* bNew;
    QPushButton* bDelete;

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool fail(const QString& message, QWidget* control);

    bool isNew_ = true;
};

}  // namespace hbs::ui
