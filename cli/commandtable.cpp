// hbsctl's commands and options: the one table the help, the option checks
// and the dispatch are made from.
#include "commandline.h"

#include "protocol/records.h"
#include "protocol/validity.h"
#include "protocol/vocabulary.h"

namespace hbs::cli {

using namespace hbs::proto;
using namespace hbs::client;

namespace {

// The --action value as an action code, or a usage error.
int withAction(Call& c, const std::function<int(int32_t)>& run) {
    // The name is trimmed before it is looked up, so " Block " is accepted. A negative code means
    // actionCode does not know the name, and the message quotes the value as given, untrimmed.
    const int32_t action = actionCode(c.value(QStringLiteral("action")).trimmed());
    if (action < 0) return c.usage(QStringLiteral("Unknown action: ") + c.value(QStringLiteral("action")));
    return run(action);
}

// The first argument as a number or a rule's digits (1 to MaxDigits digits),
// or a usage error.
int withDigits(Call& c, const QString& what, const std::function<int(const QString&)>& run) {
    // The argument is trimmed, and run receives the trimmed digits. The error message shows the
    // raw argument instead.
    const QString digits = c.args[0].trimmed();
    if (!validDigits(digits))
        return c.usage(QStringLiteral("The %1 must be 1 to %2 digits: ").arg(what).arg(MaxDigits) + c.args[0]);
    return run(digits);
}

// Shared by rules add and mark genuine, so both report the same limit with the same wording.
int tooLongComment(Call& c) {
    return c.usage(QStringLiteral("The comment has at most %1 characters.").arg(MaxCommentChars));
}

int runRulesAdd(Call& c) {
    // The checks are nested: a bad rule argument is reported before a bad --action. The name and
    // comment lengths are checked only after both of those pass.
    return withDigits(c, QStringLiteral("rule"), [&](const QString& digits) {
        return withAction(c, [&](int32_t action) {
            rulecsv::RuleRow rule;
            rule.rule = digits;
            rule.action = action;
            rule.nameOverride = c.value(QStringLiteral("name")).trimmed();
            rule.comment = c.value(QStringLiteral("comment")).trimmed();
            // The lengths are measured after trimming, in QString units (UTF-16 code units), so
            // surrounding spaces do not count toward MaxNameChars or MaxCommentChars.
            if (rule.nameOverride.size() > MaxNameChars)
                return c.usage(QStringLiteral("The name override has at most %1 characters.").arg(MaxNameChars));
            if (rule.comment.size() > MaxCommentChars) return tooLongComment(c);
            // A rule is added active unless --inactive is given.
            rule.active = !c.isSet(QStringLiteral("inactive"));
            return rulesAdd(c.o, c.device(), rule, c.out, c.err);
        });
    });
}

int runLog(Call& c) {
    bool ok = false;
    // If the value is not a whole number (empty, or "7d"), ok stays false and the command is a
    // usage error. The accepted range is inclusive, so 1 and 3660 pass while 0 and 3661 are
    // refused.
    const int days = c.value(QStringLiteral("days")).toInt(&ok);
    if (!ok || days < 1 || days > 3660)
        return c.usage(QStringLiteral("--days must be 1 to 3660: ") + c.value(QStringLiteral("days")));
    return log(c.o, c.device(), days, c.out, c.err);
}

int runSignup(Call& c) {
    // This is aggregate initialization, so the seven values must stay in the order of
    // AccountFields' members. The login and both password entries come from the parsed options,
    // and the rest come from the command's own options.
    const AccountFields f{c.o.login,
                          c.o.password,
                          c.o.passwordAgain,
                          c.value(QStringLiteral("email")),
                          c.value(QStringLiteral("backup")),
                          c.value(QStringLiteral("first")),
                          c.value(QStringLiteral("last"))};
    // When --code is absent, a null QString is passed, so signup can tell "no code given" apart
    // from any value given with --code.
    return signup(c.o, f, c.isSet(QStringLiteral("code")) ? c.value(QStringLiteral("code")) : QString(), c.out, c.err);
}

int runAccountUpdate(Call& c) {
    AccountChanges changes;
    // Only the options actually given are copied into changes, and every other field keeps its
    // default. The list deduces a single pair type, so every field named here must have the same
    // type.
    for (const auto& [option, field] : {std::pair{"new-login", &changes.loginId}, std::pair{"email", &changes.primaryEmail},
                                        std::pair{"backup", &changes.backupEmail}, std::pair{"first", &changes.firstName},
                                        std::pair{"last", &changes.lastName}, std::pair{"code", &changes.code}})
        if (c.isSet(QLatin1String(option))) *field = c.value(QLatin1String(option));
    // The new password comes only from the environment, never from an option. Once the variable is
    // set, its value is copied whatever it holds.
    if (qEnvironmentVariableIsSet("HBS_NEW_PASSWORD")) changes.newPassword = qEnvironmentVariable("HBS_NEW_PASSWORD");
    return accountUpdate(c.o, changes, c.out, c.err);
}

int runResetPassword(Call& c) {
    // The command needs at least one of the two after trimming. Either one alone, or both, then go
    // on untrimmed.
    if (c.o.login.trimmed().isEmpty() && c.value(QStringLiteral("email")).trimmed().isEmpty())
        return c.usage(QStringLiteral("reset-password needs --login ID or --email ADDR."));
    return resetPassword(c.o, c.o.login, c.value(QStringLiteral("email")), c.out, c.err);
}

int runReportsSet(Call& c) {
    const QString kindName = c.args[0];
    // Only the exact lower-case names "detail" and "summary" are matched. Any other name, such as
    // "Detail", leaves kind at 0 and the command is a usage error.
    const int32_t kind = kindName == QLatin1String("detail")    ? rkCallDetail
                         : kindName == QLatin1String("summary") ? rkCallSummary
                                                                : 0;
    if (!kind) return c.usage(QStringLiteral("reports set needs detail or summary."));
    if (kind == rkCallDetail && c.isSet(QStringLiteral("reverse")))
        return c.usage(QStringLiteral("--reverse does not apply to reports set detail."));
    ReportChanges changes;
    // The three frequency flags are always filled in, and any that are absent are sent as false.
    changes.daily = c.isSet(QStringLiteral("daily"));
    changes.weekly = c.isSet(QStringLiteral("weekly"));
    changes.monthly = c.isSet(QStringLiteral("monthly"));
    // --enabled and --reverse are changed only when they are given. Their values are trimmed and
    // lower-cased first, so "Yes " counts as yes, while "true" is refused and the message shows
    // the raw value.
    for (const auto& [option, target] : {std::pair{"enabled", &changes.enabled}, std::pair{"reverse", &changes.reverse}}) {
        if (!c.isSet(QLatin1String(option))) continue;
        const QString v = c.value(QLatin1String(option)).trimmed().toLower();
        if (v != QLatin1String("yes") && v != QLatin1String("no"))
            return c.usage(QStringLiteral("--%1 takes yes or no: %2").arg(QLatin1String(option), c.value(QLatin1String(option))));
        *target = v == QLatin1String("yes");
    }
    return reportsSet(c.o, kind, changes, c.out, c.err);
}

int runMarkGenuine(Call& c) {
    return withDigits(c, QStringLiteral("number"), [&](const QString& number) {
        const QString comment = c.value(QStringLiteral("comment")).trimmed();
        // A comment is required for this command: after trimming, it must be non-empty and at most
        // MaxCommentChars long. This differs from rules add, where the comment is optional.
        if (comment.isEmpty()) return c.usage(QStringLiteral("mark genuine needs --comment C (who owns the number)."));
        if (comment.size() > MaxCommentChars) return tooLongComment(c);
        return markGenuine(c.o, number, comment, c.out, c.err);
    });
}

// A standard rule set id given as the argument, or a usage error.
int withSetId(Call& c, const std::function<int(int32_t)>& run) {
    bool ok = false;
    // If the argument is not a number, ok is false. The value must also be positive, so "0", "-3"
    // and "abc" are all refused before run is called.
    const int32_t setId = c.args[0].toInt(&ok);
    if (!ok || setId <= 0) return c.usage(QStringLiteral("Not a standard rule set id: ") + c.args[0]);
    return run(setId);
}

int runDatasetDump(Call& c) {
    const bool checksum = c.isSet(QStringLiteral("checksum"));
    // --checksum and --json exclude each other. Either one alone, or neither, is accepted.
    if (checksum && c.o.json) return c.usage(QStringLiteral("--json does not apply to dataset-dump --checksum."));
    // The argument is a local file path. The command is listed with Needs::Nothing, and no server
    // call is made here.
    return datasetDump(c.args[0], checksum, c.o.json, c.out, c.err);
}

}  // namespace

const QVector<OptionDef>& optionDefs() {
    // This local static is built once, on the first call, and the returned reference stays valid
    // until the program ends. The second field of each entry is the placeholder shown for the
    // option's value; it is empty for options the commands only test for presence, such as
    // --dry-run, --renew or --inactive. The port default is produced from DefaultPort, so the help
    // text follows that constant.
    static const QVector<OptionDef> defs = {
        {"server", "HOST", "Server host name.", "localhost", true},
        {"port", "N", "Server TCP port.", QString::number(DefaultPort), true},
        {"tls", "", "Encrypt the connection (TLS); the server's certificate must be signed by an authority "
                    "the system trusts (or --ca) and name the server.", {}, true},
        {"ca", "FILE", "With --tls: trust the authorities (PEM) in FILE as well.", {}, true},
        {"pin", "SHA256", "With --tls: accept only the certificate with this SHA-256 fingerprint (a "
                          "self-signed one; hex, colons allowed).", {}, true},
        {"login", "ID", "Login id.", {}, true},
        {"password-file", "FILE", "Read the password from the first line of FILE.", {}, true},
        {"json", "", "one JSON object per row (JSON Lines)."},
        {"checksum", "", "print a 64-bit FNV-1a checksum of the cells."},
        {"device", "NAME", "the device, by name (default: the current one)."},
        {"action", "ACTION", "Connect, Forward or Block."},
        {"name", "N", "the name override."},
        {"comment", "C", "the comment."},
        {"inactive", "", "add the rule inactive."},
        {"out", "FILE", "write to FILE."},
        {"dry-run", "", "check only, add nothing."},
        {"days", "N", "how many days back from now."},
        {"email", "ADDR", "e-mail address."},
        {"backup", "ADDR", "backup e-mail address."},
        {"first", "N", "first name."},
        {"last", "N", "last name."},
        {"code", "C", "the registration code."},
        {"new-login", "ID", "new login id."},
        {"yes", "", "really delete."},
        {"renew", "", "issue a new secret."},
        {"daily", "", "run daily."},
        {"weekly", "", "run weekly, on Mondays."},
        {"monthly", "", "run monthly, on the 1st."},
        {"enabled", "yes|no", "yes or no."},
        {"reverse", "yes|no", "the summary's reverse sort, yes or no."},
    };
    // Every caller gets the same vector, so the help, the option checks and the dispatch all read
    // identical definitions.
    return defs;
}

const QVector<CommandGroup>& commandGroups() {
    // Each command entry holds, in order, its name (which may be two words, as in "rules add"), an
    // argument placeholder, an option synopsis, the help text (with \n line breaks), what it needs
    // before it runs, and the runner. Every entry with a non-empty argument placeholder has a
    // runner that reads c.args[0], and no entry without one reads it.
    static const QVector<CommandGroup> groups = {
        {"Commands:",
         {},
         {
             {"ping", "", "", "connect, exchange the hello, disconnect", Needs::Nothing,
              [](Call& c) { return ping(c.o, c.out); }},
             {"login", "", "", "sign in and print the owner id", Needs::SignIn,
              [](Call& c) { return login(c.o, c.out, c.err); }},
             {"devices", "", "[--json]",
              "list the account's devices\n(index, deviceId, devName, masterDeviceId, * = current)", Needs::SignIn,
              [](Call& c) { return devices(c.o, c.out, c.err); }},
             {"devices token", "NAME", "[--renew]",
              "the device's secret for hbserver's device interface:\nissued and shown when it has none, else when it "
              "was;\n--renew issues a new one (the old one stops working)",
              Needs::SignIn,
              [](Call& c) { return deviceToken(c.o, c.args[0], c.isSet(QStringLiteral("renew")), c.out, c.err); }},
             {"recent", "", "[--json]", "the account's 50 most recent calls, newest first", Needs::SignIn,
              [](Call& c) { return recentCalls(c.o, c.out, c.err); }},
             {"daily", "", "[--json]",
              "the account's calls per day of the last 7 days\n(recent and daily print the column names, then one\n"
              "tab-separated line per row; nothing when there are none)",
              Needs::SignIn, [](Call& c) { return dailyCounts(c.o, c.out, c.err); }},
             {"dataset-dump", "FILE", "[--checksum | --json]", "decode a dataset packet file", Needs::Nothing,
              runDatasetDump},
         }},
        {"Accounts:",
         {},
         {
             {"signup", "", "--email ADDR [--backup ADDR] [--first N] [--last N] [--code C]",
              "create the account --login with the password (see above);\nwithout --code, ask for a registration "
              "code and read it from standard input;\nwith --code, the code mailed by an earlier signup",
              Needs::SignUp, runSignup},
             {"account show", "", "", "the account's details", Needs::SignIn,
              [](Call& c) { return accountShow(c.o, c.out, c.err); }},
             {"account update", "", "[--new-login ID] [--email ADDR] [--backup ADDR] [--first N] [--last N] [--code C]",
              "change them; a new password from HBS_NEW_PASSWORD; a new address\ntakes effect with --code, the code "
              "mailed to it",
              Needs::SignIn, runAccountUpdate},
             {"account delete", "", "--yes", "delete the account with its devices, rules and log", Needs::SignIn,
              [](Call& c) { return accountDelete(c.o, c.out, c.err); }},
             {"reset-password", "", "(--login ID | --email ADDR)",
              "have a new password e-mailed (also both, if they agree)", Needs::Nothing, runResetPassword},
             {"reports show", "", "", "the e-mail report settings", Needs::SignIn,
              [](Call& c) { return reportsShow(c.o, c.out, c.err); }},
             {"reports set", "detail|summary", "[--daily] [--weekly] [--monthly] [--enabled yes|no] [--reverse yes|no]",
              "change them; given frequencies replace the stored ones;\n--reverse is for the summary only",
              Needs::SignIn, runReportsSet},
         }},
        {"Per device (the current device of the device table, or --device NAME):",
         {"device"},
         {
             {"rules list", "", "[--json]",
              "the device's private rules (ruleId, rule, nameOverride,\nhbActionS, activeS, comment)", Needs::SignIn,
              [](Call& c) { return rulesList(c.o, c.device(), c.out, c.err); }},
             {"rules add", "DIGITS", "--action Connect|Forward|Block [--name N] [--comment C] [--inactive]",
              "add a rule; a rule with the same digits exits 1", Needs::SignIn, runRulesAdd},
             {"rules delete", "DIGITS", "", "delete the rule with exactly these digits", Needs::SignIn,
              [](Call& c) { return rulesDelete(c.o, c.device(), c.args[0].trimmed(), c.out, c.err); }},
             {"rules export", "", "[--out FILE]", "the rules as CSV (rule,nameOverride,action,active,comment)",
              Needs::SignIn,
              [](Call& c) { return rulesExport(c.o, c.device(), c.value(QStringLiteral("out")), c.out, c.err); }},
             {"rules import", "FILE", "[--dry-run]",
              "check the CSV file, print the plan, then add the new\nrules (not with --dry-run); exit 1 when any row "
              "was\nrefused, 3 when the file is unreadable or not a rule file",
              Needs::SignIn,
              [](Call& c) {
                  // The file path goes on untrimmed, and --dry-run becomes the boolean that stops
                  // rulesImport before anything is added.
                  return rulesImport(c.o, c.device(), c.args[0], c.isSet(QStringLiteral("dry-run")), c.out, c.err);
              }},
             {"log", "", "--days N [--json]",
              "the device's call log of the last N days, newest first\n(column names, then one tab-separated line per "
              "call)",
              Needs::SignIn, runLog},
             {"lookup", "NUMBER", "", "what the device would do with the number now, and why", Needs::SignIn,
              [](Call& c) { return lookup(c.o, c.device(), c.args[0], c.out, c.err); }},
             {"std list", "", "[--json]", "the standard rule sets with the device's subscriptions", Needs::SignIn,
              [](Call& c) { return stdList(c.o, c.device(), c.out, c.err); }},
             {"std subscribe", "ID", "--action Connect|Forward|Block", "subscribe or change the action",
              Needs::SignIn,
              [](Call& c) {
                  // The set id is checked before the action, so a bad id is reported even when
                  // --action is also wrong.
                  return withSetId(c, [&](int32_t setId) {
                      return withAction(c, [&](int32_t action) {
                          return stdSubscribe(c.o, c.device(), setId, action, c.out, c.err);
                      });
                  });
              }},
             {"std unsubscribe", "ID", "", "end the device's subscription", Needs::SignIn,
              [](Call& c) {
                  return withSetId(c, [&](int32_t setId) { return stdUnsubscribe(c.o, c.device(), setId, c.out, c.err); });
              }},
         }},
        {"Shared by all accounts:",
         {},
         {
             {"mark scammer", "NUMBER", "", "report the number as a scammer (exit 1 when refused)", Needs::SignIn,
              [](Call& c) {
                  // Unlike mark genuine, no comment is read for this command; only the number is
                  // checked and sent.
                  return withDigits(c, QStringLiteral("number"),
                                    [&](const QString& number) { return markScammer(c.o, number, c.out, c.err); });
              }},
             {"mark genuine", "NUMBER", "--comment C", "mark the number genuine (exit 1 when refused)", Needs::SignIn,
              runMarkGenuine},
         }},
    };
    // This is the same once-built static pattern as optionDefs, so dispatch and help share a
    // single table.
    return groups;
}

QString helpIntro() {
    // The password sources it describes, in order, are the ones readPassword tries: the file, then
    // HBS_PASSWORD, then a prompt when standard input is a terminal.
    return QStringLiteral(
        "Command-line client of the call-blocking server.\n"
        "Commands that sign in, and signup, need --login ID and a password: the first line\n"
        "of --password-file FILE, else the environment variable HBS_PASSWORD, else typed\n"
        "at a prompt without echo when standard input is a terminal. Without one they exit\n"
        "2: hbsctl never sends an empty password. Refusals go to standard error.\n");
}

QString helpOutro() {
    return QStringLiteral(
        "\nListings (devices, recent, daily, dataset-dump, rules list, log, std list) print one line per row:\n"
        "inside a cell, a backslash, tab, line feed and carriage return are written as \\\\, \\t,\n"
        "\\n and \\r. With --json they print one JSON object per row instead (JSON Lines), the\n"
        "columns by name; devices as index, deviceId, devName, masterDeviceId and current.\n\n"
        "Exit codes: 0 success, 1 the server refused, 2 usage error, 3 link, protocol or dataset error\n"
        "(a certificate refused under --tls included, with the reason).");
}

}  // namespace hbs::cli
