#pragma once
// "411 Information": what the current device would do now if a number
// called, and why; from here a rule for the number, the scammer and genuine
// marks and the public web pages of the number.
#include "app/screenlink.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace hbs::ui {

class TmakeScammerForm;
class TmakeGenuineForm;

class TactionStatusForm : public QDialog {
    Q_OBJECT
public:
    explicit TactionStatusForm(QWidget* parent = nullptr);

    // The addresses the web buttons open (the number is appended).
    static const char* const NotesUrl;      // 800notes page
    static const char* const WhoCalledUrl;  // WhoCalled page
    static const char* const FtcUrl;        // the FTC complaint page

    // The screens this one opens, handed over when it is made.
    struct Links {
        ScreenLink<TmakeScammerForm> makeScammer;
        ScreenLink<TmakeGenuineForm> makeGenuine;
        // Opens the rule editor on the number's rule (or a new one) over this screen.
        std::function<void(const QString& number)> makeRule;
    };
    void setLinks(const Links& links) { links_ = links; }

    // Routine: looks the number in fphoneNo up for the current device and shows the reply.
    void lookupActionStatus();

    // Handlers, callable directly.
    void FormShow();
    void fphoneNoKeyPress(int key);
    void fDevListChange();
    void bGoClick();
    void bMakeRuleClick();
    void bMakeScammerClick();
    void bMakeGenuineClick();
    void b800notesClick();
    void bReportClick();
    void bWhocalledClick();

    QLabel* titleLabel;
    QComboBox* fDevList;
    QLineEdit* fphoneNo;
    QPushButton* bGo;
    QLineEdit* fNewCnam;
    QLineEdit* fOldCnam;
    QLineEdit* fHbAction;
    QLineEdit* fSource;
    QLineEdit* fRule;
    QLineEdit* fInDB;
    QLineEdit* fDBStatus;
    QPushButton* bExit;
    QPushButton* bMakeRule;
    QPushButton* bMakeScammer;
    QPushButton* bMakeGenuine;
    QPushButton* b800notes;
    QPushButton* bReport;
    QPushButton* bWhocalled;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A number to mark is there; otherwise says so (the server would refuse
    // an empty one).
    bool haveNumberToMark();
    Links links_;
};

}  // namespace hbs::ui
