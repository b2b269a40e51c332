/*
 * Runs the `serve` command: it checks every option before opening anything, then opens the store,
 * starts the listeners, handles signals, schedules reports, logs the setup and runs the Qt event
 * loop until a signal ends it. Each bad option returns at once with a usage message, so no port is
 * opened and no database is touched on a wrong command line. The limits, guard settings, account
 * policy and TLS credentials are filled in here and handed to the listeners. All of them are
 * locals of `serve`, which lives as long as the event loop. After the loop ends, the listeners are
 * closed and queued mail gets a bounded time to go out; `serveCommand` ties the option names and
 * usage text to `serve`.
 */
#include "serve.h"

#include "conn/devicelistener.h"
#include "conn/listener.h"
#include "conn/tls.h"
#include "domain/accountpolicy.h"
#include "domain/log.h"
#include "domain/mail.h"
#include "domain/reports.h"
#include "handlers/dispatch.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

namespace hbs::server {

using admin::Invocation;
using domain::serverlog::line;

namespace {

// The time limits of every database connection of a serving process: a
// statement's run (long enough for the longest list) and a wait for a lock.
constexpr int StatementLimitMs = 30 * 1000;
constexpr int LockLimitMs = 5 * 1000;

// A socket pair that moves signals into the event loop: the handler writes the signal number into
// end 1, and a notifier reads end 0, so the real work runs outside the signal handler.
int signalPipe[2] = {-1, -1};

// Only a one-byte write happens in the handler; its result is dropped because a handler has
// nowhere to report it.
void onSignal(int signal) {
    const char c = char(signal);
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT end the event loop cleanly; SIGHUP runs `reload`.
void installSignalHandlers(QCoreApplication& app, std::function<void()> reload) {
    // If the pair cannot be made, the function returns before `sigaction`, so the signals keep
    // their default actions and `onSignal` is never installed.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    // Each activation reads one byte, which is one signal. SIGHUP runs `reload` and leaves the
    // notifier on, so later reloads still arrive.
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier, reload] {
        char c = 0;
        [[maybe_unused]] ssize_t n = ::read(signalPipe[0], &c, 1);
        if (c == SIGHUP) {
            if (reload) reload();
            return;
        }
        // After the first stop signal the notifier is turned off, so further signals leave their
        // bytes unread and do not log or quit twice.
        notifier->setEnabled(false);
        line(QStringLiteral("signal received, shutting down"));
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls cut short by one of these signals resume instead of failing
    // with EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

// "localhost" in any case gives the loopback address, and "any" or "*" gives the any-address. Any
// other text must be an IP literal; otherwise the result is a null address, which the caller
// rejects.
QHostAddress parseAddress(const QString& text) {
    if (text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    if (text == QLatin1String("any") || text == QLatin1String("*")) return QHostAddress(QHostAddress::Any);
    return QHostAddress(text);
}

int serve(Invocation& inv) {
    // A nonzero result is the exit code of a mail setting that failed to configure, and it ends
    // the command before any other check.
    if (const int exit = inv.configureMail()) return exit;
    bool ok = false;
    const int reportHour = inv.value("report-hour").toInt(&ok);
    // Text that is not an integer from 0 to 23, such as "24" or "7am", stops the command with a
    // usage message.
    if (!ok || reportHour < 0 || reportHour > 23) return inv.usage("not an hour 0-23: " + inv.value("report-hour"));

    const QHostAddress address = parseAddress(inv.value("listen"));
    if (address.isNull()) return inv.usage("not an IP address: " + inv.value("listen"));
    const int p = inv.value("port").toInt(&ok);
    // The range check lets 0 through; only values outside 0 to 65535 or text that is not a number
    // are rejected.
    if (!ok || p < 0 || p > 65535) return inv.usage("not a port number: " + inv.value("port"));
    const quint16 port = quint16(p);
    // -1 stands for "no device port" here and is tested as `devicePort >= 0` below; `tlsPort`
    // follows the same rule.
    int devicePort = -1;
    if (inv.isSet("device-port")) {
        devicePort = inv.value("device-port").toInt(&ok);
        if (!ok || devicePort < 0 || devicePort > 65535)
            return inv.usage("not a port number: " + inv.value("device-port"));
    }
    // Encryption: a certificate and its key, on the main port or a port of
    // its own; plain connections beyond this machine only when asked for.
    if (inv.isSet("tls-cert") != inv.isSet("tls-key")) return inv.usage("--tls-cert and --tls-key go together");
    // The certificate and key must be given together; one without the other is a usage error, and
    // either one being set counts as TLS.
    const bool tls = inv.isSet("tls-cert");
    if (!tls && (inv.isSet("tls-port") || inv.isSet("require-tls")))
        return inv.usage("--tls-port and --require-tls need --tls-cert and --tls-key");
    int tlsPort = -1;
    if (inv.isSet("tls-port")) {
        tlsPort = inv.value("tls-port").toInt(&ok);
        if (!ok || tlsPort < 0 || tlsPort > 65535) return inv.usage("not a port number: " + inv.value("tls-port"));
    }
    const bool requireTls = inv.isSet("require-tls");
    // Without TLS, listening beyond the loopback address is refused unless --allow-plain is given;
    // listening on loopback needs no flag.
    if (!tls && !address.isLoopback() && !inv.isSet("allow-plain"))
        return inv.usage("listening on " + address.toString() +
                         " without TLS would send passwords in the clear: give --tls-cert and --tls-key "
                         "(or --allow-plain on a network you trust)");
    // The credentials are built even without TLS and are loaded only when TLS is on. The same
    // object is handed to both listeners and read again on SIGHUP, so it must outlive the event
    // loop.
    conn::TlsCredentials credentials(inv.value("tls-cert"), inv.value("tls-key"));
    if (tls) {
        QString why;
        if (!credentials.load(&why)) {
            inv.err << "hbserver: " << why << "\n";
            return admin::ExitFailed;
        }
    }
    conn::SessionLimits limits;
    domain::GuardLimits guardLimits;
    // Each pair points at the field the option sets. An option that is not given keeps the field's
    // default, and a given one must be a whole number of at least 1 ms.
    for (const auto& [option, target] :
         {std::pair{"packet-timeout-ms", &limits.packetMs}, std::pair{"idle-timeout-ms", &limits.idleMs},
          std::pair{"sign-in-timeout-ms", &limits.signInMs}}) {
        if (!inv.isSet(option)) continue;
        const int ms = inv.value(option).toInt(&ok);
        if (!ok || ms < 1) return inv.usage("not a time in milliseconds: " + inv.value(option));
        *target = ms;
    }
    if (inv.isSet("db-workers")) {
        const int n = inv.value("db-workers").toInt(&ok);
        // 0 database workers passes this check; the upper bound is 64.
        if (!ok || n < 0 || n > 64) return inv.usage("not a number of database workers: " + inv.value("db-workers"));
        limits.dbWorkers = n;
    }
    if (inv.isSet("login-wait-s")) {
        const int s = inv.value("login-wait-s").toInt(&ok);
        // The first wait after a failed sign-in may not exceed the guard's maximum delay, which is
        // left at its default.
        if (!ok || s < 1 || s > guardLimits.maxDelaySec)
            return inv.usage("not a number of seconds: " + inv.value("login-wait-s"));
        guardLimits.firstDelaySec = s;
    }
    for (const auto& [option, target] :
         {std::pair{"max-connections", &limits.maxConnections}, std::pair{"max-per-address", &limits.maxPerAddress},
          std::pair{"max-unsigned", &limits.maxUnsigned}, std::pair{"max-per-account", &guardLimits.maxPerAccount}}) {
        if (!inv.isSet(option)) continue;
        const int n = inv.value(option).toInt(&ok);
        // All four counts share one rule, a whole number of at least 1, and each overrides only
        // its own field.
        if (!ok || n < 1) return inv.usage("not a number of connections: " + inv.value(option));
        *target = n;
    }

    // A smaller total keeps its shares: one address a sixteenth, those not signed in a quarter.
    if (inv.isSet("max-connections")) {
        // Example: --max-connections 100 gives 6 per address and 25 not signed in;
        // --max-connections 10 gives 1 and 2. A share given on its own command line is kept as
        // given.
        if (!inv.isSet("max-per-address")) limits.maxPerAddress = std::max(1, limits.maxConnections / 16);
        if (!inv.isSet("max-unsigned")) limits.maxUnsigned = std::max(1, limits.maxConnections / 4);
    }

    // No statement of the server waits without end on a stuck database.
    store::Database::setTimeLimits(StatementLimitMs, LockLimitMs);

    // The policy is the shared object that `accountPolicy()` returns, and it is filled in before
    // any listener starts.
    domain::AccountPolicy& policy = domain::accountPolicy();
    const QString signup = inv.value("signup");
    if (!signup.isEmpty() && signup != QLatin1String("open") && signup != QLatin1String("closed"))
        return inv.usage("--signup takes open or closed: " + signup);
    // An empty --signup leaves sign-up closed; only "open" opens it.
    policy.signUpOpen = signup == QLatin1String("open");
    for (const auto& [option, target] : {std::pair{"mails-per-hour", &policy.mailsPerHour},
                                         std::pair{"mails-per-client-hour", &policy.mailsPerClientHour}}) {
        if (!inv.isSet(option)) continue;
        const int n = inv.value(option).toInt(&ok);
        if (!ok || n < 1) return inv.usage("not a number of mails: " + inv.value(option));
        *target = n;
    }

    store::Store db;
    // When the store cannot be opened, the command ends with ExitFailed before any port is opened.
    if (!inv.open(db)) return admin::ExitFailed;
    domain::serverlog::makeNonBlocking();
    const handlers::Dispatcher dispatcher;
    conn::Listener listener(dispatcher, db, limits, guardLimits);
    listener.setTls(tls ? &credentials : nullptr);
    // The main port: TLS or plain told by the first byte, TLS only when
    // required, plain when TLS has a port of its own.
    const conn::PortMode mainMode = !tls ? conn::PortMode::Plain
                                    : requireTls ? conn::PortMode::TlsOnly
                                    : tlsPort >= 0 ? conn::PortMode::Plain
                                                   : conn::PortMode::Either;
    // The main port's mode comes from the cases above. No TLS gives Plain, --require-tls gives
    // TlsOnly, a --tls-port gives Plain, and otherwise the port is Either. Ports open in this
    // order, main then TLS, and the TLS port is skipped when it is -1. Later output reads the TLS
    // port as `listener.port(1)`.
    for (const auto& [mode, n] : {std::pair{mainMode, int(port)}, std::pair{conn::PortMode::TlsOnly, tlsPort}}) {
        if (n < 0) continue;
        if (!listener.listen(address, quint16(n), mode)) {
            inv.err << "hbserver: cannot listen on " << address.toString() << ":" << n << ": "
                    << listener.errorString() << "\n";
            return admin::ExitFailed;
        }
    }
    std::unique_ptr<conn::DeviceListener> devices;
    if (devicePort >= 0) {
        // The device listener reuses the main listener's database workers and sign-in guard
        // instead of having its own.
        devices = std::make_unique<conn::DeviceListener>(db, listener.workers(), listener.logins(), limits);
        devices->setTls(tls ? &credentials : nullptr);
        if (!devices->listen(address, quint16(devicePort))) {
            inv.err << "hbserver: cannot listen on " << address.toString() << ":" << devicePort << ": "
                    << devices->errorString() << "\n";
            return admin::ExitFailed;
        }
    }
    QCoreApplication& app = *QCoreApplication::instance();
    // `reload` reads the same certificate and key files into the shared credentials. When reading
    // fails, the message says the previous certificate stays in use; without TLS it only logs that
    // there is nothing to read.
    installSignalHandlers(app, [&credentials, tls] {
        if (!tls) return line(QStringLiteral("SIGHUP: no certificate to read again"));
        QString why;
        if (credentials.load(&why))
            line(QStringLiteral("certificate read again, SHA-256 %1; new connections use it").arg(credentials.fingerprint()));
        else
            line(QStringLiteral("certificate not read again (%1); the previous one stays in use").arg(why));
    });
    const QString location = inv.value("db");
    // Scheduled reports get the database location and the hour checked above; `app` is passed as
    // their parent.
    domain::reports::startScheduler(location, reportHour, &app);
    // The device port first: whoever waits for "listening on" has both.
    if (devices) {
        // This line ends with "\n" and is not flushed; the `Qt::endl` on the "listening on" line
        // below flushes both lines together.
        inv.out << "devices on " << devices->address().toString() << ":" << devices->port() << "\n";
        line(QStringLiteral("device interface (%1) on %2:%3")
                 .arg(tls ? QStringLiteral("HTTPS") : QStringLiteral("HTTP"), devices->address().toString())
                 .arg(devices->port()));
    }
    // `Qt::endl` flushes standard output, so a process reading it sees this line once every port
    // is listening.
    inv.out << "listening on " << listener.address().toString() << ":" << listener.port() << Qt::endl;
    if (tlsPort >= 0) inv.out << "TLS on " << listener.address().toString() << ":" << listener.port(1) << Qt::endl;
    if (tls)
        line(QStringLiteral("TLS %1 (certificate %2, SHA-256 %3)")
                 .arg(requireTls ? QStringLiteral("required") : tlsPort >= 0 ? QStringLiteral("on its own port %1").arg(listener.port(1))
                                                                             : QStringLiteral("or plain, on the same port"),
                      credentials.configuration().localCertificate().subjectDisplayName(), credentials.fingerprint()));
    else if (!address.isLoopback())
        line(QStringLiteral("not encrypted (--allow-plain): passwords and data cross the network in the clear"));
    // HBS_VERSION is a string macro joined to the literal when compiling.
    line(QStringLiteral("hbserver " HBS_VERSION " serving %1 on %2:%3")
             .arg(store::displayLocation(location), listener.address().toString())
             .arg(listener.port()));
    const domain::mail::Config& mail = domain::mail::config();
    // `RemovePassword` keeps any password in the SMTP URL out of the log.
    line(mail.smtp() ? QStringLiteral("mail goes through %1 from %2")
                           .arg(QUrl(mail.smtpUrl).toDisplayString(QUrl::RemovePassword), mail.from)
                     : QStringLiteral("no SMTP server: mail is written to %1").arg(mail.outboxDir));
    // The sign-up message follows the same choice, in order: SMTP first, then open sign-up, then
    // closed.
    line(mail.smtp()        ? QStringLiteral("sign-up: the code is mailed to the address")
         : policy.signUpOpen ? QStringLiteral("sign-up open: the code is shown to whoever asks")
                             : QStringLiteral("sign-up closed: no SMTP server to prove an address with"));
    // Blocks until the signal handler calls `quit()`; the returned code becomes the command's exit
    // code.
    const int rc = app.exec();
    // Shutdown order: the device listener, then the main listener, then up to 5000 ms for queued
    // mail. `drain` returns how many mails are still unsent, and a nonzero count is logged.
    if (devices) devices->close();
    listener.close();
    if (const int left = domain::mail::drain(5000)) line(QStringLiteral("%1 queued mails not sent").arg(left));
    line(QStringLiteral("stopped"));
    return rc;
}

}  // namespace

// The option list names every option that `serve` reads through `inv`. The text is the command's
// usage entry, and `serve` is the function that runs it.
admin::Command serveCommand() {
    return {"serve",
            {"db", "listen", "port", "device-port", "tls-cert", "tls-key", "tls-port", "require-tls", "allow-plain",
             "packet-timeout-ms", "idle-timeout-ms", "sign-in-timeout-ms", "max-connections", "max-per-address",
             "max-unsigned", "max-per-account", "clock", "smtp", "mail-from", "outbox", "report-hour", "db-workers",
             "login-wait-s", "smtp-password-file", "smtp-insecure", "smtp-ca", "signup", "mails-per-hour",
             "mails-per-client-hour"},
            "  serve      serve clients: --db PATH [--listen ADDR] [--port N]\n"
            "             [--tls-cert FILE --tls-key FILE [--tls-port N] [--require-tls]] [--allow-plain]\n"
            "             [--device-port N] (units on phone lines ask for decisions over HTTP)\n"
            "             [--smtp URL --mail-from ADDR | --outbox DIR [--signup open]]\n"
            "             [--report-hour H]\n",
            false,
            true,
            serve};
}

}  // namespace hbs::server
