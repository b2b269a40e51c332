// The shared screen helpers: choice look-up, the device choice, and the
// string grid with its sorting, cell selection and copy.
#include "app/aboutform.h"
#include "app/banner.h"
#include "app/grid.h"
#include "app/helpers.h"
#include "app/session.h"
#include "protocol/dataset.h"
#include "scripted_dialogs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include <QComboBox>
#include <QScreen>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>

using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui;

namespace {

// A window centred before its first show lands centred at the size it is
// shown with, not at the default size of a window never shown.
TEST(Helpers, CentreOnScreenUsesTheSizeTheWindowIsShownWith) {
    // The about screen gets no size of its own before this call, so the centring has to use the
    // size it will have when first shown, or the frame lands off centre once the real size is
    // applied.
    TaboutForm about;
    centreOnScreen(&about);
    about.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
    // The reference point is the centre of the screen's available area. It is compared with the
    // centre of the frame, title bar included, and not with the client area.
    const QPoint centre = about.screen()->availableGeometry().center();
    const QPoint off = about.frameGeometry().center() - centre;
    // A Manhattan distance of up to 3 pixels allows for halving odd sizes. On failure the message
    // prints the offset and the window size.
    EXPECT_LE(off.manhattanLength(), 3) << off.x() << "," << off.y() << " size " << about.width() << "x"
                                        << about.height();
    about.hide();
    centreOnScreen(&about);  // again, shown before: the same place
    EXPECT_LE((about.frameGeometry().center() - centre).manhattanLength(), 3);
}

TEST(Helpers, ComboIndexOfIgnoresAsciiCaseOnlyAndMatchesWholeItems) {
    const QStringList items = {"Connect", "Forward", "Block", "forward"};
    // Each pair is a search text and the index it must give. "FORWARD" finds index 1, the first of
    // the two spellings, not index 3. A prefix ("Conn"), a longer text ("Connects") and the empty
    // text all give -1.
    const std::pair<const char*, int> cases[] = {
        {"connect", 0}, {"FORWARD", 1}, {"Block", 2}, {"Connects", -1}, {"Conn", -1}, {"", -1}};
    QComboBox combo;
    combo.addItems(items);
    // The string-list overload and the combo overload are checked against the same table, so the
    // two must agree item for item.
    for (const auto& [text, index] : cases) {
        EXPECT_EQ(comboIndexOf(text, items), index) << text;
        EXPECT_EQ(comboIndexOf(text, &combo), index) << text;
    }
    // Only ASCII letters fold.
    EXPECT_EQ(comboIndexOf(QString::fromUtf8("\xC3\x89T\xC3\x89"), QStringList{QString::fromUtf8("\xC3\xA9t\xC3\xA9")}), -1);
}

// ---- the device choice ----------------------------------------------------------

class DeviceChoiceTest : public ::testing::Test {
protected:
    // The device choice reads and writes the global session, so the session is reset both before
    // and after each test.
    void SetUp() override { resetSession(); }
    void TearDown() override { resetSession(); }
    // Entries are numbered from 1. Each device is written to entry(deviceCount) after the
    // increment, so the first given device is entry 1. `current` is an entry number, not a device
    // id.
    static void setDevices(std::initializer_list<DeviceEntry> devices, int current) {
        DeviceTable& t = session().devices;
        t.deviceCount = 0;
        for (const DeviceEntry& d : devices) t.entry(++t.deviceCount) = d;
        t.currentDevice = current;
    }
    static QStringList items(const QComboBox& c) {
        QStringList r;
        for (int i = 0; i < c.count(); ++i) r << c.itemText(i);
        return r;
    }
};

TEST_F(DeviceChoiceTest, ListsDevicesWithoutMasterAndMovesOffASlave) {
    // B, entry 2, is the slave and is current. Filling must drop it from the list and move the
    // session's current device to A, entry 1.
    setDevices({{1, "A", false, -1}, {2, "B", true, 1}, {3, "C", false, -1}}, 2);
    QComboBox list;
    // A stale item shows that filling clears the list before adding names.
    list.addItem("stale");
    // The spy counts currentIndexChanged, so the test can show that filling sets the selection
    // without signalling.
    QSignalSpy changes(&list, &QComboBox::currentIndexChanged);
    fillDeviceChoice(&list);
    EXPECT_EQ(items(list), QStringList({"A", "C"}));
    EXPECT_EQ(session().devices.currentDevice, 1);
    EXPECT_EQ(list.currentIndex(), 0);
    EXPECT_EQ(changes.count(), 0);  // filling is not the user's choice

    // Setting entry 3 directly and filling again shows that the selection follows the session: "C"
    // is list index 1.
    session().devices.currentDevice = 3;
    fillDeviceChoice(&list);
    EXPECT_EQ(list.currentText(), "C");
}

TEST_F(DeviceChoiceTest, NamesDifferingInCaseChooseExactlyButSelectTheFirst) {
    // The two names differ only in case. The list look-up ignores ASCII case, while the choice
    // handler matches the exact name.
    setDevices({{1, "Den", false, -1}, {2, "DEN", false, -1}}, 1);
    QComboBox list;
    fillDeviceChoice(&list);
    list.setCurrentIndex(1);
    // Choosing index 1 and calling the handler directly stands in for the user's pick. It sets
    // entry 2 (DEN) exactly. The refill below keeps entry 2 current but selects index 0, the first
    // case-blind match.
    deviceChoiceChanged(&list);
    EXPECT_EQ(session().devices.currentDevice, 2);
    fillDeviceChoice(&list);
    EXPECT_EQ(session().devices.currentDevice, 2);
    EXPECT_EQ(list.currentIndex(), 0);
}

TEST_F(DeviceChoiceTest, NoCurrentDeviceIsARangeError) {
    // 0 and -1 lie below the first entry and 33 lies past the single entry. Each must throw
    // RangeError instead of filling.
    for (int current : {0, -1, 33}) {
        setDevices({{1, "A", false, -1}}, current);
        QComboBox list;
        EXPECT_THROW(fillDeviceChoice(&list), RangeError) << current;
    }
    // Only slaves: the current device stays, and its name is not in the list.
    setDevices({{1, "A", true, 2}}, 1);
    QComboBox list;
    fillDeviceChoice(&list);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(session().devices.currentDevice, 1);
    // With no items the combo has no selection, so its index is -1 while the session still names
    // entry 1.
    EXPECT_EQ(list.currentIndex(), -1);
}

// ---- the string grid --------------------------------------------------------------

QVector<QStringList> gridRows(const StringGrid& g) {
    // Reads every column, the hidden id column included, in display row order, so whole rows can
    // be compared after a sort.
    QVector<QStringList> r;
    for (int i = 0; i < g.rowCount(); ++i) {
        QStringList row;
        for (int c = 0; c < g.columnCount(); ++c) row << g.cell(i, c);
        r << row;
    }
    return r;
}

// One column's texts in the current row order. Column 0 holds the ids, which show where each row
// went.
QStringList column(const StringGrid& g, int col) {
    QStringList r;
    for (int i = 0; i < g.rowCount(); ++i) r << g.cell(i, col);
    return r;
}

void clickTitle(StringGrid& g, int col) {
    QHeaderView* h = g.horizontalHeader();
    // Aims at the middle of the section as placed in the header's viewport, which allows for
    // scrolling and hidden sections. The click then goes through the header's own mouse handling.
    const QPoint at(h->sectionViewportPosition(col) + h->sectionSize(col) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, at);
}

class GridTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Column 0 is hidden and column 1 is set to width 77 before any rows arrive, so the reset
        // test can check that resetGrid keeps both.
        grid.setColumnHidden(0, true);
        grid.setColumnWidth(1, 77);
        grid.resize(500, 300);
        grid.show();
        // Header geometry is only valid once the grid is exposed. Without this wait, clickTitle
        // could hit the wrong section.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
        grid.setRows({{"1", "pear", "b"}, {"2", "Apple", "a"}, {"3", "apple", "c"}, {"4", "fig", "a"}});
    }
    // The grid starts unsortable; the tests that sort call setSortable(true) first.
    StringGrid grid{{"id", "Name", "Kind"}};
};

TEST_F(GridTest, TitleClickSortsStablyAscendingThenReversed) {
    grid.setSortable(true);
    // Ascending by Name with case ignored: Apple (id 2) and apple (id 3) tie and keep their load
    // order, then fig (4), then pear (1), giving ids 2, 3, 4, 1.
    clickTitle(grid, 1);
    // Case does not decide the order; equal texts keep their order.
    EXPECT_EQ(column(grid, 0), QStringList({"2", "3", "4", "1"}));
    EXPECT_EQ(grid.sortedOrder(), Qt::AscendingOrder);
    EXPECT_TRUE(grid.horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(grid.horizontalHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(grid.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);

    // The second click reverses the order but stays stable: pear, fig, then the tie Apple before
    // apple. Descending is therefore not the exact reverse of ascending.
    clickTitle(grid, 1);
    EXPECT_EQ(column(grid, 1), QStringList({"pear", "fig", "Apple", "apple"}));
    EXPECT_EQ(grid.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    clickTitle(grid, 2);  // another title starts ascending again
    // Before this click the ids run 1, 4, 2, 3 with kinds b, a, a, c. A stable ascending sort puts
    // 4 and then 2 (both "a"), then 1, then 3.
    EXPECT_EQ(column(grid, 2), QStringList({"a", "a", "b", "c"}));
    EXPECT_EQ(column(grid, 0), QStringList({"4", "2", "1", "3"}));  // stable from the last order
    EXPECT_EQ(grid.sortedColumn(), 2);
    EXPECT_EQ(grid.sortedOrder(), Qt::AscendingOrder);

    // Whole rows move together.
    for (const QStringList& r : gridRows(grid))
        if (r[0] == "1") {
            // Row id 1 still carries its own name and kind after three sorts.
            EXPECT_EQ(r, QStringList({"1", "pear", "b"}));
        }
}

TEST_F(GridTest, UnsortableGridIgnoresTitleClicks) {
    // Without setSortable the click leaves the load order untouched and no sorted column (-1).
    clickTitle(grid, 1);
    EXPECT_EQ(column(grid, 0), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(grid.sortedColumn(), -1);
}

TEST_F(GridTest, ResetClearsRowsAndSortIndicatorAndKeepsColumns) {
    grid.setSortable(true);
    clickTitle(grid, 1);
    // resetGrid drops the rows and the sort state but not the column layout.
    grid.resetGrid();
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_FALSE(grid.horizontalHeader()->isSortIndicatorShown());
    EXPECT_EQ(grid.sortedColumn(), -1);

    // The rows set after the reset must still show column 0 hidden and column 1 at width 77 from
    // SetUp.
    grid.setRows({{"9", "b", ""}, {"8", "a", ""}});
    EXPECT_TRUE(grid.isColumnHidden(0));
    EXPECT_EQ(grid.columnWidth(1), 77);
    clickTitle(grid, 1);  // after a reset the first click is ascending again
    EXPECT_EQ(column(grid, 1), QStringList({"a", "b"}));
}

TEST_F(GridTest, RightButtonReleaseOverACellMakesItCurrent) {
    // Row 0 is made current first, so any move to row 2 can only come from the right-button
    // release.
    grid.setCurrentCell(0, 1);
    // visualRect gives the cell's rectangle in viewport coordinates, the same space in which the
    // mouse events are delivered.
    const QPoint cell = grid.visualRect(grid.table()->index(2, 2)).center();
    QTest::mousePress(grid.viewport(), Qt::RightButton, {}, cell);
    EXPECT_EQ(grid.currentRow(), 0);  // the press alone changes nothing
    QTest::mouseRelease(grid.viewport(), Qt::RightButton, {}, cell);
    EXPECT_EQ(grid.currentRow(), 2);
    EXPECT_EQ(grid.currentColumn(), 2);

    // Outside the cells nothing changes.
    QTest::mouseRelease(grid.viewport(), Qt::RightButton, {}, QPoint(490, 280));
    EXPECT_EQ(grid.currentRow(), 2);
    EXPECT_EQ(grid.currentColumn(), 2);
}

TEST_F(GridTest, EnterActsAsDoubleClickOnlyWhenAskedFor) {
    QSignalSpy dbl(&grid, &StringGrid::gridDoubleClick);
    grid.setCurrentCell(1, 1);
    // Return is sent before the option is turned on, to show that by default it emits no
    // gridDoubleClick.
    QTest::keyClick(&grid, Qt::Key_Return);
    EXPECT_EQ(dbl.count(), 0);
    grid.setEnterActsAsDoubleClick(true);
    QTest::keyClick(&grid, Qt::Key_Return);
    QTest::keyClick(&grid, Qt::Key_Enter);
    QTest::keyClick(&grid, Qt::Key_A);
    // Return and the keypad Enter each emit once and the letter A emits nothing, so the count is
    // 2.
    EXPECT_EQ(dbl.count(), 2);
    // A real left-button double-click on a cell still emits, raising the count to 3.
    QTest::mouseDClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.table()->index(1, 1)).center());
    EXPECT_EQ(dbl.count(), 3);
}

TEST_F(GridTest, CopyPutsTheCurrentCellOnTheClipboard) {
    // ScriptedDialogs installs itself on construction, so setClipboard appends to `clips` instead
    // of touching the system clipboard.
    ScriptedDialogs dialogs;
    grid.setCurrentCell(3, 1);
    // Row 3, column 1 is "fig". Row 1, column 2 below is "a", the kind of Apple.
    grid.copyCurrentCell();
    grid.setCurrentCell(1, 2);
    grid.copyCurrentCell();
    grid.resetGrid();
    grid.copyCurrentCell();  // no rows: nothing
    EXPECT_EQ(dialogs.clips, QStringList({"fig", "a"}));
}

// ---- filling from datasets ----------------------------------------------------------

Dataset ruleDataset() {
    // Builds a packet with ruleId, phoneNo (a string of size 30) and action, then loads it into a
    // Dataset, so the rows are read the way the screens read server replies.
    DatasetWriter w;
    w.addColumn("ruleId", ftInteger).addColumn("phoneNo", ftString, 30).addColumn("action", ftInteger);
    const std::tuple<int, const char*, int> rows[] = {{11, "555", 2}, {12, "800", 0}};
    for (const auto& [id, phone, action] : rows) {
        // The values of each row are written in column order between beginRow and endRow.
        w.beginRow();
        w.putInt(id);
        w.putString(QString(phone));
        w.putInt(action);
        w.endRow();
    }
    Dataset ds;
    ds.load(w.packet());
    return ds;
}

TEST(DatasetRows, ReadsNamedColumnsInGridOrder) {
    const Dataset ds = ruleDataset();
    // Columns come out in the order asked for, not the dataset's order, and integers become
    // decimal text.
    EXPECT_EQ(datasetRows(ds, {"ruleId", "action", "phoneNo"}),
              QVector<QStringList>({{"11", "2", "555"}, {"12", "0", "800"}}));
    // An unknown column name throws DatasetError instead of giving empty cells.
    EXPECT_THROW(datasetRows(ds, {"ruleId", "nope"}), DatasetError);
}

TEST_F(DeviceChoiceTest, RefreshFillsForTheCurrentDeviceOrOnlyResets) {
    // Entry 2, device id 42, is the slave and is current. The fetch must be asked for id 42 before
    // the choice moves to entry 1, device 41.
    setDevices({{41, "A", false, -1}, {42, "B", true, 41}}, 2);
    QComboBox list;
    StringGrid grid({"ruleId", "Phone No"});
    // A stale row shows that refreshing replaces the grid's contents.
    grid.setRows({{"old", "old"}});
    int32_t askedFor = 0;
    // The fetch records the device id it was given and returns the two-row rule dataset.
    refreshDeviceList(&grid, &list, {"ruleId", "phoneNo"}, [&](int32_t id) {
        askedFor = id;
        return ruleDataset();
    });
    EXPECT_EQ(askedFor, 42);  // the request goes out before the choice moves off the slave
    EXPECT_EQ(session().devices.currentDevice, 1);
    // The "Phone No" column is filled from the dataset's phoneNo column through the names passed
    // to refreshDeviceList.
    EXPECT_EQ(column(grid, 1), QStringList({"555", "800"}));

    refreshDeviceList(&grid, &list, {"ruleId", "phoneNo"}, [&](int32_t) { return Dataset(); });  // no rows
    // An empty Dataset leaves the grid with no rows at all.
    EXPECT_EQ(grid.rowCount(), 0);

    session().devices.currentDevice = 0;
    // With no current device, refreshing throws RangeError just as fillDeviceChoice does.
    EXPECT_THROW(refreshDeviceList(&grid, &list, {"ruleId"}, [&](int32_t) { return ruleDataset(); }), RangeError);
}

}  // namespace

// A text column sorts letter case aside (beyond ASCII too), texts longer than
// 16 bytes that begin alike by all their bytes, equal texts in the order they
// had: the same whether the column holds few distinct texts or many.
TEST(GridSort, TextColumnsSortAlikeWithFewOrManyDistinctTexts) {
    const QStringList names = {"b", "A", QStringLiteral("\u00c9mile"), QStringLiteral("\u00e9mile"),
                               QStringLiteral("zo\u00eb"), QStringLiteral("Zo\u00cb"),
                               "a very long name that begins alike 1", "A VERY LONG NAME THAT BEGINS ALIKE 0",
                               "", "B", "Bb"};
    // In the first pass the 3000 rows repeat the 11 names. In the second, each name gets the
    // suffix i*7919 mod 3000. Since 7919 and 3000 share no factor, every suffix differs, for
    // example i = 1 gives 1919.
    for (const bool many : {false, true}) {
        SCOPED_TRACE(many ? "many distinct texts" : "few distinct texts");
        QVector<QStringList> rows;
        for (int i = 0; i < 3000; ++i)
            rows.append({QString::number(i), names[i % names.size()] + (many ? QString::number(i * 7919 % 3000) : QString())});
        // Row index equals id. The expected order is a stable sort of row indexes by the UTF-8
        // bytes of the case-folded name.
        std::vector<int> up(rows.size());
        std::iota(up.begin(), up.end(), 0);
        auto folded = [&](int i) { return rows[i][1].toCaseFolded().toUtf8(); };
        std::stable_sort(up.begin(), up.end(), [&](int x, int y) { return folded(x) < folded(y); });
        std::vector<int> down(rows.size());
        std::iota(down.begin(), down.end(), 0);
        // Swapping the arguments gives descending order while std::stable_sort keeps tied rows in
        // their original order, which is what the grid must match.
        std::stable_sort(down.begin(), down.end(), [&](int x, int y) { return folded(y) < folded(x); });

        StringGrid g({"id", "Name"});
        g.setRows(rows);
        auto ids = [&] {
            std::vector<int> r;
            for (int i = 0; i < g.rowCount(); ++i) r.push_back(g.cell(i, 0).toInt());
            return r;
        };
        // sortBy is called directly, with no title clicks, so the direction is fixed by its
        // argument.
        g.sortBy(1, Qt::AscendingOrder);
        EXPECT_EQ(ids(), up);
        g.sortBy(1, Qt::DescendingOrder);
        EXPECT_EQ(ids(), down);
    }
}

TEST(GridSort, DateAndNumberColumnsSortByValueAndFindRowFindsTheEntry) {
    StringGrid g({"id", "Date", "Count", "Name"});
    // The sort kinds are set before the rows arrive. Column 3 stays text.
    g.setSortKind(1, SortKind::DateTime);
    g.setSortKind(2, SortKind::Number);
    // Row 3 has a count that is no number, and row 4 writes its date with dots.
    g.setRows({{"1", "12/31/2025 23:59:59", "10", "b"},
               {"2", "01/01/2026 00:00:00", "9", "A"},
               {"3", "01/01/2026 00:00:01", "x", "c"},
               {"4", "12.30.2025 08:00:00", "-2", "B"}});
    auto ids = [&] {
        QStringList r;
        for (int i = 0; i < g.rowCount(); ++i) r << g.cell(i, 0);
        return r;
    };
    // Ascending by time: 12.30.2025 08:00 is earliest, then the last second of 2025, then the two
    // times on 01/01/2026 one second apart.
    g.titleClick(1);
    EXPECT_EQ(ids(), QStringList({"4", "1", "2", "3"}));  // by time, whatever the separators
    g.titleClick(1);
    EXPECT_EQ(ids(), QStringList({"3", "2", "1", "4"}));
    g.sortBy(2, Qt::AscendingOrder);
    EXPECT_EQ(ids(), QStringList({"3", "4", "2", "1"}));  // no number first, then -2, 9, 10
    g.titleClick(3);
    // The order before this click is 3, 4, 2, 1. A comes first, then B (4) and b (1) tie and keep
    // that order, then c.
    EXPECT_EQ(ids(), QStringList({"2", "4", "1", "3"}));  // text, letter case aside, stable
    // findRow matches the exact text in column 0 and gives the display row: id 4 sits at row 1
    // after this sort, and a missing text gives -1.
    EXPECT_EQ(g.findRow(0, "4"), 1);
    EXPECT_EQ(g.findRow(0, "99"), -1);
}
