#pragma once
// "Make Scammer": confirms reporting a number to the shared scammer database.
#include <QDialog>

class QLabel;
class QPushButton;

namespace hbs::ui {

// Reports the number (sent as given); the refusal of a genuine number is
// shown as a warning, any other failure raises proto::GeneralError.
void makeScammer(const QString& number);

class TmakeScammerForm : public QDialog {
    Q_OBJECT
public:
    explicit TmakeScammerForm(QWidget* parent = nullptr);

    void bYesClick();
    void bNoClick();

    QLabel* titleLabel;
    QLabel* fPhoneNo;
    QLabel* explanation;
    QPushButton* bYes;
    QPushButton* bNo;
};

}  // namespace hbs::ui
