// The call history log and the log detail: text rules, then both screens
// against a real hbserver (days, device choice, filter, sort, CSV export, the
// detail's fields, its "&411" button, the hide/show round trip and the
// dashboard's way in).
#include "../app/app_test_util.h"
#include "../app/scripted_dialogs.h"
#include "app/helpers.h"
#include "app/grid.h"
#include "ui/screens.h"
#include "app/session.h"
#include "app/settings.h"
#include "app/signin.h"
#include "screens/calllog/actionstatusform.h"
#include "screens/calllog/logdetailform.h"
#include "screens/calllog/loglistform.h"
#include "screens/calllog/logrows.h"
#include "protocol/schemas.h"
#include "screens/dashboard/dashboarddata.h"
#include "screens/dashboard/menuform.h"
#include "fixture_client.h"
#include "scripted_peer.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui;

// Readable values in failure messages.
static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// ---- text rules ------------------------------------------------------------------

TEST(LogListText, DateTextUsesTheLocalesSeparatorsAndRejectsOtherForms) {
    // logListDate turns the server's "yyyy-MM-dd HH:mm:ss" into month, day, year and time. Only
    // the separator comes from the locale: German gives "12.30.2018", with the month still first.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    const std::tuple<const char*, QLocale, const char*> good[] = {
        {"2018-06-19 17:02:24", us, "06/19/2018 17:02:24"},
        {"2019-01-05 00:00:00", us, "01/05/2019 00:00:00"},
        {"2018-12-30 23:59:59", de, "12.30.2018 23:59:59"},
    };
    for (const auto& [ts, loc, text] : good) EXPECT_EQ(logListDate(ts, loc), text) << ts;
    EXPECT_EQ(dateSeparator(us), "/");
    EXPECT_EQ(dateSeparator(de), ".");
    // Anything but that exact form throws GeneralError: a date alone, the "T" separator, Feb 30,
    // hour 24, a fraction, an already converted text or a one-digit month.
    for (const char* bad : {"", "2018-06-19", "2018-06-19T17:02:24", "2018-02-30 10:00:00", "2018-06-19 24:00:00",
                            "2018-06-19 17:02:24.5", "19/06/2018 17:02:24", "2018-6-19 17:02:24"})
        EXPECT_THROW(logListDate(bad, us), GeneralError) << bad;
}

TEST(LogListText, CellIdsAndFilterMatching) {
    // cellInt32 gives 0 for text that is not a number, but throws RangeError for a number past the
    // int32 range.
    EXPECT_EQ(cellInt32("42"), 42);
    EXPECT_EQ(cellInt32("x7"), 0);
    EXPECT_EQ(cellInt32(""), 0);
    EXPECT_EQ(cellInt32("-2147483648"), INT32_MIN);
    EXPECT_THROW(cellInt32("2147483648"), RangeError);

    // A grid row in column order: log id, date, phone number, name, action and device.
    const QStringList row = {"1", "06/19/2018 17:02:24", "8005550199", "Acme, Inc.", "Block", "Home"};
    // Matching is a case-insensitive substring search in the phone number or the name only. "e, i"
    // is found inside "Acme, Inc.", but the action, device and date never match. "acme inc" fails
    // because the comma is missing.
    for (const char* yes : {"", "acme", "ACME", "555", "0199", "e, i"}) EXPECT_TRUE(logRowMatches(row, yes)) << yes;
    for (const char* no : {"Block", "Home", "06/19", "acme inc"}) EXPECT_FALSE(logRowMatches(row, no)) << no;
}

// The rows of an lstLog dataset as the grid reads them.
LogRows logRows(const QList<QStringList>& rows, const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates)) {
    // Packs the rows into an lstLog dataset: the log id as an integer and the five texts as
    // strings. The packet is loaded and wrapped in LogRows with the given locale.
    DatasetWriter w = lists::log.writer();
    for (const QStringList& r : rows) {
        w.beginRow();
        w.putInt(r[0].toInt());
        for (int c = 1; c < 6; ++c) w.putString(r[c]);
        w.endRow();
    }
    Dataset ds;
    ds.load(w.packet());
    return LogRows(std::move(ds), locale);
}

TEST(LogListText, RowsServeTheirCellsAndTheFilterSearchesNumberAndNameIgnoringCase) {
    const LogRows rows = logRows({
        {"7", "2018-06-19 17:02:24", "8005550199", "Acme, Inc.", "Block", "Home"},
        {"8", "2019-01-05 00:00:00", "5550101", QString::fromUtf8("M\u00dcLLER J\u00dcRGEN"), "Connect", "Kitchen"},
        {"9", "2018-12-30 08:00:00", "5550102", "", "Forward", "Acme"},
    });
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.cell(0, llLogId), "7");
    EXPECT_EQ(rows.cell(0, llDate), "06/19/2018 17:02:24");
    EXPECT_EQ(rows.cell(1, llName), QString::fromUtf8("M\u00dcLLER J\u00dcRGEN"));
    EXPECT_EQ(rows.cell(2, llActualHb), "Acme");
    // The date sorts as the number yyyyMMddHHmmss of the server stamp: 2019-01-05 00:00:00 gives
    // 20190105000000.
    EXPECT_EQ(rows.sortNumber(1, llDate, SortKind::DateTime), 20190105000000);
    // The locale given to LogRows decides the date separator of each cell.
    EXPECT_EQ(logRows({{"1", "2018-12-30 23:59:59", "1", "", "", ""}}, QLocale(QLocale::German, QLocale::Germany))
                  .cell(0, llDate),
              "12.30.2018 23:59:59");

    // matching gives one 1 or 0 per row, in row order.
    const std::pair<const char*, std::vector<uint8_t>> cases[] = {
        {"", {}},                                  // every row
        {"ACME", {1, 0, 0}},                       // the name, not the device "Acme"
        {"555010", {0, 1, 1}},                     // numbers
        {"e, i", {1, 0, 0}},
        {"\xc3\xbcller", {0, 1, 0}},             // non-ASCII letters fold too
        {"block", {0, 0, 0}},                      // not the action
        {"0199acme", {0, 0, 0}},                   // never across number and name
        {"2018", {0, 0, 0}},                       // nor the date
    };
    for (const auto& [filter, pass] : cases) EXPECT_EQ(rows.matching(QString::fromUtf8(filter)), pass) << filter;
    // The same rule as one grid row's match.
    for (int r = 0; r < rows.size(); ++r) {
        QStringList cells;
        for (int c = 0; c < llColumns; ++c) cells << rows.cell(r, c);
        EXPECT_EQ(logRowMatches(cells, "Acme"), rows.matching("Acme")[size_t(r)] != 0) << r;
    }

    // A malformed stamp throws while the rows are built, before any cell is read.
    for (const char* bad : {"2018-02-30 10:00:00", "2018-06-19T17:02:24", "06/19/2018 17:02:24"})
        EXPECT_THROW(logRows({{"1", bad, "1", "", "", ""}}), GeneralError) << bad;
}

TEST(LogDetailText, DateLeavesTheTimeOutAtMidnight) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QDate d(2018, 6, 19);
    // At exactly midnight only the short date is shown; any other time adds a blank and the
    // locale's time.
    EXPECT_EQ(logDetailDate(QDateTime(d, QTime(0, 0)), us), us.toString(d, QLocale::ShortFormat));
    const QString afternoon = logDetailDate(QDateTime(d, QTime(17, 2, 24)), us);
    EXPECT_TRUE(afternoon.startsWith(us.toString(d, QLocale::ShortFormat) + " ")) << afternoon.toStdString();
    EXPECT_TRUE(afternoon.contains("5:02:24")) << afternoon.toStdString();
    // A day count carries no zone: no zone name in the text.
    EXPECT_FALSE(afternoon.contains(QRegularExpression("[A-Z]{3,}T"))) << afternoon.toStdString();
    // One second past midnight already shows the time, with its two colons.
    EXPECT_EQ(logDetailDate(QDateTime(d, QTime(0, 0, 1)), us).count(':'), 2);
}

// ---- the detail screen's own rules ---------------------------------------------

class LogDetailFill : public ::testing::Test {
protected:
    // Two devices with ids 11 and 12 sit at table entries 1 and 2, Home being current; no server
    // is involved.
    void SetUp() override {
        resetSession();
        createScreens();
        DeviceTable& t = session().devices;
        t.deviceCount = 2;
        t.entry(1).deviceId = 11;
        t.entry(1).devName = "Home";
        t.entry(2).deviceId = 12;
        t.entry(2).devName = "Extn";
        t.currentDevice = 1;
    }
    void TearDown() override {
        destroyScreens();
        resetSession();
    }
};

TEST_F(LogDetailFill, NamesActionsAndDevices) {
    // deviceIndexById gives the table entry holding an id, or -1 for an id not in the table.
    EXPECT_EQ(deviceIndexById(12), 2);
    EXPECT_EQ(deviceIndexById(13), -1);

    TlogDetailForm* f = screens().logDetailForm();
    LogRec r;
    r.setDeviceId(11);
    r.setActDeviceId(12);
    r.setAction(2);
    r.setPhoneNo("5550101");
    r.setSource("private");
    r.setRule("555");
    // fillFrom turns the device ids into names through the device table and the action code into a
    // name through actionName.
    f->fillFrom(r);
    EXPECT_EQ(f->fDeviceName->text(), "Home");
    EXPECT_EQ(f->fActDevName->text(), "Extn");
    EXPECT_EQ(f->fAction->text(), "Block");
    EXPECT_EQ(f->fSource->text(), "private");
    EXPECT_EQ(f->fRule->text(), "555");

    // An unknown action reads "Unknown", and an unknown actual device leaves its name empty.
    r.setAction(9);
    r.setActDeviceId(777);
    f->fillFrom(r);
    EXPECT_EQ(f->fAction->text(), "Unknown");
    EXPECT_EQ(f->fActDevName->text(), "");

    r.setDeviceId(777);  // the processing device must be one of the table's
    EXPECT_THROW(f->fillFrom(r), RangeError);
}

TEST_F(LogDetailFill, AnUnexpectedErrCodeIsAnErrorAndShowsNothing) {
    ScriptedPeer peer;
    QByteArray hello(HelloRec::Size, '\0');
    QByteArray reply(LogRec::Size, '\0');
    // The peer answers the hello with zeros, then answers the log request with a record whose
    // first byte is 5.
    reply[0] = 5;
    peer.read(9 + HelloRec::Size).send(ScriptedPeer::packet(evHello, hello));
    peer.read(9 + LogRec::Size).send(ScriptedPeer::packet(evGetLog, reply));
    peer.start();
    session().client = std::make_unique<snClientT>();
    session().client->Connect("127.0.0.1", peer.port());
    try {
        screens().logDetailForm()->loadLogDetailForm(11, 1);
        ADD_FAILURE() << "no error";
    } catch (const GeneralError& e) {
        // The message names the routine, the request and the code, and the form is never shown.
        EXPECT_EQ(e.message(), "loadLogDetailForm: getLog: errcode: 5");
    }
    EXPECT_FALSE(screens().logDetailForm()->isVisible());
    session().client.reset();
    peer.finish();
}

// ---- both screens against a real server ----------------------------------------

class CallLogTest : public ::testing::Test {
protected:
    // A call as the suite's command-line tool records it: device name, days before today, time,
    // number and caller name.
    struct Call {
        const char* device;
        int daysAgo;
        const char* time;
        const char* number;
        const char* name;
    };
    // Newest first, as the server lists them.
    static inline const Call calls[] = {
        {"Extn", 1, "14:00:00", "5550001", "WITHHELD"},  // logged in Home's log
        {"Office", 1, "11:11:11", "5550201", "OFFICE CALL"},
        {"Home", 2, "10:15:30", "5550101", "ALICE SMITH"},
        {"Home", 3, "00:00:00", "5550102", "bob jones"},
        {"Home", 20, "12:00:00", "8005550199", "Acme, Inc."},
        {"Home", 45, "09:30:00", "5550104", "OLDER"},
        {"Home", 200, "08:00:00", "5550105", "ANCIENT"},
    };

    // One server, account, device set and call history serve every test of the suite. Failures
    // here are noted in ok and why, and each test's SetUp asserts on them.
    static void SetUpTestSuite() {
        server = new TestServer;
        if (!server->start()) return;
        ok = server->addOwner("logs", "pw");
        if (!ok) return;
        const auto client = signedInClient(server->port(), "logs", "pw");
        snClientT& c = *client;
        // Home blocks, Office connects; Extn is Home's slave; Empty has no calls.
        const std::tuple<const char*, int, const char*> devices[] = {
            {"Home", 2, nullptr}, {"Office", 0, nullptr}, {"Empty", 1, nullptr}, {"Extn", 0, "Home"}};
        // Default actions 2, 0 and 1 read Block, Connect and Forward, per actionName.
        int i = 0;
        for (const auto& [name, action, master] : devices) {
            // Each device's serial differs by its position in the list. A master is looked up in
            // ids, so it must come earlier in the list than its slave.
            DeviceRec d = newDevice(name, QStringLiteral("0000000000C%1").arg(i++), master ? ids.value(master) : -1);
            d.setDefaultAction(action);
            c.addDevice(d);
            if (d.errCode() != 0) {
                ok = false;
                why += QStringLiteral("addDevice %1: %2; ").arg(name).arg(d.errCode());
            }
            ids[name] = d.deviceId();
        }
        // The calls are made with the server's command-line tool, so the client is done here.
        c.Disconnect();
        for (const Call& call : calls) {
            QString out;
            // Dates are counted back from today, so each call falls in the same days window
            // whenever the suite runs.
            const QString at = QDate::currentDate().addDays(-call.daysAgo).toString("yyyy-MM-dd ") + call.time;
            if (server->run({"call", "--device", QString::number(ids.value(call.device)), "--number", call.number,
                             "--name", call.name, "--at", at},
                            &out) != 0) {
                ok = false;
                why += QStringLiteral("call %1: %2; ").arg(call.number, out);
            }
            // The tool's output gives each call's log id, source and rule, kept for the detail
            // checks.
            const QRegularExpressionMatch m = QRegularExpression("logId: (\\d+)").match(out);
            logIds[call.number] = m.captured(1).toInt();
            sources[call.number] = QRegularExpression("source: ([^\\n]*)").match(out).captured(1);
            rules[call.number] = QRegularExpression("rule: ([^\\n]*)").match(out).captured(1);
        }
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
        ids.clear();
    }

    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->error().toStdString();
        ASSERT_TRUE(ok) << "fixture account, devices or calls could not be made: " << why.toStdString();
        ASSERT_TRUE(tmp.isValid());
        resetSession();
        setSettingsFilePath(tmp.filePath("hbsconfig/hbsconfig.cfg"));
        createScreens();
        form = screens().logListForm();
        detail = screens().logDetailForm();
        LoginRec r;
        // Each test signs in with its own client. lastDevName "Home" makes refreshDeviceTable pick
        // Home as current, as the assertion confirms.
        session().client = signedInClient(server->port(), "logs", "pw", &r);
        ASSERT_EQ(r.errCode(), 0);
        session().ownerId = r.ownerId();
        session().lastDevName = "Home";
        refreshDeviceTable();
        ASSERT_EQ(session().devices.current()->devName, "Home");
    }
    void TearDown() override {
        destroyScreens();
        setSettingsFilePath(QString());
        resetSession();
        // Every screen must be gone once destroyScreens has run.
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    }

    // Cells of one column in the grid's current display order, so sorting and filtering show up
    // here.
    QStringList column(int col) const {
        QStringList r;
        for (int i = 0; i < form->fLogRecords->rowCount(); ++i) r << form->fLogRecords->cell(i, col);
        return r;
    }
    static QString listDate(int daysAgo, const char* time) {
        // The list's date text for a call made that many days ago at the given time.
        return logListDate(QDate::currentDate().addDays(-daysAgo).toString("yyyy-MM-dd ") + time);
    }
    // Runs the detail of an entry and returns its fields as shown.
    QStringList detailOf(const std::function<void()>& open) {
        // open must show the detail modally. Once it is up, the nine fields are read in order, a
        // focus marker is appended as the tenth item, and Exit is pressed. Indexes used below are
        // 0 device, 1 date, 2 phone, 5 action and 8 actual device.
        QStringList shown;
        whenModal(qApp, detail, [&] {
            for (QLineEdit* e : {detail->fDeviceName, detail->fDate, detail->fPhoneNo, detail->fCid,
                                 detail->fNameOverride, detail->fAction, detail->fSource, detail->fRule,
                                 detail->fActDevName})
                shown << e->text();
            // The window's own focus child: whether the window is active yet depends on timing.
            shown << (detail->focusWidget() == detail->fDeviceName ? "focus" : "no focus");
            detail->bExit->click();
        });
        open();
        return shown;
    }

    // Shared by the whole suite and filled in SetUpTestSuite.
    static inline TestServer* server = nullptr;
    static inline bool ok = false;
    static inline QString why;
    static inline QHash<QString, int32_t> ids;
    static inline QHash<QString, int32_t> logIds;
    static inline QHash<QString, QString> sources, rules;
    QTemporaryDir tmp;
    ScriptedDialogs dialogs;
    TlogListForm* form = nullptr;
    TlogDetailForm* detail = nullptr;
};

TEST_F(CallLogTest, ListShowsTheChosenDaysInTheServersOrder) {
    StringGrid* g = form->fLogRecords;
    EXPECT_EQ(g->table()->titles(), QStringList({"logId", "Date", "Phone No", "Name", "Action", "Actual HB", "Now"}));
    EXPECT_TRUE(g->isColumnHidden(llNow)) << "until the rows are checked against today's rules";
    EXPECT_TRUE(g->isColumnHidden(llLogId));
    EXPECT_EQ(g->columnWidth(llName), 245);
    EXPECT_EQ(form->fDays->currentText(), "30");

    // The default 30 days keep Home's calls of days 1, 2, 3 and 20. Extn's call is in Home's log
    // because Extn is Home's slave; Office's call belongs to another device.
    form->loadLogList();
    EXPECT_EQ(column(llPhoneNo), QStringList({"5550001", "5550101", "5550102", "8005550199"}));
    EXPECT_EQ(column(llDate), QStringList({listDate(1, "14:00:00"), listDate(2, "10:15:30"),
                                           listDate(3, "00:00:00"), listDate(20, "12:00:00")}));
    EXPECT_EQ(column(llName), QStringList({"WITHHELD", "ALICE SMITH", "bob jones", "Acme, Inc."}));
    // Extn connects by its own default action while Home blocks.
    EXPECT_EQ(column(llAction), QStringList({"Connect", "Block", "Block", "Block"}));  // Extn connects
    EXPECT_EQ(column(llActualHb), QStringList({"Extn", "Home", "Home", "Home"}));
    EXPECT_EQ(column(llLogId).first().toInt(), logIds.value("5550001"));
    // The device choice lists Home, Office and Empty; Extn, having a master, is left out.
    EXPECT_EQ(form->fDevList->count(), 3);  // Extn has a master
    EXPECT_EQ(form->fDevList->currentText(), "Home");

    // Changing the days reloads at once: 60 adds day 45, and 360 adds day 200 at the end.
    form->fDays->setCurrentText("60");
    EXPECT_EQ(g->rowCount(), 5);
    form->fDays->setCurrentText("360");
    EXPECT_EQ(column(llPhoneNo).last(), "5550105");

    // A click on a title sorts by the text; a reload shows the server's order again.
    g->titleClick(llName);
    // "Acme, Inc." comes before "ALICE SMITH", so the sort does not compare raw character codes,
    // by which "ALICE" would come first.
    EXPECT_EQ(column(llName).first(), "Acme, Inc.");
    // Refresh reloads in the server's order and clears the sorted column to -1.
    form->refreshItem->trigger();
    EXPECT_EQ(column(llPhoneNo).first(), "5550001");
    EXPECT_EQ(g->sortedColumn(), -1);

    // The widths are kept in the "logListForm" section.
    g->setColumnWidth(llPhoneNo, 123);
    saveSettings();
    QFile cfg(settingsFilePath());
    ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(cfg.readAll());
    EXPECT_TRUE(text.contains(QRegularExpression("\\[logListForm\\][^\\[]*width\\+2\\s*=\\s*123"))) << text.toStdString();
    // Not the hidden "Now": its width would come back as 0 and the column
    // would stay out of sight once shown.
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("\\[logListForm\\][^\\[]*width\\+%1").arg(llNow))))
        << text.toStdString();
}

TEST_F(CallLogTest, DeviceChoiceMovesTheCurrentDeviceAndAnEmptyLogDoesNothing) {
    form->loadLogList();
    // Picking a device makes it the session's current device and reloads the list for it.
    form->fDevList->setCurrentText("Office");
    EXPECT_EQ(session().devices.current()->devName, "Office");
    EXPECT_EQ(column(llName), QStringList{"OFFICE CALL"});
    EXPECT_EQ(column(llAction), QStringList{"Connect"});

    // Empty has no calls in any days window.
    form->fDevList->setCurrentText("Empty");
    EXPECT_EQ(session().devices.current()->devName, "Empty");
    EXPECT_EQ(form->fLogRecords->rowCount(), 0);
    // No entry: none of the entry actions does anything (no detail opens).
    form->bView->click();
    form->fLogRecordsDblClick();
    form->logDetailItem->trigger();
    form->CopyItem1->trigger();
    QTest::keyClick(form->fLogRecords, Qt::Key_Return);
    EXPECT_FALSE(detail->isVisible());
    EXPECT_TRUE(dialogs.warnings.isEmpty());
    EXPECT_TRUE(dialogs.clips.isEmpty());

    // With no current device, loading the list throws RangeError.
    session().devices.currentDevice = 0;  // no current device
    EXPECT_THROW(form->loadLogList(), RangeError);
}

TEST_F(CallLogTest, FilterMatchesNumberOrNameLiveAndTheSortSurvives) {
    // 360 days give all six calls of Home's log.
    form->fDays->setCurrentText("360");  // loads
    StringGrid* g = form->fLogRecords;
    g->titleClick(llName);
    // A second click on the same title reverses the order.
    g->titleClick(llName);  // descending
    const QStringList allDescending = column(llName);
    EXPECT_EQ(allDescending.first(), "WITHHELD");

    // Typing applies the filter once typing pauses; the routine applies it at once.
    QTest::keyClicks(form->fFilter, "e");  // ignoring case
    // Right after typing the filter is only pending, so all six rows still show.
    EXPECT_TRUE(form->filterPending());
    EXPECT_EQ(g->rowCount(), 6);
    // Each of the six names holds an "e" in some letter case, so after the pause all six remain,
    // still in descending order.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->filterPending(); }, 5000));
    EXPECT_EQ(column(llName), QStringList({"WITHHELD", "OLDER", "bob jones", "ANCIENT", "ALICE SMITH", "Acme, Inc."}));
    // "eS" then matches only "bob jones"; in "ALICE SMITH" a blank separates the letters.
    QTest::keyClicks(form->fFilter, "S");
    form->applyFilter();
    EXPECT_EQ(column(llName), QStringList{"bob jones"});
    form->fFilter->setText("80055");  // a number
    form->applyFilter();
    EXPECT_EQ(column(llPhoneNo), QStringList{"8005550199"});
    // After filtering, the first shown row becomes current.
    EXPECT_EQ(g->currentRow(), 0);
    form->fFilter->setText("nobody");
    form->applyFilter();
    EXPECT_EQ(g->rowCount(), 0);
    form->fFilter->clear();
    form->applyFilter();
    // Clearing the filter restores every row in the same sort; loadedRows keeps all six
    // throughout.
    EXPECT_EQ(column(llName), allDescending);
    EXPECT_EQ(g->sortedColumn(), llName);
    EXPECT_EQ(form->loadedRows().size(), 6);

    // A reload keeps the filter and shows the server's order.
    form->fFilter->setText("55501");
    form->loadLogList();
    EXPECT_EQ(column(llPhoneNo), QStringList({"5550101", "5550102", "8005550199", "5550104", "5550105"}));
}

TEST_F(CallLogTest, ExportWritesTheRowsShownAsCsv) {
    // 30 days give four rows. The filter "a" keeps "ALICE SMITH" and "Acme, Inc.", sorted by phone
    // number.
    form->loadLogList();
    form->fLogRecords->titleClick(llPhoneNo);
    form->fFilter->setText("a");
    const QString path = tmp.filePath("calls.csv");
    // The scripted file chooser answers the first request with this path.
    dialogs.files = {path};
    form->bExport->click();
    // Asked like the rules' export: in the home folder, named after the device;
    // then told how many rows went where.
    EXPECT_EQ(dialogs.fileRequests, QStringList{"save|Export Call History|" + QDir::home().filePath("Home calls.csv")});
    EXPECT_EQ(dialogs.messages,
              QStringList{"Export Call History|Exported 2 calls of Home to " + QDir::toNativeSeparators(path) + "."});
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file leaves out the hidden log id and Now columns, ends each line with CRLF and quotes
    // the field holding a comma.
    const QByteArray expected = "Date,Phone No,Name,Action,Actual HB\r\n" +
                                (listDate(2, "10:15:30") + ",5550101,ALICE SMITH,Block,Home\r\n").toUtf8() +
                                (listDate(20, "12:00:00") + ",8005550199,\"Acme, Inc.\",Block,Home\r\n").toUtf8();
    EXPECT_EQ(f.readAll(), expected);
    f.close();

    // Cancelled: nothing written. Unwritable: a warning.
    form->fFilter->clear();
    // Only one answer was scripted, so this second request gets none and counts as cancelled. The
    // file keeps the first export.
    form->bExport->click();
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expected);
    // Writing into a missing folder returns false and warns with the path.
    EXPECT_FALSE(form->exportLogList(tmp.filePath("no/such/dir/calls.csv")));
    ASSERT_EQ(dialogs.warnings.size(), 1);
    EXPECT_TRUE(dialogs.warnings.first().startsWith("Cannot write " + tmp.filePath("no/such/dir/calls.csv")));
    EXPECT_EQ(dialogs.messages.size(), 1) << "no confirmation for the cancelled or failed exports";
}

TEST_F(CallLogTest, DetailShowsTheEntryFromTheServer) {
    const int32_t home = ids.value("Home");
    // The slave's call is fetched under Home's id. The processing device reads Home, the actual
    // device Extn, the name override stays empty and focus starts on the device name.
    const QStringList slave = detailOf([&] { screens().logDetailForm()->loadLogDetailForm(home, logIds.value("5550001")); });
    const QDateTime at(QDate::currentDate().addDays(-1), QTime(14, 0));
    EXPECT_EQ(slave, QStringList({"Home", logDetailDate(at), "5550001", "WITHHELD", "", "Connect",
                                  sources.value("5550001"), rules.value("5550001"), "Extn", "focus"}));

    const QStringList midnight = detailOf([&] { screens().logDetailForm()->loadLogDetailForm(home, logIds.value("5550102")); });
    ASSERT_EQ(midnight.size(), 10);
    // The midnight call shows the date alone, and its actual device is Home itself.
    EXPECT_EQ(midnight[1], QLocale().toString(QDate::currentDate().addDays(-3), QLocale::ShortFormat));
    EXPECT_EQ(midnight[8], "Home");
    EXPECT_TRUE(dialogs.warnings.isEmpty());

    // Gone since the list was loaded: a warning, then the screen with every field empty.
    const QStringList gone = detailOf([&] { screens().logDetailForm()->loadLogDetailForm(home, 999999); });
    EXPECT_EQ(dialogs.warnings, QStringList{"Log entry no longer in db. Refresh log list."});
    EXPECT_EQ(gone, QStringList({"", "", "", "", "", "", "", "", "", "focus"}));
}

TEST_F(CallLogTest, ActionStatusButtonChecksTheNumberAndCloses) {
    struct Case {
        const char* phoneNo;
        bool opens;
        const char* lookup;
    };
    // Blanks around the number are dropped and "-12" passes. An inner blank, letters or an empty
    // box give the warning instead.
    const Case cases[] = {{"PRIVATE", false, ""}, {"  5550101 ", true, "5550101"}, {"-12", true, "-12"},
                          {"555 0101", false, ""}, {"", false, ""}};
    for (const Case& c : cases) {
        dialogs.warnings.clear();
        session().lookupPhoneNo.clear();
        bool opened = false;
        bool detailClosed = false;
        // The Action Status form is awaited only for the cases that open it. It records whether
        // the detail had already closed, then rejects.
        if (c.opens)
            whenModal(qApp, screens().actionStatusForm(), [&] {
                opened = true;
                detailClosed = !detail->isVisible();
                screens().actionStatusForm()->reject();
            });
        // The detail's handler types the number into the box and presses the button.
        whenModal(qApp, detail, [&] {
            detail->fPhoneNo->setText(c.phoneNo);
            detail->bActionStatus->click();
        });
        screens().logDetailForm()->loadLogDetailForm(ids.value("Home"), logIds.value("5550101"));  // returns once the detail closed
        EXPECT_EQ(opened, c.opens) << c.phoneNo;
        EXPECT_EQ(detailClosed, c.opens) << c.phoneNo;
        // A good number is stored, trimmed, as the session's look-up number.
        EXPECT_EQ(session().lookupPhoneNo, c.lookup) << c.phoneNo;
        EXPECT_EQ(dialogs.warnings,
                  c.opens ? QStringList() : QStringList{"Cannot use Action Status Button when phone# is non numeric."})
            << c.phoneNo;
        EXPECT_FALSE(detail->isVisible());
    }
}

TEST_F(CallLogTest, EnterHidesTheListRunsTheDetailAndReselectsTheRow) {
    QStringList seen;
    int reselectedRow = -1, reselectedCol = -1;
    bool listHidden = false;
    // The three handlers nest. The list, once modal, selects the last row and presses Return; the
    // detail then finds the list hidden and exits. The list, shown again, waits for its reload and
    // exits.
    whenModal(qApp, form, [&] {
        StringGrid* g = form->fLogRecords;
        // In 30 days the last of the four rows is the 8005550199 call, at row 3.
        g->setCurrentCell(g->rowCount() - 1, llName);
        whenModal(qApp, detail, [&] {
            listHidden = !form->isVisible();
            seen << detail->fPhoneNo->text();
            whenModal(qApp, form, [&] {
                // The list is painted first and reloaded right after: wait
                // (a while at most) for the reload to select the entry.
                QDeadlineTimer limit(10000);
                while ((form->reloadPending() || form->fLogRecords->currentColumn() != llDate) &&
                       !limit.hasExpired())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                reselectedRow = form->fLogRecords->currentRow();
                reselectedCol = form->fLogRecords->currentColumn();
                form->bExit->click();
            });
            detail->bExit->click();
        });
        QTest::keyClick(g, Qt::Key_Return);
    });
    // Exit ends the list's run as Rejected.
    EXPECT_EQ(form->exec(), QDialog::Rejected);
    EXPECT_TRUE(listHidden);
    EXPECT_EQ(seen, QStringList{"8005550199"});
    EXPECT_EQ(reselectedRow, 3);
    // The reload selects the same entry at row 3, but in the Date column rather than the Name
    // column that was current.
    EXPECT_EQ(reselectedCol, llDate);

    // The days choice stays for the next opening.
    form->fDays->setCurrentText("360");
    whenModal(qApp, form, [&] { form->bExit->click(); });
    form->exec();
    EXPECT_EQ(form->fDays->currentText(), "360");
    EXPECT_EQ(form->fLogRecords->rowCount(), 6);
}

TEST_F(CallLogTest, F3AndTheDashboardOpenTheDetail) {
    form->loadLogList();
    // F3's item, logDetailItem, opens the current row's entry; row 1 of Home's list is 5550101.
    form->fLogRecords->setCurrentCell(1, llDate);
    const QStringList f3 = detailOf([&] { form->logDetailItem->trigger(); });
    ASSERT_FALSE(f3.isEmpty());
    EXPECT_EQ(f3[2], "5550101");

    TmenuForm* menu = screens().menuForm();
    EXPECT_TRUE(menu->logDetailItem->isEnabled());
    // The dashboard's recent calls come from every device, not only the current one.
    menu->loadRecentCalls();
    ASSERT_GE(menu->fRecentCalls->rowCount(), 2);
    menu->fRecentCalls->setCurrentCell(1, rcName);  // Office's call, the second newest
    const QStringList dbl = detailOf([&] { menu->fRecentCallsDblClick(); });
    ASSERT_FALSE(dbl.isEmpty());
    EXPECT_EQ(dbl[0], "Office");
    EXPECT_EQ(dbl[2], "5550201");
    menu->fRecentCalls->setCurrentCell(0, rcName);
    // Row 0 is Extn's call from Home's log, so the actual device reads Extn.
    const QStringList item = detailOf([&] { menu->logDetailItem->trigger(); });
    ASSERT_FALSE(item.isEmpty());
    EXPECT_EQ(item[2], "5550001");
    EXPECT_EQ(item[8], "Extn");
}

}  // namespace
