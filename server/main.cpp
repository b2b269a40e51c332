// hbserver: serve the protocol, or run an administrative command.
#include "admin.h"
#include "backup.h"
#include "copy.h"
#include "protocol/vocabulary.h"
#include "protocol/clock.h"
#include "listener.h"
#include "mail.h"
#include "reports.h"
#include "log.h"
#include "storage.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTextStream>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using namespace hbs::proto;
using namespace hbs::server;

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT end the event loop cleanly.
void installSignalHandlers(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char c;
        [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &c, 1);
        serverlog::line(QStringLiteral("signal received, shutting down"));
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

QHostAddress parseAddress(const QString& text) {
    if (text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return QHostAddress(QHostAddress::LocalHost);
    if (text == QLatin1String("any") || text == QLatin1String("*")) return QHostAddress(QHostAddress::Any);
    return QHostAddress(text);
}

int usage(QTextStream& err, const QString& message) {
    err << "hbserver: " << message << "\nTry 'hbserver --help'.\n";
    return admin::ExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hbserver"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HBS_VERSION));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The call-blocking server.\n\n"
        "Commands:\n"
        "  serve      serve clients: --db PATH [--listen ADDR] [--port N]\n"
        "             [--smtp URL --mail-from ADDR | --outbox DIR] [--report-hour H]\n"
        "  reports    send the e-mail reports: --db PATH [--now] [--login ID]\n"
        "             [--smtp URL --mail-from ADDR | --outbox DIR]\n"
        "             (without --now, only those due today)\n"
        "  add-owner  create an account: --db PATH --login ID --password PW --email ADDR\n"
        "  demo       create or refresh the demo account (demo/demo), its devices,\n"
        "             their private rules and their calls of the last 30 days: --db PATH\n"
        "  call       decide one incoming call for a device, log it and print the\n"
        "             action and why: --db PATH --device ID --number DIGITS\n"
        "             [--name TEXT] [--at \"yyyy-mm-dd hh:nn:ss\"] (local time, default now)\n"
        "  backup     write a consistent copy of the database, safe while serving:\n"
        "             --db PATH --out FILE (FILE must not exist)\n"
        "  copy       copy a whole database into an empty one, of either kind:\n"
        "             --from PATH|URL --to PATH|URL (the destination must hold no\n"
        "             account; it is created when missing)\n"
        "  scammer add|remove NUMBER       report (as support) / clear a scammer number\n"
        "  genuine add NUMBER --comment C  mark a number genuine; genuine remove NUMBER\n"
        "  marks NUMBER                    print what the database holds on a number\n"
        "  std list | std add NAME --comment C | std add-prefix ID PREFIX... | std remove ID\n"
        "                                  manage the standard rule sets\n"
        "  cnam import FILE.csv            load the caller-name directory (number,name lines)\n"
        "  (each with --db PATH)\n\n"
        "Database: --db takes a file (SQLite, created when missing) or the URL of a\n"
        "PostgreSQL database, postgresql://[user@]host[:port]/name[?sslmode=...], which\n"
        "several hbserver processes may share. The password is never part of the URL:\n"
        "libpq reads it from PGPASSWORD or ~/.pgpass.\n\n"
        "Mail: with --smtp (smtp://[user:password@]host[:port], or smtps://) mail goes\n"
        "through that server, with STARTTLS when it offers it; otherwise each message\n"
        "is written as a .eml file to the outbox folder (default: outbox next to the\n"
        "database).\n\n"
        "Exit codes: 0 success, 1 failed (no such device, database error), 2 usage error."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption dbOption("db", "The database file (created when missing) or postgresql:// URL.", "PATH");
    const QCommandLineOption listenOption("listen", "Address to listen on (default 127.0.0.1).", "ADDR",
                                          "127.0.0.1");
    const QCommandLineOption portOption("port", "TCP port (default 11185; 0 picks a free one).", "N",
                                        QString::number(DefaultPort));
    const QCommandLineOption loginOption("login", "Login id of the new account.", "ID");
    const QCommandLineOption passwordOption("password", "Password of the new account.", "PW");
    const QCommandLineOption emailOption("email", "E-mail address of the new account.", "ADDR");
    const QCommandLineOption deviceOption("device", "call: the device that receives the call.", "ID");
    const QCommandLineOption numberOption("number", "call: the caller's number (digits).", "DIGITS");
    const QCommandLineOption nameOption("name", "call: the caller ID name.", "TEXT");
    const QCommandLineOption commentOption("comment", "genuine add, std add: the comment.", "C");
    const QCommandLineOption outOption("out", "backup: the copy to write.", "FILE");
    const QCommandLineOption fromOption("from", "copy: the database to copy.", "PATH|URL");
    const QCommandLineOption toOption("to", "copy: the empty database to copy into.", "PATH|URL");
    // seed-log (not in the help: it fills a database for benchmarks).
    QCommandLineOption countOption("count", "seed-log: how many calls.", "N");
    QCommandLineOption daysOption("days", "seed-log: spread over this many days back from now.", "D");
    countOption.setFlags(QCommandLineOption::HiddenFromHelp);
    daysOption.setFlags(QCommandLineOption::HiddenFromHelp);
    const QCommandLineOption atOption("at", "call: when the call arrives, local time (default now).",
                                      "yyyy-mm-dd hh:nn:ss");
    // The server's idea of "now" starts at this local time and runs on; tests fix it.
    QCommandLineOption clockOption("clock", "Start the clock at this local time.", "yyyy-mm-dd hh:nn:ss");
    clockOption.setFlags(QCommandLineOption::HiddenFromHelp);
    // Time limits of a connection; tests shorten them.
    QCommandLineOption packetTimeoutOption("packet-timeout-ms", "Time allowed to complete a packet.", "MS");
    QCommandLineOption idleTimeoutOption("idle-timeout-ms", "Time a connection may stay idle.", "MS");
    QCommandLineOption signInTimeoutOption("sign-in-timeout-ms", "Time a connection may stay without signing in.",
                                           "MS");
    packetTimeoutOption.setFlags(QCommandLineOption::HiddenFromHelp);
    idleTimeoutOption.setFlags(QCommandLineOption::HiddenFromHelp);
    signInTimeoutOption.setFlags(QCommandLineOption::HiddenFromHelp);
    // Threads for the requests of signed-in clients (0: all on the event loop); benchmarks vary it.
    QCommandLineOption dbWorkersOption("db-workers", "Database worker threads (default 2).", "N");
    dbWorkersOption.setFlags(QCommandLineOption::HiddenFromHelp);
    // The first wait after a login id's free failures; tests lengthen it.
    QCommandLineOption loginWaitOption("login-wait-s", "First wait after repeated failed logins (default 1).", "S");
    loginWaitOption.setFlags(QCommandLineOption::HiddenFromHelp);
    QCommandLineOption maxConnectionsOption("max-connections", "Open connections in all (default 900).", "N");
    QCommandLineOption maxPerAddressOption("max-per-address", "Open connections from one address (default 256).",
                                           "N");
    const QCommandLineOption smtpOption("smtp", "SMTP server for outgoing mail.", "URL");
    const QCommandLineOption mailFromOption("mail-from", "Sender address of outgoing mail.", "ADDR");
    const QCommandLineOption outboxOption("outbox", "Folder for outgoing mail without SMTP.", "DIR");
    const QCommandLineOption reportHourOption("report-hour", "serve: local hour of the daily report run (default 6).",
                                              "H", "6");
    const QCommandLineOption nowOption("now", "reports: run every enabled report now.");
    parser.addOptions({smtpOption, mailFromOption, outboxOption, reportHourOption, nowOption});
    parser.addOptions({dbOption, listenOption, portOption, loginOption, passwordOption, emailOption,
                       deviceOption, numberOption, nameOption, commentOption, outOption, atOption, packetTimeoutOption,
                       idleTimeoutOption, signInTimeoutOption, maxConnectionsOption, maxPerAddressOption, clockOption,
                       countOption, daysOption, dbWorkersOption, fromOption, toOption, loginWaitOption});
    parser.addPositionalArgument("command", "serve, reports, add-owner, demo, call, backup or copy.");

    if (!parser.parse(app.arguments())) return usage(err, parser.errorText());
    if (parser.isSet(helpOption)) parser.showHelp(0);
    if (parser.isSet(versionOption)) parser.showVersion();

    const QStringList args = parser.positionalArguments();
    if (!args.isEmpty() && admin::isSupportCommand(args.first())) {
        for (const QString& name : parser.optionNames())
            if (name != "db" && name != "comment")
                return usage(err, QStringLiteral("option --%1 does not apply to %2").arg(name, args.first()));
        if (parser.value(dbOption).isEmpty()) return usage(err, "--db PATH is required");
        Storage db;
        QString why;
        if (!db.open(parser.value(dbOption), &why)) {
            err << "hbserver: cannot open database " << sql::displayLocation(parser.value(dbOption)) << ": " << why << "\n";
            return admin::ExitFailed;
        }
        try {
            return admin::support(db, args, parser.value(commentOption), out, err);
        } catch (const StorageError& e) {
            err << "hbserver: database failure: " << e.what() << "\n";
            return admin::ExitFailed;
        }
    }
    if (args.size() != 1) return usage(err, args.isEmpty() ? "no command given" : "give exactly one command");
    const QString command = args.first();
    const QStringList allowed =
        command == "serve"       ? QStringList{"db", "listen", "port", "packet-timeout-ms", "idle-timeout-ms",
                                               "sign-in-timeout-ms", "max-connections", "max-per-address", "clock",
                                               "smtp", "mail-from", "outbox", "report-hour", "db-workers", "login-wait-s"}
        : command == "reports"   ? QStringList{"db", "now", "login", "smtp", "mail-from", "outbox", "clock"}
        : command == "add-owner" ? QStringList{"db", "login", "password", "email"}
        : command == "demo"      ? QStringList{"db", "clock"}
        : command == "call"      ? QStringList{"db", "device", "number", "name", "at", "clock"}
        : command == "seed-log"  ? QStringList{"db", "device", "count", "days", "clock"}
        : command == "backup"    ? QStringList{"db", "out"}
        : command == "copy"      ? QStringList{"from", "to"}
                                 : QStringList{};
    if (allowed.isEmpty()) return usage(err, QStringLiteral("unknown command \"%1\"").arg(command));
    for (const QString& name : parser.optionNames())
        if (!allowed.contains(name))
            return usage(err, QStringLiteral("option --%1 does not apply to %2").arg(name, command));
    if (command == "copy") {
        if (parser.value(fromOption).isEmpty() || parser.value(toOption).isEmpty())
            return usage(err, "copy needs --from and --to");
        return admin::copy(parser.value(fromOption), parser.value(toOption), out, err);
    }
    if (!parser.isSet(dbOption) || parser.value(dbOption).isEmpty()) return usage(err, "--db PATH is required");
    if (command == "backup") {
        if (parser.value(outOption).isEmpty()) return usage(err, "backup needs --out FILE");
        if (sql::isDatabaseUrl(parser.value(dbOption)))
            return usage(err, "backup copies a SQLite database file; back up a PostgreSQL database with pg_dump");
        return admin::backup(parser.value(dbOption), parser.value(outOption), out, err);
    }

    if (parser.isSet(clockOption)) {
        const QDateTime start = parseServerTime(parser.value(clockOption));
        if (!start.isValid()) return usage(err, "not a local time yyyy-mm-dd hh:nn:ss: " + parser.value(clockOption));
        const qint64 shift = QDateTime::currentDateTime().msecsTo(start);
        Clock::setSource([shift] { return QDateTime::currentDateTime().addMSecs(shift); });
    }

    if (command == "serve" || command == "reports") {
        mail::Config mc;
        mc.smtpUrl = parser.value(smtpOption).trimmed();
        mc.from = parser.value(mailFromOption).trimmed();
        mc.outboxDir = parser.isSet(outboxOption)
                           ? parser.value(outboxOption)
                           : sql::isDatabaseUrl(parser.value(dbOption))
                               ? QDir::current().absoluteFilePath(QStringLiteral("outbox"))
                               : QFileInfo(parser.value(dbOption)).absoluteDir().filePath(QStringLiteral("outbox"));
        if (mc.smtp() && !(mc.smtpUrl.startsWith("smtp://") || mc.smtpUrl.startsWith("smtps://")))
            return usage(err, "--smtp needs an smtp:// or smtps:// URL: " + mc.smtpUrl);
        if (mc.smtp() && !mc.from.contains('@')) return usage(err, "--smtp needs --mail-from ADDR");
        if (mc.smtp() && parser.isSet(outboxOption)) return usage(err, "give --smtp or --outbox, not both");
        mail::configure(mc);
    }
    int reportHour = 6;
    if (command == "serve") {
        bool ok = false;
        reportHour = parser.value(reportHourOption).toInt(&ok);
        if (!ok || reportHour < 0 || reportHour > 23) return usage(err, "not an hour 0-23: " + parser.value(reportHourOption));
    }

    QHostAddress address;
    quint16 port = 0;
    SessionLimits limits;
    GuardLimits guardLimits;
    QString loginId, email;
    int32_t callDevice = 0;
    QString callNumber, callName;
    QDateTime callAt;
    int seedCount = 0, seedDays = 0;
    if (command == "serve") {
        address = parseAddress(parser.value(listenOption));
        if (address.isNull()) return usage(err, "not an IP address: " + parser.value(listenOption));
        bool ok = false;
        const int p = parser.value(portOption).toInt(&ok);
        if (!ok || p < 0 || p > 65535) return usage(err, "not a port number: " + parser.value(portOption));
        port = quint16(p);
        for (const auto& [option, target] : {std::pair{&packetTimeoutOption, &limits.packetMs},
                                             std::pair{&idleTimeoutOption, &limits.idleMs},
                                             std::pair{&signInTimeoutOption, &limits.signInMs}}) {
            if (!parser.isSet(*option)) continue;
            const int ms = parser.value(*option).toInt(&ok);
            if (!ok || ms < 1) return usage(err, "not a time in milliseconds: " + parser.value(*option));
            *target = ms;
        }
        if (parser.isSet(dbWorkersOption)) {
            const int n = parser.value(dbWorkersOption).toInt(&ok);
            if (!ok || n < 0 || n > 64) return usage(err, "not a number of database workers: " + parser.value(dbWorkersOption));
            limits.dbWorkers = n;
        }
        if (parser.isSet(loginWaitOption)) {
            const int s = parser.value(loginWaitOption).toInt(&ok);
            if (!ok || s < 1 || s > guardLimits.maxDelaySec)
                return usage(err, "not a number of seconds: " + parser.value(loginWaitOption));
            guardLimits.firstDelaySec = s;
        }
        for (const auto& [option, target] : {std::pair{&maxConnectionsOption, &limits.maxConnections},
                                             std::pair{&maxPerAddressOption, &limits.maxPerAddress}}) {
            if (!parser.isSet(*option)) continue;
            const int n = parser.value(*option).toInt(&ok);
            if (!ok || n < 1) return usage(err, "not a number of connections: " + parser.value(*option));
            *target = n;
        }
    } else if (command == "add-owner") {
        if (!parser.isSet(loginOption) || !parser.isSet(passwordOption) || !parser.isSet(emailOption))
            return usage(err, "add-owner needs --login, --password and --email");
        loginId = parser.value(loginOption).trimmed();
        email = parser.value(emailOption).trimmed();
        if (loginId.isEmpty() || loginId.toUtf8().size() > 30)
            return usage(err, "the login id must have 1 to 30 characters");
        if (email.isEmpty() || email.toUtf8().size() > 80 || !email.contains('@'))
            return usage(err, "not an e-mail address: " + email);
    } else if (command == "call") {
        if (!parser.isSet(deviceOption) || !parser.isSet(numberOption))
            return usage(err, "call needs --device and --number");
        bool ok = false;
        callDevice = parser.value(deviceOption).toInt(&ok);
        if (!ok || callDevice <= 0) return usage(err, "not a device id: " + parser.value(deviceOption));
        callNumber = parser.value(numberOption).trimmed();
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,30}$"));
        if (!digits.match(callNumber).hasMatch())
            return usage(err, "the number must have 1 to 30 digits and nothing else: " + parser.value(numberOption));
        callName = parser.value(nameOption).trimmed();
        if (callName.toUtf8().size() > 30) return usage(err, "the caller ID name must fit in 30 bytes");
        callAt = parser.isSet(atOption) ? parseServerTime(parser.value(atOption)) : Clock::now();
        if (!callAt.isValid()) return usage(err, "not a local time yyyy-mm-dd hh:nn:ss: " + parser.value(atOption));
        callAt = callAt.addMSecs(-callAt.time().msec());  // the log keeps whole seconds
    } else if (command == "seed-log") {
        if (!parser.isSet(deviceOption) || !parser.isSet(countOption) || !parser.isSet(daysOption))
            return usage(err, "seed-log needs --device, --count and --days");
        bool ok = false;
        callDevice = parser.value(deviceOption).toInt(&ok);
        if (!ok || callDevice <= 0) return usage(err, "not a device id: " + parser.value(deviceOption));
        seedCount = parser.value(countOption).toInt(&ok);
        if (!ok || seedCount < 0 || seedCount > 10000000) return usage(err, "not a count: " + parser.value(countOption));
        seedDays = parser.value(daysOption).toInt(&ok);
        if (!ok || seedDays < 1 || seedDays > 3660) return usage(err, "not a number of days: " + parser.value(daysOption));
    }

    Storage db;
    QString why;
    if (!db.open(parser.value(dbOption), &why)) {
        err << "hbserver: cannot open database " << sql::displayLocation(parser.value(dbOption)) << ": " << why << "\n";
        return admin::ExitFailed;
    }

    try {
        if (command == "add-owner")
            return admin::addOwner(db, loginId, parser.value(passwordOption), email, out, err);
        if (command == "demo") return admin::demo(db, out, err);
        if (command == "call") return admin::call(db, callDevice, callNumber, callName, callAt, out, err);
        if (command == "reports") {
            const int failed = reports::run(db, Clock::now(), parser.isSet(nowOption), parser.value(loginOption).trimmed(), &out);
            return failed ? admin::ExitFailed : admin::ExitOk;
        }
        if (command == "seed-log") return admin::seedLog(db, callDevice, seedCount, seedDays, out, err);
    } catch (const StorageError& e) {
        err << "hbserver: database failure: " << e.what() << "\n";
        return admin::ExitFailed;
    }

    // serve
    serverlog::makeNonBlocking();
    const Dispatcher dispatcher = Dispatcher::standard();
    Listener listener(dispatcher, db, limits, guardLimits);
    if (!listener.listen(address, port)) {
        err << "hbserver: cannot listen on " << address.toString() << ":" << port << ": " << listener.errorString()
            << "\n";
        return admin::ExitFailed;
    }
    installSignalHandlers(app);
    reports::startScheduler(parser.value(dbOption), reportHour, &app);
    out << "listening on " << listener.address().toString() << ":" << listener.port() << Qt::endl;
    serverlog::line(QStringLiteral("hbserver " HBS_VERSION " serving %1 on %2:%3")
                        .arg(sql::displayLocation(parser.value(dbOption)), listener.address().toString())
                        .arg(listener.port()));
    serverlog::line(mail::config().smtp()
                        ? QStringLiteral("mail goes through %1 from %2").arg(QUrl(mail::config().smtpUrl).toDisplayString(QUrl::RemovePassword), mail::config().from)
                        : QStringLiteral("no SMTP server: mail is written to %1").arg(mail::config().outboxDir));
    const int rc = app.exec();
    listener.close();
    serverlog::line(QStringLiteral("stopped"));
    return rc;
}
