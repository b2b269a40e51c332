#pragma once
// hbsctl's commands, kept apart from argument parsing so each stays small.
#include <QString>
#include <QStringList>
#include <QTextStream>

class Dataset;

namespace hbsctl {

enum Exit { ExitOk = 0, ExitRefused = 1, ExitUsage = 2, ExitFailure = 3 };

struct Options {
    QString server = QStringLiteral("localhost");
    int port = 11185;
    QString login;
    QString password;  // from HBS_PASSWORD
};

int ping(const Options& o, QTextStream& out);
int login(const Options& o, QTextStream& out);
int devices(const Options& o, QTextStream& out);
// The dashboard lists of the signed-in account, as tab-separated lines: the
// dataset's column names, then one line per row. Nothing when there are no rows.
int recentCalls(const Options& o, QTextStream& out);
int dailyCounts(const Options& o, QTextStream& out);
int datasetDump(const QString& file, bool checksum, QTextStream& out, QTextStream& err);

// A cell as dataset-dump writes it: fieldText's text, except that dates and
// times are yyyy-mm-dd, hh:nn:ss and yyyy-mm-dd hh:nn:ss in every locale.
QString dumpCellText(const Dataset& ds, int row, int col);
// The header of column names and one tab-separated line per row.
void printDataset(const Dataset& ds, QTextStream& out);
// 64-bit FNV-1a over each cell's text followed by 0x1F, with 0x1E after each row.
quint64 datasetChecksum(const Dataset& ds);

}  // namespace hbsctl
