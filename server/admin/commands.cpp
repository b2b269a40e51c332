/*
 * Builds hbserver's command table: each row's run function checks its options from the Invocation,
 * turns a bad argument into ExitUsage through inv.usage, and only then hands the work to
 * onDatabase or to the backup, restore and copy functions. Checking first means a mistyped
 * argument never opens or creates the database. The support rows are made by support(), which
 * wraps a function of the store and the invocation so that it runs on the opened --db database
 * with the words after the command's name.
 */
#include "admin/commands.h"

#include "admin/admin.h"
#include "admin/backup.h"
#include "admin/copy.h"
#include "domain/reports.h"
#include "protocol/clock.h"
#include "protocol/validity.h"
#include "protocol/vocabulary.h"
#include "store/store.h"

#include <termios.h>
#include <unistd.h>

namespace hbs::server::admin {

using namespace hbs::proto;
using store::Store;

namespace {

// A line typed at the terminal without echo.
QString promptedPassword(QTextStream& err, const QString& prompt) {
    // tcgetattr fails when stdin is not a terminal; echo is then left alone and the line is read
    // as typed. When it succeeds, ECHO is turned off but ECHONL kept, so the Enter still moves the
    // next prompt to a new line, and TCSAFLUSH drops anything typed ahead.
    termios saved{};
    const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
        termios noEcho = saved;
        noEcho.c_lflag &= ~tcflag_t(ECHO);
        noEcho.c_lflag |= ECHONL;
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &noEcho);
    }
    // The flush is needed because readLine blocks, and the prompt must be visible before it does.
    err << prompt << Qt::flush;
    QTextStream in(stdin);
    const QString line = in.readLine();
    // The saved settings are put back only when they were read, so a non-terminal stdin is never
    // touched.
    if (quiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return line;
}

// configureMail's nonzero result is a usage error's exit code and ends the command before the
// database is opened. Any nonzero result of the reports run becomes ExitFailed.
int reports(Invocation& inv) {
    if (const int exit = inv.configureMail()) return exit;
    return inv.onDatabase([&inv](Store& db) {
        const int failed =
            domain::reports::run(db, Clock::now(), inv.isSet("now"), inv.value("login").trimmed(), &inv.out);
        return failed ? ExitFailed : ExitOk;
    });
}

// The new account's password: --password, the first line of
// --password-file, or typed twice at a prompt without echo on a terminal.
// Null after a message (in *exit).
QString newPassword(Invocation& inv, int* exit) {
    // Both sources together are refused before either is read.
    if (inv.isSet("password") && inv.isSet("password-file")) {
        *exit = inv.usage("give --password or --password-file, not both");
        return QString();
    }
    QString pw;
    if (inv.isSet("password")) {
        pw = inv.value("password");
    } else if (inv.isSet("password-file")) {
        // *exit is set to ExitFailed before the null check: an unreadable file is a failure, not a
        // usage error, and secretFromFile has printed why. A readable but empty first line is not
        // null and reaches the empty check below, which sets ExitUsage instead.
        pw = inv.secretFromFile(inv.value("password-file"));
        *exit = ExitFailed;
        if (pw.isNull()) return QString();
    } else if (::isatty(STDIN_FILENO)) {
        pw = promptedPassword(inv.err, QStringLiteral("Password: "));
        // The second prompt is skipped when the first answer is empty, so an empty entry goes to
        // the empty-password error rather than asking again.
        if (!pw.isEmpty() && promptedPassword(inv.err, QStringLiteral("Password again: ")) != pw) {
            *exit = inv.usage("the passwords differ");
            return QString();
        }
    } else {
        *exit = inv.usage("add-owner needs --password-file (or a terminal to type the password at)");
        return QString();
    }
    // Catches --password "", an empty first line of the file and an empty answer at the prompt
    // alike.
    if (pw.isEmpty()) {
        *exit = inv.usage("the password must not be empty");
        return QString();
    }
    return pw;
}

int addOwnerCommand(Invocation& inv) {
    // isSet only tests presence; an empty value passes here and is refused by validLoginId.
    if (!inv.isSet("login") || !inv.isSet("email")) return inv.usage("add-owner needs --login and --email");
    const QString loginId = inv.value("login").trimmed();
    const QString email = inv.value("email").trimmed();
    // The rules sign-up checks with.
    if (!validLoginId(loginId))
        return inv.usage(QStringLiteral("the login id must have 1 to %1 letters (A-Z, a-z) and digits: %2")
                             .arg(MaxLoginIdChars)
                             .arg(loginId));
    // The length limit is counted in UTF-8 bytes, so a non-ASCII address reaches MaxEmailChars
    // sooner than its character count suggests.
    if (!validEmail(email) || email.toUtf8().size() > MaxEmailChars) return inv.usage("not an e-mail address: " + email);
    // newPassword overwrites exit on each path that returns null, so this value is read only after
    // it has been set.
    int exit = ExitUsage;
    const QString password = newPassword(inv, &exit);
    if (password.isNull()) return exit;
    return inv.onDatabase([&](Store& db) { return addOwner(db, loginId, password, email, inv.out, inv.err); });
}

// --device: a device id; 0 after a usage error (in *exit).
int32_t deviceArg(Invocation& inv, int* exit) {
    // toInt fails on text and on values outside int32, and 0 and negatives are refused, which lets
    // 0 stand for the error: "12" gives 12, while "-3" or "abc" give 0 and ExitUsage in *exit.
    bool ok = false;
    const int32_t id = inv.value("device").toInt(&ok);
    if (ok && id > 0) return id;
    *exit = inv.usage("not a device id: " + inv.value("device"));
    return 0;
}

int callCommand(Invocation& inv) {
    if (!inv.isSet("device") || !inv.isSet("number")) return inv.usage("call needs --device and --number");
    int exit = ExitUsage;
    const int32_t device = deviceArg(inv, &exit);
    if (!device) return exit;
    const QString number = inv.value("number").trimmed();
    // The number is checked after trimming, but the message shows it as it was given.
    if (!validDigits(number))
        return inv.usage(QStringLiteral("the number must have 1 to %1 digits and nothing else: ").arg(MaxDigits) +
                         inv.value("number"));
    const QString name = inv.value("name").trimmed();
    // The caller ID name is limited in UTF-8 bytes to the log's field width; an absent --name
    // gives an empty name, which passes.
    if (name.toUtf8().size() > LogRec::CidNameWidth)
        return inv.usage(QStringLiteral("the caller ID name must fit in %1 bytes").arg(LogRec::CidNameWidth));
    // Without --at the call is placed at the current server time; a text parseServerTime cannot
    // read gives an invalid time.
    QDateTime at = inv.isSet("at") ? parseServerTime(inv.value("at")) : Clock::now();
    if (!at.isValid()) return inv.usage("not a local time yyyy-mm-dd hh:nn:ss: " + inv.value("at"));
    // Dropping the milliseconds: 12:00:05.750 minus 750 ms is 12:00:05.000.
    at = at.addMSecs(-at.time().msec());  // the log keeps whole seconds
    return inv.onDatabase([&](Store& db) { return call(db, device, number, name, at, inv.out, inv.err); });
}

int seedLogCommand(Invocation& inv) {
    if (!inv.isSet("device") || !inv.isSet("count") || !inv.isSet("days"))
        return inv.usage("seed-log needs --device, --count and --days");
    int exit = ExitUsage;
    const int32_t device = deviceArg(inv, &exit);
    if (!device) return exit;
    bool ok = false;
    const int count = inv.value("count").toInt(&ok);
    // A count of 0 is accepted; the limits are 10,000,000 rows and 1 to 3,660 days.
    if (!ok || count < 0 || count > 10000000) return inv.usage("not a count: " + inv.value("count"));
    const int days = inv.value("days").toInt(&ok);
    if (!ok || days < 1 || days > 3660) return inv.usage("not a number of days: " + inv.value("days"));
    return inv.onDatabase([&](Store& db) { return seedLog(db, device, count, days, inv.out, inv.err); });
}

int backupCommand(Invocation& inv) {
    // An empty value covers both an absent --out and an empty one.
    if (inv.value("out").isEmpty()) return inv.usage("backup needs --out FILE");
    // A database URL is refused before backup touches any file.
    if (store::isDatabaseUrl(inv.value("db")))
        return inv.usage("backup copies a SQLite database file; back up a PostgreSQL database with pg_dump");
    // backup and restore take the path itself rather than an opened Store, so they run outside
    // onDatabase.
    return backup(inv.value("db"), inv.value("out"), inv.out, inv.err);
}

int restoreCommand(Invocation& inv) {
    if (inv.value("from").isEmpty()) return inv.usage("restore needs --from BACKUP");
    if (store::isDatabaseUrl(inv.value("db")))
        return inv.usage("restore puts a SQLite database file in place; restore PostgreSQL with pg_restore");
    return restore(inv.value("from"), inv.value("db"), inv.out, inv.err);
}

// The copy row sets needsDb to false: it needs no --db, and copy opens both databases itself.
int copyCommand(Invocation& inv) {
    if (inv.value("from").isEmpty() || inv.value("to").isEmpty()) return inv.usage("copy needs --from and --to");
    return copy(inv.value("from"), inv.value("to"), inv.out, inv.err);
}

// A support command: the words after its name, on the database.
Command support(const char* name, QStringList options, const char* help,
                std::function<int(Store&, const Invocation&)> work) {
    // The positional fields are name, options, help, takesWords (true: words follow the name),
    // needsDb (true) and run, which is filled in next.
    Command c{QLatin1String(name), std::move(options), QLatin1String(help), true, true, {}};
    // work is captured by value so it lives as long as the returned Command; the database is
    // opened only when the command runs.
    c.run = [work](Invocation& inv) { return inv.onDatabase([&](Store& db) { return work(db, inv); }); };
    return c;
}

}  // namespace

// The mail options belong to reports alone and are appended to its own.
QVector<Command> commands() {
    const QStringList mail{"smtp", "mail-from", "outbox", "smtp-password-file", "smtp-insecure", "smtp-ca"};
    return {
        {"reports", QStringList{"db", "now", "login", "clock"} + mail,
         "  reports    send the e-mail reports: --db PATH [--now] [--login ID]\n"
         "             [--smtp URL --mail-from ADDR | --outbox DIR]\n"
         "             (without --now, only those due today)\n",
         false, true, reports},
        {"add-owner",
         {"db", "login", "password", "password-file", "email"},
         "  add-owner  create an account: --db PATH --login ID --email ADDR\n"
         "             [--password-file FILE | --password PW] (else typed at a prompt)\n",
         false,
         true,
         addOwnerCommand},
        {"demo",
         {"db", "clock"},
         "  demo       create or refresh the demo account (demo/demo), its devices,\n"
         "             their private rules and their calls of the last 30 days: --db PATH\n",
         false,
         true,
         [](Invocation& inv) { return inv.onDatabase([&](Store& db) { return demo(db, inv.out, inv.err); }); }},
        {"call",
         {"db", "device", "number", "name", "at", "clock"},
         "  call       decide one incoming call for a device, log it and print the\n"
         "             action and why: --db PATH --device ID --number DIGITS\n"
         "             [--name TEXT] [--at \"yyyy-mm-dd hh:nn:ss\"] (local time, default now)\n",
         false,
         true,
         callCommand},
        // Not in the help: it fills a database for benchmarks.
        {"seed-log", {"db", "device", "count", "days", "clock"}, "", false, true, seedLogCommand},
        {"backup",
         {"db", "out"},
         "  backup     write a consistent copy of the database, safe while serving:\n"
         "             --db PATH --out FILE (FILE must not exist)\n",
         false,
         true,
         backupCommand},
        {"restore",
         {"db", "from"},
         "  restore    put a backup in the database's place, keeping the database's\n"
         "             owner and mode (stop the server first): --db PATH --from BACKUP\n",
         false,
         true,
         restoreCommand},
        {"copy",
         {"from", "to"},
         "  copy       copy a whole database into an empty one, of either kind:\n"
         "             --from PATH|URL --to PATH|URL (the destination must hold no\n"
         "             account; it is created when missing)\n",
         false,
         false,
         copyCommand},
        support("scammer", {"db", "comment"},
                "  scammer add|remove NUMBER       report (as support) / clear a scammer number\n",
                [](Store& db, const Invocation& inv) { return scammer(db, inv.words.mid(1), inv.out, inv.err); }),
        support("genuine", {"db", "comment", "login"},
                "  genuine add NUMBER --comment C  mark a number genuine; genuine remove NUMBER\n"
                "  genuine keep NUMBER --login ID  keep an account's genuine mark, with its comment\n",
                [](Store& db, const Invocation& inv) {
                    // words.value(1) is empty when no sub-command was given, so that case goes to
                    // genuine, which answers with the usage.
                    if (inv.words.value(1) == "keep")
                        return keepGenuine(db, inv.words.mid(1), inv.value("login"), inv.out, inv.err);
                    return genuine(db, inv.words.mid(1), inv.value("comment"), inv.out, inv.err);
                }),
        support("device", {"db", "renew"},
                "  device holder MAC               print the device and account that hold a MAC address\n"
                "  device release MAC              free the MAC address for another device\n"
                "  device token MAC [--renew]      the secret of the unit with this MAC address:\n"
                "                                  issued when it has none, replaced with --renew\n",
                [](Store& db, const Invocation& inv) {
                    // Only "token" goes to deviceToken with --renew; holder, release and any other
                    // word go to deviceMac, which refuses the unknown ones.
                    if (inv.words.value(1) == QLatin1String("token"))
                        return deviceToken(db, inv.words.mid(1), inv.isSet("renew"), inv.out, inv.err);
                    return deviceMac(db, inv.words.mid(1), inv.out, inv.err);
                }),
        support("marks", {"db", "comment"},
                "  marks NUMBER                    print what the database holds on a number\n",
                [](Store& db, const Invocation& inv) { return marks(db, inv.words.mid(1), inv.out, inv.err); }),
        support("std", {"db", "comment"},
                "  std list | std add NAME --comment C | std add-prefix ID PREFIX... | std remove ID\n"
                "                                  manage the standard rule sets\n",
                [](Store& db, const Invocation& inv) {
                    // The comment is passed whatever the sub-command; standardSets reads it only
                    // for add.
                    return standardSets(db, inv.words.mid(1), inv.value("comment"), inv.out, inv.err);
                }),
        support("cnam", {"db", "comment"},
                "  cnam import FILE.csv            load the caller-name directory (number,name lines)\n"
                "  (each with --db PATH)\n",
                [](Store& db, const Invocation& inv) { return callerNames(db, inv.words.mid(1), inv.out, inv.err); }),
    };
}

}  // namespace hbs::server::admin
