/*
 * Provides the client's message boxes, file choosers and modal runs behind the Dialogs interface.
 * dialogs() returns the object installed with setDialogs, or else one QMessageBox-based
 * implementation. The helpers runInsteadOf, openInBrowser, warningBox and confirmExit all go
 * through it, so a test that installs its own Dialogs sees each of them.
 */
#include "app/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace hbs::ui {

namespace {

// The active window may be null, and the box then has no parent.
QWidget* parentWindow() { return QApplication::activeWindow(); }

class MessageBoxDialogs : public Dialogs {
public:
    void warning(const QString& text) override {
        QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Warning"), text, QMessageBox::Ok,
                        parentWindow());
        box.exec();
    }
    bool question(const QString& title, const QString& text) override {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Yes | QMessageBox::No,
                        parentWindow());
        box.setDefaultButton(QMessageBox::No);
        // Escape answers No, as the default does, so only an explicit Yes returns true.
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    void message(const QString& title, const QString& text) override {
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parentWindow());
        // Selectable text lets the user copy what is shown, such as the address that openInBrowser
        // reports.
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box.exec();
    }
    void fatal(const QString& title, const QString& text) override {
        // A question icon and a single Abort button, whatever the result of exec.
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Abort, parentWindow());
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box.exec();
    }
    bool openUrl(const QString& url) override { return QDesktopServices::openUrl(QUrl(url)); }
    void setClipboard(const QString& text) override { QApplication::clipboard()->setText(text); }

    QString openFile(QWidget* parent, const QString& title, const QString& dir, const QString& filter) override {
        QFileDialog dlg(parent, title, dir, filter);
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setAcceptMode(QFileDialog::AcceptOpen);
        dlg.setFileMode(QFileDialog::ExistingFile);
        // Both cancelling and an empty selection give an empty string.
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
        return dlg.selectedFiles().first();
    }
    QString saveFile(QWidget* parent, const QString& title, const QString& suggested, const QString& filter,
                     const QString& defaultSuffix) override {
        QFileDialog dlg(parent, title, suggested, filter);
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        // QFileDialog appends the suffix when the typed name has none.
        dlg.setDefaultSuffix(defaultSuffix);
        if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return QString();
        return dlg.selectedFiles().first();
    }
    int runModal(QDialog* screen) override { return screen->exec(); }
};

// Made on first use and kept for the rest of the program.
MessageBoxDialogs& production() {
    static MessageBoxDialogs d;
    return d;
}
// Not owned: the caller must keep the installed object alive until it calls setDialogs(nullptr).
Dialogs* installed = nullptr;

}  // namespace

Dialogs& dialogs() { return installed ? *installed : production(); }

void setDialogs(Dialogs* d) { installed = d; }

int runInsteadOf(QWidget* self, QDialog* other) {
    // A null or hidden self is left alone, so a window that was hidden stays hidden afterwards.
    const bool wasVisible = self && self->isVisible();
    if (wasVisible) self->hide();
    const int result = dialogs().runModal(other);
    if (wasVisible) self->show();
    return result;
}

void openInBrowser(const QString& url) {
    if (dialogs().openUrl(url)) return;
    const QUrl u(url);
    // A local file address is shown as a native path; any other address is shown as given.
    const QString shown = u.isLocalFile() ? QDir::toNativeSeparators(u.toLocalFile()) : url;
    dialogs().message(QStringLiteral("No Browser"),
                      QStringLiteral("No web browser could be started to open:\n\n%1\n\n"
                                     "Open it in a browser yourself (the address can be selected and copied).")
                          .arg(shown));
}

void warningBox(const QString& text) { dialogs().warning(text); }

bool confirmExit() {
    return dialogs().question(QStringLiteral("Exit Warning"), QStringLiteral("Do you really want to exit? "));
}

}  // namespace hbs::ui
