// Rules as CSV files: export, the import plan (good, duplicate and bad rows
// with their line numbers), the header check and cut fields.
#include "protocol/dataset.h"
#include "client/rulecsv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <ostream>

using namespace hbs::proto;
using namespace hbs::client;

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using rulecsv::RuleRow;

// An lstRule reply as the server writes it.
Dataset ruleDataset(const QVector<QStringList>& rows) {
    DatasetWriter w;
    w.addColumn("ruleId", ftInteger)
        .addColumn("rule", ftString, 30)
        .addColumn("nameOverride", ftString, 30)
        .addColumn("hbActionS", ftString, 10)
        .addColumn("activeS", ftString, 5)
        .addColumn("comment", ftString, 80);
    int id = 0;
    for (const QStringList& r : rows) {
        w.beginRow();
        w.putInt(++id);
        for (const QString& cell : r) w.putString(cell);
        w.endRow();
    }
    Dataset ds;
    ds.load(w.packet());
    return ds;
}

const QByteArray kHeader = "rule,nameOverride,action,active,comment\r\n";

TEST(RuleCsv, ExportWritesHeaderNamesAndQuotesAndParsesBack) {
    const Dataset ds = ruleDataset({
        {"8005551212", "Doctor, Office", "Connect", "Yes", "says \"hi\""},
        {"900", "", "Block", "No", "Zürich line"},
        {"416", "", "Forward", "Yes", ""},
    });
    const QVector<RuleRow> rows = rulecsv::rowsFromDataset(ds);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1].action, 2);
    EXPECT_FALSE(rows[1].active);

    const QByteArray file = rulecsv::exportRules(rows);
    EXPECT_EQ(file, kHeader +
                        "8005551212,\"Doctor, Office\",Connect,Yes,\"says \"\"hi\"\"\"\r\n"
                        "900,,Block,No,Z\xc3\xbcrich line\r\n"
                        "416,,Forward,Yes,\r\n");

    // Everything comes back as it went out; nothing is on the device yet.
    const rulecsv::ImportPlan plan = rulecsv::planImport(file, {});
    ASSERT_TRUE(plan.ok()) << plan.fileError.toStdString();
    EXPECT_TRUE(plan.invalid.isEmpty());
    EXPECT_TRUE(plan.alreadyPresent.isEmpty());
    ASSERT_EQ(plan.toAdd.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plan.toAdd[i].rule, rows[i].rule);
        EXPECT_EQ(plan.toAdd[i].nameOverride, rows[i].nameOverride);
        EXPECT_EQ(plan.toAdd[i].action, rows[i].action);
        EXPECT_EQ(plan.toAdd[i].active, rows[i].active);
        EXPECT_EQ(plan.toAdd[i].comment, rows[i].comment);
        EXPECT_EQ(plan.toAdd[i].line, i + 2);
    }

    // An empty device exports the header alone.
    EXPECT_EQ(rulecsv::exportRules({}), kHeader);
}

// Names and comments that a spreadsheet would run as formulas are written
// with a leading apostrophe, which the import drops again.
TEST(RuleCsv, FormulaLikeCellsAreNeutralisedAndComeBack) {
    const Dataset ds = ruleDataset({
        {"5550100", "=HYPERLINK(\"http://x\",\"Bank\")", "Block", "Yes", "-5 off"},
        {"5550101", "'Tis Me", "Connect", "No", "@home +1"},
    });
    const QVector<RuleRow> rows = rulecsv::rowsFromDataset(ds);
    const QByteArray file = rulecsv::exportRules(rows);
    EXPECT_EQ(file, kHeader +
                        "5550100,\"'=HYPERLINK(\"\"http://x\"\",\"\"Bank\"\")\",Block,Yes,'-5 off\r\n"
                        "5550101,'Tis Me,Connect,No,'@home +1\r\n");
    const rulecsv::ImportPlan plan = rulecsv::planImport(file, {});
    ASSERT_EQ(plan.toAdd.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(plan.toAdd[i].nameOverride, rows[i].nameOverride);
        EXPECT_EQ(plan.toAdd[i].comment, rows[i].comment);
    }
}

TEST(RuleCsv, PlanSortsRowsIntoAddPresentDifferingRepeatedAndInvalid) {
    const QByteArray file = kHeader +
                            "8005551212,Mom,connect,YES,\r\n"        // 2 add (names in any case)
                            "416,,Block,No,on the device\r\n"         // 3 already present
                            "\r\n"                                    // 4 empty line: skipped
                            "12a,,Block,Yes,\r\n"                     // 5 not digits
                            "-800,,Block,Yes,\r\n"                    // 6 not digits
                            ",,Block,Yes,\r\n"                        // 7 empty rule
                            "1234567890123456789012345678901,,Block,Yes,\r\n"  // 8: 31 digits
                            "555,,Reject,Yes,\r\n"                    // 9 unknown action
                            "556,,Block,maybe,\r\n"                   // 10 bad active
                            "557,,Block\r\n"                          // 11 too few fields
                            "\"558\",\"two\r\nlines\",Forward,No,\r\n"  // 12-13 one record
                            "8005551212,Again,Block,No,\r\n"          // 14 repeated in the file
                            " 123456789012345678901234567890 ,,Forward,no,\r\n"  // 15: 30 digits, blanks dropped
                            "999,Other,Forward,No,new\r\n"         // 16 on the device, other settings
                            "999,,Block,Yes,\r\n"                  // 17 repeat of 16, though it equals the device's
                            "777,,Block,Yes,  \r\n";               // 18 on the device, the same once trimmed
    // The device's rules as rowsFromDataset gives them.
    const QVector<RuleRow> device = rulecsv::rowsFromDataset(ruleDataset({
        {"416", "", "Block", "No", "on the device"},
        {"999", "", "Block", "Yes", ""},
        {"777", "", "Block", "Yes", ""},
    }));
    const rulecsv::ImportPlan plan = rulecsv::planImport(file, device);
    ASSERT_TRUE(plan.ok());

    QStringList add;
    for (const RuleRow& r : plan.toAdd) add << QStringLiteral("%1:%2").arg(r.line).arg(r.rule);
    EXPECT_EQ(add, QStringList({"2:8005551212", "12:558", "15:123456789012345678901234567890"}));
    EXPECT_EQ(plan.toAdd[0].action, 0);
    EXPECT_TRUE(plan.toAdd[0].active);
    EXPECT_EQ(plan.toAdd[1].nameOverride, "two lines");  // one line, as the editor holds it
    EXPECT_FALSE(plan.toAdd[2].active);

    QStringList present;
    for (const RuleRow& r : plan.alreadyPresent) present << QStringLiteral("%1:%2").arg(r.line).arg(r.rule);
    EXPECT_EQ(present, QStringList({"3:416", "18:777"}));

    ASSERT_EQ(plan.differing.size(), 1);
    EXPECT_EQ(plan.differing[0].row.line, 16);
    EXPECT_EQ(plan.differing[0].settings, QStringList({"name override", "action", "active", "comment"}));

    QStringList repeated;
    for (const rulecsv::Repeat& r : plan.repeated)
        repeated << QStringLiteral("%1:%2 of %3").arg(r.row.line).arg(r.row.rule).arg(r.firstLine);
    EXPECT_EQ(repeated, QStringList({"14:8005551212 of 2", "17:999 of 16"}));

    QStringList invalid;
    for (const rulecsv::Invalid& i : plan.invalid) invalid << QStringLiteral("%1: %2").arg(i.line).arg(i.reason);
    EXPECT_EQ(invalid, QStringList({
                           "5: rule must be 1 to 30 digits",
                           "6: rule must be 1 to 30 digits",
                           "7: rule must be 1 to 30 digits",
                           "8: rule must be 1 to 30 digits",
                           "9: action must be Connect, Forward or Block",
                           "10: active must be Yes or No",
                           "11: expected 5 fields, found 3",
                       }));

    const QString summary = rulecsv::summaryText(plan);
    for (const char* part : {"Rules to add: 3\n", "Already present (skipped): 2\n  line 3: 416\n  line 18: 777\n",
                             "On the device with other settings (not changed): 1\n"
                             "  line 16: 999 (name override, action, active, comment differ)\n",
                             "Repeated in the file (skipped): 2\n  line 14: 8005551212 (repeat of line 2)\n"
                             "  line 17: 999 (repeat of line 16)\n",
                             "Invalid (skipped): 7", "  line 9: action must be Connect, Forward or Block"})
        EXPECT_TRUE(summary.contains(part)) << part << "\n" << summary.toStdString();
}

TEST(RuleCsv, LongNameAndCommentAreCutAndReported) {
    const QString name = QString(35, 'N');
    const QString comment = QString(90, 'c');
    const QByteArray file = kHeader + QStringLiteral("800,%1,Block,Yes,%2\r\n801,ok,Block,Yes,fine\r\n")
                                          .arg(name, comment)
                                          .toUtf8();
    const rulecsv::ImportPlan plan = rulecsv::planImport(file, {});
    ASSERT_EQ(plan.toAdd.size(), 2);
    EXPECT_EQ(plan.toAdd[0].nameOverride, name.left(30));
    EXPECT_EQ(plan.toAdd[0].comment, comment.left(80));
    EXPECT_EQ(plan.cutLines, QVector<int>{2});
    EXPECT_TRUE(rulecsv::summaryText(plan).contains("line(s) 2"));
}

// The rules a device holds after the file is imported: each row to add as
// its addRule record carries it (the server keeps the texts as they arrive).
QVector<RuleRow> importedRules(const QByteArray& file) {
    const rulecsv::ImportPlan plan = rulecsv::planImport(file, {});
    EXPECT_TRUE(plan.ok()) << plan.fileError.toStdString();
    EXPECT_TRUE(plan.invalid.isEmpty()) << rulecsv::summaryText(plan).toStdString();
    QVector<RuleRow> rules;
    for (const RuleRow& row : plan.toAdd) {
        const RuleRec r = rulecsv::addRequest(row, 1);
        rules.append({r.rule(), r.nameOverride(), r.action(), r.active(), r.comment(), 0});
    }
    return rules;
}

// A file exported, imported elsewhere and exported again is the same file.
// Cutting a text to its field can leave a tab at its end (which the server
// keeps and the next import would drop); quotes, line breaks, formulas,
// apostrophes, blanks and letters beyond ASCII must come back too.
TEST(RuleCsv, ExportImportExportGivesTheSameBytes) {
    QFile edges(QStringLiteral(HBS_TEST_DATA_DIR "/rulecsv/edges.csv"));
    ASSERT_TRUE(edges.open(QIODevice::ReadOnly));
    const QVector<RuleRow> fromFile = importedRules(edges.readAll());
    ASSERT_EQ(fromFile.size(), 8);
    EXPECT_EQ(fromFile[0].comment, QString(79, 'c')) << "cut at 80, without the tab the cut leaves";
    EXPECT_EQ(fromFile[1].comment, QString(78, 'x')) << "cut where the field's 80 bytes end";
    EXPECT_EQ(fromFile[3].nameOverride, QStringLiteral("Doctor \"Who\", Office"));
    EXPECT_EQ(fromFile[3].comment, QStringLiteral("two lines"));
    EXPECT_EQ(fromFile[5].nameOverride, QStringLiteral("'=two apostrophes"));
    EXPECT_EQ(fromFile[6].nameOverride, QStringLiteral("Zoë Müller"));
    EXPECT_EQ(fromFile[6].comment, QStringLiteral("one\ttwo"));

    // Rules made elsewhere (the rule editor, hbsctl) with blanks around and
    // line breaks inside are written as an import would keep them.
    const QVector<RuleRow> device = rulecsv::rowsFromDataset(ruleDataset({
        {"800", "  leading", "Block", "Yes", "trailing tab\t"},
        {"801", "two\nlines", "Forward", "No", "\tboth \r\n"},
    }));
    for (const QVector<RuleRow>& rules : {fromFile, device}) {
        const QByteArray first = rulecsv::exportRules(rules);
        const QByteArray second = rulecsv::exportRules(importedRules(first));
        EXPECT_EQ(second.toStdString(), first.toStdString());
        EXPECT_EQ(rulecsv::planImport(first, {}).cutLines, QVector<int>{}) << "nothing left to cut";
    }
}

TEST(RuleCsv, UnreadableFilesAreRefusedAsAWhole) {
    struct Case {
        QByteArray file;
        const char* errorPart;
    } cases[] = {
        {"", "empty"},
        {"rule,name,action,active,comment\r\n800,,Block,Yes,\r\n", "not the header"},
        {"800,,Block,Yes,\r\n", "not the header"},
        {"rule,nameOverride,action,active\r\n", "not the header"},
        {kHeader + "800,\"open quote,Block,Yes,\r\n", "Unterminated"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const rulecsv::ImportPlan plan = rulecsv::planImport(c.file, {});
        EXPECT_FALSE(plan.ok());
        EXPECT_TRUE(plan.fileError.contains(c.errorPart)) << plan.fileError.toStdString();
        EXPECT_TRUE(plan.toAdd.isEmpty());
    }
    // Header names in another letter case, and a byte-order mark, are fine.
    const rulecsv::ImportPlan bom = rulecsv::planImport("\xef\xbb\xbfRULE,NameOverride,Action,Active,Comment\n800,,Block,Yes,\n", {});
    ASSERT_TRUE(bom.ok()) << bom.fileError.toStdString();
    EXPECT_EQ(bom.toAdd.size(), 1);
}

}  // namespace
