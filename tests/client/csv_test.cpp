// CSV reading and writing.
#include "client/csv.h"

#include <gtest/gtest.h>

using namespace hbs::client;

// Fields holding a comma, a quote or a line break are wrapped in quotes with inner quotes doubled,
// while plain and empty fields stay bare; write ends every record, the last included, with CRLF.
TEST(Csv, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(csv::line({"plain", "a,b", "say \"hi\"", "two\nlines", ""}),
              QStringLiteral("plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\","));
    EXPECT_EQ(csv::write({{"a", "b"}, {"c"}}), QByteArray("a,b\r\nc\r\n"));
}

TEST(Csv, ParsesWhatItWritesAndReportsLines) {
    // The comment cell mixes a comma, quotes and a line break, and "Müller" checks letters beyond
    // ASCII, so parse must undo every kind of quoting that write applies.
    const QVector<QStringList> rows = {{"rule", "comment"}, {"800", "x, \"y\"\nz"}, {"900", ""}, {"Müller", " "}};
    const csv::ParseResult r = csv::parse(csv::write(rows));
    ASSERT_TRUE(r.error.isEmpty());
    ASSERT_EQ(r.records.size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.records[i].fields, rows[i]);
    EXPECT_EQ(r.records[2].line, 4);  // the quoted line break moves the next record down
}

TEST(Csv, ToleratesBomBareNewlinesBlankLinesAndNoFinalNewline) {
    const csv::ParseResult r = csv::parse("\xEF\xBB\xBF" "a,b\n\n\"\",c\r\nlast");
    ASSERT_TRUE(r.error.isEmpty());
    ASSERT_EQ(r.records.size(), 3);
    EXPECT_EQ(r.records[0].fields, (QStringList{"a", "b"}));
    EXPECT_EQ(r.records[1].fields, (QStringList{"", "c"}));
    EXPECT_EQ(r.records[1].line, 3);
    EXPECT_EQ(r.records[2].fields, (QStringList{"last"}));
}

TEST(Csv, UnterminatedQuoteIsAnError) {
    const csv::ParseResult r = csv::parse("a,b\n\"open,c\n");
    EXPECT_TRUE(r.records.isEmpty());
    EXPECT_EQ(r.error, QStringLiteral("Unterminated quoted field starting on line 2."));
}

// Cells a spreadsheet would run as formulas get an apostrophe; restoring gives
// back exactly the cell, also for cells that begin with apostrophes themselves.
TEST(Csv, NeutralisesFormulaCellsAndRestoresThem) {
    // Each case pairs a cell with its neutralised form: a leading =, +, -, @, tab or CR gains an
    // apostrophe. "'=already" gains a second one so that restoring gives back one, while "'Tis the
    // season" and "'" are left as they are.
    const struct {
        QString cell;
        QString written;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
        {"+18005551212", "'+18005551212"},
        {"-5 off", "'-5 off"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTAB", "'\tTAB"},
        {"\rCR", "'\rCR"},
        {"'=already", "''=already"},
        {"'Tis the season", "'Tis the season"},
        {"a=b", "a=b"},
        {"8005551212", "8005551212"},
        {"", ""},
        {"'", "'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csv::neutralised(c.cell), c.written) << c.cell.toStdString();
        EXPECT_EQ(csv::restored(c.written), c.cell) << c.cell.toStdString();
    }
    // Neutralisation is applied to each cell before the CSV line is built.
    EXPECT_EQ(csv::writeForSpreadsheet({{"=1+1", "x"}}), QByteArray("'=1+1,x\r\n"));
}
