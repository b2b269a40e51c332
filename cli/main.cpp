// hbsctl: a command-line client of the call-blocking server, for scripting,
// support and bulk work.
#include "commands.h"
#include "protocol/vocabulary.h"
#include "protocol/errors.h"
#include "protocol/records.h"
#include "protocol/validity.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

using namespace hbs::cli;
using namespace hbs::proto;
using namespace hbs::client;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("hbsctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HBS_VERSION));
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
        "  dataset-dump FILE [--checksum]  decode a dataset packet file\n"
        "  dataset-dump FILE [--checksum]  decode a dataset packet file\n\n"
        "Accounts:\n"
        "  signup --login ID --email ADDR [--backup ADDR] [--first N] [--last N] [--code C]\n"
        "                                create an account (password from HBS_PASSWORD); the\n"
        "                                registration code from --code or standard input\n"
        "  account show                  the account's details\n"
        "  account update [--new-login ID] [--email ADDR] [--backup ADDR] [--first N] [--last N]\n"
        "                                change them; a new password from HBS_NEW_PASSWORD\n"
        "  account delete --yes          delete the account with its devices, rules and log\n"
        "  reset-password (--login ID | --email ADDR)\n"
        "                                have a new password e-mailed (also both, if they agree)\n"
        "  reports show                  the e-mail report settings\n"
        "  reports set detail|summary [--daily] [--weekly] [--monthly] [--enabled yes|no] [--reverse yes|no]\n"
        "                                change them; given frequencies replace the stored ones\n\n"
        "Per device (the current device of the device table, or --device NAME):\n"
        "  rules list                    the device's private rules (ruleId, rule, nameOverride,\n"
        "                                hbActionS, activeS, comment)\n"
        "  rules add DIGITS --action Connect|Forward|Block [--name N] [--comment C] [--inactive]\n"
        "                                add a rule; a rule with the same digits exits 1\n"
        "  rules delete DIGITS           delete the rule with exactly these digits\n"
        "  rules export [--out FILE]     the rules as CSV (rule,nameOverride,action,active,comment)\n"
        "  rules import FILE [--dry-run] check the CSV file, print the plan, then add the new\n"
        "                                rules (not with --dry-run); exit 1 when any row was\n"
        "                                refused, 3 when the file is unreadable or not a rule file\n"
        "  log --days N                  the device's call log of the last N days, newest first\n"
        "                                (column names, then one tab-separated line per call)\n"
        "  lookup NUMBER                 what the device would do with the number now, and why\n"
        "  std list                      the standard rule sets with the device's subscriptions\n"
        "  std subscribe ID --action Connect|Forward|Block   subscribe or change the action\n"
        "  std unsubscribe ID            end the device's subscription\n"
        "\nShared by all accounts:\n"
        "  mark scammer NUMBER           report the number as a scammer (exit 1 when refused)\n"
        "  mark genuine NUMBER --comment C  mark the number genuine (exit 1 when refused)\n\n"
        "Listings (devices, recent, daily, dataset-dump, rules list, log, std list) print one line per row:\n"
        "inside a cell, a backslash, tab, line feed and carriage return are written as \\\\, \\t,\n"
        "\\n and \\r. With --json they print one JSON object per row instead (JSON Lines), the\n"
        "columns by name; devices as index, deviceId, devName, masterDeviceId and current.\n\n"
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
    const QCommandLineOption deviceOpt(QStringLiteral("device"),
                                       QStringLiteral("rules, log: the device, by name (default: the current one)."),
                                       QStringLiteral("NAME"));
    const QCommandLineOption actionOpt(QStringLiteral("action"), QStringLiteral("rules add: Connect, Forward or Block."),
                                       QStringLiteral("ACTION"));
    const QCommandLineOption nameOpt(QStringLiteral("name"), QStringLiteral("rules add: the name override."),
                                     QStringLiteral("N"));
    const QCommandLineOption commentOpt(QStringLiteral("comment"), QStringLiteral("rules add: the comment."),
                                        QStringLiteral("C"));
    const QCommandLineOption inactiveOpt(QStringLiteral("inactive"), QStringLiteral("rules add: add the rule inactive."));
    const QCommandLineOption outOpt(QStringLiteral("out"), QStringLiteral("rules export: write to FILE."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption dryRunOpt(QStringLiteral("dry-run"), QStringLiteral("rules import: check only, add nothing."));
    const QCommandLineOption jsonOpt(QStringLiteral("json"),
                                     QStringLiteral("Listings: one JSON object per row (JSON Lines)."));
    const QCommandLineOption daysOpt(QStringLiteral("days"), QStringLiteral("log: how many days back from now."),
                                     QStringLiteral("N"));
    const QCommandLineOption emailOpt(QStringLiteral("email"), QStringLiteral("signup, account update, reset-password: e-mail address."), QStringLiteral("ADDR"));
    const QCommandLineOption backupOpt(QStringLiteral("backup"), QStringLiteral("signup, account update: backup e-mail address."), QStringLiteral("ADDR"));
    const QCommandLineOption firstOpt(QStringLiteral("first"), QStringLiteral("signup, account update: first name."), QStringLiteral("N"));
    const QCommandLineOption lastOpt(QStringLiteral("last"), QStringLiteral("signup, account update: last name."), QStringLiteral("N"));
    const QCommandLineOption codeOpt(QStringLiteral("code"), QStringLiteral("signup: the registration code."), QStringLiteral("C"));
    const QCommandLineOption newLoginOpt(QStringLiteral("new-login"), QStringLiteral("account update: new login id."), QStringLiteral("ID"));
    const QCommandLineOption yesOpt(QStringLiteral("yes"), QStringLiteral("account delete: really delete."));
    const QCommandLineOption dailyOpt(QStringLiteral("daily"), QStringLiteral("reports set: run daily."));
    const QCommandLineOption weeklyOpt(QStringLiteral("weekly"), QStringLiteral("reports set: run weekly, on Mondays."));
    const QCommandLineOption monthlyOpt(QStringLiteral("monthly"), QStringLiteral("reports set: run monthly, on the 1st."));
    const QCommandLineOption enabledOpt(QStringLiteral("enabled"), QStringLiteral("reports set: yes or no."), QStringLiteral("yes|no"));
    const QCommandLineOption reverseOpt(QStringLiteral("reverse"), QStringLiteral("reports set summary: reverse sort, yes or no."), QStringLiteral("yes|no"));
    parser.addOptions({emailOpt, backupOpt, firstOpt, lastOpt, codeOpt, newLoginOpt, yesOpt, dailyOpt, weeklyOpt,
                       monthlyOpt, enabledOpt, reverseOpt});
    parser.addOptions({serverOpt, portOpt, loginOpt, checksumOpt, deviceOpt, actionOpt, nameOpt, commentOpt, inactiveOpt,
                       outOpt, dryRunOpt, daysOpt, jsonOpt});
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
    o.json = parser.isSet(jsonOpt);

    const QString cmd = args.first();
    const bool needsLogin = cmd == QLatin1String("login") || cmd == QLatin1String("devices") ||
                            cmd == QLatin1String("recent") || cmd == QLatin1String("daily") ||
                            cmd == QLatin1String("rules") || cmd == QLatin1String("log") ||
                            cmd == QLatin1String("signup") || cmd == QLatin1String("account") ||
                            cmd == QLatin1String("reports") || cmd == QLatin1String("lookup") ||
                            cmd == QLatin1String("mark") || cmd == QLatin1String("std");
    if (needsLogin && o.login.trimmed().isEmpty()) return usage(QStringLiteral("The command needs --login."));
    if (cmd != QLatin1String("dataset-dump") && parser.isSet(checksumOpt))
        return usage(QStringLiteral("--checksum belongs to dataset-dump."));

    // Options that belong to one command (or subcommand) only.
    const QString sub = cmd == QLatin1String("rules") || cmd == QLatin1String("account") || cmd == QLatin1String("reports")
                            ? args.value(1)
                            : QString();
    const bool accountUpdate = cmd == QLatin1String("account") && sub == QLatin1String("update");
    const bool signUp = cmd == QLatin1String("signup");
    const bool reportsSet = cmd == QLatin1String("reports") && sub == QLatin1String("set");
    const QString lsub = cmd == QLatin1String("mark") || cmd == QLatin1String("std") ? args.value(1) : QString();
    const bool onDevice = cmd == QLatin1String("rules") || cmd == QLatin1String("log") ||
                          cmd == QLatin1String("lookup") || cmd == QLatin1String("std");
    const struct {
        const QCommandLineOption& option;
        bool applies;
    } owned[] = {
        {deviceOpt, onDevice},
        {actionOpt, sub == QLatin1String("add") || lsub == QLatin1String("subscribe")},
        {nameOpt, sub == QLatin1String("add")},
        {commentOpt, sub == QLatin1String("add") || (cmd == QLatin1String("mark") && lsub == QLatin1String("genuine"))},
        {inactiveOpt, sub == QLatin1String("add")},
        {outOpt, sub == QLatin1String("export")},
        {dryRunOpt, sub == QLatin1String("import")},
        {daysOpt, cmd == QLatin1String("log")},
        {jsonOpt, cmd == QLatin1String("devices") || cmd == QLatin1String("recent") || cmd == QLatin1String("daily") ||
                      cmd == QLatin1String("log") || sub == QLatin1String("list") || lsub == QLatin1String("list") ||
                      (cmd == QLatin1String("dataset-dump") && !parser.isSet(checksumOpt))},
        {emailOpt, signUp || accountUpdate || cmd == QLatin1String("reset-password")},
        {backupOpt, signUp || accountUpdate},
        {firstOpt, signUp || accountUpdate},
        {lastOpt, signUp || accountUpdate},
        {codeOpt, signUp},
        {newLoginOpt, accountUpdate},
        {yesOpt, cmd == QLatin1String("account") && sub == QLatin1String("delete")},
        {dailyOpt, reportsSet},
        {weeklyOpt, reportsSet},
        {monthlyOpt, reportsSet},
        {enabledOpt, reportsSet},
        {reverseOpt, reportsSet && args.value(2) == QLatin1String("summary")},
    };
    for (const auto& opt : owned)
        if (parser.isSet(opt.option) && !opt.applies)
            return usage(QStringLiteral("--%1 does not apply to %2.").arg(opt.option.names().first(), args.join(' ')));
    const QString device = parser.value(deviceOpt);
    if (parser.isSet(deviceOpt) && device.isEmpty()) return usage(QStringLiteral("--device needs a device name."));

    try {
        if (cmd == QLatin1String("ping") && args.size() == 1) return ping(o, out);
        if (cmd == QLatin1String("login") && args.size() == 1) return login(o, out);
        if (cmd == QLatin1String("devices") && args.size() == 1) return devices(o, out);
        if (cmd == QLatin1String("recent") && args.size() == 1) return recentCalls(o, out);
        if (cmd == QLatin1String("daily") && args.size() == 1) return dailyCounts(o, out);
        if (cmd == QLatin1String("rules") && sub == QLatin1String("list") && args.size() == 2)
            return rulesList(o, device, out, err);
        if (cmd == QLatin1String("rules") && sub == QLatin1String("add") && args.size() == 3) {
            rulecsv::RuleRow rule;
            rule.rule = args[2].trimmed();
            if (!validDigits(rule.rule))
                return usage(QStringLiteral("The rule must be 1 to %1 digits: ").arg(MaxDigits) + args[2]);
            if (!parser.isSet(actionOpt)) return usage(QStringLiteral("rules add needs --action Connect|Forward|Block."));
            rule.action = actionCode(parser.value(actionOpt).trimmed());
            if (rule.action < 0) return usage(QStringLiteral("Unknown action: ") + parser.value(actionOpt));
            rule.nameOverride = parser.value(nameOpt).trimmed();
            rule.comment = parser.value(commentOpt).trimmed();
            if (rule.nameOverride.size() > MaxNameChars)
                return usage(QStringLiteral("The name override has at most %1 characters.").arg(MaxNameChars));
            if (rule.comment.size() > MaxCommentChars)
                return usage(QStringLiteral("The comment has at most %1 characters.").arg(MaxCommentChars));
            rule.active = !parser.isSet(inactiveOpt);
            return rulesAdd(o, device, rule, out, err);
        }
        if (cmd == QLatin1String("rules") && sub == QLatin1String("delete") && args.size() == 3)
            return rulesDelete(o, device, args[2].trimmed(), out, err);
        if (cmd == QLatin1String("rules") && sub == QLatin1String("export") && args.size() == 2)
            return rulesExport(o, device, parser.value(outOpt), out, err);
        if (cmd == QLatin1String("rules") && sub == QLatin1String("import") && args.size() == 3)
            return rulesImport(o, device, args[2], parser.isSet(dryRunOpt), out, err);
        if (cmd == QLatin1String("log") && args.size() == 1) {
            if (!parser.isSet(daysOpt)) return usage(QStringLiteral("log needs --days N."));
            const int days = parser.value(daysOpt).toInt(&ok);
            if (!ok || days < 1 || days > 3660) return usage(QStringLiteral("--days must be 1 to 3660: ") + parser.value(daysOpt));
            return log(o, device, days, out, err);
        }
        if (signUp && args.size() == 1) {
            if (!parser.isSet(emailOpt)) return usage(QStringLiteral("signup needs --email ADDR."));
            const AccountFields f{o.login, o.password, o.password, parser.value(emailOpt), parser.value(backupOpt),
                                  parser.value(firstOpt), parser.value(lastOpt)};
            return signup(o, f, parser.isSet(codeOpt) ? parser.value(codeOpt) : QString(), out, err);
        }
        if (cmd == QLatin1String("account") && sub == QLatin1String("show") && args.size() == 2) return accountShow(o, out);
        if (accountUpdate && args.size() == 2) {
            AccountChanges c;
            auto take = [&](const QCommandLineOption& opt, QString& field) {
                if (parser.isSet(opt)) field = parser.value(opt);
            };
            take(newLoginOpt, c.loginId);
            take(emailOpt, c.primaryEmail);
            take(backupOpt, c.backupEmail);
            take(firstOpt, c.firstName);
            take(lastOpt, c.lastName);
            if (qEnvironmentVariableIsSet("HBS_NEW_PASSWORD")) c.newPassword = qEnvironmentVariable("HBS_NEW_PASSWORD");
            return hbs::cli::accountUpdate(o, c, out, err);
        }
        if (cmd == QLatin1String("account") && sub == QLatin1String("delete") && args.size() == 2) {
            if (!parser.isSet(yesOpt)) return usage(QStringLiteral("account delete needs --yes: it deletes the account with its devices, rules and log."));
            return accountDelete(o, out);
        }
        if (cmd == QLatin1String("reset-password") && args.size() == 1) {
            if (o.login.trimmed().isEmpty() && parser.value(emailOpt).trimmed().isEmpty())
                return usage(QStringLiteral("reset-password needs --login ID or --email ADDR."));
            return resetPassword(o, o.login, parser.value(emailOpt), out, err);
        }
        if (cmd == QLatin1String("reports") && sub == QLatin1String("show") && args.size() == 2) return reportsShow(o, out);
        if (reportsSet && args.size() == 3) {
            const int32_t kind = args[2] == QLatin1String("detail")    ? rkCallDetail
                                 : args[2] == QLatin1String("summary") ? rkCallSummary
                                                                       : 0;
            if (!kind) return usage(QStringLiteral("reports set needs detail or summary."));
            ReportChanges c;
            c.daily = parser.isSet(dailyOpt);
            c.weekly = parser.isSet(weeklyOpt);
            c.monthly = parser.isSet(monthlyOpt);
            for (const auto& [opt, target] : {std::pair{&enabledOpt, &c.enabled}, std::pair{&reverseOpt, &c.reverse}}) {
                if (!parser.isSet(*opt)) continue;
                const QString v = parser.value(*opt).trimmed().toLower();
                if (v != QLatin1String("yes") && v != QLatin1String("no"))
                    return usage(QStringLiteral("--%1 takes yes or no: %2").arg(opt->names().first(), parser.value(*opt)));
                *target = v == QLatin1String("yes");
            }
            return hbs::cli::reportsSet(o, kind, c, out);
        }
        if (cmd == QLatin1String("lookup") && args.size() == 2) return lookup(o, device, args[1], out, err);
        if (cmd == QLatin1String("mark") && args.size() == 3) {
            const QString number = args[2].trimmed();
            if (!validDigits(number))
                return usage(QStringLiteral("The number must be 1 to %1 digits: ").arg(MaxDigits) + args[2]);
            if (lsub == QLatin1String("scammer")) return markScammer(o, number, out, err);
            if (lsub == QLatin1String("genuine")) {
                const QString comment = parser.value(commentOpt).trimmed();
                if (comment.isEmpty()) return usage(QStringLiteral("mark genuine needs --comment C (who owns the number)."));
                if (comment.size() > MaxCommentChars)
                    return usage(QStringLiteral("The comment has at most %1 characters.").arg(MaxCommentChars));
                return markGenuine(o, number, comment, out, err);
            }
        }
        if (cmd == QLatin1String("std") && lsub == QLatin1String("list") && args.size() == 2)
            return stdList(o, device, out, err);
        if (cmd == QLatin1String("std") && (lsub == QLatin1String("subscribe") || lsub == QLatin1String("unsubscribe")) &&
            args.size() == 3) {
            const int32_t setId = args[2].toInt(&ok);
            if (!ok || setId <= 0) return usage(QStringLiteral("Not a standard rule set id: ") + args[2]);
            if (lsub == QLatin1String("unsubscribe")) return stdUnsubscribe(o, device, setId, out, err);
            if (!parser.isSet(actionOpt)) return usage(QStringLiteral("std subscribe needs --action Connect|Forward|Block."));
            const int32_t action = actionCode(parser.value(actionOpt).trimmed());
            if (action < 0) return usage(QStringLiteral("Unknown action: ") + parser.value(actionOpt));
            return stdSubscribe(o, device, setId, action, out, err);
        }
        if (cmd == QLatin1String("dataset-dump")) {
            if (args.size() != 2) return usage(QStringLiteral("dataset-dump needs exactly one FILE."));
            return datasetDump(args[1], parser.isSet(checksumOpt), o.json, out, err);
        }
    } catch (const GeneralError& e) {
        out.flush();
        err << e.message() << Qt::endl;
        return ExitFailure;
    }
    return usage(QStringLiteral("Unknown command or wrong arguments: ") + args.join(' '));
}
