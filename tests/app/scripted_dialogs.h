#pragma once
// A Dialogs implementation for tests: records what would have been shown and
// answers questions from a script given in advance.
#include "app/dialogs.h"

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>

class ScriptedDialogs : public hbs::ui::Dialogs {
public:
    ScriptedDialogs() { hbs::ui::setDialogs(this); }
    ~ScriptedDialogs() override { hbs::ui::setDialogs(nullptr); }

    QStringList warnings;
    QStringList questions;  // "title|text"
    QStringList messages;   // "title|text"
    QStringList urls;
    QStringList clips;  // everything put on the clipboard, in order
    std::deque<bool> answers;  // next Yes/No answers; an unscripted question answers No

    void warning(const QString& text) override { warnings << text; }
    bool question(const QString& title, const QString& text) override {
        questions << title + "|" + text;
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    // OK/Cancel boxes are recorded with the questions and take the same answers.
    bool okCancel(const QString& title, const QString& text) override { return question(title, text); }
    void message(const QString& title, const QString& text) override { messages << title + "|" + text; }
    void fatal(const QString& title, const QString& text) override { messages << title + "|" + text; }
    bool browserStarts = true;  // what openUrl answers
    bool openUrl(const QString& url) override {
        urls << url;
        return browserStarts;
    }
    void setClipboard(const QString& text) override { clips << text; }

    // File choosers: each answers with the next path given in advance, else
    // with fileAnswer (empty: cancelled); what was asked is kept.
    std::deque<QString> files;
    QString fileAnswer;
    QStringList fileRequests;  // "open|title|dir" or "save|title|suggested"
    QString openFile(QWidget*, const QString& title, const QString& dir, const QString&) override {
        fileRequests << "open|" + title + "|" + dir;
        return nextFile();
    }
    QString saveFile(QWidget*, const QString& title, const QString& suggested, const QString&,
                     const QString&) override {
        fileRequests << "save|" + title + "|" + suggested;
        return nextFile();
    }
    // Modal screens run for real unless a test answers for them.
    std::function<int(QDialog*)> onRunModal;
    int runModal(QDialog* screen) override { return onRunModal ? onRunModal(screen) : screen->exec(); }

private:
    QString nextFile() {
        if (files.empty()) return fileAnswer;
        const QString f = files.front();
        files.pop_front();
        return f;
    }
};
