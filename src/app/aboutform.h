#pragma once
// The about box: program name, version, copyright and build time.
#include <QDialog>

class QLabel;
class QPushButton;

namespace hbs::ui {

// The build time as year/month/day hour:minute:second.
QString buildDateTime();

class TaboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TaboutForm(QWidget* parent = nullptr);

    QLabel* Image1;
    QLabel* Label2;
    QLabel* fVersion;
    QLabel* fCopyright;
    QLabel* Label3;
    QLabel* fCompileDate;
    QPushButton* bExit;
};

}  // namespace hbs::ui
