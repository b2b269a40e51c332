#pragma once
// hbsctl's commands, kept apart from argument parsing so each stays small.
#include "core/rulecsv.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace hbs::net {
class Dataset;
class snClientT;
}  // namespace hbs::net

namespace hbs::core {
class DeviceTable;
}  // namespace hbs::core

namespace hbs::cli {

using net::Dataset;

enum Exit { ExitOk = 0, ExitRefused = 1, ExitUsage = 2, ExitFailure = 3 };

struct Options {
    QString server = QStringLiteral("localhost");
    int port = 11185;
    QString login;
    QString password;  // from HBS_PASSWORD
    bool json = false;  // listings as JSON Lines instead of tab-separated lines
};

// Signs in (and fills `devices` when given); the owner id, or -1 after
// printing why the server refused. A failed connection is thrown.
int32_t signIn(net::snClientT& client, const Options& o, QTextStream& out, core::DeviceTable* devices = nullptr);

int ping(const Options& o, QTextStream& out);
int login(const Options& o, QTextStream& out);
int devices(const Options& o, QTextStream& out);
// The dashboard lists of the signed-in account, as tab-separated lines: the
// dataset's column names, then one line per row. Nothing when there are no rows.
int recentCalls(const Options& o, QTextStream& out);
int dailyCounts(const Options& o, QTextStream& out);
int datasetDump(const QString& file, bool checksum, bool json, QTextStream& out, QTextStream& err);

// Rules and the call log of one device: the device named by `device`, or the
// device table's current device when it is empty. An unknown name ends with
// ExitUsage and a message.
int rulesList(const Options& o, const QString& device, QTextStream& out, QTextStream& err);
// A duplicate (or any other refusal) ends with ExitRefused.
int rulesAdd(const Options& o, const QString& device, const core::rulecsv::RuleRow& rule, QTextStream& out, QTextStream& err);
int rulesDelete(const Options& o, const QString& device, const QString& digits, QTextStream& out, QTextStream& err);
// The rules as a CSV file, to `file` or, when it is empty, to `out`.
int rulesExport(const Options& o, const QString& device, const QString& file, QTextStream& out, QTextStream& err);
// Checks the CSV file against the device's rules and prints the plan's
// summary; unless `dryRun`, adds the rows to add and reports each refusal.
// ExitRefused when any row was refused (invalid, present already, or refused
// by the server), ExitFailure when the file cannot be read or is not a rule file.
int rulesImport(const Options& o, const QString& device, const QString& file, bool dryRun, QTextStream& out,
                QTextStream& err);
// The device's call log of the last `days` days, newest first, as printDataset writes it.
int log(const Options& o, const QString& device, int days, QTextStream& out, QTextStream& err);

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
