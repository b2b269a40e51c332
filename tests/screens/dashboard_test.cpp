// The main window's dashboard: recent calls and daily call counts from a real
// hbserver, the chart's data rules, the inactivity path, the buttons' device
// checks, F5 and the pop-up menu, and the exit question.
#include "../app/app_test_util.h"
#include "../app/scripted_dialogs.h"
#include "app/helpers.h"
#include "app/application.h"
#include "app/grid.h"
#include "app/loginform.h"
#include "ui/screens.h"
#include "app/session.h"
#include "app/settings.h"
#include "protocol/clock.h"
#include "fixture_client.h"
#include "screens/calllog/loglistform.h"
#include "screens/dashboard/dailycountschart.h"
#include "screens/dashboard/dashboarddata.h"
#include "screens/dashboard/menuform.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QtCharts/QBarSet>

using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui;

namespace {

// ---- the data rules, from hand-built packets ----------------------------------------

Dataset dailyPacket(const QVector<QStringList>& rows, uint16_t type = ftString) {
    // Builds a dataset with the four columns age, connects, forwards and blocks, all of the given
    // type. With ftInteger each text goes through toLongLong, so text that is no number is written
    // as 0.
    DatasetWriter w;
    for (const char* name : {"age", "connects", "forwards", "blocks"}) w.addColumn(name, type, 12);
    for (const QStringList& r : rows) {
        w.beginRow();
        for (const QString& v : r) type == ftString ? w.putString(v) : w.putInt(v.toLongLong());
        w.endRow();
    }
    Dataset ds;
    ds.load(w.packet());
    return ds;
}

// Gives one all-zero point per day from `from` to `to`, both ends included. For example,
// emptyDays(-6, -4) yields the three points for days -6, -5 and -4.
QVector<DailyCountPoint> emptyDays(int from, int to) {
    QVector<DailyCountPoint> r;
    for (int d = from; d <= to; ++d) r.append({d, 0, 0, 0});
    return r;
}

// The peak is the largest day's total of the three counts, capped at six. Day -3 totals 1+0+2 = 3,
// giving a peak of 3. Day -1 totals 4+3+2 = 9, giving 6. In the third case "x" and "-" read as 0,
// so the row lands on day 0 with a total of 2.
TEST(DailyCounts, FillsTheWeekAndSetsIntervalsFromThePeak) {
    struct Case {
        const char* what;
        QVector<QStringList> rows;
        QVector<DailyCountPoint> points;
        int peak;
    };
    // The last case expects seven points: the day -9 point first, then days -5 to 0, with no point
    // for day -6.
    const Case cases[] = {
        {"two days",
         {{"-3", "1", "0", "2"}, {"0", "0", "0", "1"}},
         emptyDays(-6, -4) + QVector<DailyCountPoint>{{-3, 1, 0, 2}} + emptyDays(-2, -1) +
             QVector<DailyCountPoint>{{0, 0, 0, 1}},
         3},
        {"a busy day caps at six",
         {{"-1", "4", "3", "2"}},
         emptyDays(-6, -2) + QVector<DailyCountPoint>{{-1, 4, 3, 2}, {0, 0, 0, 0}},
         6},
        {"a text that is no number counts as 0",
         {{"x", "", "2", "-"}},
         emptyDays(-6, -1) + QVector<DailyCountPoint>{{0, 0, 2, 0}},
         2},
        {"calls of an old day still count",
         {{"-9", "1", "0", "0"}},
         QVector<DailyCountPoint>{{-9, 1, 0, 0}} + emptyDays(-5, 0),
         1},
    };
    for (const Case& c : cases) {
        const DailyCounts d = dailyCountsFrom(dailyPacket(c.rows), true);
        EXPECT_EQ(d.points, c.points) << c.what;
        EXPECT_EQ(d.peak, c.peak) << c.what;
    }
    // An empty dataset with false still gives a full week of seven zero days and a peak of 0.
    const DailyCounts none = dailyCountsFrom(Dataset(), false);
    EXPECT_EQ(none.points, emptyDays(-6, 0));
    EXPECT_EQ(none.peak, 0);
    // A count one past the largest 32-bit unsigned value must raise RangeError rather than be
    // accepted.
    EXPECT_THROW(dailyCountsFrom(dailyPacket({{"0", "4294967296", "0", "0"}}), true), RangeError);

    // A missing column is the dataset's "Field not found".
    DatasetWriter w;
    // A dataset holding only the age column, so reading connects fails inside the dataset itself.
    w.addColumn("age", ftInteger);
    w.beginRow();
    w.putInt(0);
    w.endRow();
    Dataset onlyAge;
    onlyAge.load(w.packet());
    EXPECT_THROW(dailyCountsFrom(onlyAge, true), DatasetError);
}

TEST(DailyCounts, ChartAxisHasPeakIntervalsOfWholeSteps) {
    // Each tuple gives the highest count, the number of intervals and the expected axis top. The
    // top is a multiple of the intervals that reaches at least the highest count: 9 over 6 gives
    // 12, and 100 over 6 gives 120.
    const std::tuple<int, int, double> tops[] = {{3, 3, 3}, {9, 6, 12}, {1, 1, 1}, {100, 6, 120}, {6, 6, 6}};
    for (const auto& [highest, intervals, top] : tops)
        EXPECT_DOUBLE_EQ(countAxisTop(highest, intervals), top) << highest << "/" << intervals;

    DailyCountsChart chart;
    // The week runs from day -6 at index 0 to day 0 at index 6, so day -1's blocks of 2 show at
    // index 5. The intervals equal the peak of 6.
    chart.setCounts(dailyCountsFrom(dailyPacket({{"-1", "4", "3", "2"}}, ftInteger), true));
    EXPECT_EQ(chart.barCount(), 7);
    EXPECT_EQ(chart.countIntervals(), 6);
    EXPECT_EQ(chart.blocks->at(5), 2);
    // With no data the seven bars stay, but the interval count drops to 0.
    chart.setCounts(dailyCountsFrom(Dataset(), false));
    EXPECT_EQ(chart.barCount(), 7);
    EXPECT_EQ(chart.countIntervals(), 0);
}

TEST(RecentCalls, TimeTextAndActionMarks) {
    // The text is the short day name, then the hour on a 12-hour clock with a or p. Seconds are
    // dropped, so 12:00:59 shows as 12:00p. Half past midnight becomes 12:30a.
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const std::pair<const char*, const char*> times[] = {
        {"2018-06-19 15:04:00", "Tue 03:04p"}, {"2018-06-19 00:30:00", "Tue 12:30a"},
        {"2018-06-17 12:00:59", "Sun 12:00p"}, {"2018-06-23 11:59:00", "Sat 11:59a"}};
    for (const auto& [ts, text] : times) EXPECT_EQ(recentCallTime(ts, us), text) << ts;
    // A missing time, a T separator, an impossible date, another field order and an empty text are
    // all rejected with GeneralError.
    for (const char* bad : {"2018-06-19", "2018-06-19T15:04:00", "2018-02-30 10:00:00", "19/06/2018 15:04:00", ""})
        EXPECT_THROW(recentCallTime(bad, us), GeneralError) << bad;
    // The separator is the locale's.
    const QLocale fi(QLocale::Finnish, QLocale::Finland);
    // In Qt, day 2 is Tuesday, matching 2018-06-19. Only the separator follows the locale; the a/p
    // suffix stays.
    EXPECT_EQ(recentCallTime("2018-06-19 15:04:00", fi),
              fi.dayName(2, QLocale::ShortFormat) + " 03" + timeSeparator(fi) + "04p");

    // Only the texts "0", "1" and "2" get a mark; any other text, empty or negative, gives an
    // empty mark.
    const std::pair<const char*, const char*> marks[] = {{"0", "+"}, {"1", "?"}, {"2", "-"}, {"5", ""}, {"", ""}, {"-1", ""}};
    for (const auto& [action, mark] : marks) EXPECT_EQ(actionMark(action), mark) << action;
}

// ---- the main window against a real server -----------------------------------------

class DashboardTest : public ::testing::Test {
protected:
    // Runs once for the whole suite. Any failed step leaves ok false, so every test then stops in
    // SetUp instead of working on a half-built server. The device ids are kept in ids in the order
    // Home, Office, Shop.
    static void SetUpTestSuite() {
        server = new TestServer;
        // If the server does not start, SetUp reports the server's own error through its first
        // assertion.
        if (!server->start()) return;
        ok = server->addOwner("dash", "pw") && server->addOwner("quiet", "pw");
        if (!ok) return;
        LoginRec login;
        const auto client = signedInClient(server->port(), "dash", "pw", &login);
        snClientT& c = *client;
        dashOwner = login.ownerId();
        const std::pair<const char*, int> devices[] = {{"Home", 0}, {"Office", 1}, {"Shop", 2}};
        // The `&& ok` in the loop condition stops adding devices after the first one the server
        // refuses.
        for (int i = 0; i < 3 && ok; ++i) {
            DeviceRec d = newDevice(devices[i].first, QStringLiteral("0000000000B%1").arg(i));
            d.setDefaultAction(devices[i].second);
            c.addDevice(d);
            ok = d.errCode() == 0;
            ids[i] = d.deviceId();
        }
        // The fixture client is dropped so that each test signs in on its own.
        c.Disconnect();
        // Three days ago: one connected, two blocked; today one blocked; an
        // older forwarded call shows only in the recent calls.
        const QString day3 = today().addDays(-3).toString("yyyy-MM-dd");
        const QString day0 = today().toString("yyyy-MM-dd");
        const QString day10 = today().addDays(-10).toString("yyyy-MM-dd");
        const std::tuple<int, const char*, const char*, QString> calls[] = {
            {0, "5550001", "ALICE", day3 + " 15:04:00"}, {2, "5550002", "SPAM CO", day3 + " 00:30:00"},
            {2, "5550003", "", day3 + " 09:00:00"},      {2, "5550004", "LATE", day0 + " 00:00:05"},
            {1, "5550005", "OLD", day10 + " 12:00:00"},
        };
        for (const auto& [dev, number, name, at] : calls) {
            QString out;
            // Short-circuiting on ok skips the remaining calls once one of them fails.
            ok = ok && server->run({"call", "--device", QString::number(ids[dev]), "--number", number, "--name", name,
                                    "--at", at}, &out) == 0;
        }
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static QDate today() { return QDate::currentDate(); }

    // Each test gets a fresh session and a settings file inside its own temporary folder. The
    // program's end is replaced by a recorder, so an exit request only adds its code to exitCodes.
    void SetUp() override {
        ASSERT_TRUE(server->running()) << server->error().toStdString();
        ASSERT_TRUE(ok) << "fixture accounts or calls could not be made";
        ASSERT_TRUE(tmp.isValid());
        resetSession();
        setSettingsFilePath(tmp.filePath("hbsconfig/hbsconfig.cfg"));
        setEndProgram([this](int code) { exitCodes.push_back(code); });
        session().serverPort = server->port();
        createScreens();
        menu = screens().menuForm();
    }
    // Restores the real clock that the inactivity test replaced, and the default end and settings
    // path. The test then checks that no top-level window was left behind.
    void TearDown() override {
        Clock::setSource({});
        destroyScreens();
        setEndProgram({});
        setSettingsFilePath(QString());
        resetSession();
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    }

    // Signs in without the sign-in screen.
    void signIn(const QString& login) {
        // Uses the fixed password "pw" that SetUpTestSuite gave both owners.
        LoginRec r;
        session().client = signedInClient(server->port(), login, "pw", &r);
        ASSERT_EQ(r.errCode(), 0);
        session().ownerId = r.ownerId();
    }
    // Collects the text of one column of the recent calls grid, row by row.
    QStringList gridColumn(int col) const {
        QStringList r;
        for (int i = 0; i < menu->fRecentCalls->rowCount(); ++i) r << menu->fRecentCalls->cell(i, col);
        return r;
    }

    // Shared by all tests and filled once by SetUpTestSuite. The server keeps its rules and calls
    // between tests, while tmp, dialogs and exitCodes are new for each test.
    static inline TestServer* server = nullptr;
    static inline bool ok = false;
    static inline int32_t dashOwner = 0;
    static inline int32_t ids[3] = {};
    QTemporaryDir tmp;
    ScriptedDialogs dialogs;
    std::vector<int> exitCodes;
    TmenuForm* menu = nullptr;
};

TEST_F(DashboardTest, RecentCallsShowTheServersRowsWithTimesAndMarks) {
    signIn("dash");
    menu->loadRecentCalls();
    StringGrid* g = menu->fRecentCalls;
    ASSERT_EQ(g->rowCount(), 5);
    EXPECT_TRUE(g->isColumnHidden(rcDeviceId));
    EXPECT_TRUE(g->isColumnHidden(rcLogId));
    EXPECT_EQ(g->table()->titles(), QStringList({"deviceId", "logId", "Time", "A", "Phone No", "Name", "Device"}));
    const QString d = QString::number(ids[2]), h = QString::number(ids[0]), o = QString::number(ids[1]);
    // Rows come newest first: day 0's LATE, then day 3 at 15:04, 09:00 and 00:30, then day 10's
    // OLD.
    EXPECT_EQ(gridColumn(rcDeviceId), QStringList({d, h, d, d, o}));
    // Each mark matches the default action given to the call's device: Home 0 shows +, Office 1
    // shows ?, Shop 2 shows -.
    EXPECT_EQ(gridColumn(rcAction), QStringList({"-", "+", "-", "-", "?"}));
    EXPECT_EQ(gridColumn(rcPhoneNo), QStringList({"5550004", "5550001", "5550003", "5550002", "5550005"}));
    EXPECT_EQ(gridColumn(rcName), QStringList({"LATE", "ALICE", "", "SPAM CO", "OLD"}));
    EXPECT_EQ(gridColumn(rcDevice), QStringList({"Shop", "Home", "Shop", "Shop", "Office"}));
    const QLocale loc;
    const QString sep = timeSeparator(loc);
    auto day = [&](int ago) { return loc.dayName(today().addDays(-ago).dayOfWeek(), QLocale::ShortFormat) + " "; };
    // A call at 00:00:05 shows as 12:00a, and the separator comes from the default locale.
    EXPECT_EQ(gridColumn(rcTime), QStringList({day(0) + "12" + sep + "00a", day(3) + "03" + sep + "04p",
                                               day(3) + "09" + sep + "00a", day(3) + "12" + sep + "30a",
                                               day(10) + "12" + sep + "00p"}));
    for (const QString& id : gridColumn(rcLogId)) EXPECT_GT(id.toInt(), 0) << id.toStdString();
}

TEST_F(DashboardTest, DailyCountsDrawTheWeekAndNoRowsShowNoCallsFound) {
    signIn("dash");
    menu->loadDailyCounts();
    DailyCountsChart* chart = menu->dccGraph;
    ASSERT_EQ(chart->barCount(), 7);
    // Index 3 is day -3 (ALICE connected, two blocked) and index 6 is today (LATE blocked). The
    // forwarded OLD call is ten days old, so every forwards value stays 0.
    const QList<qreal> c = {0, 0, 0, 1, 0, 0, 0}, f = {0, 0, 0, 0, 0, 0, 0}, b = {0, 0, 0, 2, 0, 0, 1};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(chart->connects->at(i), c[i]) << i;
        EXPECT_EQ(chart->forwards->at(i), f[i]) << i;
        EXPECT_EQ(chart->blocks->at(i), b[i]) << i;
    }
    // Day -3's total of 1+0+2 = 3 sets the intervals to 3.
    EXPECT_EQ(chart->countIntervals(), 3);
    EXPECT_FALSE(chart->isHidden());
    EXPECT_TRUE(menu->fNoCalls->isHidden());

    // An owner with no calls hides the chart and shows the "No calls found" label in its place.
    signIn("quiet");
    menu->loadDailyCounts();
    EXPECT_EQ(chart->barCount(), 7);
    EXPECT_EQ(chart->countIntervals(), 0);
    EXPECT_TRUE(chart->isHidden());
    EXPECT_FALSE(menu->fNoCalls->isHidden());
    EXPECT_EQ(menu->fNoCalls->text(), "No calls found");
}

TEST_F(DashboardTest, NoRowsKeepWhatTheGridShowed) {
    signIn("quiet");
    menu->loadRecentCalls();
    EXPECT_EQ(menu->fRecentCalls->rowCount(), 0);
    signIn("dash");
    menu->loadRecentCalls();
    // Still signed in as quiet, a refresh returns no rows, and the grid keeps dash's five rows
    // instead of emptying.
    signIn("quiet");
    menu->refreshItem->trigger();
    EXPECT_EQ(menu->fRecentCalls->rowCount(), 5);
}

TEST_F(DashboardTest, F5AnywhereOnTheWindowReloads) {
    signIn("dash");
    // F4 loads nothing, while F5 released on a child widget reloads both the grid and the chart.
    QTest::keyRelease(menu->fPhoneNo, Qt::Key_F4);
    EXPECT_EQ(menu->fRecentCalls->rowCount(), 0);
    QTest::keyRelease(menu->fPhoneNo, Qt::Key_F5);
    EXPECT_EQ(menu->fRecentCalls->rowCount(), 5);
    EXPECT_EQ(menu->dccGraph->countIntervals(), 3);
}

TEST_F(DashboardTest, PopupCopiesTheCurrentCellAndDoesNothingWithoutRows) {
    signIn("dash");
    // With no rows both the copy and the 411 item do nothing: nothing reaches the clipboard and
    // lookupPhoneNo stays empty.
    menu->CopyItem->trigger();
    menu->i411ItemClick();
    EXPECT_TRUE(dialogs.clips.isEmpty());
    EXPECT_EQ(session().lookupPhoneNo, "");

    menu->loadRecentCalls();
    // Row 1 is the ALICE call, given the newest-first order.
    menu->fRecentCalls->setCurrentCell(1, rcName);
    menu->CopyItem->trigger();
    EXPECT_EQ(dialogs.clips, QStringList{"ALICE"});

    // The menu's items.
    QStringList texts;
    // Separators are listed as "-" so the whole menu can be compared as one list.
    for (QAction* a : menu->fRecentCallsPopupMenu->actions()) texts << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(texts, QStringList({"&Connect", "&Forward", "&Block", "-", "&Log Detail", "&411", "&Refresh ",
                                  "C&opy to Clipboard"}));
    EXPECT_EQ(menu->refreshItem->shortcut(), QKeySequence(Qt::Key_F5));
    EXPECT_TRUE(menu->refreshItem->isEnabled());
    EXPECT_TRUE(menu->CopyItem->isEnabled());
}

// The quick rule actions work on the row's own device, whatever the current one.
TEST_F(DashboardTest, QuickRuleActionsUseTheRowsDevice) {
    signIn("dash");
    menu->loadRecentCalls();
    // The SPAM CO call came in on Shop, which is ids[2].
    int row = -1;
    for (int r = 0; r < menu->fRecentCalls->rowCount(); ++r)
        if (menu->fRecentCalls->cell(r, rcPhoneNo) == "5550002") row = r;
    ASSERT_GE(row, 0);
    menu->fRecentCalls->setCurrentCell(row, rcName);
    // Runs the menu's pop-up handler, which sets the items' check marks for the current row, then
    // returns C, F and B for the items that are checked.
    auto checked = [&] {
        menu->fRecentCallsPopupMenuPopup();
        return QString(menu->ConnectItem->isChecked() ? "C" : "") + (menu->forwardItem->isChecked() ? "F" : "") +
               (menu->blockItem->isChecked() ? "B" : "");
    };
    EXPECT_EQ(checked(), "");
    menu->blockItem->trigger();
    RuleRec r;
    r.setDeviceId(ids[2]);
    r.setRule("5550002");
    session().client->findRule(r);
    // The new rule takes the call's caller name as its comment.
    ASSERT_EQ(r.errCode(), 0) << "added on Shop, the device that took the call";
    EXPECT_EQ(r.action(), 2);
    EXPECT_EQ(r.comment(), "SPAM CO");
    EXPECT_EQ(checked(), "B");
    // Triggering the checked block item turns the rule off instead of adding a second one.
    menu->blockItem->trigger();  // checked: switches it off
    session().client->findRule(r);
    EXPECT_FALSE(r.active());
    EXPECT_EQ(checked(), "");
    // The rule is deleted because the server is shared, and a leftover rule would reach later
    // tests.
    session().client->delRule(r);
}

TEST_F(DashboardTest, InactivityDisconnectsWarnsAndEndsWithZero) {
    signIn("quiet");
    menu->abortTimer->start();
    const QDateTime deadline = session().client->idleDeadline();
    // One millisecond past the idle deadline the link stays up and nothing ends.
    Clock::setSource([deadline] { return deadline.addMSecs(1); });
    menu->abortTimerTimer();
    EXPECT_TRUE(session().client->connected());
    EXPECT_TRUE(exitCodes.empty());

    // One second past the deadline the timer stops, the client disconnects, a warning is shown and
    // the program ends with 0. No settings file is written.
    Clock::setSource([deadline] { return deadline.addSecs(1); });
    menu->abortTimerTimer();
    EXPECT_FALSE(menu->abortTimer->isActive());
    EXPECT_FALSE(session().client->connected());
    EXPECT_EQ(dialogs.warnings, QStringList{"Disconnected from server due to inactivity."});
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_FALSE(QFile::exists(tmp.filePath("hbsconfig/hbsconfig.cfg")));
}

TEST_F(DashboardTest, ButtonsCheckForDevicesAndHelpOpensTheGuide) {
    signIn("quiet");
    // quiet has no devices, so Go shows a message while Log, Rules and StdRules each show a
    // warning with the same text.
    QTest::keyClick(menu->fPhoneNo, Qt::Key_Return);  // Enter presses Go
    menu->bLog->click();
    menu->bRules->click();
    menu->bStdRules->click();
    EXPECT_EQ(dialogs.messages, QStringList{"|Must add a device first."});
    EXPECT_EQ(dialogs.warnings, QStringList(3, "Must add a device first."));
    menu->bHelp->click();
    // The guide is a local file that exists in the source tree's doc folder.
    ASSERT_EQ(dialogs.urls.size(), 1);
    // From the build folder: the guide in the source tree.
    const QUrl guide(dialogs.urls[0]);
    EXPECT_TRUE(guide.isLocalFile()) << dialogs.urls[0].toStdString();
    EXPECT_TRUE(guide.toLocalFile().endsWith("/doc/user-guide.html")) << dialogs.urls[0].toStdString();
    EXPECT_TRUE(QFile::exists(guide.toLocalFile())) << dialogs.urls[0].toStdString();

    // No browser: the address is shown instead of nothing at all.
    dialogs.messages.clear();
    // When no browser starts, the path is shown under the title No Browser, with native
    // separators.
    dialogs.browserStarts = false;
    menu->bHelp->click();
    ASSERT_EQ(dialogs.messages.size(), 1);
    EXPECT_TRUE(dialogs.messages[0].startsWith("No Browser|No web browser could be started to open:\n\n" +
                                                QDir::toNativeSeparators(guide.toLocalFile()) + "\n"))
        << dialogs.messages[0].toStdString();
}

// At the window's smallest size every label and button still gets the room it
// asks for (nothing cut), and the chart its own minimum, which leaves room for
// the count axis labels.
TEST_F(DashboardTest, NothingIsCutAtTheSmallestSize) {
    // Kept off screen, the window is never activated, so showing it triggers no sign-in.
    menu->setAttribute(Qt::WA_DontShowOnScreen);
    menu->resize(menu->minimumSizeHint());
    menu->show();  // not on screen: no activation, so no sign-in
    // Pending layout requests are run first, so the geometry is final before the sizes are
    // measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_EQ(menu->size(), menu->minimumSizeHint());
    QStringList cut;
    for (QWidget* w : menu->centralWidget()->findChildren<QWidget*>()) {
        if (!qobject_cast<QLabel*>(w) && !qobject_cast<QPushButton*>(w)) continue;
        if (w->isHidden()) continue;
        // A widget counts as cut when it is narrower than its minimum size hint or shorter than
        // its size hint.
        const QSize want(w->minimumSizeHint().width(), w->sizeHint().height());
        if (w->width() < want.width() || w->height() < want.height())
            cut << QStringLiteral("%1 \"%2\" %3x%4 < %5x%6")
                       .arg(w->objectName(), qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                                      : qobject_cast<QPushButton*>(w)->text())
                       .arg(w->width())
                       .arg(w->height())
                       .arg(want.width())
                       .arg(want.height());
    }
    EXPECT_TRUE(cut.isEmpty()) << cut.join("\n").toStdString();
    EXPECT_GE(menu->dccGraph->height(), menu->dccGraph->minimumHeight());
    // Fourteen lines of the chart's font must fit, per the failure message: the title, the legend
    // and seven count labels.
    EXPECT_GE(menu->dccGraph->minimumHeight(), menu->dccGraph->fontMetrics().height() * 14)
        << "the title, the legend and seven count labels";
    menu->hide();
}

TEST_F(DashboardTest, ExitNoKeepsTheLinkYesSavesWidthsAndDisconnects) {
    signIn("dash");
    // Answering no leaves the window open and the client connected, and requests no exit.
    dialogs.answers = {false};
    EXPECT_FALSE(menu->close());
    EXPECT_TRUE(session().client->connected());
    EXPECT_TRUE(exitCodes.empty());

    // Going by the grid's titles, column 5 is Name, so its width is saved as width+5. Column 1 is
    // the hidden logId, and no width+1 entry is expected.
    menu->fRecentCalls->setColumnWidth(rcName, 123);
    dialogs.answers = {true};
    EXPECT_TRUE(menu->close());
    EXPECT_FALSE(session().client->connected());
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    QFile f(tmp.filePath("hbsconfig/hbsconfig.cfg"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString ini = QString::fromUtf8(f.readAll());
    // The recent calls grid's section: up to the next section header.
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("\\[menuForm\\]([^\\[]*)")).match(ini);
    ASSERT_TRUE(m.hasMatch()) << ini.toStdString();
    const QString menuSection = m.captured(1);
    EXPECT_TRUE(menuSection.contains(QRegularExpression("width\\+5\\s*=\\s*123\\b"))) << ini.toStdString();
    EXPECT_FALSE(menuSection.contains("width+1")) << ini.toStdString();
}

TEST_F(DashboardTest, ActivationSignsInLoadsStartsTheTimerAndOpensThePendingLog) {
    bool logOpened = false;
    // The callback runs once the sign-in form opens modally over the menu. It fills in the form
    // and ticks the start-log box. A nested whenModal catches the log list that this box opens and
    // closes it at once.
    whenModal(menu, screens().loginForm(), [&] {
        TloginForm* login = screens().loginForm();
        login->fServer->setText("127.0.0.1");
        login->fLoginId->setText("dash");
        login->fPassword->setText("pw");
        login->fStartLogWin->setChecked(true);
        whenModal(menu, screens().logListForm(), [&] {
            logOpened = true;
            screens().logListForm()->reject();
        });
        login->bOk->click();
    });
    // After activation the sign-in has loaded the grid and chart, started the idle timer, opened
    // the pending log window and then cleared openLogPending.
    menu->FormActivate();
    EXPECT_TRUE(dialogs.warnings.isEmpty()) << dialogs.warnings.join("; ").toStdString();
    EXPECT_TRUE(menu->signedIn());
    EXPECT_EQ(menu->fRecentCalls->rowCount(), 5);
    EXPECT_EQ(menu->dccGraph->countIntervals(), 3);
    EXPECT_TRUE(menu->abortTimer->isActive());
    EXPECT_TRUE(logOpened);
    EXPECT_FALSE(session().openLogPending);
    EXPECT_TRUE(exitCodes.empty());
    session().client->Disconnect();
}

}  // namespace
