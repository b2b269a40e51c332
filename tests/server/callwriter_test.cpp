// The call log's writer behind the device interface: calls that wait
// together are logged together, and a call the database refuses costs no
// other call its row.
#include "server_fixture.h"

#include "conn/callwriter.h"

#include <QSqlQuery>

#include <condition_variable>
#include <mutex>

using hbs::server::conn::CallWriter;
using hbs::server::store::LoggedCall;

TEST(CallWriter, CallsAreLoggedInOrderAndARefusedOneCostsNoOtherItsRow) {
    OwnServer server;
    // demo fills the database with devices. The first one by id, and its owner, are then read
    // directly with SQL.
    ASSERT_TRUE(server.run({"demo"}) == 0);
    int32_t owner = 0, device = 0;
    {
        QSqlDatabase c = openTestDatabase(server.dbPath(), "writer");
        QSqlQuery q(c);
        ASSERT_TRUE(q.exec("SELECT owner_id, device_id FROM devices ORDER BY device_id LIMIT 1") && q.next());
        owner = q.value(0).toInt();
        device = q.value(1).toInt();
    }
    // removeDatabase runs only after the scope has destroyed q and c; with a connection still in
    // use, Qt would warn.
    QSqlDatabase::removeDatabase("writer");

    constexpr int Calls = 300;  // more than one transaction takes
    constexpr int Refused = 137;
    std::mutex m;
    std::condition_variable cv;
    std::vector<int32_t> ids(Calls, -1);
    int done = 0;
    {
        CallWriter writer(server.dbPath());
        for (int i = 0; i < Calls; ++i) {
            LoggedCall call;
            call.deviceId = i == Refused ? 999999 : device;  // no such device: the database refuses it
            call.decidedBy = call.deviceId;
            call.at = QDateTime::currentDateTime();
            // The index is padded to two digits, so numbers end 00–99 and then three digits from
            // 100 on.
            call.phoneNo = QStringLiteral("61755501%1").arg(i, 2, 10, QLatin1Char('0'));
            // log() returns true when it accepts the call. The callback may run on another thread,
            // so ids and done are guarded by m.
            ASSERT_TRUE(writer.log(owner, call, [&, i](int32_t id) {
                std::lock_guard<std::mutex> lock(m);
                ids[size_t(i)] = id;
                ++done;
                cv.notify_one();
            }));
        }
        std::unique_lock<std::mutex> lock(m);
        // The wait happens while the writer is still alive, and the writer is destroyed only after
        // every callback has run or 30 seconds have passed.
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return done == Calls; }));
    }
    // A refused call hands its callback id 0.
    EXPECT_EQ(ids[Refused], 0);
    int32_t last = 0;
    for (int i = 0; i < Calls; ++i) {
        if (i == Refused) continue;
        // Every other id is higher than the one before it, across transactions and across the
        // refused call. So rows follow the order of the log() calls.
        EXPECT_GT(ids[size_t(i)], last) << "call " << i;
        last = ids[size_t(i)];
    }
    QSqlDatabase c = openTestDatabase(server.dbPath(), "count");
    {
        QSqlQuery q(c);
        ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM calls WHERE demo = 0") && q.next());
        // That makes 299 rows, with only the refused call missing. demo = 0 leaves out demo's own
        // calls.
        EXPECT_EQ(q.value(0).toInt(), Calls - 1);
    }
    c.close();
    c = QSqlDatabase();
    QSqlDatabase::removeDatabase("count");
}
