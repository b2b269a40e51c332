/*
 * Turns the fixed option table below and the caller's list of commands into one Qt command-line
 * parser, then picks the command the positional words name and runs it with an Invocation.
 * runCommandLine fixes the order: parse, handle --help and --version, find the command, refuse
 * options the command does not list, require --db where needed, install a shifted clock for
 * --clock, and only then run. Invocation is what commands get: it writes usage errors, opens the
 * database and turns storage failures into an exit code, reads secrets from files, and checks and
 * applies the mail settings.
 */
#include "admin/commandline.h"

#include "domain/mail.h"
#include "protocol/clock.h"
#include "protocol/records.h"
#include "protocol/vocabulary.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace hbs::server::admin {

namespace {

// Every option of every command, in the order --help shows them.
struct Option {
    const char* name;
    const char* description;
    const char* valueName;  // empty: a switch
    // Passed to QCommandLineOption as its default, so value() returns it when the option is
    // absent; a null QString means no default.
    QString defaultValue;
    // Hidden options are still parsed and accepted; HiddenFromHelp only leaves them out of --help.
    bool hidden;
};

// A function-local static, built once on first use; the returned reference stays valid for the
// life of the process.
const QVector<Option>& options() {
    static const QVector<Option> all = {
        {"smtp", "SMTP server for outgoing mail: smtp://[user@]host[:port] or smtps://.", "URL", {}, false},
        {"smtp-password-file", "File whose first line is the SMTP login's password (default: the systemd credential"
                               " smtp-password in $CREDENTIALS_DIRECTORY).", "FILE", {}, false},
        {"smtp-insecure", "Allow the SMTP login without TLS.", "", {}, false},
        {"smtp-ca", "Certificates (PEM) to trust for the SMTP server.", "FILE", {}, false},
        {"mail-from", "Sender address of outgoing mail.", "ADDR", {}, false},
        {"outbox", "Folder for outgoing mail without SMTP.", "DIR", {}, false},
        {"report-hour", "serve: local hour of the daily report run (default 6).", "H", QStringLiteral("6"), false},
        {"now", "reports: run every enabled report now.", "", {}, false},
        {"db", "The database file (created when missing) or postgresql:// URL.", "PATH", {}, false},
        {"listen", "Address to listen on (default 127.0.0.1).", "ADDR", QStringLiteral("127.0.0.1"), false},
        {"port", "TCP port (default 11185; 0 picks a free one).", "N", QString::number(proto::DefaultPort), false},
        {"tls-cert", "serve: certificate (PEM, the server's first, then its chain) for TLS.", "FILE", {}, false},
        {"tls-key", "serve: its private key (PEM; a relative name is looked up in $CREDENTIALS_DIRECTORY).", "FILE",
         {}, false},
        {"tls-port", "serve: a second port that serves TLS only (default: TLS on --port).", "N", {}, false},
        {"require-tls", "serve: refuse connections that are not encrypted.", "", {}, false},
        {"allow-plain", "serve: allow unencrypted connections on an address other than loopback.", "", {}, false},
        {"login", "add-owner: the new account's login id; reports, genuine keep: the account.", "ID", {}, false},
        {"password", "Password of the new account (visible to other users: prefer --password-file or the"
                     " prompt).", "PW", {}, false},
        {"password-file", "add-owner: file whose first line is the password.", "FILE", {}, false},
        {"email", "E-mail address of the new account.", "ADDR", {}, false},
        {"device", "call: the device that receives the call.", "ID", {}, false},
        {"number", "call: the caller's number (digits).", "DIGITS", {}, false},
        {"name", "call: the caller ID name.", "TEXT", {}, false},
        {"comment", "genuine add, std add: the comment.", "C", {}, false},
        {"out", "backup: the copy to write.", "FILE", {}, false},
        {"at", "call: when the call arrives, local time (default now).", "yyyy-mm-dd hh:nn:ss", {}, false},
        // Time limits of a connection; tests shorten them.
        {"packet-timeout-ms", "Time allowed to complete a packet.", "MS", {}, true},
        {"idle-timeout-ms", "Time a connection may stay idle.", "MS", {}, true},
        {"sign-in-timeout-ms", "Time a connection may stay without signing in.", "MS", {}, true},
        {"max-connections", "Open connections in all (default 4096).", "N", {}, false},
        {"device-port", "serve: also answer units' call requests over HTTP on this port.", "N", {}, false},
        {"renew", "device token: issue a new secret (the old one stops working).", "", {}, false},
        {"max-per-address", "Open connections from one address (default 256).", "N", {}, false},
        {"max-unsigned", "Open connections not signed in, all addresses (default 1024).", "N", {}, false},
        {"max-per-account", "Signed-in connections of one account (default 128).", "N", {}, false},
        // The server's idea of "now" starts at this local time and runs on; tests fix it.
        {"clock", "Start the clock at this local time.", "yyyy-mm-dd hh:nn:ss", {}, true},
        // seed-log fills a database for benchmarks.
        {"count", "seed-log: how many calls.", "N", {}, true},
        {"days", "seed-log: spread over this many days back from now.", "D", {}, true},
        // Threads for the requests of signed-in clients (0: all on the event loop); benchmarks vary it.
        {"db-workers", "Database worker threads (default 2).", "N", {}, true},
        {"from", "copy: the database to copy; restore: the backup.", "PATH|URL", {}, false},
        {"to", "copy: the empty database to copy into.", "PATH|URL", {}, false},
        {"signup", "serve: \"open\" lets anyone create an account without mail (the code is shown on screen);"
                   " default \"closed\" without --smtp.", "open|closed", {}, false},
        {"mails-per-hour", "serve: mails caused by clients per hour, in all (default 200).", "N", {}, false},
        {"mails-per-client-hour", "serve: mails caused per hour by one client address (default 10).", "N", {}, false},
        // The first wait after a login id's free failures; tests lengthen it.
        {"login-wait-s", "First wait after repeated failed logins (default 1).", "S", {}, true},
    };
    return all;
}

const char* const Intro = "The call-blocking server.\n\nCommands:\n";
const char* const Closing =
    "\n"
    "Database: --db takes a file (SQLite, created when missing) or the URL of a\n"
    "PostgreSQL database, postgresql://[user@]host[:port]/name[?sslmode=...], which\n"
    "several hbserver processes may share. The password is never part of the URL:\n"
    "libpq reads it from PGPASSWORD or ~/.pgpass.\n\n"
    "Mail: with --smtp (smtp://[user@]host[:port], or smtps://) mail goes through\n"
    "that server, with STARTTLS when it offers it. A login's password comes from\n"
    "--smtp-password-file or the systemd credential smtp-password, never from the\n"
    "URL, and goes only over TLS unless --smtp-insecure. Without --smtp each message\n"
    "is written as a .eml file to the outbox folder, readable by its owner only:\n"
    "--outbox DIR, else outbox in the service's state folder under systemd\n"
    "($STATE_DIRECTORY), else outbox next to the database file; with a PostgreSQL\n"
    "database and neither, give --outbox or --smtp. Sign-up is closed unless\n"
    "--signup open.\n\n"
    "Exit codes: 0 success, 1 failed (no such device, database error), 2 usage error.";

// The help text is Intro, then each command's own help in list order, then Closing; a command with
// empty help adds nothing and so stays out of --help.
QString description(const QVector<Command>& commands) {
    QString text = QLatin1String(Intro);
    for (const Command& c : commands) text += c.help;
    return text + QLatin1String(Closing);
}

// "serve, reports, ... or copy."
QString commandNames(const QVector<Command>& commands) {
    // Only commands that have help and take no extra words are named; for serve, reports and copy
    // this gives "serve, reports or copy.".
    QStringList names;
    for (const Command& c : commands)
        if (!c.help.isEmpty() && !c.takesWords) names << c.name;
    const QString last = names.takeLast();
    return names.join(QLatin1String(", ")) + QLatin1String(" or ") + last + QLatin1Char('.');
}

// The command the positional arguments name; null after a usage error (in *exit).
const Command* find(const QVector<Command>& commands, const Invocation& inv, int* exit) {
    // Commands that take words are matched first, by the first word alone, so "genuine keep 123"
    // reaches such a "genuine" command whatever number of words follow.
    const QStringList& words = inv.words;
    if (!words.isEmpty())
        for (const Command& c : commands)
            if (c.takesWords && c.name == words.first()) return &c;
    // Any other command must be the only word: "serve extra" gives "give exactly one command", and
    // no words at all gives "no command given".
    if (words.size() != 1) {
        *exit = inv.usage(words.isEmpty() ? QStringLiteral("no command given")
                                          : QStringLiteral("give exactly one command"));
        return nullptr;
    }
    for (const Command& c : commands)
        if (!c.takesWords && c.name == words.first()) return &c;
    *exit = inv.usage(QStringLiteral("unknown command \"%1\"").arg(words.first()));
    return nullptr;
}

}  // namespace

// Returns ExitUsage so that a caller can write "return inv.usage(...)" in one step.
int Invocation::usage(const QString& message) const {
    err << "hbserver: " << message << "\nTry 'hbserver --help'.\n";
    return ExitUsage;
}

bool Invocation::open(store::Store& db) const {
    QString why;
    // On failure the message names the location through store::displayLocation rather than
    // printing the raw --db value.
    if (db.open(value("db"), &why)) return true;
    err << "hbserver: cannot open database " << store::displayLocation(value("db")) << ": " << why << "\n";
    return false;
}

int Invocation::onDatabase(const std::function<int(store::Store&)>& work) const {
    // A fresh Store for each call, closed when it goes out of scope on every return path.
    store::Store db;
    if (!open(db)) return ExitFailed;
    try {
        return work(db);
    } catch (const store::StorageError& e) {
        err << "hbserver: database failure: " << e.what() << "\n";
        return ExitFailed;
    }
}

namespace {

// The first line of a file, without its line ending; null when unreadable.
QString firstLine(const QString& path, QString* why) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
        // A null string marks failure; a readable but empty file gives an empty, non-null string,
        // which callers tell apart with isNull().
        return QString();
    }
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    return QString::fromUtf8(line);
}

}  // namespace

QString Invocation::secretFromFile(const QString& path) const {
    QString why;
    const QString s = firstLine(path, &why);
    // The reason goes to err here, so callers only check isNull() and return ExitFailed.
    if (s.isNull()) err << "hbserver: " << why << "\n";
    return s;
}

// Returns 0 when the mail settings were applied, else an exit code after a message;
// domain::mail::configure runs only once every check has passed.
int Invocation::configureMail() const {
    domain::mail::Config mc;
    mc.smtpUrl = value("smtp").trimmed();
    mc.from = value("mail-from").trimmed();
    // The outbox: --outbox, else in the state folder systemd gives the
    // service (the first of its folders), else beside a database file; a
    // PostgreSQL database has no folder, and the working folder of a service
    // may be "/".
    const QString stateDir = qEnvironmentVariable("STATE_DIRECTORY").section(QLatin1Char(':'), 0, 0);
    if (isSet("outbox"))
        mc.outboxDir = value("outbox");
    else if (!stateDir.isEmpty())
        mc.outboxDir = QDir(stateDir).absoluteFilePath(QStringLiteral("outbox"));
    else if (!store::isDatabaseUrl(value("db")))
        mc.outboxDir = QFileInfo(value("db")).absoluteDir().filePath(QStringLiteral("outbox"));
    else if (!mc.smtp())
        return usage("mail needs --smtp URL --mail-from ADDR or --outbox DIR: a PostgreSQL database has no folder "
                     "for the outbox (nor has this process a systemd state folder, $STATE_DIRECTORY)");
    if (mc.smtp() && !(mc.smtpUrl.startsWith("smtp://") || mc.smtpUrl.startsWith("smtps://")))
        return usage("--smtp needs an smtp:// or smtps:// URL: " + mc.smtpUrl);
    if (mc.smtp() && !mc.from.contains('@')) return usage("--smtp needs --mail-from ADDR");
    // Only an explicit --outbox clashes with --smtp; an outbox derived from the state folder or
    // the database is simply set alongside.
    if (mc.smtp() && isSet("outbox")) return usage("give --smtp or --outbox, not both");
    // With no --smtp the URL is empty, so the password and user-name checks below never fire on
    // it.
    const QUrl url(mc.smtpUrl);
    // A password on the command line shows in ps and in the service's status.
    if (!url.password().isEmpty())
        return usage("no password in the --smtp URL: put it in --smtp-password-file or the credential smtp-password");
    QString passwordFile = value("smtp-password-file");
    const QString credentials = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    // The systemd credential is used only when no --smtp-password-file was given and the file
    // actually exists there.
    if (passwordFile.isEmpty() && !credentials.isEmpty() && QFileInfo::exists(credentials + "/smtp-password"))
        passwordFile = credentials + "/smtp-password";
    if (!passwordFile.isEmpty()) {
        // A password without a user name in the URL is refused before the file is even read.
        if (url.userName().isEmpty()) return usage("an SMTP password needs a user name in the URL: smtp://user@host");
        mc.password = secretFromFile(passwordFile);
        // Null means the file could not be read (already reported); an empty first line is
        // accepted as an empty password.
        if (mc.password.isNull()) return ExitFailed;
    }
    mc.insecure = isSet("smtp-insecure");
    mc.caFile = value("smtp-ca");
    domain::mail::configure(mc);
    return 0;
}

int runCommandLine(const QStringList& arguments, const QVector<Command>& commands) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    QCommandLineParser parser;
    parser.setApplicationDescription(description(commands));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    // An empty valueName makes the QCommandLineOption a switch that takes no value.
    for (const Option& o : options()) {
        QCommandLineOption option(QLatin1String(o.name), QLatin1String(o.description), QLatin1String(o.valueName),
                                  o.defaultValue);
        if (o.hidden) option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addPositionalArgument("command", commandNames(commands));

    Invocation inv{parser, {}, out, err};
    if (!parser.parse(arguments)) return inv.usage(parser.errorText());
    // showHelp and showVersion print and end the process, so nothing after them runs for --help or
    // --version.
    if (parser.isSet(helpOption)) parser.showHelp(0);
    if (parser.isSet(versionOption)) parser.showVersion();
    inv.words = parser.positionalArguments();

    // Starts as ExitUsage; find overwrites it with usage()'s result whenever it returns null.
    int exit = ExitUsage;
    const Command* command = find(commands, inv, &exit);
    if (!command) return exit;
    // optionNames lists only the options given on the command line, so defaults such as --listen
    // or --port never trip this check.
    for (const QString& name : parser.optionNames())
        if (!command->options.contains(name))
            return inv.usage(QStringLiteral("option --%1 does not apply to %2").arg(name, command->name));
    // value("db") has no default, so an absent or empty --db is refused for commands that need a
    // database.
    if (command->needsDb && inv.value("db").isEmpty()) return inv.usage("--db PATH is required");
    if (parser.isSet("clock")) {
        const QDateTime start = proto::parseServerTime(parser.value("clock"));
        if (!start.isValid()) return inv.usage("not a local time yyyy-mm-dd hh:nn:ss: " + parser.value("clock"));
        // The offset is taken once; the clock then returns the real current time plus that offset,
        // so it keeps running from the given start, e.g. a start one hour ahead gives a shift of
        // 3600000 ms.
        const qint64 shift = QDateTime::currentDateTime().msecsTo(start);
        proto::Clock::setSource([shift] { return QDateTime::currentDateTime().addMSecs(shift); });
    }
    // Every check above has passed by this point; the command's exit code becomes the program's.
    return command->run(inv);
}

}  // namespace hbs::server::admin
