#pragma once
// Every message box and modal question of the client goes through Dialogs,
// so tests can answer in advance and read what was shown.
#include <QString>

class QDialog;
class QWidget;

namespace hbs::ui {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // A modal box titled "Warning" with the text, one OK button, no icon.
    virtual void warning(const QString& text) = 0;
    // A Yes/No question with a warning icon, No being the default; true for Yes.
    virtual bool question(const QString& title, const QString& text) = 0;
    // A plain box with the title (may be empty), the text and an OK button.
    virtual void message(const QString& title, const QString& text) = 0;
    // The unrecoverable error box: question kind, a single Abort button.
    virtual void fatal(const QString& title, const QString& text) = 0;
    // Hands the address to the desktop's browser; false when none could be
    // started. Screens call openInBrowser, which says so to the user.
    virtual bool openUrl(const QString& url) = 0;
    virtual void setClipboard(const QString& text) = 0;

    // A file to read or to write, chosen by the user; empty when cancelled.
    // `filter` as QFileDialog takes it ("CSV files (*.csv);;All files (*)").
    virtual QString openFile(QWidget* parent, const QString& title, const QString& dir, const QString& filter) = 0;
    virtual QString saveFile(QWidget* parent, const QString& title, const QString& suggested,
                             const QString& filter, const QString& defaultSuffix) = 0;
    // Runs another screen modally; its result code.
    virtual int runModal(QDialog* screen) = 0;
};

// The installed implementation (QMessageBox based unless a test replaced it).
Dialogs& dialogs();
// Installs d (not owned); nullptr restores the production implementation.
void setDialogs(Dialogs* d);

// Hides `self`, runs `other` modally, then shows `self` again; other's result.
int runInsteadOf(QWidget* self, QDialog* other);

// Opens the address in the browser; when no browser can be started, shows
// the address in a message box so the user can open it by hand.
void openInBrowser(const QString& url);

// The warning box every screen uses for its messages.
void warningBox(const QString& text);
// The exit question: "Exit Warning", "Do you really want to exit? ", Yes/No, No default.
bool confirmExit();

}  // namespace hbs::ui
