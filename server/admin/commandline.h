#pragma once
// hbserver's command line as a table of commands: each row names the
// command, the options it takes, its lines in --help and what it runs. The
// help, the options each command allows and the dispatch all come from the
// table; what a command does with its options is its own.
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>
#include <functional>

namespace hbs::server::store {
class Store;
}

namespace hbs::server::admin {

// Exit codes of the commands.
enum Exit { ExitOk = 0, ExitFailed = 1, ExitUsage = 2 };

// One run of a command: the command line as parsed and where to print.
struct Invocation {
    const QCommandLineParser& args;
    QStringList words;  // the positional arguments, the command's name first
    QTextStream& out;
    QTextStream& err;

    bool isSet(const QString& option) const { return args.isSet(option); }
    QString value(const QString& option) const { return args.value(option); }
    // Prints a usage error with the hint to --help; ExitUsage.
    int usage(const QString& message) const;
    // Opens the --db database; false after printing why.
    bool open(store::Store& db) const;
    // Runs `work` on the --db database; ExitFailed with a message when the
    // database cannot be opened or fails.
    int onDatabase(const std::function<int(store::Store&)>& work) const;
    // The first line of a secret's file; null (and a message) when unreadable.
    QString secretFromFile(const QString& path) const;
    // Sets up the outgoing mail from --smtp, --mail-from, --outbox and the
    // SMTP password's file; a usage error's exit code, or 0.
    int configureMail() const;
};

struct Command {
    QString name;
    QStringList options;  // the options it takes
    QString help;         // its lines under "Commands:" in --help; empty: not shown
    // More positional arguments follow the name (the support commands).
    bool takesWords = false;
    // Needs --db (checked before it runs; --clock, where taken, is set then too).
    bool needsDb = true;
    std::function<int(Invocation&)> run;
};

// Parses the command line (the program's name first), runs the command it
// names and returns its exit code.
int runCommandLine(const QStringList& arguments, const QVector<Command>& commands);

}  // namespace hbs::server::admin
