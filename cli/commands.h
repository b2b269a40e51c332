#pragma once
// hbsctl's commands, kept apart from argument parsing so each stays small.
#include "client/accounts.h"
#include "client/rulecsv.h"
#include "protocol/records.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

namespace hbs::proto {
class Dataset;
}  // namespace hbs::proto

namespace hbs::client {
class snClientT;
class DeviceTable;
}  // namespace hbs::client

namespace hbs::cli {

using proto::Dataset;

enum Exit { ExitOk = 0, ExitRefused = 1, ExitUsage = 2, ExitFailure = 3 };

struct Options {
    QString server = QStringLiteral("localhost");
    int port = proto::DefaultPort;
    QString login;
    QString password;
    QString passwordAgain;  // the password typed a second time for a new account; else the same
    bool json = false;  // listings as JSON Lines instead of tab-separated lines
};

// Signs in (and fills `devices` when given); the owner id, or -1 after
// printing on `err` why the server refused. A failed connection is thrown.
// Every refusal of every command goes to `err`, so that `out` holds only
// what the command lists.
int32_t signIn(client::snClientT& client, const Options& o, QTextStream& err, client::DeviceTable* devices = nullptr);

int ping(const Options& o, QTextStream& out);
int login(const Options& o, QTextStream& out, QTextStream& err);
int devices(const Options& o, QTextStream& out, QTextStream& err);
// The dashboard lists of the signed-in account, as tab-separated lines: the
// dataset's column names, then one line per row. Nothing when there are no rows.
int recentCalls(const Options& o, QTextStream& out, QTextStream& err);
int dailyCounts(const Options& o, QTextStream& out, QTextStream& err);
int datasetDump(const QString& file, bool checksum, bool json, QTextStream& out, QTextStream& err);

// Rules and the call log of one device: the device named by `device`, or the
// device table's current device when it is empty. An unknown name ends with
// ExitUsage and a message.
int rulesList(const Options& o, const QString& device, QTextStream& out, QTextStream& err);
// A duplicate (or any other refusal) ends with ExitRefused.
int rulesAdd(const Options& o, const QString& device, const client::rulecsv::RuleRow& rule, QTextStream& out, QTextStream& err);
// The device's secret for the device interface: "device", "issued" and,
// when this call issued it, "secret" lines. ExitRefused for an unknown name.
int deviceToken(const Options& o, const QString& name, bool renew, QTextStream& out, QTextStream& err);
int rulesDelete(const Options& o, const QString& device, const QString& digits, QTextStream& out, QTextStream& err);
// The rules as a CSV file, to `file` or, when it is empty, to `out`.
int rulesExport(const Options& o, const QString& device, const QString& file, QTextStream& out, QTextStream& err);
// Checks the CSV file against the device's rules and prints the plan's
// summary; unless `dryRun`, adds the rows to add and reports each refusal
// (on `err`).
// ExitRefused when any row was refused (invalid, present already, or refused
// by the server), ExitFailure when the file cannot be read or is not a rule file.
int rulesImport(const Options& o, const QString& device, const QString& file, bool dryRun, QTextStream& out,
                QTextStream& err);
// The device's call log of the last `days` days, newest first, as printDataset writes it.
int log(const Options& o, const QString& device, int days, QTextStream& out, QTextStream& err);

// Accounts (accountcmds.cpp). Refused checks exit with ExitUsage and the
// form's message; server refusals with ExitRefused.
// Signs up with a code from `code` or, when it is null, from standard input.
int signup(const Options& o, const client::AccountFields& typed, const QString& code, QTextStream& out, QTextStream& err);
int accountShow(const Options& o, QTextStream& out, QTextStream& err);
// Null texts leave a field as it is.
struct AccountChanges {
    QString loginId, newPassword, primaryEmail, backupEmail, firstName, lastName;
    QString code;  // the code mailed to a new address
};
int accountUpdate(const Options& o, const AccountChanges& c, QTextStream& out, QTextStream& err);
int accountDelete(const Options& o, QTextStream& out, QTextStream& err);
int resetPassword(const Options& o, const QString& loginId, const QString& email, QTextStream& out, QTextStream& err);
int reportsShow(const Options& o, QTextStream& out, QTextStream& err);
// Frequencies: when any is given they replace the stored ones.
struct ReportChanges {
    bool daily = false, weekly = false, monthly = false;
    std::optional<bool> enabled, reverse;
};
int reportsSet(const Options& o, int32_t kind, const ReportChanges& c, QTextStream& out, QTextStream& err);

// The 411 look-up of a number on the device, as "key: value" lines; when the
// server answers a non-zero errCode, the lines go to `err` and it ends with
// ExitRefused.
int lookup(const Options& o, const QString& device, const QString& number, QTextStream& out, QTextStream& err);
// Marks; a refusal prints the warning text and ends with ExitRefused.
int markScammer(const Options& o, const QString& number, QTextStream& out, QTextStream& err);
int markGenuine(const Options& o, const QString& number, const QString& comment, QTextStream& out, QTextStream& err);
// Standard rule sets with the device's subscriptions, and changing them.
int stdList(const Options& o, const QString& device, QTextStream& out, QTextStream& err);
int stdSubscribe(const Options& o, const QString& device, int32_t setId, int32_t action, QTextStream& out,
                 QTextStream& err);
int stdUnsubscribe(const Options& o, const QString& device, int32_t setId, QTextStream& out, QTextStream& err);

// A cell as dataset-dump writes it: fieldText's text, except that dates and
// times are yyyy-mm-dd, hh:nn:ss and yyyy-mm-dd hh:nn:ss in every locale.
QString dumpCellText(const Dataset& ds, int row, int col);
// A cell for a tab-separated line: backslash, tab, line feed and carriage
// return written as \\, \t, \n and \r, so that a row stays on one line.
QString tsvEscaped(const QString& cell);
// A JSON string literal (quotes included) for the text.
QString jsonString(const QString& text);
// Tab-separated: the header of column names, then one line per row (cells
// escaped with tsvEscaped). JSON: one object per row and line, the columns by
// name in dataset order; numbers and booleans as JSON values, null cells as
// null, everything else as dumpCellText's text.
void printDataset(const Dataset& ds, QTextStream& out, bool json = false);
// 64-bit FNV-1a over each cell's text followed by 0x1F, with 0x1E after each row.
quint64 datasetChecksum(const Dataset& ds);

}  // namespace hbs::cli
