#include "serve.h"

#include "conn/listener.h"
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

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace hbs::server {

using admin::Invocation;
using domain::serverlog::line;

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
        line(QStringLiteral("signal received, shutting down"));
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
    if (text.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return QHostAddress(QHostAddress::LocalHost);
    if (text == QLatin1String("any") || text == QLatin1String("*")) return QHostAddress(QHostAddress::Any);
    return QHostAddress(text);
}

int serve(Invocation& inv) {
    if (const int exit = inv.configureMail()) return exit;
    bool ok = false;
    const int reportHour = inv.value("report-hour").toInt(&ok);
    if (!ok || reportHour < 0 || reportHour > 23) return inv.usage("not an hour 0-23: " + inv.value("report-hour"));

    const QHostAddress address = parseAddress(inv.value("listen"));
    if (address.isNull()) return inv.usage("not an IP address: " + inv.value("listen"));
    const int p = inv.value("port").toInt(&ok);
    if (!ok || p < 0 || p > 65535) return inv.usage("not a port number: " + inv.value("port"));
    const quint16 port = quint16(p);
    conn::SessionLimits limits;
    domain::GuardLimits guardLimits;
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
        if (!ok || n < 0 || n > 64) return inv.usage("not a number of database workers: " + inv.value("db-workers"));
        limits.dbWorkers = n;
    }
    if (inv.isSet("login-wait-s")) {
        const int s = inv.value("login-wait-s").toInt(&ok);
        if (!ok || s < 1 || s > guardLimits.maxDelaySec)
            return inv.usage("not a number of seconds: " + inv.value("login-wait-s"));
        guardLimits.firstDelaySec = s;
    }
    for (const auto& [option, target] :
         {std::pair{"max-connections", &limits.maxConnections}, std::pair{"max-per-address", &limits.maxPerAddress}}) {
        if (!inv.isSet(option)) continue;
        const int n = inv.value(option).toInt(&ok);
        if (!ok || n < 1) return inv.usage("not a number of connections: " + inv.value(option));
        *target = n;
    }

    domain::AccountPolicy& policy = domain::accountPolicy();
    const QString signup = inv.value("signup");
    if (!signup.isEmpty() && signup != QLatin1String("open") && signup != QLatin1String("closed"))
        return inv.usage("--signup takes open or closed: " + signup);
    policy.signUpOpen = signup == QLatin1String("open");
    for (const auto& [option, target] : {std::pair{"mails-per-hour", &policy.mailsPerHour},
                                         std::pair{"mails-per-client-hour", &policy.mailsPerClientHour}}) {
        if (!inv.isSet(option)) continue;
        const int n = inv.value(option).toInt(&ok);
        if (!ok || n < 1) return inv.usage("not a number of mails: " + inv.value(option));
        *target = n;
    }

    store::Store db;
    if (!inv.open(db)) return admin::ExitFailed;
    domain::serverlog::makeNonBlocking();
    const handlers::Dispatcher dispatcher;
    conn::Listener listener(dispatcher, db, limits, guardLimits);
    if (!listener.listen(address, port)) {
        inv.err << "hbserver: cannot listen on " << address.toString() << ":" << port << ": " << listener.errorString()
                << "\n";
        return admin::ExitFailed;
    }
    QCoreApplication& app = *QCoreApplication::instance();
    installSignalHandlers(app);
    const QString location = inv.value("db");
    domain::reports::startScheduler(location, reportHour, &app);
    inv.out << "listening on " << listener.address().toString() << ":" << listener.port() << Qt::endl;
    line(QStringLiteral("hbserver " HBS_VERSION " serving %1 on %2:%3")
             .arg(store::displayLocation(location), listener.address().toString())
             .arg(listener.port()));
    const domain::mail::Config& mail = domain::mail::config();
    line(mail.smtp() ? QStringLiteral("mail goes through %1 from %2")
                           .arg(QUrl(mail.smtpUrl).toDisplayString(QUrl::RemovePassword), mail.from)
                     : QStringLiteral("no SMTP server: mail is written to %1").arg(mail.outboxDir));
    line(mail.smtp()        ? QStringLiteral("sign-up: the code is mailed to the address")
         : policy.signUpOpen ? QStringLiteral("sign-up open: the code is shown to whoever asks")
                             : QStringLiteral("sign-up closed: no SMTP server to prove an address with"));
    const int rc = app.exec();
    listener.close();
    if (const int left = domain::mail::drain(5000)) line(QStringLiteral("%1 queued mails not sent").arg(left));
    line(QStringLiteral("stopped"));
    return rc;
}

}  // namespace

admin::Command serveCommand() {
    return {"serve",
            {"db", "listen", "port", "packet-timeout-ms", "idle-timeout-ms", "sign-in-timeout-ms", "max-connections",
             "max-per-address", "clock", "smtp", "mail-from", "outbox", "report-hour", "db-workers", "login-wait-s",
             "smtp-password-file", "smtp-insecure", "smtp-ca", "signup", "mails-per-hour", "mails-per-client-hour"},
            "  serve      serve clients: --db PATH [--listen ADDR] [--port N]\n"
            "             [--smtp URL --mail-from ADDR | --outbox DIR [--signup open]]\n"
            "             [--report-hour H]\n",
            false,
            true,
            serve};
}

}  // namespace hbs::server
