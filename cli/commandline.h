#pragma once
// hbsctl's command line, made from one table: each command has its words,
// its arguments, its options, its help and what it runs. The help text, the
// options each command takes (and needs) and the dispatch all come from it.
#include "commands.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>
#include <functional>

namespace hbs::cli {

// What a command needs of an account.
enum class Needs {
    Nothing,  // no account; --login, when given, is the command's own input
    SignIn,   // --login and the account's password
    SignUp,   // --login and the password the new account gets
};

class Call;

struct Command {
    QString words;  // "rules add"
    QString args;  // its arguments as the help shows them, one word each: "DIGITS"
    // Its options as the help shows them. The options named here are the ones
    // the command takes; those outside [ ] and ( ) it needs.
    QString options;
    QString help;  // what it does; lines apart with \n
    Needs needs = Needs::Nothing;
    std::function<int(Call&)> run;
};

// Commands under one heading of the help; `options` (names without "--")
// are taken by every command of the group.
struct CommandGroup {
    QString title;
    QStringList options;
    QVector<Command> commands;
};

// An option of the table: its name, the name of its value ("" for a switch),
// what it is for, and its default.
struct OptionDef {
    OptionDef(const char* name, const char* valueName, const char* help, QString defaultValue = {}, bool global = false)
        : name(QLatin1String(name)),
          valueName(QLatin1String(valueName)),
          help(QLatin1String(help)),
          defaultValue(std::move(defaultValue)),
          global(global) {}
    QString name;
    QString valueName;
    QString help;
    QString defaultValue;
    bool global = false;  // taken by every command
};

// hbsctl's table (commandtable.cpp).
const QVector<CommandGroup>& commandGroups();
const QVector<OptionDef>& optionDefs();
// The text before and after the commands in the help.
QString helpIntro();
QString helpOutro();

// One run of a command, as its `run` sees it.
class Call {
public:
    Call(const QCommandLineParser& parser, const Command& command, QStringList args, QTextStream& out,
         QTextStream& err);

    const Command& command;
    const QStringList args;  // the arguments after the command's words
    Options o;
    QTextStream& out;
    QTextStream& err;

    bool isSet(const QString& option) const;
    QString value(const QString& option) const;
    QString device() const { return value(QStringLiteral("device")); }
    // Prints why and the hint to the help on err; ExitUsage.
    int usage(const QString& why) const;

private:
    const QCommandLineParser& parser_;
};

// Parses the command line (the program's name first), runs the command it
// names and returns the exit code.
int runCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err);

}  // namespace hbs::cli
