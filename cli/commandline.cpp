/*
 * Builds a QCommandLineParser from the command table (commandGroups and optionDefs), parses the
 * arguments and dispatches to the matched command's run. runCommandLine first checks the table. It
 * then handles --help and --version, picks the command by the longest word match among positional
 * arguments and checks the argument count, the port, the TLS options, --login, and which options
 * the command takes or needs. Finally it reads the password and runs the command. namedOptions
 * parses each command's synopsis text, so one option string drives both the help and the checks. A
 * trust policy installed for the run is removed on every exit by a local destructor.
 */
#include "commandline.h"

#include "client/tls.h"
#include "password.h"
#include "protocol/errors.h"

#include <QCoreApplication>
#include <QMap>

namespace hbs::cli {

using client::FixedTrust;
using client::LinkSecurity;
using client::normalisedPin;
using client::readCertificates;
using client::setTrustPolicy;

namespace {

// An option as a command's synopsis names it: "--action Connect|Forward|Block"
// gives name "action", value "Connect|Forward|Block"; needed when it stands
// outside any [ ] or ( ).
struct NamedOption {
    QString name;
    QString value;
    bool needed = false;
};

// Leading [ or ( raise the depth and trailing ] or ) lower it after the token is handled, so only
// options at depth 0 are needed. Example "--action Connect|Forward|Block [--note TEXT]": --action
// is needed, with value "Connect|Forward|Block". --note sits at depth 1, and its value "TEXT]"
// loses the bracket to become "TEXT".
QVector<NamedOption> namedOptions(const QString& synopsis) {
    QVector<NamedOption> found;
    const QStringList tokens = synopsis.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int depth = 0;
    for (int i = 0; i < tokens.size(); ++i) {
        QString t = tokens[i];
        // The size before stripping, minus the size after, is the number of opening brackets
        // removed.
        const int opening = int(t.size());
        while (t.startsWith(QLatin1Char('[')) || t.startsWith(QLatin1Char('('))) t.remove(0, 1);
        depth += opening - int(t.size());
        int closing = 0;
        while (t.endsWith(QLatin1Char(']')) || t.endsWith(QLatin1Char(')'))) {
            t.chop(1);
            ++closing;
        }
        if (t.startsWith(QLatin1String("--"))) {
            NamedOption o{t.mid(2), QString(), depth == 0};
            // Its value, when the next token is one (not an option, not a bracket).
            const QString next = i + 1 < tokens.size() ? tokens[i + 1] : QString();
            // An option whose own token closes a bracket, like "[--json]", takes no value. A
            // following option, bracket or "|" separator is not a value either.
            if (closing == 0 && !next.isEmpty() && !next.startsWith(QLatin1Char('-')) &&
                !next.startsWith(QLatin1Char('[')) && !next.startsWith(QLatin1Char('(')) && next != QLatin1String("|"))
                o.value = QString(next).remove(QLatin1Char(']')).remove(QLatin1Char(')'));
            found.push_back(o);
        }
        // The depth is lowered only after the option is recorded, so "[--json]" still counts as
        // inside its bracket.
        depth -= closing;
    }
    return found;
}

struct Entry {
    const CommandGroup* group = nullptr;
    const Command* command = nullptr;
};

QVector<Entry> allCommands() {
    QVector<Entry> all;
    for (const CommandGroup& g : commandGroups())
        for (const Command& c : g.commands) all.push_back({&g, &c});
    return all;
}

// Group options are checked first. The command's synopsis is then parsed anew on every call.
bool takes(const Entry& e, const QString& option) {
    if (e.group->options.contains(option)) return true;
    for (const NamedOption& o : namedOptions(e.command->options))
        if (o.name == option) return true;
    return false;
}

// Counts space-separated words: "DIGITS" gives 1, and an empty args text gives 0.
int argCount(const Command& c) {
    return int(c.args.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
}

// Words, args and options are joined with single spaces; empty parts are skipped.
QString synopsis(const Command& c) {
    QStringList parts{c.words};
    if (!c.args.isEmpty()) parts << c.args;
    if (!c.options.isEmpty()) parts << c.options;
    return parts.join(QLatin1Char(' '));
}

// The table's options must be the ones the parser knows: a command that names
// an unknown option is a mistake in the table, found at the first run.
void checkTable() {
    for (const Entry& e : allCommands()) {
        QStringList names = e.group->options;
        for (const NamedOption& o : namedOptions(e.command->options)) names << o.name;
        for (const QString& name : names) {
            bool known = false;
            // qFatal aborts the program, so a mistake in any command's entry stops every run, not
            // only that command's.
            for (const OptionDef& s : optionDefs()) known = known || s.name == name;
            if (!known) qFatal("hbsctl: the command \"%s\" names an unknown option --%s", qPrintable(e.command->words),
                               qPrintable(name));
        }
    }
}

// The commands part of the help: each group's title, then each command's
// synopsis with its help beside it, or below it when the synopsis is long.
QString commandsHelp() {
    // A synopsis shorter than 32 characters is padded and gets the first help line beside it.
    // Example: "  rules add DIGITS" (18 characters) is padded to 32. A longer synopsis stands
    // alone, and all its help lines go below, indented to the column.
    constexpr int column = 32;
    QString text;
    for (const CommandGroup& g : commandGroups()) {
        text += QLatin1Char('\n') + g.title + QLatin1Char('\n');
        for (const Command& c : g.commands) {
            const QString left = QStringLiteral("  ") + synopsis(c);
            QStringList lines = c.help.split(QLatin1Char('\n'));
            if (left.size() < column) {
                // takeFirst removes the first line, so the loop below prints only the rest.
                text += left.leftJustified(column) + lines.takeFirst() + QLatin1Char('\n');
            } else {
                text += left + QLatin1Char('\n');
            }
            for (const QString& line : lines) text += QString(column, QLatin1Char(' ')) + line + QLatin1Char('\n');
        }
    }
    return text;
}

// An option's help: the commands that take it, then what it is for. A first
// word all of whose commands take it ("rules") stands for them.
QString optionHelp(const OptionDef& s) {
    // Global options apply to every command, so no commands are listed.
    if (s.global) return s.help;
    QStringList firstWords;
    QMap<QString, int> total;
    QMap<QString, QStringList> takers;
    for (const Entry& e : allCommands()) {
        // Groups commands by first word, keeping first-seen order. total counts the commands under
        // each first word.
        const QString first = e.command->words.section(QLatin1Char(' '), 0, 0);
        if (!total.contains(first)) firstWords << first;
        ++total[first];
        if (takes(e, s.name)) takers[first] << e.command->words;
    }
    QStringList owners;
    for (const QString& first : firstWords) {
        const QStringList& t = takers.value(first);
        // A first word replaces its commands only when all of them take the option and there are
        // at least two. If all three "rules ..." commands take it, "rules" is printed; if only
        // "rules add" does, "rules add" is printed. A first word with no takers adds nothing.
        if (t.size() == total.value(first) && t.size() > 1)
            owners << first;
        else
            owners << t;
    }
    return owners.join(QStringLiteral(", ")) + QStringLiteral(": ") + s.help;
}

QCommandLineOption parserOption(const OptionDef& s) {
    QCommandLineOption o(s.name, optionHelp(s), s.valueName, s.defaultValue);
    return o;
}

// The command named by the first positional arguments (the longest match).
Entry findCommand(const QStringList& positional) {
    // The most words wins: "rules add 555" picks "rules add" over "rules". Because the test is
    // strictly greater, the first entry wins among equally long matches.
    Entry best;
    int bestWords = 0;
    for (const Entry& e : allCommands()) {
        const QStringList words = e.command->words.split(QLatin1Char(' '));
        if (words.size() > bestWords && positional.mid(0, words.size()) == words) {
            best = e;
            bestWords = int(words.size());
        }
    }
    return best;
}

int usageError(QTextStream& err, const QString& why) {
    err << why << "\nTry 'hbsctl --help'." << Qt::endl;
    return ExitUsage;
}

// "Usage:" lines of the commands that begin with the first word, if any.
QString usageOf(const QString& firstWord) {
    QStringList lines;
    for (const Entry& e : allCommands())
        if (e.command->words.section(QLatin1Char(' '), 0, 0) == firstWord)
            lines << QStringLiteral("hbsctl [options] ") + synopsis(*e.command);
    if (lines.isEmpty()) return QString();
    return QStringLiteral("\nUsage: ") + lines.join(QStringLiteral("\n       "));
}

}  // namespace

Call::Call(const QCommandLineParser& parser, const Command& command, QStringList args, QTextStream& out,
           QTextStream& err)
    : command(command), args(std::move(args)), out(out), err(err), parser_(parser) {}

bool Call::isSet(const QString& option) const {
    return parser_.isSet(option);
}

QString Call::value(const QString& option) const {
    return parser_.value(option);
}

int Call::usage(const QString& why) const {
    return usageError(err, why);
}

int runCommandLine(const QStringList& arguments, QTextStream& out, QTextStream& err) {
    checkTable();
    QCommandLineParser parser;
    parser.setApplicationDescription(helpIntro() + commandsHelp() + helpOutro());
    parser.addHelpOption();
    parser.addVersionOption();
    for (const OptionDef& s : optionDefs()) parser.addOption(parserOption(s));
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("The command to run."));

    auto usage = [&err](const QString& why) { return usageError(err, why); };
    // parse, not process, so a parse error returns ExitUsage here instead of Qt ending the
    // program.
    if (!parser.parse(arguments)) return usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        out << parser.helpText();
        return ExitOk;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out << "hbsctl " << QCoreApplication::applicationVersion() << Qt::endl;
        return ExitOk;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) return usage(QStringLiteral("No command given."));
    const Entry found = findCommand(positional);
    const QString unknown = QStringLiteral("Unknown command or wrong arguments: ") + positional.join(QLatin1Char(' '));
    if (!found.command) return usage(unknown + usageOf(positional.first()));
    const Command& command = *found.command;
    // The command's word count is its spaces plus one. Positional arguments after those words are
    // its arguments, and their number must match exactly.
    const int words = int(command.words.count(QLatin1Char(' '))) + 1;
    Call call(parser, command, positional.mid(words), out, err);
    if (call.args.size() != argCount(command))
        return usage(unknown + QStringLiteral("\nUsage: hbsctl [options] ") + synopsis(command));

    Options& o = call.o;
    o.server = parser.value(QStringLiteral("server"));
    bool ok = false;
    // The port must parse as a number in 1..65535. "--port abc" fails toInt and is refused.
    o.port = parser.value(QStringLiteral("port")).toInt(&ok);
    if (!ok || o.port <= 0 || o.port > 65535)
        return usage(QStringLiteral("Invalid port: ") + parser.value(QStringLiteral("port")));
    // The link: --ca and --pin imply --tls.
    LinkSecurity security;
    security.tls = parser.isSet(QStringLiteral("tls")) || parser.isSet(QStringLiteral("ca")) ||
                   parser.isSet(QStringLiteral("pin"));
    if (parser.isSet(QStringLiteral("ca"))) {
        QString why;
        // An empty list means the file gave no certificates; `why` holds the reason.
        security.extraAuthorities = readCertificates(parser.value(QStringLiteral("ca")), &why);
        if (security.extraAuthorities.isEmpty()) return usage(QStringLiteral("--ca: ") + why);
    }
    if (parser.isSet(QStringLiteral("pin"))) {
        // An empty normalised pin is treated as invalid input.
        security.pin = normalisedPin(parser.value(QStringLiteral("pin")));
        if (security.pin.isEmpty())
            return usage(QStringLiteral("--pin takes a SHA-256 fingerprint (64 hex digits): ") +
                         parser.value(QStringLiteral("pin")));
    }
    FixedTrust trust(security);
    setTrustPolicy(&trust);
    // Declared after `trust`, so it is destroyed first. The global policy is therefore cleared on
    // every return, or on an exception, before `trust` goes away.
    struct Uninstall {
        ~Uninstall() { setTrustPolicy(nullptr); }
    } uninstall;
    o.login = parser.value(QStringLiteral("login"));
    o.json = parser.isSet(QStringLiteral("json"));
    // Whitespace-only --login counts as missing for commands that sign in or sign up.
    if (command.needs != Needs::Nothing && o.login.trimmed().isEmpty())
        return usage(QStringLiteral("The command needs --login."));
    // A non-global option that was set but that this command does not take is refused.
    for (const OptionDef& s : optionDefs())
        if (!s.global && parser.isSet(s.name) && !takes(found, s.name))
            return usage(QStringLiteral("--%1 does not apply to %2.").arg(s.name, positional.join(QLatin1Char(' '))));
    for (const NamedOption& n : namedOptions(command.options))
        if (n.needed && !parser.isSet(n.name))
            return usage(QStringLiteral("%1 needs --%2%3.")
                             .arg(command.words, n.name, n.value.isEmpty() ? QString() : QLatin1Char(' ') + n.value));
    if (parser.isSet(QStringLiteral("device")) && call.device().isEmpty())
        return usage(QStringLiteral("--device needs a device name."));

    if (command.needs != Needs::Nothing) {
        // The flag is true only for SignUp, where the repeated password also lands in
        // o.passwordAgain.
        const Password p = readPassword(parser.value(QStringLiteral("password-file")), command.needs == Needs::SignUp, err);
        if (!p.ok()) {
            err << p.refusal << Qt::endl;
            return ExitUsage;
        }
        o.password = p.password;
        o.passwordAgain = p.again;
    }

    // Only proto::GeneralError is caught here. out is flushed first, so anything already listed
    // appears before the error text.
    try {
        return command.run(call);
    } catch (const proto::GeneralError& e) {
        out.flush();
        err << e.message() << Qt::endl;
        return ExitFailure;
    }
}

}  // namespace hbs::cli
