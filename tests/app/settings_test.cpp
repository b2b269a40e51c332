// The settings file: defaults, reading rules, grid widths, and what saving
// writes (and removes).
#include "app/session.h"
#include "app/settings.h"
#include "app_test_util.h"
#include "scripted_dialogs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui;

namespace {

// Returns the permission bits of the file, so they can be compared with 0600, or -1 when stat
// fails.
int fileMode(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return int(st.st_mode & 0777);
}

class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        resetSession();
        // The grid-width registrations and the main window are global, like the session, so they
        // are cleared in both SetUp and TearDown.
        clearGridWidths();
        setSettingsMainWindow(nullptr);
        // The settings file sits in a subfolder of the temporary folder that does not exist yet,
        // so saving has to create it.
        path = tmp.filePath("hbsconfig/hbsconfig.cfg");
        setSettingsFilePath(path);
    }
    void TearDown() override {
        // Undoes the path set in SetUp, so it does not outlive this test's temporary folder.
        setSettingsFilePath(QString());
        clearGridWidths();
        resetSession();
    }
    void writeIni(const QByteArray& text) { writeTextFile(path, text); }
    QString readIni() { return readTextFile(path); }

    QTemporaryDir tmp;
    QString path;
    // Installed for the whole test, so saving and loading report warnings into `dialogs.warnings`
    // instead of showing boxes.
    ScriptedDialogs dialogs;
};

TEST(Rot47, RotatesPrintableAsciiAndIsItsOwnInverse) {
    EXPECT_EQ(rot47("abc"), "234");
    EXPECT_EQ(rot47("234"), "abc");
    EXPECT_EQ(rot47("!~"), "PO");
    const QString mixed = QString::fromUtf8("Pa ss\tw\u00e9rd~!");
    EXPECT_EQ(rot47(mixed).mid(2, 1), " ");          // space kept
    EXPECT_EQ(rot47(mixed).mid(5, 1), "\t");         // control kept
    EXPECT_EQ(rot47(mixed).mid(7, 1), QString::fromUtf8("\u00e9"));  // above 126 kept
    // ROT47 turns each printable character from '!' to '~' by 47 places out of 94. Applying it
    // twice therefore returns the input, and other characters pass unchanged.
    EXPECT_EQ(rot47(rot47(mixed)), mixed);
}

TEST_F(SettingsTest, MissingFileGivesTheDefaults) {
    loadSettings();
    const SessionState& s = session();
    EXPECT_EQ(s.serverName, "localhost");
    EXPECT_EQ(s.loginId, "");
    EXPECT_FALSE(s.savePass);
    EXPECT_EQ(s.password, "");
    EXPECT_FALSE(s.startLogWin);
    EXPECT_EQ(s.menuTop, -1);
    EXPECT_EQ(s.menuLeft, -1);
    EXPECT_EQ(s.lastDevName, "");
    EXPECT_FALSE(QFile::exists(path));  // loading never creates the file
}

TEST_F(SettingsTest, ReadingRules) {
    struct Case {
        const char* ini;
        bool savePass;
        const char* password;
        bool startLogWin;
        int menuTop;
        int menuLeft;
    };
    // Only the integer values count: savePass "1" and "10" are true, while "0", "true" and empty
    // are false. The password is read, and rotated back from "234" to "abc", only when savePass is
    // true. menuTop and menuLeft accept negative numbers and give -1 for text that is not a
    // number.
    const Case cases[] = {
        {"savePass=1\npassword=234\n", true, "abc", false, -1, -1},
        {"savePass=0\npassword=234\n", false, "", false, -1, -1},
        {"savePass=10\npassword=234\nstartLogWin=1\n", true, "abc", true, -1, -1},
        {"savePass=true\npassword=234\nstartLogWin=yes\n", false, "", false, -1, -1},
        {"savePass=\npassword=234\n", false, "", false, -1, -1},
        {"menuTop=120\nmenuLeft=-30\n", false, "", false, 120, -30},
        {"menuTop=abc\nmenuLeft=12x\n", false, "", false, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        // The session is reset for each case, so no value left by the previous case can make it
        // pass.
        resetSession();
        // The same Settings keys are put first in every case, so the common fields are checked
        // along with each case's own lines.
        writeIni(QByteArray("[Settings]\nserverName=hb.example.org\nloginId=Alice\nlastDevName=Kitchen\n") + c.ini);
        loadSettings();
        const SessionState& s = session();
        EXPECT_EQ(s.serverName, "hb.example.org");
        EXPECT_EQ(s.loginId, "Alice");
        EXPECT_EQ(s.lastDevName, "Kitchen");
        EXPECT_EQ(s.savePass, c.savePass);
        EXPECT_EQ(s.password, c.password);
        EXPECT_EQ(s.startLogWin, c.startLogWin);
        EXPECT_EQ(s.menuTop, c.menuTop);
        EXPECT_EQ(s.menuLeft, c.menuLeft);
    }
}

// The recent calls grid: columns 0 and 1 hidden, 2..6 stored, defaults are the
// design widths.
QTableWidget* recentCallsGrid() {
    auto* g = new QTableWidget(0, 7);
    // The header's minimum section size is lowered to 10, so the width of 15 on column 3 is not
    // raised to the default minimum.
    g->horizontalHeader()->setMinimumSectionSize(10);
    g->setColumnWidth(2, 80);
    g->setColumnWidth(3, 15);
    g->setColumnWidth(4, 80);
    g->setColumnWidth(5, 140);
    g->setColumnWidth(6, 100);
    // Registers columns 2 to 6 under menuForm with -1 as the last argument. Unlike 180 in the
    // later tests, this leaves columns without a key at their current width.
    registerGridWidths("menuForm", g, 2, 6, -1);
    return g;
}

TEST_F(SettingsTest, OldMenuFormSectionIsErasedAndDesignWidthsStay) {
    std::unique_ptr<QTableWidget> g(recentCallsGrid());
    // Compared with the next test, where width+2=99 is applied, this section also holds width+1
    // and width+3, and none of its widths are applied.
    writeIni("[Settings]\nloginId=a\n[menuForm]\nwidth+1=50\nwidth+2=99\nwidth+3=44\n[other]\nk=v\n");
    loadSettings();
    EXPECT_EQ(g->columnWidth(2), 80);
    EXPECT_EQ(g->columnWidth(3), 15);
    const QString file = readIni();
    EXPECT_FALSE(file.contains("menuForm"));
    EXPECT_FALSE(file.contains("width+"));
    // Unrelated sections and the Settings keys must survive the rewrite. Both spacing styles of a
    // key are accepted.
    EXPECT_TRUE(file.contains("k = v") || file.contains("k=v"));
    EXPECT_TRUE(file.contains("loginId"));
}

TEST_F(SettingsTest, MenuFormWidthsMissingKeysKeepCurrentWidth) {
    std::unique_ptr<QTableWidget> g(recentCallsGrid());
    // width+5 is not a number, so column 5 keeps 140. Column 3 has no key and keeps 15.
    writeIni("[menuForm]\nwidth+2=99\nwidth+5=bad\n");
    loadSettings();
    EXPECT_EQ(g->columnWidth(2), 99);
    EXPECT_EQ(g->columnWidth(3), 15);
    EXPECT_EQ(g->columnWidth(5), 140);
}

TEST_F(SettingsTest, ListGridSectionWithOneKeyGivesOthers180) {
    QTableWidget logs(0, 6);
    for (int c = 0; c < 6; ++c) logs.setColumnWidth(c, 60);
    QTableWidget rules(0, 6);
    for (int c = 0; c < 6; ++c) rules.setColumnWidth(c, 60);
    registerGridWidths("logListForm", &logs, 1, 5, 180);
    // Both grids register columns 1 to 5 with 180 for missing keys, but only the logListForm
    // section is in the file.
    registerGridWidths("rulesForm", &rules, 1, 5, 180);
    writeIni("[logListForm]\nwidth+2=77\n");
    loadSettings();
    EXPECT_EQ(logs.columnWidth(0), 60);
    // Column 0 lies outside the registered range and keeps 60. Column 1, inside the present
    // section but without a key, gets 180.
    EXPECT_EQ(logs.columnWidth(1), 180);
    EXPECT_EQ(logs.columnWidth(2), 77);
    for (int c : {3, 4, 5}) EXPECT_EQ(logs.columnWidth(c), 180) << c;
    for (int c = 0; c < 6; ++c) EXPECT_EQ(rules.columnWidth(c), 60) << "section absent: unchanged";
}

TEST_F(SettingsTest, AStretchedLastColumnIsSavedAtTheWidthItWasGiven) {
    QTableWidget rules(3, 4);
    rules.setColumnHidden(0, true);
    rules.horizontalHeader()->setStretchLastSection(true);
    registerGridWidths("rulesForm", &rules, 1, 3, 180);
    writeIni("[rulesForm]\nwidth+1=90\nwidth+2=70\nwidth+3=140\n");
    loadSettings();
    rules.resize(900, 200);
    rules.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rules));
    // Stretching makes column 3 far wider than the 140 it was loaded with.
    ASSERT_GT(rules.columnWidth(3), 400);  // filling the grid
    rules.setColumnWidth(1, 110);          // the user widens a column
    saveSettings();
    const QString file = readIni();
    // The saved widths are 110 for the column the user changed and the loaded 70 and 140 for the
    // others, not the stretched width shown on screen.
    for (const char* kept : {"width+1 = 110", "width+2 = 70", "width+3 = 140"})
        EXPECT_TRUE(file.contains(kept)) << kept << "\n" << file.toStdString();
    EXPECT_GT(rules.columnWidth(3), 400);  // still filling the grid after the save
}

TEST_F(SettingsTest, SaveWritesSessionWithOwnerOnlyPermissions) {
    QTableWidget logs(0, 6);
    // Only column 3 is given a width of its own; the grid registers columns 1 to 5.
    logs.setColumnWidth(3, 123);
    registerGridWidths("logListForm", &logs, 1, 5, 180);
    SessionState& s = session();
    s.serverName = "srv";
    s.loginId = "Bob";
    s.savePass = true;
    s.password = "abc";
    s.startLogWin = true;
    s.menuTop = 40;
    s.menuLeft = 30;
    s.devices.deviceCount = 2;
    s.devices.entry(1).devName = "Kitchen";
    s.devices.entry(2).devName = "Office";
    // Entry 2 is current, so the saved lastDevName is "Office".
    s.devices.currentDevice = 2;
    saveSettings();
    ASSERT_TRUE(dialogs.warnings.isEmpty()) << dialogs.warnings.join("; ").toStdString();
    // Owner read and write only, since the file may hold the rotated password.
    EXPECT_EQ(fileMode(path), 0600);

    // The session is cleared before loading, so every value checked below has to come from the
    // file.
    resetSession();
    loadSettings();
    const SessionState& r = session();
    EXPECT_EQ(r.serverName, "srv");
    EXPECT_EQ(r.loginId, "Bob");
    EXPECT_TRUE(r.savePass);
    EXPECT_EQ(r.password, "abc");
    EXPECT_TRUE(r.startLogWin);
    EXPECT_EQ(r.menuTop, 40);
    EXPECT_EQ(r.menuLeft, 30);
    EXPECT_EQ(r.lastDevName, "Office");
    const QString file = readIni();
    EXPECT_TRUE(file.contains("234"));  // the password is stored rotated
    EXPECT_FALSE(file.contains("abc"));
    EXPECT_TRUE(file.contains("width+3 = 123") || file.contains("width+3=123")) << file.toStdString();
    // Column 0 is outside the registered range, so no width+0 key is written.
    EXPECT_FALSE(file.contains("width+0"));
}

TEST_F(SettingsTest, SaveWithoutSavePassRemovesPasswordAndKeepsLastDevName) {
    writeIni("[Settings]\nsavePass=1\npassword=234\nlastDevName=Garage\n");
    session().savePass = false;
    session().password.clear();
    session().devices.deviceCount = 0;  // no devices: lastDevName is not written
    saveSettings();
    const QString file = readIni();
    // savePass is false, so the password key already in the file is removed, not just left as it
    // was.
    EXPECT_FALSE(file.contains("password")) << file.toStdString();
    EXPECT_TRUE(file.contains("Garage"));
    resetSession();
    loadSettings();
    EXPECT_FALSE(session().savePass);
    EXPECT_EQ(session().lastDevName, "Garage");
}

TEST_F(SettingsTest, SaveTightensPermissionsOfAnExistingFile) {
    writeIni("[Settings]\nloginId=x\n");
    // The file starts as 0644, with group and other allowed to read, and saving must cut it back.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                                    QFileDevice::ReadGroup);
    saveSettings();
    EXPECT_EQ(fileMode(path), 0600);
}

TEST_F(SettingsTest, DirectoryThatCannotBeMadeWarnsAndSavesNothing) {
    // A plain file named blocker sits where a folder is needed, so the folder blocker/hbsconfig
    // cannot be made.
    QFile blocker(tmp.filePath("blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString dir = tmp.filePath("blocker/hbsconfig");
    setSettingsFilePath(dir + "/hbsconfig.cfg");
    session().loginId = "x";
    saveSettings();
    ASSERT_EQ(dialogs.warnings.size(), 1);
    // The text joins its two parts with two carriage returns and shows the folder with native
    // separators.
    EXPECT_EQ(dialogs.warnings[0],
              "Unable to create directory structure for INI file.\r\r" + QDir::toNativeSeparators(dir));
    EXPECT_FALSE(QFile::exists(dir + "/hbsconfig.cfg"));
}

}  // namespace
