#pragma once
// CSV as RFC 4180 describes it: comma-separated fields, fields with commas,
// quotes or line breaks in double quotes, quotes doubled. UTF-8 files.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace hbs::client {

namespace csv {

// One field, quoted when it needs to be.
QString quote(const QString& field);
// One record, without the line ending.
QString line(const QStringList& fields);
// A whole file: records joined with CRLF, a final CRLF, UTF-8.
QByteArray write(const QVector<QStringList>& records);

// Cells for a file that users open in a spreadsheet: a cell that begins with
// =, +, -, @, a tab or a carriage return would be read as a formula there, so
// it gets a leading apostrophe. A cell that already begins with apostrophes
// followed by one of those characters gets one more, so that restoring it
// gives back exactly what was written.
QString neutralised(const QString& cell);
// The reverse: drops the apostrophe that neutralised added; other cells
// (a name such as "'Tis") stay as they are.
QString restored(const QString& cell);
// write() with every cell neutralised.
QByteArray writeForSpreadsheet(QVector<QStringList> records);

struct Record {
    int line = 0;  // 1-based line on which the record starts
    QStringList fields;
};
struct ParseResult {
    QVector<Record> records;
    QString error;  // empty when the text parsed; else what and on which line
};
// Parses UTF-8 text (a leading byte-order mark is skipped). Empty lines are
// skipped. An unterminated quoted field is an error.
ParseResult parse(const QByteArray& utf8);

}  // namespace csv

}  // namespace hbs::client
