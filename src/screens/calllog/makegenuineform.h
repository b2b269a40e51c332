#pragma once
// "Make Genuine": confirms marking a number genuine, with who owns it.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace hbs::ui {

// Marks the number genuine (number and comment sent as given); the refusals
// are shown as warnings, any other failure raises proto::GeneralError.
void makeGenuine(const QString& number, const QString& comment);

class TmakeGenuineForm : public QDialog {
    Q_OBJECT
public:
    explicit TmakeGenuineForm(QWidget* parent = nullptr);

    void bYesClick();
    void bNoClick();

    QLabel* titleLabel;
    QLabel* fPhoneNo;
    QLineEdit* fComment;
    QLabel* explanation;
    QPushButton* bYes;
    QPushButton* bNo;
};

}  // namespace hbs::ui
