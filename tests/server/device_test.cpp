// Device operations: add, get, update, delete, list; duplicates, masters,
// pass-through bytes, and isolation between accounts.
#include "server_fixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstring>

using namespace hbs::client;

using namespace hbs::proto;

namespace {

// Fixture whose two signed-in clients are static, so every test in the suite shares alice's and
// bob's sessions and the devices they leave behind. That is why each test uses its own names and
// MAC prefixes (00AA, 00BB, 00CC, 00DD, 00EE, 00FF).
class DeviceTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        // Signs in only while the pointer is still null, so the first test signs in and later
        // tests reuse the sessions; signIn also fills aliceId and bobId, which tests compare
        // against ownerId.
        if (!alice) alice = signIn("alice", AlicePw, &aliceId);
        if (!bob) bob = signIn("bob", BobPw, &bobId);
    }
    // The static unique_ptrs would otherwise live until program exit; resetting them here ends
    // both sessions before the base class's suite teardown runs.
    static void TearDownTestSuite() {
        alice.reset();
        bob.reset();
        ServerTest::TearDownTestSuite();
    }
    // Adds a device for the client and returns its id (0 when refused).
    static int32_t add(snClientT& c, DeviceRec d) {
        c.addDevice(d);
        EXPECT_EQ(d.errCode(), 0) << d.devName().toStdString();
        return d.errCode() == 0 ? d.deviceId() : 0;
    }
    // Only the id is set; getDevice fills in the rest. The record is returned even when refused,
    // so callers must check errCode themselves.
    static DeviceRec get(snClientT& c, int32_t id) {
        DeviceRec d;
        d.setDeviceId(id);
        c.getDevice(d);
        return d;
    }
    // Returns the ids in the order the server reports them. errCode is optional because most
    // callers only look at the ids.
    static QVector<int32_t> list(snClientT& c, int32_t ownerId, int32_t* errCode = nullptr) {
        DeviceListRec l;
        l.setOwnerId(ownerId);
        c.lstDevice(l);
        if (errCode) *errCode = l.errCode();
        QVector<int32_t> ids;
        for (int i = 0; i < l.count(); ++i) ids << l.deviceId(i);
        return ids;
    }

    // C++17 inline statics, defined here without a separate out-of-class definition.
    static inline std::unique_ptr<snClientT> alice, bob;
    static inline int32_t aliceId = 0, bobId = 0;
};

// Walks one device through its whole life and checks the error codes after it is gone: 1 for any
// operation on an id that no longer exists.
TEST_F(DeviceTest, AddGetUpdateListDelete) {
    DeviceRec req = newDevice("Hall", "00AA00000001");
    alice->addDevice(req);
    ASSERT_EQ(req.errCode(), 0);
    const int32_t id = req.deviceId();
    EXPECT_GT(id, 0);
    // The owner comes from the signed-in session, not from the request.
    EXPECT_EQ(req.ownerId(), aliceId);

    DeviceRec got = get(*alice, id);
    ASSERT_EQ(got.errCode(), 0);
    EXPECT_EQ(got.devName(), "Hall");
    EXPECT_EQ(got.macAddr(), "00AA00000001");
    EXPECT_EQ(got.ownerId(), aliceId);
    // Fields not passed to newDevice read back as the test expects: -1 for no master, as also seen
    // after a master is deleted below.
    EXPECT_EQ(got.masterDeviceId(), -1);
    EXPECT_EQ(got.utcOffset(), -5);
    EXPECT_TRUE(got.dlSavings());
    EXPECT_EQ(got.countFilter(), 3);

    got.setDevName("Hallway");
    got.setExceptFlag(true);
    got.setExceptAction(2);
    got.setExceptFromTime(22);
    got.setExceptToTime(6);
    alice->updDevice(got);
    ASSERT_EQ(got.errCode(), 0);
    const DeviceRec again = get(*alice, id);
    EXPECT_EQ(again.devName(), "Hallway");
    EXPECT_TRUE(again.exceptFlag());
    EXPECT_EQ(again.exceptAction(), 2);
    EXPECT_EQ(again.exceptFromTime(), 22);
    EXPECT_EQ(again.exceptToTime(), 6);

    // A second device makes the list check meaningful: both ids must appear, in ascending order.
    const int32_t second = add(*alice, newDevice("Garage", "00AA00000002"));
    const QVector<int32_t> ids = list(*alice, aliceId);
    EXPECT_TRUE(ids.contains(id) && ids.contains(second));
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));

    DeviceRec del = get(*alice, id);
    alice->delDevice(del);
    EXPECT_EQ(del.errCode(), 0);
    EXPECT_EQ(get(*alice, id).errCode(), 1);
    // Deleting the same id twice is not silently accepted; the second attempt reports 1.
    alice->delDevice(del);
    EXPECT_EQ(del.errCode(), 1);
    // The update is refused with 1 even though every field is otherwise valid, because the id no
    // longer exists.
    DeviceRec missing = newDevice("Ghost", "00AA000000FF");
    missing.setDeviceId(id);
    alice->updDevice(missing);
    EXPECT_EQ(missing.errCode(), 1);
    EXPECT_FALSE(list(*alice, aliceId).contains(id));
}

// Error 2 marks a duplicate. Names must be unique within one account and compare case-sensitively.
// MACs must be unique across all accounts and compare case-insensitively.
TEST_F(DeviceTest, DuplicateNameInAccountOrMacAnywhereIsRefusedWith2) {
    const int32_t a = add(*alice, newDevice("Attic", "00BB00000001"));
    const int32_t b = add(*alice, newDevice("Basement", "00BB00000002"));
    ASSERT_TRUE(a && b);
    struct Case {
        const char* what;
        snClientT* client;
        QString name;
        QString mac;
        int32_t errCode;
    };
    const Case adds[] = {
        {"same name, same account", alice.get(), "Attic", "00BB00000009", 2},
        {"same MAC, same account", alice.get(), "Loft", "00BB00000001", 2},
        {"same MAC, other account", bob.get(), "Loft", "00BB00000002", 2},
        {"same MAC in other letter case", bob.get(), "Loft", "00bb00000002", 2},
        {"same name, other account", bob.get(), "Attic", "00BB00000003", 0},
        {"name differing in case", alice.get(), "attic", "00BB00000004", 0},
    };
    // SCOPED_TRACE tags any failure with the case's description.
    for (const Case& c : adds) {
        SCOPED_TRACE(c.what);
        DeviceRec d = newDevice(c.name, c.mac);
        c.client->addDevice(d);
        EXPECT_EQ(d.errCode(), c.errCode);
    }
    // Update: taking another device's name or MAC is refused; keeping one's own is fine.
    DeviceRec d = get(*alice, b);
    d.setDevName("Attic");
    alice->updDevice(d);
    EXPECT_EQ(d.errCode(), 2);
    d = get(*alice, b);
    d.setMacAddr("00BB00000001");
    alice->updDevice(d);
    EXPECT_EQ(d.errCode(), 2);
    d = get(*alice, b);
    d.setPhoneNo("5559998888");
    // Changing only the phone number passes, so the device's own name and MAC do not count as
    // clashes with itself.
    alice->updDevice(d);
    EXPECT_EQ(d.errCode(), 0);
    // The name is still "Basement" because the refused update to "Attic" stored nothing.
    EXPECT_EQ(get(*alice, b).devName(), "Basement");
}

TEST_F(DeviceTest, SupportSeesWhoHoldsAMacAndReleasesItForItsOwner) {
    // A squatter registers the MAC address of alice's unit first.
    const int32_t squat = add(*bob, newDevice("Mine now", "00BB000000F1"));
    ASSERT_TRUE(squat);
    DeviceRec unit = newDevice("Doorbell", "00BB000000F1");
    alice->addDevice(unit);
    ASSERT_EQ(unit.errCode(), 2);

    QString out;
    // The lower-case MAC still finds the device that was registered in upper case. The output
    // names the device id, its quoted name and its owner's login.
    ASSERT_EQ(server().run({"device", "holder", "00bb000000f1"}, &out), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("device: %1 \"Mine now\"").arg(squat))) << out.toStdString();
    EXPECT_TRUE(out.contains("owner: ") && out.contains("\"bob\"")) << out.toStdString();
    ASSERT_EQ(server().run({"device", "release", "00BB000000F1"}, &out), 0) << out.toStdString();
    // The release is echoed into the command's output as a log line.
    EXPECT_TRUE(out.contains("support released the MAC address 00BB000000F1")) << "logged: " << out.toStdString();
    // Once released, the MAC has no holder, so a second release exits with 1.
    EXPECT_EQ(server().run({"device", "release", "00BB000000F1"}), 1) << "held by nobody now";
    EXPECT_EQ(server().run({"device", "evict", "00BB000000F1"}), 2);

    unit = newDevice("Doorbell", "00BB000000F1");
    alice->addDevice(unit);
    EXPECT_EQ(unit.errCode(), 0) << "the owner registers the unit";
    // Releasing removes only the MAC. The squatter's device survives with an empty macAddr, which
    // frees the address for alice's add.
    EXPECT_EQ(get(*bob, squat).macAddr(), "") << "the squatter's device stays, without the address";
}

TEST_F(DeviceTest, PassThroughFieldsAndReservedBytesRoundTripExactly) {
    const int32_t id = add(*alice, newDevice("Porch", "00CC00000001"));
    ASSERT_TRUE(id);
    DeviceRec d = get(*alice, id);
    // Bytes no text helper would produce: inner NULs, trailing non-blanks, high bytes.
    for (int i = 0; i < 8; ++i) d.data()[24 + i] = uint8_t(i == 3 ? 0 : 'a' + i);
    // Fills the 80 bytes with values 200..249, repeating (i=50 gives 200 again), all above the
    // ASCII range.
    for (int i = 0; i < 80; ++i) d.data()[119 + i] = uint8_t(200 + i % 50);
    // i*7 is cut to 8 bits, so the reserved tail gets a varied pattern; for example i=40 gives
    // 280, which stores as 24.
    for (int i = DeviceRec::ReservedOffset; i < DeviceRec::Size; ++i) d.data()[i] = uint8_t(i * 7);
    // The copy is taken before updDevice, which writes errCode into d, so the comparison is
    // against exactly what was sent.
    const DeviceRec sent = d;
    alice->updDevice(d);
    ASSERT_EQ(d.errCode(), 0);
    const DeviceRec back = get(*alice, id);
    EXPECT_EQ(0, std::memcmp(back.data() + 24, sent.data() + 24, 8));
    EXPECT_EQ(0, std::memcmp(back.data() + 119, sent.data() + 119, 80));
    EXPECT_EQ(0, std::memcmp(back.data() + DeviceRec::ReservedOffset, sent.data() + DeviceRec::ReservedOffset,
                             DeviceRec::Size - DeviceRec::ReservedOffset));
    // Everything after errCode comes back as sent.
    EXPECT_EQ(0, std::memcmp(back.data() + 4, sent.data() + 4, DeviceRec::Size - 4));
}

// Error 3 covers an invalid master: a slave, another owner's device, an unknown id, zero, the
// device itself, or a device that is already master of others.
TEST_F(DeviceTest, MasterMustBeAnotherTopLevelDeviceOfTheSameOwner) {
    const int32_t master = add(*alice, newDevice("Master", "00DD00000001"));
    const int32_t slave = add(*alice, newDevice("Slave", "00DD00000002", master));
    const int32_t bobs = add(*bob, newDevice("BobMaster", "00DD00000003"));
    ASSERT_TRUE(master && slave && bobs);
    EXPECT_EQ(get(*alice, slave).masterDeviceId(), master);

    struct Case {
        const char* what;
        int32_t masterId;
    };
    const Case refused[] = {
        {"a slave as master", slave},
        {"another owner's device", bobs},
        {"a missing device", 999999},
        {"zero", 0},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // Reusing one name and MAC is possible only because every case is refused; an accepted add
        // would turn the next case into a duplicate (2).
        DeviceRec d = newDevice("Candidate", "00DD00000009", c.masterId);
        alice->addDevice(d);
        EXPECT_EQ(d.errCode(), 3);
    }
    DeviceRec self = get(*alice, slave);
    // A device may not be its own master.
    self.setMasterDeviceId(slave);
    alice->updDevice(self);
    EXPECT_EQ(self.errCode(), 3);
    // A master of others cannot become a slave itself.
    const int32_t other = add(*alice, newDevice("Other", "00DD00000004"));
    DeviceRec m = get(*alice, master);
    m.setMasterDeviceId(other);
    alice->updDevice(m);
    EXPECT_EQ(m.errCode(), 3);

    // Deleting the master frees its slave.
    DeviceRec del = get(*alice, master);
    alice->delDevice(del);
    ASSERT_EQ(del.errCode(), 0);
    // Deleting the master resets the slave to -1 instead of deleting it.
    EXPECT_EQ(get(*alice, slave).masterDeviceId(), -1);
}

// A time zone (whole hours from UTC) outside the world's, -12 to +14, is
// refused on add and update; the edges are taken.
TEST_F(DeviceTest, TimeZoneOutsideTheWorldsIsRefusedWith3) {
    const int32_t id = add(*alice, newDevice("Zoned", "00DD00000021"));
    ASSERT_TRUE(id);
    // Each pair is an offset and the error code expected for both the add and the update.
    const std::pair<int32_t, int32_t> cases[] = {{-12, 0}, {14, 0}, {0, 0},          {-13, 3},
                                                 {15, 3},  {INT32_MIN, 3}, {INT32_MAX, 3}};
    int n = 0;
    int32_t kept = 0;
    for (const auto& [offset, code] : cases) {
        SCOPED_TRACE(offset);
        // Accepted adds persist, so every iteration needs a fresh name and MAC: n=0 gives Zone0 /
        // 00DD00000030, and n=6 gives Zone6 / 00DD00000036.
        DeviceRec d = newDevice(QStringLiteral("Zone%1").arg(n), QStringLiteral("00DD000000%1").arg(30 + n));
        ++n;
        d.setUtcOffset(offset);
        alice->addDevice(d);
        EXPECT_EQ(d.errCode(), code);
        DeviceRec u = get(*alice, id);
        u.setUtcOffset(offset);
        alice->updDevice(u);
        EXPECT_EQ(u.errCode(), code);
        // kept follows the last accepted offset. After {0,0} it stays 0 through every refused
        // case, so the read-back proves the refusals wrote nothing.
        if (code == 0) kept = offset;
        EXPECT_EQ(get(*alice, id).utcOffset(), kept) << "a refused update changes nothing";
    }
}

TEST_F(DeviceTest, AnotherOwnersDeviceLooksMissing) {
    const int32_t id = add(*alice, newDevice("Private", "00EE00000001"));
    ASSERT_TRUE(id);
    const DeviceRec original = get(*alice, id);

    // Nothing of the device leaks: the answer is the one for a missing id.
    DeviceRec probe;
    probe.setDeviceId(id);
    bob->getDevice(probe);
    // bob gets 1 with empty fields, the same answer as for an id that does not exist, so the
    // device's existence is not revealed.
    EXPECT_EQ(probe.errCode(), 1);
    EXPECT_TRUE(probe.devName().isEmpty());
    EXPECT_TRUE(probe.macAddr().isEmpty());

    DeviceRec d = original;  // everything right but the session
    d.setDevName("Hijacked");
    bob->updDevice(d);
    EXPECT_EQ(d.errCode(), 1);
    d = original;
    bob->delDevice(d);
    EXPECT_EQ(d.errCode(), 1);

    // Starting at -1 proves that list actually wrote the error code.
    int32_t err = -1;
    // Listing another owner's devices is refused with 1 and yields no ids.
    EXPECT_TRUE(list(*bob, aliceId, &err).isEmpty());
    EXPECT_EQ(err, 1);
    for (int32_t bobDevice : list(*bob, bobId)) EXPECT_NE(bobDevice, id);

    // After bob's attempts, alice's device is unchanged.
    const DeviceRec after = get(*alice, id);
    EXPECT_EQ(after.errCode(), 0);
    EXPECT_EQ(after.devName(), "Private");
}

TEST_F(DeviceTest, AnAccountWithoutDevicesListsWith1) {
    auto carol = std::make_unique<snClientT>();
    // carol is a new account with no devices, which isolates the empty-list case from alice's and
    // bob's leftovers.
    ASSERT_TRUE(server().addOwner("carol", "c", "carol@example.org"));
    int32_t carolId = 0;
    carol = signIn("carol", "c", &carolId);
    int32_t err = -1;
    EXPECT_TRUE(list(*carol, carolId, &err).isEmpty());
    // An empty list reports 1; it turns to 0 once a device exists.
    EXPECT_EQ(err, 1);
    const int32_t id = add(*carol, newDevice("Only", "00FF00000001"));
    EXPECT_EQ(list(*carol, carolId, &err), QVector<int32_t>{id});
    EXPECT_EQ(err, 0);
}

// The server keeps devices it has read; whoever changes one afterwards (this
// connection's own thread, a database worker, another process), the next
// getDevice shows the change.
TEST_F(DeviceTest, GetDeviceShowsEveryChangeWhoeverMadeIt) {
    // Runs twice, on a separate private server each time: once with default arguments and once
    // with --db-workers 0, so both configurations must show outside changes.
    for (const QStringList& args : {QStringList{}, QStringList{"--db-workers", "0"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        OwnServer own;
        ASSERT_TRUE(own.start(args));
        ASSERT_EQ(own.run({"add-owner", "--login", "dana", "--password", "pw", "--email", "d@example.org"}), 0);
        LoginRec l;
        const auto c = signedInClient(own.port(), "dana", "pw", &l);
        ASSERT_EQ(l.errCode(), 0);
        const int32_t id = add(*c, newDevice("Den", "00DD00000001"));
        ASSERT_TRUE(id);
        EXPECT_EQ(get(*c, id).devName(), "Den");

        DeviceRec d = get(*c, id);
        d.setDevName("Study");
        c->updDevice(d);
        ASSERT_EQ(d.errCode(), 0);
        EXPECT_EQ(get(*c, id).devName(), "Study");

        // The connection name differs between runs (args.size() is 0, then 2), so each run
        // registers its own Qt connection.
        const QString conn = QStringLiteral("other-process-%1").arg(args.size());
        {
            QSqlDatabase db = openTestDatabase(own.dbPath(), conn);
            ASSERT_TRUE(db.isOpen());
            QSqlQuery q(db);
            // This write goes straight to the database file, bypassing the server, and the next
            // getDevice must still see it.
            ASSERT_TRUE(q.exec(QStringLiteral("UPDATE devices SET dev_name = 'Library' WHERE device_id = %1").arg(id)));
            EXPECT_EQ(get(*c, id).devName(), "Library");
            ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM devices WHERE device_id = %1").arg(id)));
            const DeviceRec gone = get(*c, id);
            // A row deleted behind the server's back reads as missing, with no stale name.
            EXPECT_EQ(gone.errCode(), 1);
            EXPECT_TRUE(gone.devName().isEmpty());
        }
        QSqlDatabase::removeDatabase(conn);
    }
}

}  // namespace
