#pragma once
// A Dialogs implementation for tests: records what would have been shown and
// answers questions from a script given in advance.
#include "app/dialogs.h"

#include <QStringList>
#include <deque>

class ScriptedDialogs : public Dialogs {
public:
    ScriptedDialogs() { setDialogs(this); }
    ~ScriptedDialogs() override { setDialogs(nullptr); }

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
    void message(const QString& title, const QString& text) override { messages << title + "|" + text; }
    void fatal(const QString& title, const QString& text) override { messages << title + "|" + text; }
    void openUrl(const QString& url) override { urls << url; }
    void setClipboard(const QString& text) override { clips << text; }
};
