// The call log of a device: lstLog over a number of days and getLog of one
// entry, on a server whose clock reads 2018-06-19 15:00:00 (local) at start.
#include "server_fixture.h"

#include <QRegularExpression>

using namespace hbs::client;

using namespace hbs::proto;

namespace {

// Each test gets its own server with a fixed clock, owners carol and dave, and carol signed in
// with three devices: porch is a slave of hall, while hall and attic stand alone. Tests log calls
// through the command line and read them back over carol's or dave's connection.
class LogTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // A fixed clock makes the day counts exact. For example, a call on 2018-05-10 is 40 days
        // back, so a 60-day list shows it and a 30-day list does not.
        ASSERT_TRUE(own.start({"--clock", "2018-06-19 15:00:00"}));
        for (const char* who : {"carol", "dave"})
            ASSERT_EQ(own.run({"add-owner", "--login", who, "--password", "pw", "--email", "x@example.org"}), 0);
        // This needs the server started first, since it connects to own.port().
        carol = signInOwn("carol");
        hall = device(*carol, "Hall", "0050C2CC0001");
        // Passing hall's id as the master makes porch its slave, so porch's calls are logged under
        // hall.
        porch = device(*carol, "Porch", "0050C2CC0002", hall.deviceId());
        attic = device(*carol, "Attic", "0050C2CC0003");
    }

    std::unique_ptr<snClientT> signInOwn(const QString& who) { return signedInClient(own.port(), who, "pw"); }

    // Uses default action 1, UTC offset 0 and no daylight saving, and the tests expect times read
    // back to equal the --at strings. EXPECT rather than ASSERT reports a failed add and still
    // returns the record.
    static DeviceRec device(snClientT& c, const QString& name, const QString& mac, int32_t master = -1) {
        DeviceRec d = newDevice(name, mac, master);
        d.setDefaultAction(1);
        d.setUtcOffset(0);
        d.setDlSavings(false);
        c.addDevice(d);
        EXPECT_EQ(d.errCode(), 0);
        return d;
    }

    // Logs a call with `hbserver call`; returns its log id.
    int32_t call(const DeviceRec& dev, const QString& number, const QString& at, const QString& name = "CALLER") {
        QString out;
        EXPECT_EQ(own.run({"call", "--device", QString::number(dev.deviceId()), "--number", number, "--at",
                                       at, "--name", name},
                        &out),
                  0)
            << out.toStdString();
        // MultilineOption lets ^ and $ match a "logId: N" line anywhere in the output. If no line
        // matches, the capture is empty and toInt gives 0.
        static const QRegularExpression re(QStringLiteral("^logId: (\\d+)$"), QRegularExpression::MultilineOption);
        return re.match(out).captured(1).toInt();
    }

    // Copies the lstLog dataset into rows of field text in column order. The errCode of the
    // request, filled by the call, is passed out only when asked for.
    QVector<QStringList> list(snClientT& c, int32_t deviceId, int32_t days, int32_t* errCode = nullptr) {
        LogListRequest r;
        r.setDeviceId(deviceId);
        r.setDays(days);
        Dataset ds;
        c.lstLog(r, ds);
        if (errCode) *errCode = r.errCode();
        QVector<QStringList> rows;
        for (ds.first(); !ds.eof(); ds.next()) {
            QStringList row;
            for (const DatasetColumn& col : ds.columns()) row << fieldText(ds, col.name);
            rows << row;
        }
        // Columns are checked only when rows came back, each written as name/type/size.
        if (!rows.isEmpty()) {
            QStringList cols;
            for (const DatasetColumn& col : ds.columns()) cols << QStringLiteral("%1/%2/%3").arg(col.name).arg(col.type).arg(col.size);
            EXPECT_EQ(cols, (QStringList{"logId/3/0", "timeStamp/1/19", "phoneNo/1/30", "cidName/1/30", "hbActionS/1/10",
                                         "actDevName/1/30"}));
        }
        return rows;
    }

    // The reply fills the same record, errCode included.
    LogRec get(snClientT& c, int32_t deviceId, int32_t logId) {
        LogRec r;
        r.setDeviceId(deviceId);
        r.setLogId(logId);
        c.getLog(r);
        return r;
    }

    // Members are destroyed in reverse order, so carol's connection goes before the server it
    // talks to.
    OwnServer own;
    std::unique_ptr<snClientT> carol;
    DeviceRec hall, porch, attic;
};

TEST_F(LogTest, DaysCountBackFromNowNewestFirst) {
    const int32_t today = call(hall, "2125550101", "2018-06-19 10:00:00", "TODAY");
    const int32_t viaSlave = call(porch, "2125550102", "2018-06-18 12:00:00", "AT THE PORCH");
    const int32_t days25 = call(hall, "2125550103", "2018-05-25 09:00:00", "");
    const int32_t days40 = call(hall, "2125550104", "2018-05-10 09:00:00");
    const int32_t days353 = call(hall, "2125550105", "2017-07-01 09:00:00");
    call(hall, "2125550106", "2017-06-01 09:00:00");  // 383 days: beyond every choice
    call(attic, "2125550107", "2018-06-19 11:00:00");  // another device's log

    // Rows come newest first. The 40-day and older calls fall outside 30 days, and attic's call is
    // in another log.
    const QVector<QStringList> rows30 = {
        {QString::number(today), "2018-06-19 10:00:00", "2125550101", "TODAY", "Forward", "Hall"},
        {QString::number(viaSlave), "2018-06-18 12:00:00", "2125550102", "AT THE PORCH", "Forward", "Porch"},
        {QString::number(days25), "2018-05-25 09:00:00", "2125550103", "", "Forward", "Hall"},
    };
    int32_t code = -1;
    EXPECT_EQ(list(*carol, hall.deviceId(), 30, &code), rows30);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(list(*carol, porch.deviceId(), 30), rows30) << "a slave's id gives its master's log";
    const QVector<QStringList> rows60 = list(*carol, hall.deviceId(), 60);
    // Sixty days add only the 40-day call, which is the oldest and so last.
    ASSERT_EQ(rows60.size(), 4);
    EXPECT_EQ(rows60[3][0], QString::number(days40));
    const QVector<QStringList> rows360 = list(*carol, hall.deviceId(), 360);
    // 360 days reach the 353-day call but not the 383-day one.
    ASSERT_EQ(rows360.size(), 5);
    EXPECT_EQ(rows360[4][0], QString::number(days353));
    EXPECT_EQ(list(*carol, attic.deviceId(), 30).size(), 1);

    // Nothing in the period, or no such device of the account: 1, no rows.
    const DeviceRec empty = device(*carol, "Cellar", "0050C2CC0004");
    // An empty period gives errCode 1 and no rows, not an error of the connection.
    EXPECT_TRUE(list(*carol, empty.deviceId(), 360, &code).isEmpty());
    EXPECT_EQ(code, 1);
    auto dave = signInOwn("dave");
    // Another owner asking for hall gets the same errCode 1 as an empty period.
    EXPECT_TRUE(list(*dave, hall.deviceId(), 360, &code).isEmpty());
    EXPECT_EQ(code, 1);
    EXPECT_EQ(list(*carol, hall.deviceId(), 30).size(), 3) << "the connection goes on after errCode 1";
}

TEST_F(LogTest, GetLogEntryAndOwnerChecks) {
    RuleRec rule;
    rule.setDeviceId(hall.deviceId());
    rule.setRule("2125550101");
    rule.setAction(2);
    rule.setActive(true);
    rule.setNameOverride("BLOCKED GUY");
    // The rule matches the number of the next call with action 2 and a name override, which the
    // entry must carry.
    carol->addRule(rule);
    ASSERT_EQ(rule.errCode(), 0);
    const int32_t byRule = call(hall, "2125550101", "2018-06-19 10:00:00", "CID NAME");
    const int32_t viaSlave = call(porch, "3125550102", "2018-06-18 12:00:00", "AT THE PORCH");

    LogRec r = get(*carol, hall.deviceId(), byRule);
    ASSERT_EQ(r.errCode(), 0);
    EXPECT_EQ(r.deviceId(), hall.deviceId());
    EXPECT_EQ(r.logId(), byRule);
    EXPECT_EQ(fromDayCount(r.timeStamp()), QDateTime(QDate(2018, 6, 19), QTime(10, 0)));
    EXPECT_EQ(r.phoneNo(), "2125550101");
    EXPECT_EQ(r.cidName(), "CID NAME");
    EXPECT_EQ(r.nameOverride(), "BLOCKED GUY");
    EXPECT_EQ(r.action(), 2);
    EXPECT_EQ(r.rule(), "2125550101");
    // The rule's match reads "Private". The slave's call, with no rule, reads "Default" below.
    EXPECT_EQ(r.source(), "Private");
    EXPECT_EQ(r.actDeviceId(), hall.deviceId());

    // The slave's call, asked for by the master (log list) or by the slave (dashboard).
    for (int32_t asked : {hall.deviceId(), porch.deviceId()}) {
        r = get(*carol, asked, viaSlave);
        ASSERT_EQ(r.errCode(), 0) << asked;
        EXPECT_EQ(r.deviceId(), hall.deviceId()) << "the master processed it";
        EXPECT_EQ(r.actDeviceId(), porch.deviceId()) << "the slave received it";
        EXPECT_EQ(r.action(), 1);
        EXPECT_EQ(r.source(), "Default");
        EXPECT_EQ(r.nameOverride(), "");
        EXPECT_EQ(r.rule(), "");
    }

    // 1000 past the newest id is taken to be an id that does not exist.
    EXPECT_EQ(get(*carol, hall.deviceId(), viaSlave + 1000).errCode(), 1) << "missing";
    EXPECT_EQ(get(*carol, attic.deviceId(), byRule).errCode(), 1) << "in another device's log";
    auto dave = signInOwn("dave");
    r = get(*dave, hall.deviceId(), byRule);
    EXPECT_EQ(r.errCode(), 1) << "another owner's";
    // A refused getLog returns no field of the entry.
    EXPECT_EQ(r.phoneNo(), "") << "nothing of the entry comes back";
}

}  // namespace
