// The "411" look-up, the shared scammer and genuine marks and the standard
// rule subscriptions against a real hbserver with a database of their own.
#include "server_fixture.h"

#include "protocol/validity.h"
#include "protocol/vocabulary.h"

#include <algorithm>
#include <iterator>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QMap>
#include <QRegularExpression>

using namespace hbs::client;

using namespace hbs::proto;

namespace {

// Each test gets its own OwnServer with the four accounts ann, ben, cat and dan, all sharing the
// password that client() signs in with; a test that needs another account must add it through
// own.run.
class LookupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp ends the test before any command runs, so a server that fails to
        // start fails that test alone.
        ASSERT_TRUE(own.start({}));
        for (const char* login : {"ann", "ben", "cat", "dan"})
            ASSERT_EQ(own.run({"add-owner", "--login", login, "--password", "pw", "--email", "x@example.org"}), 0);
    }
    // Each call returns a separately owned client, so a test can hold several accounts, or the
    // same account twice, at once.
    std::unique_ptr<snClientT> client(const char* login) { return signedInClient(own.port(), login, "pw"); }

    OwnServer own;
};

// The scammer settings are what the mark tests count against: countFilter 2 means a number must be
// reported by two accounts before the device applies scammerAction 2. With only one report it
// stays at default action 1. Passing a device id as master makes the new device one that the tests
// expect to follow that device's rules and subscriptions. A failed add is only an EXPECT, so the
// test goes on with the returned record.
DeviceRec addScreeningDevice(snClientT& c, const QString& name, const QString& mac, int32_t master = -1) {
    DeviceRec d = newDevice(name, mac, master);
    d.setDefaultAction(1);
    d.setTestScammers(true);
    d.setScammerAction(2);
    d.setCountFilter(2);
    d.setTimeFilter(30);
    c.addDevice(d);
    EXPECT_EQ(d.errCode(), 0);
    return d;
}

// Sends the "411" request and returns the same record, now filled with the reply. Left empty,
// oldCnam comes back as the newest name logged for the number; a given name comes back unchanged
// (see the third test).
ActionStatusRec lookup(snClientT& c, int32_t device, const QString& number, const QString& oldCnam = {}) {
    ActionStatusRec r;
    r.setDeviceId(device);
    r.setPhoneNo(number);
    r.setOldCnam(oldCnam);
    c.actionStatus(r);
    return r;
}

// Returns the reply's errCode. The tests expect 0 for an accepted report, 3 for text that is not
// digits, and 8 when the number is held genuine by the reporting account or by support.
int32_t scammer(snClientT& c, const QString& number) {
    ScammerRec r;
    r.setPhoneNo(number);
    c.makeScammer(r);
    return r.errCode();
}

// Returns the reply's errCode. The tests expect 0 for a stored mark and 2 when the same account
// marks the same number again, even in its other written form. They expect 12 when the account has
// itself reported the number as a scammer.
int32_t genuine(snClientT& c, const QString& number, const QString& comment) {
    GenuineRec r;
    r.setPhoneNo(number);
    r.setComment(comment);
    c.makeGenuine(r);
    return r.errCode();
}

// The tests expect a stored action other than the known ones to be refused with errCode 3.
D2rRec d2r(int32_t device, int32_t set, int32_t action = 0) {
    D2rRec r;
    r.setDeviceId(device);
    r.setStdRuleSetId(set);
    r.setAction(action);
    r.setD2rText(QString());
    return r;
}

}  // namespace

// The calls are logged on every account's device after ageDevices, so each account here has both
// held a device long enough and received the call. Every report therefore counts.
TEST_F(LookupTest, MarksCountDistinctAccountsOnNormalisedNumbers) {
    auto ann = client("ann"), ben = client("ben"), cat = client("cat");
    const DeviceRec dev = addScreeningDevice(*ann, "Hall", "0050C2BB0001");
    const DeviceRec bens = addScreeningDevice(*ben, "Den", "0050C2BB0002");
    const DeviceRec cats = addScreeningDevice(*cat, "Loft", "0050C2BB0003");
    // This must come before the calls and reports: the second test shows that reports from an
    // account whose devices are new do not count.
    EXPECT_TRUE(ageDevices(own.dbPath()));
    for (const DeviceRec* d : {&dev, &bens, &cats})  // each account received the calls
        for (const char* n : {"18005550100", "9005550111"})
            ASSERT_EQ(own.run({"call", "--device", QString::number(d->deviceId()), "--number", n}), 0);

    // The trunk-1 form is stored as the 10-digit number, so ann's second report at the next line
    // hits the same number from the same account and the count stays at 1.
    EXPECT_EQ(scammer(*ann, "18005550100"), 0);  // kept as 8005550100
    EXPECT_EQ(scammer(*ann, "8005550100"), 0);   // the same account again: still one report
    ActionStatusRec r = lookup(*ann, dev.deviceId(), "8005550100");
    // One distinct account is below the countFilter of 2, so the default action stands even though
    // the number is in the database.
    EXPECT_EQ(r.source(), "Default") << "one account is below countFilter 2";
    EXPECT_TRUE(r.inDB());
    EXPECT_TRUE(r.dbStatus().startsWith("Reported by 1 account, last ")) << r.dbStatus().toStdString();

    // ben makes two distinct accounts, which reaches countFilter 2. The device then answers with
    // its scammerAction 2 and the source "Scammer".
    EXPECT_EQ(scammer(*ben, "8005550100"), 0);
    r = lookup(*ann, dev.deviceId(), "8005550100");
    EXPECT_EQ(r.action(), 2);
    EXPECT_EQ(r.source(), "Scammer");
    EXPECT_TRUE(r.dbStatus().startsWith("Reported by 2 accounts")) << r.dbStatus().toStdString();

    // Another account's genuine mark weighs as much as one report and shows no comment;
    // its own devices take it as their word, and it cannot report the number itself.
    EXPECT_EQ(genuine(*cat, "18005550100", "Card Co"), 0);
    // The 10-digit form is the number cat has already marked, so this is a duplicate and returns
    // 2.
    EXPECT_EQ(genuine(*cat, "8005550100", "Card Co"), 2);
    r = lookup(*ann, dev.deviceId(), "8005550100");
    EXPECT_EQ(r.source(), "Default");
    // Only the fixed 42-character head of the status is compared. Two reports against one genuine
    // mark leave 2 - 1 = 1, which is below countFilter 2, so the default holds.
    EXPECT_EQ(r.dbStatus().left(42), "Marked genuine by 1 account; reported by 2") << r.dbStatus().toStdString();
    // On the marking account's own device the status shows its comment rather than counts.
    r = lookup(*cat, cats.deviceId(), "8005550100");
    EXPECT_TRUE(r.dbStatus().startsWith("Genuine: Card Co")) << r.dbStatus().toStdString();
    // cat may not report the number it has itself marked genuine.
    EXPECT_EQ(scammer(*cat, "18005550100"), 8);

    // All three accounts report 9005550111, which the support checks and the later genuine attempt
    // below use.
    for (auto* c : {ann.get(), ben.get(), cat.get()}) EXPECT_EQ(scammer(*c, "9005550111"), 0);
    // ann has already reported this number, so her genuine mark is refused with 12.
    EXPECT_EQ(genuine(*ann, "19005550111", "Mine"), 12);
    EXPECT_EQ(scammer(*ann, "12-34"), 3) << "not digits";

    // Support sees and clears what is stored, and keeps a genuine mark for good.
    QString out;
    // The marks command takes the trunk form and prints the stored 10-digit number. All three
    // reports count because every account's device is aged and got the call.
    ASSERT_EQ(own.run({"marks", "19005550111"}, &out), 0);
    EXPECT_TRUE(out.contains("number: 9005550111")) << out.toStdString();
    EXPECT_TRUE(out.contains("scammer reports that count: 3")) << out.toStdString();
    // After support keeps cat's mark, everyone sees cat's comment and nobody can report the number
    // any more.
    ASSERT_EQ(own.run({"genuine", "keep", "8005550100", "--login", "cat"}, &out), 0) << out.toStdString();
    r = lookup(*ann, dev.deviceId(), "8005550100");
    EXPECT_TRUE(r.dbStatus().startsWith("Genuine: Card Co")) << r.dbStatus().toStdString();
    EXPECT_EQ(scammer(*ben, "8005550100"), 8) << "support's word lasts";
    // Exit code 1 means no mark by that login exists.
    EXPECT_EQ(own.run({"genuine", "keep", "8005550100", "--login", "ann"}), 1) << "ann made no such mark";
    ASSERT_EQ(own.run({"genuine", "remove", "8005550100"}), 0);
    // A second remove finds nothing and exits with 1.
    EXPECT_EQ(own.run({"genuine", "remove", "8005550100"}), 1);
    // Removing the stored reports lifts the block seen at 118, so ann's genuine mark is then
    // accepted.
    ASSERT_EQ(own.run({"scammer", "remove", "9005550111"}), 0);
    EXPECT_EQ(genuine(*ann, "9005550111", "Mine"), 0);
    ASSERT_EQ(own.run({"scammer", "add", "7005550123"}), 0);
    // Support's own genuine mark may stand over a number support itself added as a scammer.
    ASSERT_EQ(own.run({"genuine", "add", "7005550123", "--comment", "Support says so"}), 0) << "support may override";
    EXPECT_EQ(own.run({"genuine", "add", "7005550124"}), 2) << "a comment is required";
}

// Accounts that did not receive a number's calls, or hold their devices since
// today, cannot push it over any preset; a genuine mark vetoes nobody's report.
TEST_F(LookupTest, MarksCountOnlyFromAccountsThatHeldADeviceAndGotTheCall) {
    // The victim's device blocks scammers at the strictest preset (one account).
    auto ann = client("ann");
    // countFilter 1 makes a single counting account enough, so any report that counts turns the
    // innocent number into "Scammer".
    DeviceRec strict = newDevice("Hall", "0050C2BB0031");
    strict.setTestScammers(true);
    strict.setScammerAction(1);
    strict.setCountFilter(1);
    strict.setTimeFilter(360);
    ann->addDevice(strict);
    ASSERT_EQ(strict.errCode(), 0);
    const QString innocent = "3105550142";
    const QString scam = "2135550199";
    // counts is the expected outcome, true only when the account both held its device long and
    // received the call.
    struct Case {
        const char* login;
        bool heldLong;      // the account's device was added days ago
        bool receivedCall;  // one of its devices logged a call from the number
        bool counts;
    };
    const Case cases[] = {
        {"ben", true, false, false},
        {"cat", false, true, false},
        {"dan", true, true, true},
    };
    std::vector<std::unique_ptr<snClientT>> clients;
    QVector<int32_t> devices;
    for (const Case& c : cases) {
        clients.push_back(client(c.login));
        // The MAC suffix is the client count after the push, zero-padded to two digits:
        // 0050C2BB0101, 0050C2BB0102 and 0050C2BB0103, so each device is distinct.
        DeviceRec d = newDevice("Unit", QStringLiteral("0050C2BB01%1").arg(clients.size(), 2, 10, QChar('0')));
        clients.back()->addDevice(d);
        ASSERT_EQ(d.errCode(), 0);
        devices << d.deviceId();
    }
    // This ages every device added so far, cat's included; the block below makes cat new again.
    EXPECT_TRUE(ageDevices(own.dbPath()));
    {
        // cat's devices are new.
        DeviceRec fresh = newDevice("New", "0050C2BB0199");
        // cat gets a second device, and the UPDATE then sets added_at on every device cat owns,
        // the aged one included. This undoes ageDevices for cat only, while cat's first device
        // still logs the calls.
        clients[1]->addDevice(fresh);
        ASSERT_EQ(fresh.errCode(), 0);
        // A connection name of its own, closed and removed at the end of the block, keeps this
        // direct write apart from any other test connection.
        QSqlDatabase c = openTestDatabase(own.dbPath(), "renew");
        QSqlQuery q(c);
        EXPECT_TRUE(q.exec(QStringLiteral("UPDATE devices SET added_at = 4102444800 WHERE owner_id = "  // 2100
                                          "(SELECT owner_id FROM owners WHERE login_id = 'cat')")));
        c.close();
        QSqlDatabase::removeDatabase("renew");
    }
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Only cat and dan log calls; ben never receives either number.
        if (!cases[i].receivedCall) continue;
        for (const QString& n : {innocent, scam})
            ASSERT_EQ(own.run({"call", "--device", QString::number(devices[int(i)]), "--number", n}), 0);
    }

    // Every account reports the innocent number: only dan's report counts.
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(scammer(*clients[i], innocent), 0) << cases[i].login;
    QString out;
    ASSERT_EQ(own.run({"marks", innocent}, &out), 0);
    // Here counting is 1, so the output must show a count of 1 and 3 - 1 = 2 lines marked "(does
    // not count)".
    const auto counting = std::count_if(std::begin(cases), std::end(cases), [](const Case& c) { return c.counts; });
    EXPECT_TRUE(out.contains(QStringLiteral("scammer reports that count: %1").arg(counting))) << out.toStdString();
    EXPECT_EQ(out.count("(does not count)"), int(std::size(cases) - counting)) << out.toStdString();
    EXPECT_EQ(lookup(*ann, strict.deviceId(), innocent).source(), "Scammer") << "dan's report alone is one account";
    // After support clears the reports, ben and cat (indices 0 and 1) report again. Their reports
    // are accepted with 0 but cannot reach even countFilter 1.
    ASSERT_EQ(own.run({"scammer", "remove", innocent}), 0);
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(scammer(*clients[i], innocent), 0);
    EXPECT_EQ(lookup(*ann, strict.deviceId(), innocent).source(), "Default")
        << "accounts that never received its calls push it over no preset";

    // The scammer's own throwaway account marks its number genuine first: later reports still count.
    EXPECT_EQ(genuine(*clients[0], scam, "Honest Co"), 0);
    EXPECT_EQ(scammer(*clients[2], scam), 0) << "one account's genuine mark refuses no later report";
    const ActionStatusRec r = lookup(*ann, strict.deviceId(), scam);
    EXPECT_EQ(r.source(), "Scammer") << "a genuine mark that does not count weighs nothing";
    EXPECT_FALSE(r.dbStatus().contains("Honest Co")) << "nobody else sees the comment";
}

// The rule exists on the master only, and the names come from an imported CSV and a logged call.
// The test shows which source, rule and names the reply carries for a slave, for an empty number
// and for a foreign account.
TEST_F(LookupTest, ActionStatusTellsWhatDecidesAndTheNames) {
    auto ann = client("ann"), dan = client("dan");
    const DeviceRec dev = addScreeningDevice(*ann, "Hall", "0050C2BB0011");
    const DeviceRec slave = addScreeningDevice(*ann, "Den", "0050C2BB0012", dev.deviceId());
    RuleRec rule;
    rule.setDeviceId(dev.deviceId());
    // "212555" is a prefix rule with action 0; the lookups below reach it through the slave.
    rule.setRule("212555");
    rule.setAction(0);
    rule.setActive(true);
    ann->addRule(rule);
    ASSERT_EQ(rule.errCode(), 0);

    QFile csv(own.dir() + "/names.csv");
    ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
    // The quoted field keeps the comma inside the name. The trunk-1 form 12125550147 must match
    // the 10-digit lookup of 2125550147 for newCnam to be "Smith, John".
    csv.write("number,name\n12125550147,\"Smith, John\"\n3105550100,Open Name\n");
    csv.close();
    QString out;
    ASSERT_EQ(own.run({"cnam", "import", csv.fileName()}, &out), 0) << out.toStdString();
    // The name logged with this call is what oldCnam reports when the request gives none.
    ASSERT_EQ(own.run({"call", "--device", QString::number(dev.deviceId()), "--number", "2125550147", "--name",
                       "SMITH J"}),
              0);

    ActionStatusRec r = lookup(*ann, slave.deviceId(), "2125550147");
    EXPECT_EQ(r.errCode(), 0);
    EXPECT_EQ(r.action(), 0);
    EXPECT_EQ(r.source(), "Private") << "a slave uses its master's rules";
    EXPECT_EQ(r.rule(), "212555");
    EXPECT_FALSE(r.inDB());
    EXPECT_EQ(r.newCnam(), "Smith, John");
    EXPECT_EQ(r.oldCnam(), "SMITH J") << "the newest logged name";
    EXPECT_EQ(lookup(*ann, dev.deviceId(), "2125550147", "GIVEN").oldCnam(), "GIVEN");

    // An empty number is not an error: it falls to the default action and no name is found.
    r = lookup(*ann, dev.deviceId(), "");
    EXPECT_EQ(r.errCode(), 0);
    EXPECT_EQ(r.source(), "Default");
    EXPECT_EQ(r.newCnam(), "");

    // dan cannot query a device owned by ann; errCode 1.
    EXPECT_EQ(lookup(*dan, dev.deviceId(), "2125550147").errCode(), 1) << "another account's device";

    // The logged call and getLog carry the same source text.
    ASSERT_EQ(own.run({"call", "--device", QString::number(dev.deviceId()), "--number", "3105550100"}, &out), 0);
    EXPECT_TRUE(out.contains("source: Default")) << out.toStdString();
}

TEST_F(LookupTest, Subscriptions) {
    auto ann = client("ann"), dan = client("dan");
    const DeviceRec dev = addScreeningDevice(*ann, "Hall", "0050C2BB0021");
    const DeviceRec slave = addScreeningDevice(*ann, "Den", "0050C2BB0022", dev.deviceId());

    // Rows are keyed by set name, so two sets with one name would collapse into one row. Each
    // value holds the id, the subscribed flag, the action text and the comment, in that order.
    auto list = [&](snClientT& c, int32_t device) {
        ListRequest q;
        q.setId(device);
        Dataset ds;
        c.lstStdRule(q, ds);
        QMap<QString, QStringList> rows;
        for (ds.first(); !ds.eof(); ds.next())
            rows[fieldText(ds, "rulename")] = {fieldText(ds, "stdRuleSetId"), fieldText(ds, "subscribed"),
                                               fieldText(ds, "hbActionS"), fieldText(ds, "comment")};
        return rows;
    };
    auto sets = list(*ann, dev.deviceId());
    ASSERT_TRUE(sets.contains("California")) << sets.keys().join(',').toStdString();
    ASSERT_TRUE(sets.contains("Toll-free"));
    // mid(1, 2) takes the subscribed flag and the action text; before any subscription these are
    // "No" and empty.
    EXPECT_EQ(sets["California"].mid(1, 2), (QStringList{"No", ""}));
    const int32_t california = sets["California"][0].toInt();

    // Subscribing through the slave stores the subscription on its master; the getD2r on dev below
    // finds it.
    D2rRec r = d2r(slave.deviceId(), california, 2);
    ann->addD2r(r);
    EXPECT_EQ(r.errCode(), 0);
    // Adding the same subscription twice is refused with 2.
    ann->addD2r(r);
    EXPECT_EQ(r.errCode(), 2) << "a second time";
    r = d2r(dev.deviceId(), california);
    ann->getD2r(r);
    EXPECT_EQ(r.errCode(), 0) << "the slave's subscription is its master's";
    EXPECT_EQ(r.action(), 2);
    // Stored action 2 is shown as "Block", and the slave lists its master's subscription.
    EXPECT_EQ(list(*ann, slave.deviceId())["California"].mid(1, 2), (QStringList{"Yes", "Block"}));
    // 3105550100 falls under a prefix of the California set. The rule text is the prefix followed
    // by the set name.
    EXPECT_EQ(lookup(*ann, dev.deviceId(), "3105550100").source(), "Standard");
    EXPECT_EQ(lookup(*ann, dev.deviceId(), "3105550100").rule(), "310 California");
    EXPECT_EQ(lookup(*ann, dev.deviceId(), "3105550100").action(), 2);

    // r now names the master (reassigned at 285), and the slave's lookup follows the changed
    // action.
    r.setAction(1);
    ann->updD2r(r);
    EXPECT_EQ(r.errCode(), 0);
    EXPECT_EQ(lookup(*ann, slave.deviceId(), "3105550100").action(), 1);

    // Another account: nothing to see or change.
    D2rRec other = d2r(dev.deviceId(), california, 0);
    dan->getD2r(other);
    EXPECT_EQ(other.errCode(), 1);
    dan->delD2r(other);
    EXPECT_EQ(other.errCode(), 1);
    ListRequest q;
    q.setId(dev.deviceId());
    Dataset none;
    dan->lstStdRule(q, none);
    EXPECT_EQ(q.errCode(), 1);

    // An unknown set id gives 1, and an out-of-range action gives 3.
    D2rRec bad = d2r(dev.deviceId(), 999999, 0);
    ann->addD2r(bad);
    EXPECT_EQ(bad.errCode(), 1) << "no such set";
    bad = d2r(dev.deviceId(), california + 1, 5);
    ann->addD2r(bad);
    EXPECT_EQ(bad.errCode(), 3) << "unknown action";

    // A second delete finds nothing and gives 1; with the subscription gone the number falls back
    // to the default.
    ann->delD2r(r);
    EXPECT_EQ(r.errCode(), 0);
    ann->delD2r(r);
    EXPECT_EQ(r.errCode(), 1);
    EXPECT_EQ(lookup(*ann, dev.deviceId(), "3105550100").source(), "Default");

    // Support manages the sets.
    QString out;
    ASSERT_EQ(own.run({"std", "add", "Test set", "--comment", "for the test"}, &out), 0);
    // The id is parsed from "set N" in the output. A missing match gives 0, which ASSERT_GT
    // catches.
    const int32_t id = QRegularExpression("set (\\d+)").match(out).captured(1).toInt();
    ASSERT_GT(id, 0) << out.toStdString();
    // Several prefixes can be added at once; a prefix with a non-digit makes the command exit with
    // 2.
    ASSERT_EQ(own.run({"std", "add-prefix", QString::number(id), "555", "5551"}), 0);
    EXPECT_EQ(own.run({"std", "add-prefix", QString::number(id), "55x"}), 2);
    ASSERT_EQ(own.run({"std", "list"}, &out), 0);
    // A list line holds the name, the comment and the space-joined prefixes, separated by tabs.
    EXPECT_TRUE(out.contains("Test set\tfor the test\t555 5551")) << out.toStdString();
    ASSERT_EQ(own.run({"std", "remove", QString::number(id)}), 0);
    EXPECT_EQ(own.run({"std", "remove", QString::number(id)}), 1);
}

namespace {

// What `hbserver call` printed, key by key.
QMap<QString, QString> callOutcome(const OwnServer& own, int32_t device, const QString& number) {
    // Only the text after the first ": " of each line is kept. Lines with no such separator, or
    // starting with it, are skipped, and a repeated key keeps its last value.
    QString out;
    EXPECT_EQ(own.run({"call", "--device", QString::number(device), "--number", number}, &out), 0) << out.toStdString();
    QMap<QString, QString> values;
    for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) {
        const int colon = int(line.indexOf(QLatin1String(": ")));
        if (colon > 0) values[line.left(colon)] = line.mid(colon + 2);
    }
    return values;
}

// Failures are EXPECTs, so a failed add returns id 0 and the test goes on.
int32_t addStandardSet(const OwnServer& own, const QString& name, const QString& prefix) {
    QString out;
    EXPECT_EQ(own.run({"std", "add", name, "--comment", "test"}, &out), 0);
    const int32_t id = QRegularExpression("set (\\d+)").match(out).captured(1).toInt();
    EXPECT_EQ(own.run({"std", "add-prefix", QString::number(id), prefix}), 0);
    return id;
}

}  // namespace

// A number means one thing everywhere: with or without its trunk 1, against
// rules and marks made with or without it, the "411" reply, a call and
// findRule agree. Device "Bare" keeps its private rules as 10 digits, "Trunk"
// the same rules with a leading 1; each kind of row has a number made (stored,
// reported, marked) without the 1 and one with it.
TEST_F(LookupTest, ANumberMeansOneThingEverywhere) {
    // Each kind of decision is checked on both devices with both written forms of the number. The
    // lookup reply, the call output and findRule must all agree.
    auto ann = client("ann"), ben = client("ben");
    const DeviceRec bare = addScreeningDevice(*ann, "Bare", "0050C2BB0031");
    const DeviceRec trunk = addScreeningDevice(*ann, "Trunk", "0050C2BB0032");
    // Row 0 holds the bare forms and row 1 the same rules with a trunk 1. The bool dev == &trunk
    // picks the row, so [dev == &trunk] yields 0 for Bare and 1 for Trunk.
    const QStringList stored[] = {{"6175550100", "2125550147", "888", "212"}, {"16175550100", "12125550147", "1888", "1212"}};
    // The two exact numbers block and the two prefixes connect. This way a row decided by the
    // prefix, rather than the exact rule, shows a different action.
    const int32_t actions[] = {acBlock, acBlock, acConnect, acConnect};
    for (const DeviceRec* dev : {&bare, &trunk})
        for (int i = 0; i < 4; ++i) {
            RuleRec r;
            r.setDeviceId(dev->deviceId());
            r.setRule(stored[dev == &trunk][i]);
            r.setAction(actions[i]);
            r.setActive(true);
            ann->addRule(r);
            ASSERT_EQ(r.errCode(), 0) << r.rule().toStdString();
        }
    // One set has a prefix without the 1 and one has it. Both devices subscribe to both sets with
    // acBlock.
    for (const int32_t set : {addStandardSet(own, "Bare set", "303"), addStandardSet(own, "Trunk set", "1720")})
        for (const DeviceRec* dev : {&bare, &trunk}) {
            D2rRec sub = d2r(dev->deviceId(), set, acBlock);
            ann->addD2r(sub);
            ASSERT_EQ(sub.errCode(), 0);
        }
    // Scammers: reported by two accounts (countFilter 2) whose devices are
    // old enough and received the calls; genuine: reported by two, then
    // marked genuine by support.
    const DeviceRec bens = addScreeningDevice(*ben, "Den", "0050C2BB0033");
    EXPECT_TRUE(ageDevices(own.dbPath()));
    // Two numbers carry a trunk 1. ann reports each number as written and ben reports it as 10
    // digits; right(10) turns "19175550123" into "9175550123". Both forms must count as one
    // number, reported by two accounts.
    for (const char* n : {"7025550166", "19175550123", "2065550182", "15035550177"}) {
        for (const DeviceRec* d : {&bare, &bens})
            ASSERT_EQ(own.run({"call", "--device", QString::number(d->deviceId()), "--number", n}), 0) << n;
        EXPECT_EQ(scammer(*ann, n), 0) << n;
        EXPECT_EQ(scammer(*ben, QString::fromLatin1(n).right(10)), 0) << n;
    }
    // Support marks one number given as 10 digits and one given with the 1; both rows must end at
    // "Default".
    ASSERT_EQ(own.run({"genuine", "add", "2065550182", "--comment", "Doctor"}), 0);
    ASSERT_EQ(own.run({"genuine", "add", "15035550177", "--comment", "Clinic"}), 0);

    struct Row {
        const char* kind;
        const char* number;  // 10 digits; each row runs with and without a leading 1
        int32_t action;
        const char* source;
        int rule;  // index into stored[] of the private rule that decides; -1 none
    };
    // 2125550147 matches both the exact rule and the prefix 212, and the longer exact rule wins.
    // 2125550148 misses the exact rule, so 212 decides with acConnect.
    const Row rows[] = {
        {"private exact", "6175550100", acBlock, "Private", 0},
        {"private exact (the longest rule)", "2125550147", acBlock, "Private", 1},
        {"private prefix", "8885550123", acConnect, "Private", 2},
        {"private prefix, shorter than the exact rule", "2125550148", acConnect, "Private", 3},
        {"standard set, prefix without a 1", "3035550100", acBlock, "Standard", -1},
        {"standard set, prefix with a 1", "7205550100", acBlock, "Standard", -1},
        {"scammer reported as 10 digits", "7025550166", acBlock, "Scammer", -1},
        {"scammer reported as 11 digits", "9175550123", acBlock, "Scammer", -1},
        {"genuine marked as 10 digits", "2065550182", acForward, "Default", -1},
        {"genuine marked as 11 digits", "5035550177", acForward, "Default", -1},
        {"nothing", "4045550119", acForward, "Default", -1},
    };
    // 11 rows, 2 devices and 2 written forms make 44 cases, each checked three ways.
    for (const Row& row : rows)
        for (const DeviceRec* dev : {&bare, &trunk})
            for (const QString& number : {QString::fromLatin1(row.number), "1" + QString::fromLatin1(row.number)}) {
                const std::string where = std::string(row.kind) + ", " + dev->devName().toStdString() + ", " +
                                          number.toStdString();
                // The expected rule text is the form stored on that device, so the Trunk device
                // must answer with the 1.
                const QString rule = row.rule < 0 ? QString() : stored[dev == &trunk][row.rule];
                const ActionStatusRec seen = lookup(*ann, dev->deviceId(), number);
                EXPECT_EQ(seen.action(), row.action) << where;
                EXPECT_EQ(seen.source(), QString::fromLatin1(row.source)) << where;
                if (row.rule >= 0) {
                    EXPECT_EQ(seen.rule(), rule) << where;
                }

                const QMap<QString, QString> call = callOutcome(own, dev->deviceId(), number);
                // The call output shows the action as its name followed by the number in
                // parentheses.
                EXPECT_EQ(call["action"], QStringLiteral("%1 (%2)").arg(actionName(row.action)).arg(row.action)) << where;
                EXPECT_EQ(call["source"], seen.source()) << where;
                EXPECT_EQ(call["rule"], seen.rule()) << where;
                EXPECT_EQ(call["inDB"], yesNo(seen.inDB())) << where;

                RuleRec found;
                found.setDeviceId(dev->deviceId());
                found.setRule(number);
                ann->findRule(found);
                // findRule looks at private rules only: rows decided by a standard set, a scammer
                // mark or nothing give ruleNotFound.
                EXPECT_EQ(found.errCode(), row.rule < 0 ? ruleNotFound : ruleOk) << where;
                if (row.rule >= 0) {
                    EXPECT_EQ(found.rule(), rule) << where;
                }
            }

    // The longest numbers: the last text a covering rule may be stored as
    // (a 1 before all but the last digit) is looked for too.
    const QString longest = QString(MaxDigits - 1, QLatin1Char('9')) + QLatin1Char('8');
    const QString trunkRule = QLatin1Char('1') + longest.left(MaxDigits - 1);
    // Bare stores the whole number as an exact rule and Trunk stores the trunk prefix form. Each
    // must be found and reported as the text it was stored as.
    for (const auto& [dev, text] : {std::pair{&bare, longest}, std::pair{&trunk, trunkRule}}) {
        RuleRec r;
        r.setDeviceId(dev->deviceId());
        r.setRule(text);
        r.setAction(acBlock);
        r.setActive(true);
        ann->addRule(r);
        ASSERT_EQ(r.errCode(), 0) << text.toStdString();
        const ActionStatusRec seen = lookup(*ann, dev->deviceId(), longest);
        EXPECT_EQ(seen.source(), QStringLiteral("Private")) << text.toStdString();
        EXPECT_EQ(seen.rule(), text);
        EXPECT_EQ(callOutcome(own, dev->deviceId(), longest)["rule"], text);
    }
}
