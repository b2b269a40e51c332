// hbsctl: a command-line client of the call-blocking server, for scripting,
// support and bulk work.
#include "commands.h"
#include "errors.h"
#include "records.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

using namespace hbsctl;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hbsctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.02"));
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Command-line client of the call-blocking server.\n"
        "The password is read from the environment variable HBS_PASSWORD.\n\n"
        "Commands:\n"
        "  ping                          connect, exchange the hello, disconnect\n"
        "  login                         sign in and print the owner id\n"
        "  devices                       list the account's devices\n"
        "                                (index, deviceId, devName, masterDeviceId, * = current)\n"
        "  recent                        the account's 50 most recent calls, newest first\n"
        "  daily                         the account's calls per day of the last 7 days\n"
        "                                (recent and daily print the column names, then one\n"
        "                                tab-separated line per row; nothing when there are none)\n"
        "  dataset-dump FILE [--checksum]  decode a dataset packet file\n\n"
        "Exit codes: 0 success, 1 the server refused, 2 usage error, 3 link, protocol or dataset error."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption serverOpt(QStringLiteral("server"), QStringLiteral("Server host name."),
                                       QStringLiteral("HOST"), QStringLiteral("localhost"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Server TCP port."), QStringLiteral("N"),
                                     QString::number(DefaultPort));
    const QCommandLineOption loginOpt(QStringLiteral("login"), QStringLiteral("Login id."), QStringLiteral("ID"));
    const QCommandLineOption checksumOpt(QStringLiteral("checksum"),
                                         QStringLiteral("dataset-dump: print a 64-bit FNV-1a checksum of the cells."));
    parser.addOptions({serverOpt, portOpt, loginOpt, checksumOpt});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("The command to run."));

    if (!parser.parse(app.arguments())) {
        err << parser.errorText() << "\nTry 'hbsctl --help'." << Qt::endl;
        return ExitUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out << parser.helpText();
        return ExitOk;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out << "hbsctl " << QCoreApplication::applicationVersion() << Qt::endl;
        return ExitOk;
    }

    const QStringList args = parser.positionalArguments();
    auto usage = [&err](const QString& why) {
        err << why << "\nTry 'hbsctl --help'." << Qt::endl;
        return ExitUsage;
    };
    if (args.isEmpty()) return usage(QStringLiteral("No command given."));

    Options o;
    o.server = parser.value(serverOpt);
    bool ok = false;
    o.port = parser.value(portOpt).toInt(&ok);
    if (!ok || o.port <= 0 || o.port > 65535) return usage(QStringLiteral("Invalid port: ") + parser.value(portOpt));
    o.login = parser.value(loginOpt);
    o.password = qEnvironmentVariable("HBS_PASSWORD");

    const QString cmd = args.first();
    const bool needsLogin = cmd == QLatin1String("login") || cmd == QLatin1String("devices") ||
                            cmd == QLatin1String("recent") || cmd == QLatin1String("daily");
    if (needsLogin && o.login.trimmed().isEmpty()) return usage(QStringLiteral("The command needs --login."));
    if (cmd != QLatin1String("dataset-dump") && parser.isSet(checksumOpt))
        return usage(QStringLiteral("--checksum belongs to dataset-dump."));

    try {
        if (cmd == QLatin1String("ping") && args.size() == 1) return ping(o, out);
        if (cmd == QLatin1String("login") && args.size() == 1) return login(o, out);
        if (cmd == QLatin1String("devices") && args.size() == 1) return devices(o, out);
        if (cmd == QLatin1String("recent") && args.size() == 1) return recentCalls(o, out);
        if (cmd == QLatin1String("daily") && args.size() == 1) return dailyCounts(o, out);
        if (cmd == QLatin1String("dataset-dump")) {
            if (args.size() != 2) return usage(QStringLiteral("dataset-dump needs exactly one FILE."));
            return datasetDump(args[1], parser.isSet(checksumOpt), out, err);
        }
    } catch (const GeneralError& e) {
        out.flush();
        err << e.message() << Qt::endl;
        return ExitFailure;
    }
    return usage(QStringLiteral("Unknown command or wrong arguments: ") + args.join(' '));
}
