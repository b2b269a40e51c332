#pragma once
#include <QDialog>

// Screen "Rule Definition" (its controls and logic arrive with its feature).
class TruleForm : public QDialog {
public:
    explicit TruleForm(QWidget* parent = nullptr) : QDialog(parent) {
        setObjectName(QStringLiteral("ruleForm"));
        setWindowTitle(QStringLiteral("Rule Definition"));
    }
};
