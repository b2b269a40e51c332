/*
 * Writes and reads CSV text. quote, line and write build output from the field level up: a field
 * is escaped, the fields are joined with commas, and each record ends in CRLF before UTF-8
 * encoding. neutralised and restored add and remove one apostrophe with the same test, so a value
 * survives a round trip through a spreadsheet file. parse walks the decoded text one character at
 * a time, with a quoted/unquoted state and a line counter, and reports records with the line they
 * start on.
 */
#include "client/csv.h"

namespace hbs::client {

namespace csv {

QString quote(const QString& field) {
    // A field is returned as it is unless it holds a comma, a quote, a CR or an LF; for example
    // a"b becomes "a""b".
    if (!field.contains(QLatin1Char(',')) && !field.contains(QLatin1Char('"')) &&
        !field.contains(QLatin1Char('\n')) && !field.contains(QLatin1Char('\r')))
        return field;
    QString q = field;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString line(const QStringList& fields) {
    QStringList out;
    out.reserve(fields.size());
    for (const QString& f : fields) out << quote(f);
    return out.join(QLatin1Char(','));
}

QByteArray write(const QVector<QStringList>& records) {
    QByteArray out;
    for (const QStringList& r : records) {
        out += line(r).toUtf8();
        out += "\r\n";
    }
    return out;
}

namespace {

bool formulaStart(QChar c) {
    return c == QLatin1Char('=') || c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('@') ||
           c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

// True when the cell is apostrophes (possibly none) then a formula start.
bool needsApostrophe(const QString& cell) {
    int i = 0;
    while (i < cell.size() && cell.at(i) == QLatin1Char('\'')) ++i;
    return i < cell.size() && formulaStart(cell.at(i));
}

}  // namespace

QString neutralised(const QString& cell) {
    return needsApostrophe(cell) ? QLatin1Char('\'') + cell : cell;
}

QString restored(const QString& cell) {
    // The startsWith check keeps a bare =x from losing its first character, because
    // needsApostrophe is true for it too.
    if (cell.startsWith(QLatin1Char('\'')) && needsApostrophe(cell)) return cell.mid(1);
    return cell;
}

QByteArray writeForSpreadsheet(QVector<QStringList> records) {
    for (QStringList& r : records)
        for (QString& cell : r) cell = neutralised(cell);
    return write(records);
}

ParseResult parse(const QByteArray& utf8) {
    ParseResult res;
    QString text = QString::fromUtf8(utf8);
    // The byte-order mark survives decoding as U+FEFF and would otherwise end up in the first
    // field.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);

    // lineNo counts every physical line, including line breaks inside quoted fields; recordLine
    // holds the line where the current record began.
    int lineNo = 1;
    int recordLine = 1;
    QStringList fields;
    QString field;
    bool inQuotes = false;
    bool fieldStarted = false;  // anything seen on this record
    // fieldStarted separates a line holding only "" (kept as one empty field) from a blank line
    // (skipped).
    auto endRecord = [&]() {
        fields << field;
        // A record that is one empty field is an empty line: skip it.
        if (!(fields.size() == 1 && fields.first().isEmpty() && !fieldStarted))
            res.records.push_back({recordLine, fields});
        fields.clear();
        field.clear();
        fieldStarted = false;
    };

    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                // Inside quotes, a doubled quote stands for one literal quote; a single quote
                // closes the quoting.
                if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                    field += QLatin1Char('"');
                    ++i;
                } else {
                    inQuotes = false;
                }
            } else {
                // Counting line breaks inside quotes keeps the line numbers of later records
                // right.
                if (c == QLatin1Char('\n')) ++lineNo;
                field += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuotes = true;
            fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            fields << field;
            field.clear();
            fieldStarted = true;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CRLF is taken as one break; a lone CR or a lone LF also ends the record.
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
            endRecord();
            ++lineNo;
            recordLine = lineNo;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    if (inQuotes) {
        res.error = QStringLiteral("Unterminated quoted field starting on line %1.").arg(recordLine);
        // No records are returned with the error, so a caller never works on half a file.
        res.records.clear();
        return res;
    }
    // This catches a last record without a final line break; after a trailing CRLF everything is
    // empty, so no extra record is added.
    if (fieldStarted || !field.isEmpty() || !fields.isEmpty()) endRecord();
    return res;
}

}  // namespace csv

}  // namespace hbs::client
