// The call log and the dashboard lists: `hbserver call` logs calls, and
// lstRecentCalls / lstDailyCounts read them back through the client object.
#include "server_fixture.h"

#include <QRegularExpression>

using namespace hbs::client;

using namespace hbs::proto;

namespace {

// One line "key: value" of the call command's output.
QString field(const QString& output, const QString& key) {
    // MultilineOption lets ^ and $ match at every line of the command's output. The key goes into
    // the pattern as it is, so it must hold no regex metacharacters. When no line starts with
    // "key: ", captured(1) is an empty string, and that is what the "reason" check relies on.
    const QRegularExpression re(QStringLiteral("^%1: (.*)$").arg(key), QRegularExpression::MultilineOption);
    return re.match(output).captured(1);
}

// Every row of a dataset, each cell as text.
QVector<QStringList> rowsOf(Dataset& ds) {
    QVector<QStringList> rows;
    // Each row is read cell by cell through fieldText, by column name, in the dataset's column
    // order. That way every row lines up with the list columnsOf gives for the same dataset.
    for (ds.first(); !ds.eof(); ds.next()) {
        QStringList r;
        for (const DatasetColumn& c : ds.columns()) r << fieldText(ds, c.name);
        rows << r;
    }
    return rows;
}

QStringList columnsOf(const Dataset& ds) {
    QStringList out;
    // Each column is written as name/type/size, for example "phoneNo/1/30". The tests can then
    // compare a dataset's whole column layout in one EXPECT.
    for (const DatasetColumn& c : ds.columns()) out << QStringLiteral("%1/%2/%3").arg(c.name).arg(c.type).arg(c.size);
    return out;
}

// The default action is set before the device is added, and any errCode is reported with the
// device's name. Callers read deviceId() from the returned record, which addDevice has filled in.
DeviceRec addDevice(snClientT& c, const QString& name, const QString& mac, int32_t defaultAction,
                    int32_t master = -1) {
    // A master of -1 gives a stand-alone device; CallCommand passes a real device id here to make
    // a slave.
    DeviceRec d = newDevice(name, mac, master);
    d.setDefaultAction(defaultAction);
    c.addDevice(d);
    EXPECT_EQ(d.errCode(), 0) << name.toStdString();
    return d;
}

// This fixture adds nothing to ServerTest; server(), signIn and connectClient all come from it.
class CallsTest : public ServerTest {};

// A server whose clock reads 2018-06-19 15:00:00 (local) at start.
TEST_F(CallsTest, DashboardListsFollowTheLoggedCalls) {
    // This test starts a server of its own because it needs a fixed clock. Call ages and the
    // recent list are both counted from 2018-06-19 15:00:00.
    OwnServer own;
    ASSERT_TRUE(own.start({"--clock", "2018-06-19 15:00:00"}));
    ASSERT_EQ(own.run({"add-owner", "--login", "carol", "--password", "pw", "--email", "c@example.org"}), 0);
    LoginRec l;
    const auto client = signedInClient(own.port(), "carol", "pw", &l);
    ASSERT_EQ(l.errCode(), 0);
    // The list requests below are made with this owner id. ListsAreConfinedToTheSignedInOwner
    // shows that any other id gets errCode 1.
    const int32_t owner = l.ownerId();
    snClientT& c = *client;

    // No calls yet: errCode 1, nothing follows, and the connection goes on.
    ListRequest r;
    r.setId(owner);
    Dataset ds;
    // With no calls logged, errCode 1 means an empty list, not a broken session: the same client
    // goes on to add devices below.
    c.lstRecentCalls(r, ds);
    EXPECT_EQ(r.errCode(), 1);
    EXPECT_EQ(ds.rowCount(), 0);
    c.lstDailyCounts(r, ds);
    EXPECT_EQ(r.errCode(), 1);

    // Hall's default action 0 and Attic's 2 come back as each call's hbAction. The daily counts
    // file them as connects and blocks.
    const DeviceRec connector = addDevice(c, "Hall", "0050C2AA0001", 0);
    const DeviceRec blocker = addDevice(c, "Attic", "0050C2AA0002", 2);
    struct Call {
        // This is a reference to connector or blocker, which outlive the array. The check loop
        // compares addresses with &connector to tell the two devices apart.
        const DeviceRec& dev;
        const char* number;
        const char* name;
        const char* at;
    };
    // Ages count from the clock date 2018-06-19. The 06-12 call is age -7, which is outside the
    // daily counts. The three 06-16 calls are age -3, the 23:59:59 one still counting as that day:
    // one is on Hall and two are on Attic. The 08:00 call today is age 0. The empty name on the
    // third call means it is logged without --name.
    const Call calls[] = {
        {connector, "2125550101", "OLD CALL", "2018-06-12 23:59:59"},  // age -7: not a daily count
        {connector, "2125550102", "SMITH JOHN", "2018-06-16 10:00:00"},
        {blocker, "2125550103", "", "2018-06-16 11:00:00"},
        {blocker, "2125550104", "O'BRIEN PAT", "2018-06-16 23:59:59"},
        {blocker, "18335550190", "HEALTH INS CTR", "2018-06-19 08:00:00"},
    };
    for (const Call& call : calls) {
        QStringList args{"call", "--device", QString::number(call.dev.deviceId()), "--number", call.number, "--at",
                         call.at};
        // This tests the name's first character, so only an empty name leaves the option out.
        if (*call.name) args << "--name" << call.name;
        QString out;
        // The command's output is attached to the failure message so a refused call shows its
        // reason.
        ASSERT_EQ(own.run(args, &out), 0) << out.toStdString();
    }

    // Ages -3 (1 connect, 2 blocks) and 0 (1 block), ascending.
    c.lstDailyCounts(r, ds);
    ASSERT_EQ(r.errCode(), 0);
    EXPECT_EQ(columnsOf(ds), (QStringList{"age/3/0", "connects/3/0", "forwards/3/0", "blocks/3/0"}));
    EXPECT_EQ(rowsOf(ds), (QVector<QStringList>{{"-3", "1", "0", "2"}, {"0", "0", "0", "1"}}));

    c.lstRecentCalls(r, ds);
    ASSERT_EQ(r.errCode(), 0);
    // A timestamp is 19 characters wide, which fits the "yyyy-MM-dd HH:mm:ss" form the calls were
    // given in.
    EXPECT_EQ(columnsOf(ds), (QStringList{"deviceId/3/0", "logId/3/0", "timestamp/1/19", "hbAction/3/0",
                                          "phoneNo/1/30", "cidName/1/30", "devName/1/30"}));
    const QVector<QStringList> rows = rowsOf(ds);
    ASSERT_EQ(rows.size(), 5);
    const QString hall = QString::number(connector.deviceId());
    const QString attic = QString::number(blocker.deviceId());
    // Newest first; the time reads back as it was given, in the server's local time.
    const int order[] = {4, 3, 2, 1, 0};
    for (int i = 0; i < 5; ++i) {
        const Call& call = calls[order[i]];
        EXPECT_EQ(rows[i][0], QString::number(call.dev.deviceId())) << i;
        EXPECT_EQ(rows[i][2], call.at) << i;
        // Nothing else is set up on these devices, so each call's action is its device's default:
        // 0 on Hall, 2 on Attic.
        EXPECT_EQ(rows[i][3], &call.dev == &connector ? "0" : "2") << i;
        EXPECT_EQ(rows[i][4], call.number) << i;
        EXPECT_EQ(rows[i][5], call.name) << i;
        EXPECT_EQ(rows[i][6], &call.dev == &connector ? "Hall" : "Attic") << i;
        if (i > 0) {
            // Ids rise in logging order. The calls were logged oldest first, so in a newest-first
            // list each id is lower than the one above it.
            EXPECT_LT(rows[i][1].toInt(), rows[i - 1][1].toInt()) << "log ids in order of logging";
        }
    }
    // Even the lowest id is positive. CallWriter's test uses id 0 to mean a refused call.
    EXPECT_GT(rows[4][1].toInt(), 0);

    // Deleting a device takes its calls along.
    DeviceRec del = connector;
    c.delDevice(del);
    ASSERT_EQ(del.errCode(), 0);
    c.lstRecentCalls(r, ds);
    ASSERT_EQ(r.errCode(), 0);
    // Hall's two calls leave with it: 5 − 2 = 3 Attic calls remain.
    EXPECT_EQ(ds.rowCount(), 3);
}

TEST_F(CallsTest, ListsAreConfinedToTheSignedInOwner) {
    ASSERT_TRUE(server().addOwner("dave", "d1"));
    ASSERT_TRUE(server().addOwner("erin", "e1"));
    int32_t dave = 0, erin = 0;
    auto cd = signIn("dave", "d1", &dave);
    auto ce = signIn("erin", "e1", &erin);
    const DeviceRec d = addDevice(*cd, "Dave's", "0050C2AB0001", 1);
    QString out;
    // With no --at the call takes the server's current time, and with no --name it has no caller
    // name.
    ASSERT_EQ(server().run({"call", "--device", QString::number(d.deviceId()), "--number", "5550100"}, &out), 0)
        << out.toStdString();

    ListRequest r;
    Dataset ds;
    r.setId(dave);
    cd->lstRecentCalls(r, ds);
    EXPECT_EQ(r.errCode(), 0);
    EXPECT_EQ(ds.rowCount(), 1);
    cd->lstDailyCounts(r, ds);
    EXPECT_EQ(r.errCode(), 0);

    // Erin asking for Dave's lists, or her own empty ones, gets nothing.
    for (int32_t id : {dave, erin}) {
        Dataset none;
        ListRequest q;
        q.setId(id);
        ce->lstRecentCalls(q, none);
        EXPECT_EQ(q.errCode(), 1) << id;
        EXPECT_EQ(none.rowCount(), 0);
        q.setId(id);
        ce->lstDailyCounts(q, none);
        EXPECT_EQ(q.errCode(), 1) << id;
    }
}

TEST_F(CallsTest, ListsBeforeLoginAreRefused) {
    // The client is connected but not signed in.
    auto c = connectClient();
    ListRequest r;
    Dataset ds;
    try {
        c->lstRecentCalls(r, ds);
        ADD_FAILURE() << "no refusal";
    } catch (const snClientT::EsncLst& e) {
        EXPECT_EQ(e.message(), "error: hbdb procedure issue such as not logged in.");
    }
    EXPECT_THROW(c->lstDailyCounts(r, ds), snClientT::EsncGet);
}

TEST_F(CallsTest, CallCommand) {
    ASSERT_TRUE(server().addOwner("frank", "f1"));
    int32_t owner = 0;
    auto c = signIn("frank", "f1", &owner);
    const DeviceRec master = addDevice(*c, "Main", "0050C2AC0001", 2);
    // Annex is a slave of Main. Its own default action is 1, while Main's is 2.
    const DeviceRec slave = addDevice(*c, "Annex", "0050C2AC0002", 1, master.deviceId());
    const QString slaveId = QString::number(slave.deviceId());

    QString out;
    ASSERT_EQ(server().run({"call", "--device", slaveId, "--number", "2125550147", "--name", "SMITH JOHN"}, &out), 0)
        << out.toStdString();
    // "Forward (1)" is the slave's own default, yet decidedBy names the master. So the slave's
    // settings decide the action, and the call is logged under the master's id.
    EXPECT_EQ(field(out, "action"), "Forward (1)") << out.toStdString();
    EXPECT_EQ(field(out, "source"), "Default");
    EXPECT_FALSE(field(out, "reason").isEmpty());
    EXPECT_EQ(field(out, "decidedBy"), QString::number(master.deviceId())) << "a slave's call is logged under its master";
    EXPECT_GT(field(out, "logId").toInt(), 0);

    struct Case {
        const char* name;
        QStringList args;
        int code;
        const char* says;
    };
    // Exit code 1 is for a well-formed call on a device that does not exist, and 2 is for bad
    // arguments. `says` is a fragment the output must contain. The 31-character name is one byte
    // over the 30 that cidName holds.
    const Case cases[] = {
        {"unknown device", {"call", "--device", "999999", "--number", "1"}, 1, "no device 999999"},
        {"letters in the number", {"call", "--device", slaveId, "--number", "555-0100"}, 2, "digits"},
        {"no number", {"call", "--device", slaveId}, 2, "--number"},
        {"no device", {"call", "--number", "1"}, 2, "--device"},
        {"no such day", {"call", "--device", slaveId, "--number", "1", "--at", "2018-02-30 10:00:00"}, 2, "local time"},
        {"time without seconds", {"call", "--device", slaveId, "--number", "1", "--at", "2018-06-19 10:00"}, 2, "local time"},
        {"name too long", {"call", "--device", slaveId, "--number", "1", "--name", QString(31, 'N')}, 2, "30 bytes"},
        {"serve's option", {"call", "--device", slaveId, "--number", "1", "--port", "1"}, 2, "does not apply"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(server().run(k.args, &out), k.code) << k.name << ": " << out.toStdString();
        EXPECT_TRUE(out.contains(k.says)) << k.name << ": " << out.toStdString();
    }
    // Only the first call was logged.
    ListRequest r;
    r.setId(owner);
    Dataset ds;
    c->lstRecentCalls(r, ds);
    ASSERT_EQ(r.errCode(), 0);
    EXPECT_EQ(ds.rowCount(), 1);
    EXPECT_EQ(fieldText(ds, "devName"), "Annex");
    EXPECT_EQ(fieldText(ds, "deviceId"), slaveId);
}

// demo replaces its calls on a rerun; the recent list holds the newest 50.
TEST_F(CallsTest, DemoTwiceReplacesItsCalls) {
    // Both runs pass the same clock, so both lay out their calls over the same days.
    auto demoAt = [this](QString* out) { return server().run({"demo", "--clock", "2018-06-19 15:00:00"}, out); };
    auto recent = [] {
        int32_t owner = 0;
        auto c = signIn("demo", "demo", &owner);
        ListRequest r;
        r.setId(owner);
        Dataset ds;
        c->lstRecentCalls(r, ds);
        EXPECT_EQ(r.errCode(), 0);
        QVector<QStringList> rows = rowsOf(ds);
        // The log id column is dropped because the rerun writes new rows. Everything else must
        // come out the same for the same clock.
        for (QStringList& row : rows) row.removeAt(1);  // log ids are new each time
        return rows;
    };
    // The first capture is the number of calls made, and the second the number of earlier calls
    // replaced.
    static const QRegularExpression made(QStringLiteral("demo calls: (\\d+) over the last 30 days \\((\\d+) earlier"));
    QString out;
    ASSERT_EQ(demoAt(&out), 0) << out.toStdString();
    const QVector<QStringList> first = recent();
    ASSERT_EQ(demoAt(&out), 0) << out.toStdString();
    const auto m = made.match(out);
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    // The floor is 30 days × 3 devices × 2 calls = 180.
    EXPECT_GE(m.captured(1).toInt(), 30 * 3 * 2) << "a few calls a day on each of three devices";
    // The rerun replaced as many calls as it made, so both runs made the same number.
    EXPECT_EQ(m.captured(2), m.captured(1)) << "the rerun replaced as many as it made";

    const QVector<QStringList> second = recent();
    // More than 180 calls exist, but the recent list holds only 50.
    ASSERT_EQ(second.size(), 50);
    EXPECT_EQ(second, first);
    // With column 1 gone, index 1 is the timestamp. The newest call falls on the clock's date and
    // no later than its time.
    EXPECT_EQ(second.front()[1].left(10), "2018-06-19");
    EXPECT_LE(second.front()[1], QString("2018-06-19 15:00:00")) << "no call after the clock's now";
}

}  // namespace
