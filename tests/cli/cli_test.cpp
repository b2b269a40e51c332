// hbsctl end to end: the real binary against a real hbserver.
#include "client/client.h"
#include "smtp_sink.h"
#include "test_server.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

using namespace hbs::proto;
using namespace hbs::client;

namespace {

// code stays -1 when the run timed out or did not end normally, so such runs never look like a
// success.
struct CliRun {
    int code = -1;
    QString out;
    QString err;
};

// Runs the hbsctl binary with the test's environment minus HBS_PASSWORD. A null password leaves
// the variable unset, while an empty but non-null one sets it to empty; the password tests rely on
// this difference.
CliRun hbsctl(const QStringList& args, const QString& password = QString()) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable is removed first so a value in the test runner's own environment cannot reach
    // the child.
    env.remove("HBS_PASSWORD");
    if (!password.isNull()) env.insert("HBS_PASSWORD", password);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(HBSCTL_PATH), args);
    CliRun r;
    // After 30 seconds the process is killed and reaped, and the result has code -1 and empty
    // output.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash gives -1 instead of the meaningless exit code that QProcess reports for it.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // Both streams are read only after the process has finished, so each holds the complete
    // output.
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// The test data directory path is fixed at build time by the HBS_TEST_DATA_DIR macro.
QString testData() {
    return QStringLiteral(HBS_TEST_DATA_DIR);
}

// Parses JSON Lines; an empty list when any line is not one JSON object.
QList<QJsonObject> jsonLines(const QString& out) {
    QList<QJsonObject> rows;
    // Skipping empty parts drops the empty piece after the final newline, so "{}\n" gives one row,
    // not a parse failure.
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        QJsonParseError e;
        const QJsonDocument d = QJsonDocument::fromJson(line.toUtf8(), &e);
        // One bad line empties the whole result, so a size comparison fails instead of quietly
        // counting only the good lines.
        if (e.error != QJsonParseError::NoError || !d.isObject()) return {};
        rows << d.object();
    }
    return rows;
}

// A port nobody listens on.
int closedPort() {
    QTcpServer s;
    // Port 0 lets the system choose a free port; closing the server right away leaves that port
    // without a listener.
    s.listen(QHostAddress::LocalHost, 0);
    const int port = s.serverPort();
    s.close();
    return port;
}

// Every test starts its own server loaded with the demo account by run({"demo"}); at() prefixes
// each command line with that server's port.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start()) << server.error().toStdString();
        // run returns the server tool's exit code, 0 on success.
        ASSERT_EQ(server.run({"demo"}), 0);
    }
    // --port goes first, so every option list built with at() targets this test's server.
    QStringList at(const QStringList& rest) const {
        return QStringList{"--port", QString::number(server.port())} + rest;
    }
    TestServer server;
};

TEST_F(CliTest, PingLoginAndDevices) {
    CliRun r = hbsctl(at({"ping"}));
    EXPECT_EQ(r.code, 0) << r.err.toStdString();

    // The login id is given in upper case and is still expected to sign in.
    r = hbsctl(at({"--login", "DEMO", "login"}), "demo");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    bool ok = false;
    // The ok flag separates output that is not a number from a number that is 0 or less.
    EXPECT_GT(r.out.trimmed().toInt(&ok), 0);
    EXPECT_TRUE(ok) << r.out.toStdString();

    r = hbsctl(at({"--login", "demo", "devices"}), "demo");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Devices print without a header: one line per device, fields index, deviceId, devName,
    // masterDeviceId and a "*" marking the current one.
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << r.out.toStdString();
    int current = 0;
    int slaves = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList f = lines[i].split('\t');
        ASSERT_EQ(f.size(), 5) << lines[i].toStdString();
        // The index column counts from 1 in listing order.
        EXPECT_EQ(f[0].toInt(), i + 1);
        // masterDeviceId -1 means the device has no master; exactly one of the three demo devices
        // has one.
        if (f[3] != "-1") ++slaves;
        if (f[4] == "*") {
            ++current;
            EXPECT_EQ(f[3], "-1") << "the current device is never a slave at first";
        }
    }
    EXPECT_EQ(current, 1);
    EXPECT_EQ(slaves, 1);
}

// The dashboard lists of the demo account, after one more call logged now.
TEST_F(CliTest, RecentAndDaily) {
    // Kitchen's deviceId is looked up from the devices listing (name in field 2, id in field 1),
    // since ids differ between runs.
    CliRun r = hbsctl(at({"--login", "demo", "devices"}), "demo");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QString kitchen;
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts))
        if (line.split('\t').value(2) == "Kitchen") kitchen = line.split('\t').value(1);
    ASSERT_FALSE(kitchen.isEmpty()) << r.out.toStdString();
    QString log;
    // server.run logs a call on Kitchen at the current time; its output goes into log for the
    // failure message.
    ASSERT_EQ(server.run({"call", "--device", kitchen, "--number", "2125550199", "--name", "CLI CALLER"}, &log), 0)
        << log.toStdString();

    r = hbsctl(at({"--login", "demo", "recent"}), "demo");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // 51 lines: the header plus the newest 50, even though the demo account holds more calls.
    ASSERT_EQ(lines.size(), 51) << "the header and the newest 50 calls";
    EXPECT_EQ(lines[0], "deviceId\tlogId\ttimestamp\thbAction\tphoneNo\tcidName\tdevName");
    const QStringList newest = lines[1].split('\t');
    // Log id and timestamp change between runs, so each is compared with itself; only the other
    // five fields are fixed.
    EXPECT_EQ(newest, (QStringList{kitchen, newest.value(1), newest.value(2), "1", "2125550199", "CLI CALLER", "Kitchen"}))
        << "Kitchen forwards by default";
    // The pattern is static so it is compiled once for all rows.
    static const QRegularExpression stamp("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$");
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split('\t');
        ASSERT_EQ(f.size(), 7) << lines[i].toStdString();
        EXPECT_TRUE(stamp.match(f[2]).hasMatch()) << lines[i].toStdString();
        if (i > 1) {
            // Comparing the text works as a time comparison because the fixed-width, zero-padded
            // format sorts the same way as the dates.
            EXPECT_LE(f[2], lines[i - 1].split('\t')[2]) << "newest first";
        }
    }

    r = hbsctl(at({"--login", "demo", "daily"}), "demo");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    lines = r.out.split('\n', Qt::SkipEmptyParts);
    // The header plus one row per day with calls; with ages from -6 to 0 that is at most seven
    // rows.
    ASSERT_GE(lines.size(), 7) << r.out.toStdString();  // every past day of the week has demo calls
    ASSERT_LE(lines.size(), 8) << r.out.toStdString();
    EXPECT_EQ(lines[0], "age\tconnects\tforwards\tblocks");
    int sums[3] = {0, 0, 0};
    // Starting below the oldest allowed age: ages must rise strictly and end at 0, so seven rows
    // run -6, -5, ..., 0.
    int lastAge = -7;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList f = lines[i].split('\t');
        ASSERT_EQ(f.size(), 4) << lines[i].toStdString();
        EXPECT_GT(f[0].toInt(), lastAge) << "ascending ages";
        lastAge = f[0].toInt();
        // Fields 1 to 3 hold connects, forwards and blocks; each column's total must be positive.
        for (int k = 0; k < 3; ++k) sums[k] += f[k + 1].toInt();
    }
    EXPECT_EQ(lastAge, 0) << "today's call";
    EXPECT_GT(sums[0], 0);
    EXPECT_GT(sums[1], 0);
    EXPECT_GT(sums[2], 0);

    // An account without calls: nothing at all, and success.
    ASSERT_TRUE(server.addOwner("quiet", "q"));
    // An account without calls gets empty output, not even a header, and still exit code 0.
    for (const char* cmd : {"recent", "daily"}) {
        r = hbsctl(at({"--login", "quiet", cmd}), "q");
        EXPECT_EQ(r.code, 0) << cmd << ": " << r.err.toStdString();
        EXPECT_EQ(r.out, "") << cmd;
    }
}

// In these cases exit code 1 means the server refused, 2 a usage error found before anything is
// sent, and 3 a connection or file failure.
TEST_F(CliTest, ExitCodes) {
    struct Case {
        const char* name;
        QStringList args;
        QString password;
        int code;
        QString errContains;
    };
    const QList<Case> cases = {
        {"wrong password", at({"--login", "demo", "login"}), "nope", 1, ""},
        {"no command", at({}), "", 2, "No command"},
        {"unknown command", at({"frobnicate"}), "", 2, "Unknown command"},
        {"login without --login", at({"login"}), "demo", 2, "--login"},
        {"recent without --login", at({"recent"}), "demo", 2, "--login"},
        {"daily with an argument", at({"--login", "demo", "daily", "x"}), "demo", 2, "Unknown command"},
        {"recent, wrong password", at({"--login", "demo", "recent"}), "nope", 1, ""},
        {"bad port", {"--port", "notaport", "ping"}, "", 2, "Invalid port"},
        {"unknown option", at({"--bogus", "ping"}), "", 2, "bogus"},
        {"nobody listening", {"--port", QString::number(closedPort()), "ping"}, "", 3, "socket error: "},
        {"missing file", {"dataset-dump", "/nonexistent/x.bin"}, "", 3, "Cannot read"},
    };
    // An empty errContains always matches, so those cases check only the exit code; the
    // missing-file case has no --port, because dataset-dump needs no server.
    for (const Case& c : cases) {
        const CliRun r = hbsctl(c.args, c.password);
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.errContains)) << c.name << ": " << r.err.toStdString();
    }
}

// The demo's current device is Kitchen (the first without a master), with the
// demo's 13 private rules; Den is Kitchen's slave; Office has its own copy.
TEST_F(CliTest, RulesListAddDeleteAndDevices) {
    // Each run signs in as demo with its password; only the command words change.
    auto run = [this](const QStringList& args) { return hbsctl(at(QStringList{"--login", "demo"} + args), "demo"); };
    CliRun r = run({"rules", "list"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // 14 lines: the header plus the 13 rules of the current device.
    ASSERT_EQ(lines.size(), 14) << r.out.toStdString();
    EXPECT_EQ(lines[0], "ruleId\trule\tnameOverride\thbActionS\tactiveS\tcomment");
    // The empty third field is nameOverride; exactly one row must be the active Block rule 888.
    EXPECT_TRUE(lines.filter(QRegularExpression("^\\d+\t888\t\tBlock\tYes\t")).size() == 1) << r.out.toStdString();
    // Den's listing must be byte for byte the listing of its master.
    EXPECT_EQ(run({"rules", "list", "--device", "Den"}).out, r.out) << "a slave lists its master's rules";

    // Options may follow the positional number; the rule goes only to Office.
    r = run({"rules", "add", "5551234", "--action", "block", "--name", "NEW NAME", "--comment", "from the cli",
             "--inactive", "--device", "Office"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = run({"rules", "list", "--device", "Office"});
    // Each split piece is one line, so $ anchors at the end of the row and an empty comment would
    // not match here.
    EXPECT_EQ(r.out.split('\n').filter(QRegularExpression("^\\d+\t5551234\tNEW NAME\tBlock\tNo\tfrom the cli$")).size(), 1)
        << r.out.toStdString();
    EXPECT_EQ(run({"rules", "list"}).out.split('\n', Qt::SkipEmptyParts).size(), 14) << "Kitchen is untouched";

    r = run({"rules", "add", "5551234", "--action", "Connect", "--device", "Office"});
    // Adding the same number again fails with code 1 even though the action differs, and the error
    // names the number.
    EXPECT_EQ(r.code, 1) << "a duplicate";
    EXPECT_TRUE(r.err.contains("5551234")) << r.err.toStdString();

    r = run({"rules", "delete", "5551234", "--device", "Office"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Deleting a rule that no longer exists gives 1, not success.
    r = run({"rules", "delete", "5551234", "--device", "Office"});
    EXPECT_EQ(r.code, 1) << "gone already";
    r = run({"rules", "delete", "188855", "--device", "Office"});
    EXPECT_EQ(r.code, 1) << "only a prefix rule (888) covers it: not the rule asked for";
    // Office is back to the header plus 13 rules after the add and the delete.
    EXPECT_EQ(run({"rules", "list", "--device", "Office"}).out.split('\n', Qt::SkipEmptyParts).size(), 14);

    struct Case {
        const char* name;
        QStringList args;
        QString errContains;
    };
    // Each usage error gives code 2 and its message names the bad piece, such as the unknown
    // device or action.
    const QList<Case> usage = {
        {"unknown device", {"rules", "list", "--device", "Garage"}, "Garage"},
        {"unknown device for log", {"log", "--days", "30", "--device", "Garage"}, "Garage"},
        {"unknown action", {"rules", "add", "555", "--action", "Ring"}, "Ring"},
        {"no action", {"rules", "add", "555"}, "--action"},
        {"digits", {"rules", "add", "55a", "--action", "Block"}, "digits"},
        {"option of another subcommand", {"rules", "list", "--dry-run"}, "--dry-run"},
        {"log without days", {"log"}, "--days"},
        {"log with bad days", {"log", "--days", "0"}, "--days"},
    };
    // All of these are rejected before any change reaches the server; the first rules listing is
    // unaffected.
    for (const Case& c : usage) {
        r = run(c.args);
        EXPECT_EQ(r.code, 2) << c.name << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.errContains)) << c.name << ": " << r.err.toStdString();
    }
}

TEST_F(CliTest, RulesExportAndImport) {
    auto run = [this](const QStringList& args) { return hbsctl(at(QStringList{"--login", "demo"} + args), "demo"); };
    QTemporaryDir tmp;
    const QString exported = tmp.filePath("kitchen.csv");
    // The export holds the header plus one CSV row per rule of the current device.
    CliRun r = run({"rules", "export", "--out", exported});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QFile f(exported);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray csv = f.readAll();
    f.close();
    // trimmed() drops the final line break so it makes no empty last line; trimming each line also
    // removes a CR if the export ends lines with CR LF.
    const QList<QByteArray> csvLines = csv.trimmed().split('\n');
    ASSERT_EQ(csvLines.size(), 14) << csv.toStdString();
    EXPECT_EQ(csvLines[0].trimmed(), "rule,nameOverride,action,active,comment");
    // Without --out the same bytes go to standard output.
    EXPECT_EQ(run({"rules", "export"}).out.toUtf8(), csv) << "the same file on standard output";

    // Office has the same rules: every row is present already, nothing is added.
    r = run({"rules", "import", exported, "--device", "Office"});
    // When every row already exists nothing is added, and the run exits with 1.
    EXPECT_EQ(r.code, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_EQ(run({"rules", "list", "--device", "Office"}).out.split('\n', Qt::SkipEmptyParts).size(), 14);

    // Good, duplicate and bad rows.
    const QString mixed = tmp.filePath("mixed.csv");
    QFile m(mixed);
    ASSERT_TRUE(m.open(QIODevice::WriteOnly));
    // One new rule, one already on Kitchen, one with a non-digit number, and one new rule with
    // empty name and comment: two rows can be added.
    m.write("rule,nameOverride,action,active,comment\r\n"
            "7775550001,NEW FRIEND,Connect,Yes,added by import\r\n"
            "4155550199,,Connect,Yes,on the device already\r\n"
            "12a4,,Block,Yes,not digits\r\n"
            "7775550002,,Forward,No,\r\n");
    m.close();
    // A dry run still reports the duplicate and the bad row with code 1 and prints its summary,
    // but adds nothing.
    r = run({"rules", "import", mixed, "--dry-run"});
    EXPECT_EQ(r.code, 1) << r.out.toStdString() << r.err.toStdString();
    EXPECT_FALSE(r.out.isEmpty()) << "the plan's summary";
    EXPECT_EQ(run({"rules", "list"}).out.split('\n', Qt::SkipEmptyParts).size(), 14) << "a dry run adds nothing";

    r = run({"rules", "import", mixed});
    // The real import also exits with 1, yet the two good rows are added: 14 lines become 16.
    EXPECT_EQ(r.code, 1) << r.out.toStdString() << r.err.toStdString();
    const QString list = run({"rules", "list"}).out;
    EXPECT_EQ(list.split('\n', Qt::SkipEmptyParts).size(), 16) << list.toStdString();
    EXPECT_TRUE(list.contains(QRegularExpression("\t7775550001\tNEW FRIEND\tConnect\tYes\tadded by import\n")))
        << list.toStdString();
    // Empty nameOverride and comment come back as empty fields around Forward and No.
    EXPECT_TRUE(list.contains(QRegularExpression("\t7775550002\t\tForward\tNo\t\n"))) << list.toStdString();

    // Only good rows: success.
    QFile g(tmp.filePath("good.csv"));
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    // Lines ending in LF alone are accepted; one new rule for Office gives 0.
    g.write("rule,nameOverride,action,active,comment\n8885550003,,Block,Yes,\n");
    g.close();
    r = run({"rules", "import", g.fileName(), "--device", "Office"});
    EXPECT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();

    // A file that is no rule file, or none at all: 3.
    QFile bad(tmp.filePath("bad.csv"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // A semicolon-separated file with another header is not a rule file and, like a missing file,
    // gives 3.
    bad.write("number;what\n555;block\n");
    bad.close();
    EXPECT_EQ(run({"rules", "import", bad.fileName()}).code, 3);
    EXPECT_EQ(run({"rules", "import", tmp.filePath("missing.csv")}).code, 3);
}

// A rule file exported, imported on another device and exported again is the
// same file: texts cut at their field (one ends in a tab when cut), quotes,
// line breaks, formulas, blanks and letters beyond ASCII.
TEST_F(CliTest, RulesExportImportExportKeepsTheFile) {
    auto run = [this](const QStringList& args) { return hbsctl(at(QStringList{"--login", "demo"} + args), "demo"); };
    // edges.csv adds its rows to Office beside the demo rules Office already has.
    CliRun r = run({"rules", "import", testData() + "/rulecsv/edges.csv", "--device", "Office"});
    ASSERT_EQ(r.code, 0) << r.out.toStdString() << r.err.toStdString();
    QTemporaryDir tmp;
    const QString office = tmp.filePath("office.csv");
    ASSERT_EQ(run({"rules", "export", "--device", "Office", "--out", office}).code, 0);
    // Importing Office's export into Kitchen adds the 8 edge rows and counts the demo rows as
    // duplicates, hence code 1.
    r = run({"rules", "import", office});
    EXPECT_EQ(r.code, 1) << "Kitchen has the demo's rules already\n" << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Rules to add: 8\n")) << r.out.toStdString();
    QFile f(office);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Kitchen now holds the same rules as Office, so its export must equal Office's file;
    // comparing std::string prints both texts when they differ.
    EXPECT_EQ(run({"rules", "export"}).out.toUtf8().toStdString(), f.readAll().toStdString());
}

// Every listing against the server: a cell with a tab and a line break stays
// on its row's line, and --json gives one object per row.
TEST_F(CliTest, ListingsKeepOneLinePerRowAndOfferJson) {
    auto run = [this](const QStringList& args) { return hbsctl(at(QStringList{"--login", "demo"} + args), "demo"); };
    // The comment carries a tab, a line break and a backslash, which must not break the row
    // structure of the listing.
    CliRun r = run({"rules", "add", "5550777", "--action", "Block", "--comment", "one\ttwo\nthree \\ four"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = run({"rules", "list"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // 15 lines: the header plus 14 rules; the line break inside the comment did not split the row.
    EXPECT_EQ(lines.size(), 15) << r.out.toStdString();
    // The listing escapes tab as \t, line break as \n and backslash as \\. In this C++ literal
    // "\\\\t" is the regex \\t, which matches a backslash followed by t, and eight backslashes
    // match the two printed for one.
    EXPECT_EQ(lines.filter(QRegularExpression("^\\d+\t5550777\t\tBlock\tYes\tone\\\\ttwo\\\\nthree \\\\\\\\ four$")).size(),
              1)
        << r.out.toStdString();

    r = run({"rules", "list", "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    QList<QJsonObject> rows = jsonLines(r.out);
    // JSON has no header line, so 14 objects stand for the 14 rules.
    ASSERT_EQ(rows.size(), 14) << r.out.toStdString();
    int found = 0;
    for (const QJsonObject& o : rows) {
        // ruleId is a JSON number, not a string.
        EXPECT_TRUE(o["ruleId"].isDouble()) << "ruleId is a number";
        if (o["rule"].toString() == "5550777") {
            ++found;
            // JSON carries the original text, without the listing's escapes.
            EXPECT_EQ(o["comment"].toString(), "one\ttwo\nthree \\ four");
            EXPECT_EQ(o["hbActionS"].toString(), "Block");
        }
    }
    EXPECT_EQ(found, 1);

    // The other listings: as many objects as tab-separated rows.
    const QList<QStringList> listings = {{"devices"}, {"recent"}, {"daily"}, {"log", "--days", "30"}};
    for (const QStringList& cmd : listings) {
        const CliRun tsv = run(cmd);
        const CliRun json = run(cmd + QStringList{"--json"});
        ASSERT_EQ(json.code, 0) << cmd.join(' ').toStdString() << ": " << json.err.toStdString();
        // Devices print no header line, the other listings print one, so one line is subtracted
        // for them.
        const int header = cmd.first() == "devices" ? 0 : 1;
        EXPECT_EQ(jsonLines(json.out).size(), tsv.out.split('\n', Qt::SkipEmptyParts).size() - header)
            << cmd.join(' ').toStdString() << "\n" << json.out.toStdString();
    }
    rows = jsonLines(run({"devices", "--json"}).out);
    ASSERT_EQ(rows.size(), 3);
    // QJsonObject keeps its keys sorted, so this fixes the set of keys, not their order in the
    // output.
    EXPECT_EQ(rows[0].keys(), (QStringList{"current", "devName", "deviceId", "index", "masterDeviceId"}));
    // index counts from 1, like the first field of the tab-separated listing.
    EXPECT_EQ(rows[0]["index"].toInt(), 1);

    // --json on a command that lists nothing is a usage error naming the option.
    r = run({"login", "--json"});
    EXPECT_EQ(r.code, 2) << "not a listing";
    EXPECT_TRUE(r.err.contains("--json")) << r.err.toStdString();
}

TEST_F(CliTest, LogOfTheCurrentOrNamedDevice) {
    auto run = [this](const QStringList& args) { return hbsctl(at(QStringList{"--login", "demo"} + args), "demo"); };
    // Den's deviceId is read from the listing, as ids differ between runs.
    CliRun r = run({"devices"});
    QString den;
    for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts))
        if (line.split('\t').value(2) == "Den") den = line.split('\t').value(1);
    ASSERT_FALSE(den.isEmpty()) << r.out.toStdString();
    QString out;
    ASSERT_EQ(server.run({"call", "--device", den, "--number", "4155550199", "--name", "MOM CALLING"}, &out), 0)
        << out.toStdString();

    r = run({"log", "--days", "30"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
    // More than 30 lines: the header plus at least one row for each of the past 30 days.
    ASSERT_GT(lines.size(), 30) << "a month of demo calls";
    EXPECT_EQ(lines[0], "logId\ttimeStamp\tphoneNo\tcidName\thbActionS\tactDevName");
    const QStringList newest = lines[1].split('\t');
    ASSERT_EQ(newest.size(), 6);
    // mid(2) skips logId and timeStamp, which differ between runs.
    EXPECT_EQ(newest.mid(2), (QStringList{"4155550199", "MOM CALLING", "Connect", "Den"}))
        << "the slave's call in its master's log, connected by the private rule";
    // A log for Den is the same as the log of the current device, its master.
    EXPECT_EQ(run({"log", "--days", "30", "--device", "Den"}).out, r.out);
    // A week's log is shorter than the month's but holds more than the header.
    const int week = run({"log", "--days", "7"}).out.split('\n', Qt::SkipEmptyParts).size();
    EXPECT_LT(week, lines.size());
    EXPECT_GT(week, 1);
}

// dataset-dump reads packet files directly and needs no server, so this test has no fixture.
TEST(CliDataset, DumpsSharedPackets) {
    const QString dir = testData() + "/datasets";
    CliRun r = hbsctl({"dataset-dump", dir + "/daily_counts.bin"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.split('\n').first(), "age\tconnects\tforwards\tblocks");
    // The header plus two rows.
    EXPECT_EQ(r.out.split('\n', Qt::SkipEmptyParts).size(), 3);

    r = hbsctl({"dataset-dump", dir + "/rules_basic.bin"});
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.out.split('\n', Qt::SkipEmptyParts).size(), 6);

    // The checksum is stable and differs between packets.
    const CliRun a = hbsctl({"dataset-dump", dir + "/recent_calls.bin", "--checksum"});
    const CliRun b = hbsctl({"dataset-dump", dir + "/recent_calls.bin", "--checksum"});
    const CliRun c = hbsctl({"dataset-dump", dir + "/rules_basic.bin", "--checksum"});
    ASSERT_EQ(a.code, 0);
    // 16 lowercase hex digits, a 64-bit value, then one newline.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}\n$").match(a.out).hasMatch()) << a.out.toStdString();
    // The same file gives the same checksum twice, and a different packet gives another.
    EXPECT_EQ(a.out, b.out);
    EXPECT_NE(a.out, c.out);
}

// A memo with tabs, line breaks and backslashes stays on its row's line; --json
// gives the same rows as objects with typed values.
TEST(CliDataset, CellsWithTabsAndLineBreaksStayOnOneLine) {
    DatasetWriter w;
    // Columns are declared first; each row then takes one put call per column in declaration order
    // between beginRow and endRow. The string column is given a size of 20.
    w.addColumn("id", ftInteger).addColumn("memo", ftMemo).addColumn("ok", ftBoolean).addColumn("name", ftString, 20);
    const QString memo = "first\tsecond\r\nthird \\ \"quoted\"\n";
    w.beginRow();
    w.putInt(7);
    w.putString(memo);
    w.putBool(true);
    // A null in the name column: an empty cell in the listing and a JSON null.
    w.putNull();
    w.endRow();
    w.beginRow();
    w.putInt(-1);
    w.putString(QStringLiteral("plain"));
    w.putBool(false);
    w.putString(QStringLiteral("Zoë"));
    w.endRow();
    QTemporaryDir tmp;
    QFile f(tmp.filePath("memo.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(w.packet());
    f.close();

    CliRun r = hbsctl({"dataset-dump", f.fileName()});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Tab, CR, LF and backslash are escaped as \t, \r, \n and \\; quotes are kept; booleans print
    // True and False; the null is empty; Zoë passes through as UTF-8.
    EXPECT_EQ(r.out, "id\tmemo\tok\tname\n"
                     "7\tfirst\\tsecond\\r\\nthird \\\\ \"quoted\"\\n\tTrue\t\n"
                     "-1\tplain\tFalse\tZoë\n");

    r = hbsctl({"dataset-dump", f.fileName(), "--json"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Two rows give exactly two line breaks: the memo's own breaks stay escaped inside the JSON
    // string.
    EXPECT_EQ(r.out.count('\n'), 2) << r.out.toStdString();
    const QList<QJsonObject> rows = jsonLines(r.out);
    ASSERT_EQ(rows.size(), 2) << r.out.toStdString();
    // Keys come back sorted from QJsonObject; the raw-text check below covers the column order.
    EXPECT_EQ(rows[0].keys(), (QStringList{"id", "memo", "name", "ok"}));
    EXPECT_EQ(rows[0]["id"].toInt(), 7);
    EXPECT_EQ(rows[0]["memo"].toString(), memo);
    EXPECT_EQ(rows[0]["ok"], QJsonValue(true));
    // The null cell is a JSON null, not an empty string.
    EXPECT_TRUE(rows[0]["name"].isNull());
    EXPECT_EQ(rows[1]["id"].toInt(), -1);
    EXPECT_EQ(rows[1]["ok"], QJsonValue(false));
    EXPECT_EQ(rows[1]["name"].toString(), "Zoë");
    // The parsed object loses column order, so the raw text is checked for id first and memo
    // second.
    EXPECT_TRUE(r.out.startsWith("{\"id\":7,\"memo\":")) << "columns in dataset order";

    // Asking for both --json and --checksum is a usage error, code 2.
    r = hbsctl({"dataset-dump", f.fileName(), "--json", "--checksum"});
    EXPECT_EQ(r.code, 2) << "a checksum has no JSON form";
    r = hbsctl({"--help"});
    // The help text mentions --json and the \t escape.
    EXPECT_TRUE(r.out.contains("--json")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("\\t")) << "the escaping is documented";
}

TEST(CliDataset, ChecksumOfKnownRows) {
    // One column "n" (string) with rows "a" and "" : FNV-1a over
    // 'a' 0x1F 0x1E 0x1F 0x1E.
    DatasetWriter w;
    // One string column and two rows, the second null, give the byte sequence listed above.
    w.addColumn("n", ftString, 10);
    w.beginRow();
    w.putString(QStringLiteral("a"));
    w.endRow();
    w.beginRow();
    w.putNull();
    w.endRow();
    QTemporaryDir tmp;
    QFile f(tmp.filePath("p.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(w.packet());
    f.close();
    // The 64-bit FNV-1a offset basis; each byte is XORed in, then the hash is multiplied by the
    // 64-bit FNV prime.
    quint64 h = 14695981039346656037ULL;
    for (uint8_t b : {uint8_t('a'), uint8_t(0x1F), uint8_t(0x1E), uint8_t(0x1F), uint8_t(0x1E)}) {
        h ^= b;
        // quint64 arithmetic wraps modulo 2^64, as the 64-bit hash requires.
        h *= 1099511628211ULL;
    }
    const CliRun r = hbsctl({"dataset-dump", f.fileName(), "--checksum"});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // Width 16, base 16, padded with '0', so a hash with leading zero digits still prints as 16
    // digits.
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("%1").arg(h, 16, 16, QLatin1Char('0')));

    // A damaged packet is a dataset error: exit 3 with the reader's message.
    QFile bad(tmp.filePath("bad.bin"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // Bytes that are not a dataset packet make the reader fail; hbsctl exits with 3 and passes the
    // reader's message on.
    bad.write("NotADataSet!!");
    bad.close();
    const CliRun e = hbsctl({"dataset-dump", bad.fileName()});
    EXPECT_EQ(e.code, 3);
    EXPECT_EQ(e.err.trimmed(), "The data-stream format is not recognized");
}

}  // namespace

// Sign-up reading the code from standard input, the account's details,
// reports, password reset and deletion.
TEST_F(CliTest, AccountLifeCycle) {
    // base carries only the port; each command adds its own login id and arguments.
    const QStringList base{"--port", QString::number(server.port())};
    // Sign-up: the server has no SMTP server, so hbsctl shows the code and reads it back.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HBS_PASSWORD", "Secret 1");
    p.setProcessEnvironment(env);
    // Without --code and with no mail server, hbsctl prints the code on standard error and reads
    // it back from standard input.
    p.start(QStringLiteral(HBSCTL_PATH), base + QStringList{"--login", "cliuser", "signup", "--email", "cli@example.org",
                                                           "--first", "Cli"});
    p.setReadChannel(QProcess::StandardError);
    QString prompt;
    static const QRegularExpression shown(QStringLiteral("Use (\\d{4}) for registration code"));
    while (!shown.match(prompt).hasMatch() && p.waitForReadyRead(10000)) prompt += QString::fromUtf8(p.readAllStandardError());
    // The first capture is the four-digit code; it is empty when the prompt never came.
    const QString code = shown.match(prompt).captured(1);
    ASSERT_FALSE(code.isEmpty()) << prompt.toStdString();
    // Writing the code and closing standard input lets hbsctl's read of one line end.
    p.write((code + "\n").toUtf8());
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << QString::fromUtf8(p.readAllStandardError()).toStdString();
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).startsWith("created account cliuser"));

    // A code never issued creates nothing; a taken login id is refused.
    CliRun r = hbsctl(base + QStringList{"--login", "other", "signup", "--email", "o@example.org", "--code", "x"}, "pw");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("The registration code has expired")) << r.err.toStdString();
    // CLIUSER collides with cliuser: login ids are compared without regard to case.
    r = hbsctl(base + QStringList{"--login", "CLIUSER", "signup", "--email", "o@example.org", "--code", "1"}, "pw");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("Duplicate login Id")) << r.err.toStdString();
    // A password of spaces counts as empty and is refused with 2 before anything is sent.
    r = hbsctl(base + QStringList{"--login", "blank", "signup", "--email", "o@example.org", "--code", "1"}, "   ");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("Password cannot be empty.")) << r.err.toStdString();
    // Checked before anything is sent: a login id of 17 characters, an address with a space.
    r = hbsctl(base + QStringList{"--login", "abcdefghijklmnopq", "signup", "--email", "o@example.org", "--code", "1"}, "pw");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("Login Id must have at most 16 letters and numerals.")) << r.err.toStdString();
    r = hbsctl(base + QStringList{"--login", "spaced", "signup", "--email", "o p@example.org", "--code", "1"}, "pw");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("Invalid email address format.")) << r.err.toStdString();

    const QStringList me = base + QStringList{"--login", "cliuser"};
    // update changes only the fields given; the first name from sign-up stays.
    r = hbsctl(me + QStringList{"account", "update", "--last", "User", "--backup", "b@example.org"}, "Secret 1");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = hbsctl(me + QStringList{"account", "show"}, "Secret 1");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("lastName\tUser\n"));
    EXPECT_TRUE(r.out.contains("backupEmail\tb@example.org\n"));
    EXPECT_TRUE(r.out.contains("firstName\tCli\n"));
    // A backup address without @ is refused with 2.
    r = hbsctl(me + QStringList{"account", "update", "--backup", "no-at-sign"}, "Secret 1");
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(r.err.contains("Invalid email address format."));

    r = hbsctl(me + QStringList{"reports", "show"}, "Secret 1");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The summary row before any report settings have been saved.
    EXPECT_TRUE(r.out.contains("summary\tNo\tNo\tYes\tNo\tNo\tno (defaults)")) << r.out.toStdString();
    // The set flags change the summary row's fields as expected below.
    r = hbsctl(me + QStringList{"reports", "set", "summary", "--daily", "--monthly", "--enabled", "yes", "--reverse", "yes"},
               "Secret 1");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    r = hbsctl(me + QStringList{"reports", "show"}, "Secret 1");
    EXPECT_TRUE(r.out.contains("summary\tYes\tYes\tNo\tYes\tYes\tyes")) << r.out.toStdString();
    // --reverse is refused for the detail report with code 2.
    EXPECT_EQ(hbsctl(me + QStringList{"reports", "set", "detail", "--reverse", "yes"}, "Secret 1").code, 2);

    // No owner has that address: the server refuses with 1.
    r = hbsctl(base + QStringList{"reset-password", "--email", "nobody@example.org"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("Unable to find an owner that matches your criteria."));
    // The server here has no SMTP: the reset says its mail went nowhere.
    r = hbsctl(base + QStringList{"--login", "cliuser", "reset-password"});
    EXPECT_EQ(r.code, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("this server sends no e-mail: the message went nowhere")) << r.err.toStdString();

    // Without --yes deletion is a usage error and nothing is deleted.
    EXPECT_EQ(hbsctl(me + QStringList{"account", "delete"}, "Secret 1").code, 2);  // no --yes
    r = hbsctl(me + QStringList{"account", "delete", "--yes"}, "Secret 1");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // Signing in after deletion is refused with 1.
    EXPECT_EQ(hbsctl(me + QStringList{"login"}, "Secret 1").code, 1);
}

namespace {

QString keyValue(const QString& out, const QString& key) {
    // Matches a "key: value" line anywhere in the output; key enters the pattern unescaped, so it
    // must hold no regex characters. No match gives an empty string.
    return QRegularExpression(QStringLiteral("^%1: (.*)$").arg(key), QRegularExpression::MultilineOption)
        .match(out)
        .captured(1);
}

}  // namespace

TEST_F(CliTest, LookupMarksAndStandardSets) {
    const QStringList demo{"--login", "demo"};
    CliRun r = hbsctl(at(demo + QStringList{"lookup", "19175550123", "--device", "Office"}), "demo");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The 11-digit number starting with 1 is sent as its 10 digits.
    EXPECT_EQ(keyValue(r.out, "phoneNo"), "9175550123") << "sent without its leading 1";
    EXPECT_EQ(keyValue(r.out, "source"), "Scammer") << r.out.toStdString();
    EXPECT_EQ(keyValue(r.out, "action"), "Block");
    EXPECT_EQ(keyValue(r.out, "inDB"), "Yes");
    EXPECT_EQ(keyValue(r.out, "newCnam"), "PRIZE CENTER");
    r = hbsctl(at(demo + QStringList{"lookup", "2125550147", "--device", "Office"}), "demo");
    EXPECT_EQ(keyValue(r.out, "source"), "Private") << r.out.toStdString();
    EXPECT_EQ(keyValue(r.out, "rule"), "2125550147");
    // A number with or without its trunk 1, against rules written either way:
    // the demo's own (without the 1) and one written with it.
    EXPECT_EQ(hbsctl(at(demo + QStringList{"rules", "add", "18775550142", "--action", "Block", "--device", "Office"}),
                     "demo")
                  .code,
              0);
    // Each number is looked up with and without its leading 1; rule is the text of the rule
    // expected to match.
    const struct {
        const char* number;
        const char* rule;
    } rows[] = {{"18335550190", "8335550190"}, {"8335550190", "8335550190"}, {"18885550123", "888"},
                {"8885550123", "888"},         {"8775550142", "18775550142"}, {"18775550142", "18775550142"}};
    for (const auto& row : rows) {
        r = hbsctl(at(demo + QStringList{"lookup", row.number, "--device", "Office"}), "demo");
        EXPECT_EQ(keyValue(r.out, "action"), "Block") << row.number << r.out.toStdString();
        EXPECT_EQ(keyValue(r.out, "source"), "Private") << row.number;
        EXPECT_EQ(keyValue(r.out, "rule"), row.rule) << row.number;
    }
    // The rule added for this check is removed again, so Office's rules are as before.
    EXPECT_EQ(hbsctl(at(demo + QStringList{"rules", "delete", "18775550142", "--device", "Office"}), "demo").code, 0);

    // Marking a number that is already genuine fails with 1 and this exact message.
    r = hbsctl(at(demo + QStringList{"mark", "genuine", "2065550182", "--comment", "Doctor"}), "demo");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.trimmed(), "This phone number is already a genuine.");
    // The same number with a leading 1 cannot be made a scammer either.
    r = hbsctl(at(demo + QStringList{"mark", "scammer", "12065550182"}), "demo");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.startsWith("Cannot make this phone number a Scammer.")) << r.err.toStdString();
    r = hbsctl(at(demo + QStringList{"mark", "scammer", "7775550000"}), "demo");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    // A genuine mark requires --comment; without it the run is a usage error.
    EXPECT_EQ(hbsctl(at(demo + QStringList{"mark", "genuine", "7775550001"}), "demo").code, 2) << "no comment";

    r = hbsctl(at(demo + QStringList{"std", "list", "--device", "Office"}), "demo");
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("stdRuleSetId\trulename\tcomment\tsubscribed\thbActionS\n")) << r.out.toStdString();
    // The California set must be listed as not subscribed, with an empty action field at the end
    // of its line.
    const QRegularExpressionMatch ca = QRegularExpression("^(\\d+)\tCalifornia\t[^\t]*\tNo\t$", QRegularExpression::MultilineOption).match(r.out);
    ASSERT_TRUE(ca.hasMatch()) << r.out.toStdString();
    // The set's id is taken from the listing, since it differs between runs.
    const QString id = ca.captured(1);

    EXPECT_EQ(hbsctl(at(demo + QStringList{"std", "subscribe", id, "--action", "Forward", "--device", "Office"}), "demo").code, 0);
    // Lower-case block is accepted, and subscribing again only changes the action.
    EXPECT_EQ(hbsctl(at(demo + QStringList{"std", "subscribe", id, "--action", "block", "--device", "Office"}), "demo").code, 0)
        << "a second subscribe changes the action";
    r = hbsctl(at(demo + QStringList{"std", "list", "--device", "Office"}), "demo");
    EXPECT_TRUE(r.out.contains(QRegularExpression("\tCalifornia\t[^\t]*\tYes\tBlock\n"))) << r.out.toStdString();
    // The number is expected to be covered by the subscribed set, so the lookup names the Standard
    // source.
    r = hbsctl(at(demo + QStringList{"lookup", "3105550100", "--device", "Office"}), "demo");
    EXPECT_EQ(keyValue(r.out, "source"), "Standard") << r.out.toStdString();
    EXPECT_EQ(hbsctl(at(demo + QStringList{"std", "unsubscribe", id, "--device", "Office"}), "demo").code, 0);
    // A second unsubscribe finds nothing to remove and fails with 1; an unknown set id also gives
    // 1; a subscribe without --action gives 2.
    EXPECT_EQ(hbsctl(at(demo + QStringList{"std", "unsubscribe", id, "--device", "Office"}), "demo").code, 1);
    EXPECT_EQ(hbsctl(at(demo + QStringList{"std", "subscribe", "999", "--action", "Block", "--device", "Office"}), "demo").code, 1);
    EXPECT_EQ(hbsctl(at(demo + QStringList{"std", "subscribe", id, "--device", "Office"}), "demo").code, 2);
}

namespace {

// The failed sign-ins the server counts for the login id: a refused sign-in
// adds one, whatever password it carried.
int failedSignIns(const TestServer& server, const QString& login) {
    // -1 marks a failed query, so it can never equal a real count.
    int failures = -1;
    {
        // The inner block destroys the query and the database handle before removeDatabase,
        // because Qt keeps a connection in use while a QSqlDatabase copy still exists.
        QSqlDatabase db = openTestDatabase(server.dbPath(), QStringLiteral("failures"));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT COALESCE(SUM(failures), 0) FROM signin_failures WHERE scope = 0 AND subject = ?"));
        // The subject is matched in lower case.
        q.addBindValue(login.toLower());
        if (q.exec() && q.next()) failures = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("failures"));
    return failures;
}

// Returns the full path, or an empty string when the file cannot be opened or the write is short.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size()) return QString();
    return f.fileName();
}

}  // namespace

// Where the password comes from; without one nothing is sent (the server
// counts no failed sign-in), and a wrong one is tried once and refused on
// standard error, with standard output left empty.
TEST_F(CliTest, PasswordSourcesAndRefusals) {
    QTemporaryDir tmp;
    // The first line of the file is the password; the rest is ignored.
    const QString firstLine = writeFile(tmp, "first", "demo\nsecond line\n");
    // The CR before LF must not become part of the password.
    const QString crlf = writeFile(tmp, "crlf", "demo\r\n");
    const QString empty = writeFile(tmp, "empty", "");
    // The first line is empty even though a later one holds the password, so the file counts as
    // empty.
    const QString emptyFirst = writeFile(tmp, "emptyfirst", "\ndemo\n");
    struct Case {
        const char* name;
        QStringList args;
        std::optional<QString> env;  // HBS_PASSWORD; nullopt: unset
        int code;
        QString errContains;
    };
    const QStringList login{"--login", "demo", "login"};
    // A password file takes precedence over HBS_PASSWORD: the case with the file and "wrong" in
    // the environment still signs in.
    const QList<Case> cases = {
        {"environment", login, "demo", 0, ""},
        {"file: its first line", login + QStringList{"--password-file", firstLine}, std::nullopt, 0, ""},
        {"file with CR LF", login + QStringList{"--password-file", crlf}, std::nullopt, 0, ""},
        {"file before the environment", login + QStringList{"--password-file", firstLine}, "wrong", 0, ""},
        {"nothing and no terminal", login, std::nullopt, 2, "No password: set HBS_PASSWORD"},
        {"empty environment", login, "", 2, "HBS_PASSWORD is empty"},
        {"empty file", login + QStringList{"--password-file", empty}, "demo", 2, "is empty"},
        {"empty first line", login + QStringList{"--password-file", emptyFirst}, std::nullopt, 2, "is empty"},
        {"missing file", login + QStringList{"--password-file", tmp.filePath("missing")}, std::nullopt, 2,
         "Cannot read the password file"},
        {"a folder", login + QStringList{"--password-file", tmp.path()}, std::nullopt, 2, "Cannot read the password file"},
        {"signup without a password", {"--login", "newbie", "signup", "--email", "n@example.org", "--code", "1"},
         std::nullopt, 2, "No password"},
        {"listing without a password", {"--login", "demo", "rules", "list", "--json"}, std::nullopt, 2, "No password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // nullopt gives a null string, so HBS_PASSWORD is unset; the empty-environment case gives
        // an empty but non-null string, so it is set to empty. Standard input is not a terminal
        // here, so no prompt can be shown.
        const CliRun r = hbsctl(at(c.args), c.env ? *c.env : QString());
        EXPECT_EQ(r.code, c.code) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.errContains)) << r.err.toStdString();
        if (c.code == 0) {
            // A successful login prints only digits and one newline.
            EXPECT_TRUE(QRegularExpression("^\\d+\n$").match(r.out).hasMatch()) << r.out.toStdString();
        } else {
            EXPECT_EQ(r.out, "");
        }
    }
    // The one success used the right password, and every failing case stopped before sending, so
    // the server counts no failure.
    EXPECT_EQ(failedSignIns(server, "demo"), 0) << "no sign-in was tried without a password";

    // A wrong password: refused once, on standard error only.
    for (const QStringList& cmd : {login, QStringList{"--login", "demo", "devices", "--json"}}) {
        // Each wrong-password run is refused with 1, writes nothing to standard output and
        // explains on standard error.
        const CliRun r = hbsctl(at(cmd), "wrong");
        EXPECT_EQ(r.code, 1) << r.err.toStdString();
        EXPECT_EQ(r.out, "") << r.out.toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    // Two runs with a wrong password add exactly two failures: neither retried.
    EXPECT_EQ(failedSignIns(server, "demo"), 2) << "each run tried its password once";
}

namespace {

// A pseudo-terminal: hbsctl gets its terminal end as standard input.
struct Pty {
    int master = -1;
    int terminal = -1;
    Pty() {
        // O_NOCTTY keeps the test process from taking this terminal as its controlling terminal.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        // On any failure terminal stays -1, which the test asserts on.
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
        terminal = ::open(ptsname(master), O_RDWR | O_NOCTTY);
        // The master end is made non-blocking so shown() returns once nothing is left to read.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        if (terminal >= 0) ::close(terminal);
        if (master >= 0) ::close(master);
    }
    // What the terminal showed (its echo), without waiting.
    QByteArray shown() const {
        QByteArray all;
        char buf[256];
        ssize_t n = 0;
        while ((n = ::read(master, buf, sizeof buf)) > 0) all.append(buf, int(n));
        return all;
    }
    bool echoes() const {
        termios t{};
        // True while the terminal's local modes include ECHO.
        return tcgetattr(terminal, &t) == 0 && (t.c_lflag & ECHO);
    }
};

}  // namespace

// On a terminal the password is typed at one prompt without echo; the
// terminal echoes again afterwards, and nothing is retried.
TEST_F(CliTest, PasswordTypedAtATerminalPrompt) {
    struct Case {
        QByteArray typed;
        int code;
    };
    for (const Case& c : {Case{"demo", 0}, Case{"nope", 1}, Case{"", 2}}) {
        SCOPED_TRACE(c.typed.toStdString());
        Pty pty;
        ASSERT_GE(pty.terminal, 0);
        // Echo is on at the start, so finding it on at the end shows that hbsctl restored it.
        ASSERT_TRUE(pty.echoes());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("HBS_PASSWORD");
        p.setProcessEnvironment(env);
        const int terminal = pty.terminal;
        // The modifier runs in the child before the binary starts; only standard input becomes the
        // terminal, while standard output and error remain QProcess pipes.
        p.setChildProcessModifier([terminal] { ::dup2(terminal, STDIN_FILENO); });
        p.start(QStringLiteral(HBSCTL_PATH), at({"--login", "demo", "login"}));
        p.setReadChannel(QProcess::StandardError);
        QByteArray err;
        while (!err.contains("Password: ") && p.waitForReadyRead(10000)) err += p.readAllStandardError();
        ASSERT_TRUE(err.contains("Password: ")) << err.toStdString();
        // The whole line, password plus newline, must be written in one call.
        ASSERT_EQ(::write(pty.master, c.typed + "\n", size_t(c.typed.size() + 1)), c.typed.size() + 1);
        ASSERT_TRUE(p.waitForFinished(30000));
        err += p.readAllStandardError();
        EXPECT_EQ(p.exitCode(), c.code) << err.toStdString();
        // Exactly one prompt: a wrong or empty password is not asked for again.
        EXPECT_EQ(err.count("Password: "), 1) << err.toStdString();
        const QByteArray out = p.readAllStandardOutput();
        // Standard output holds the result only on success.
        EXPECT_EQ(out.isEmpty(), c.code != 0) << out.toStdString();
        const QByteArray shown = pty.shown();
        // The typed text must not appear in what the terminal showed; the empty case is skipped
        // because an empty string is always contained.
        EXPECT_FALSE(!c.typed.isEmpty() && shown.contains(c.typed)) << "echoed: " << shown.toStdString();
        EXPECT_TRUE(pty.echoes()) << "echo is back on";
    }
    // Only the wrong password reached the server, once.
    EXPECT_EQ(failedSignIns(server, "demo"), 1) << "the wrong password, once";
}

// With an SMTP server: signup asks for the code, which only the mail
// carries; signup --code then creates the account, and the server judges a
// wrong code.
TEST(CliMail, SignupWithTheMailedCode) {
    // A server of its own, with its own database, sends mail to the local SMTP sink, so the code
    // exists only in the captured mail.
    SmtpSink sink;
    ASSERT_TRUE(sink.start()) << sink.error().toStdString();
    QTemporaryDir dir;
    ServerProcess own;
    ASSERT_TRUE(own.start(dir.filePath("own.db"), sink.serverArgs()))
        << own.error().toStdString();
    const QStringList signup{"--port", QString::number(own.port()), "--login", "mailed", "signup", "--email",
                             "mailed@example.org"};
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HBS_PASSWORD", "pw");
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(HBSCTL_PATH), signup);
    p.closeWriteChannel();  // no code typed
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Sign-up without a code succeeds with 0 after requesting one, and tells how to finish with
    // --code.
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("A registration code was e-mailed to mailed@example.org.")) << err.toStdString();
    EXPECT_TRUE(err.contains("--code")) << err.toStdString();
    // Waits until one mail has reached the sink before reading its code.
    ASSERT_TRUE(sink.waitFor(1));
    const QString code = sink.codeFor("mailed@example.org");
    ASSERT_EQ(code.size(), 4);

    // Any four-digit code other than the mailed one will do: 0000, or 0001 when the mailed code is
    // 0000.
    CliRun r = hbsctl(signup + QStringList{"--code", code == "0000" ? "0001" : "0000"}, "pw");
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("Registration Codes do not match.")) << r.err.toStdString();
    // The mailed code creates the account.
    r = hbsctl(signup + QStringList{"--code", code}, "pw");
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("created account mailed")) << r.out.toStdString();
}
