#include "app/dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace {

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
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    void message(const QString& title, const QString& text) override {
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parentWindow());
        box.exec();
    }
    void fatal(const QString& title, const QString& text) override {
        QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Abort, parentWindow());
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        box.exec();
    }
    void openUrl(const QString& url) override { QDesktopServices::openUrl(QUrl(url)); }
    void setClipboard(const QString& text) override { QApplication::clipboard()->setText(text); }
};

MessageBoxDialogs& production() {
    static MessageBoxDialogs d;
    return d;
}
Dialogs* installed = nullptr;

}  // namespace

Dialogs& dialogs() { return installed ? *installed : production(); }

void setDialogs(Dialogs* d) { installed = d; }

void warningBox(const QString& text) { dialogs().warning(text); }

bool confirmExit() {
    return dialogs().question(QStringLiteral("Exit Warning"), QStringLiteral("Do you really want to exit? "));
}
