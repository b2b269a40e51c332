// Private rules through the client object against a real hbserver: the six
// operations with their result codes, a slave sharing its master's rules,
// other owners kept out, and which rule findRule returns for a number.
#include "server_fixture.h"

using namespace hbs::client;

using namespace hbs::proto;

namespace {

// Adds devices through a client of the suite's shared server, which keeps every device added by
// earlier tests, so each MAC address used here must be new.
class RulesTest : public ServerTest {
protected:
    // A device of the signed-in account; MAC addresses are unique per test.
    DeviceRec addDevice(snClientT& c, const QString& name, int32_t master = -1) {
        // Counts across every call in every test of this suite run, so the MAC suffix goes 0001,
        // 0002 and so on and never repeats; serial 7 gives 0050C2BB0007, the number padded to four
        // digits with zeros.
        static int serial = 0;
        DeviceRec d = newDevice(name, QStringLiteral("0050C2BB%1").arg(++serial, 4, 10, QLatin1Char('0')), master);
        c.addDevice(d);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return from the function, which
        // one returning a DeviceRec cannot do; a refused add still returns the record, carrying
        // its error code.
        EXPECT_EQ(d.errCode(), 0) << name.toStdString();
        return d;
    }
};

// Builds a rule record locally without sending it; by default the action is 2, which the listings
// show as Block, and the rule is active.
RuleRec rule(int32_t deviceId, const QString& digits, int32_t action = 2, bool active = true,
             const QString& nameOverride = QString(), const QString& comment = QString()) {
    RuleRec r;
    r.setDeviceId(deviceId);
    r.setRule(digits);
    r.setAction(action);
    r.setActive(active);
    r.setNameOverride(nameOverride);
    r.setComment(comment);
    return r;
}

// Takes a copy, sends it and returns the reply, so the caller gets the ruleId the server assigned;
// a refusal or a ruleId of zero or less fails the test but still returns.
RuleRec added(snClientT& c, RuleRec r) {
    c.addRule(r);
    EXPECT_EQ(r.errCode(), 0) << r.rule().toStdString();
    EXPECT_GT(r.ruleId(), 0);
    return r;
}

// Lists a device's rules as rows of six text columns, in the order the dataset gives them; the
// list request's error code is passed out only when asked for.
QVector<QStringList> listRules(snClientT& c, int32_t deviceId, int32_t* errCode = nullptr) {
    ListRequest l;
    l.setId(deviceId);
    Dataset ds;
    c.lstRule(l, ds);
    if (errCode) *errCode = l.errCode();
    QVector<QStringList> rows;
    for (ds.first(); !ds.eof(); ds.next()) {
        QStringList row;
        // The column order here is the order of the expected rows in the tests below; action and
        // active come as words (Forward, Block, Connect; Yes, No).
        for (const char* col : {"ruleId", "rule", "nameOverride", "hbActionS", "activeS", "comment"})
            row << fieldText(ds, QString::fromLatin1(col));
        rows << row;
    }
    return rows;
}

TEST_F(RulesTest, OperationsAndResultCodes) {
    auto c = signIn("alice", AlicePw);
    const DeviceRec dev = addDevice(*c, "Rules Ops");
    const int32_t id = dev.deviceId();

    // An empty device lists nothing: 1, and the connection goes on.
    int32_t code = -1;
    // An empty listing answers 1 rather than an error the client throws on, so the same connection
    // serves the adds that follow.
    EXPECT_TRUE(listRules(*c, id, &code).isEmpty());
    EXPECT_EQ(code, 1);

    // The time stamp and the reserved bytes travel back as they were sent.
    RuleRec first = rule(id, "8005551212", 1, true, "MY BANK", "calls about the card");
    // An arbitrary double, compared exactly below, so any rounding on its way through the server
    // would fail the test.
    first.setTimeStamp(43270.70999);
    // Every reserved byte gets its own index cut to eight bits (byte 200 gets 200), so a shifted
    // or zeroed byte shows up in the comparison.
    for (int i = 165; i < RuleRec::Size; ++i) first.data()[i] = uint8_t(i);
    const RuleRec a = added(*c, first);
    // An inactive rule with other digits; the update below collides with its digits, and the
    // delete checks use it.
    const RuleRec b = added(*c, rule(id, "900", 2, false));

    // Same digits as the first rule with another action: the digits alone make it a duplicate.
    RuleRec dup = rule(id, "8005551212", 0);
    c->addRule(dup);
    EXPECT_EQ(dup.errCode(), 2) << "the same digits twice on one device";

    RuleRec get;
    get.setDeviceId(id);
    get.setRuleId(a.ruleId());
    c->getRule(get);
    ASSERT_EQ(get.errCode(), 0);
    // Compares the whole record as bytes, so any field the server drops or changes fails here, not
    // only the ones checked one by one after it.
    EXPECT_EQ(get.bytes(), a.bytes()) << "every field, reserved included, as stored";
    EXPECT_EQ(get.rule(), "8005551212");
    EXPECT_EQ(get.nameOverride(), "MY BANK");
    EXPECT_EQ(get.action(), 1);
    EXPECT_EQ(get.comment(), "calls about the card");
    EXPECT_TRUE(get.active());
    EXPECT_EQ(get.timeStamp(), 43270.70999);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(get.data() + 165), 128),
              QByteArray(reinterpret_cast<const char*>(first.data() + 165), 128));

    // Both rules, with action and active turned into the words the listing uses; a missing
    // override or comment lists as an empty string.
    EXPECT_EQ(listRules(*c, id, &code),
              (QVector<QStringList>{
                  {QString::number(a.ruleId()), "8005551212", "MY BANK", "Forward", "Yes", "calls about the card"},
                  {QString::number(b.ruleId()), "900", "", "Block", "No", ""}}));
    EXPECT_EQ(code, 0);

    // Update: the whole record as read, changed; onto another rule's digits is a duplicate.
    RuleRec upd = get;
    upd.setAction(2);
    upd.setActive(false);
    upd.setRule("8005551213");
    c->updRule(upd);
    EXPECT_EQ(upd.errCode(), 0);
    EXPECT_EQ(upd.rule(), "8005551213");
    EXPECT_EQ(upd.action(), 2);
    EXPECT_FALSE(upd.active());
    // Moving the first rule onto the second rule's digits collides with them: 2, as on add.
    upd.setRule("900");
    c->updRule(upd);
    EXPECT_EQ(upd.errCode(), 2);
    RuleRec gone = upd;
    // A ruleId 1000 past the last one added here, which this test never created, answers 1 like
    // any missing rule.
    gone.setRuleId(b.ruleId() + 1000);
    gone.setRule("555");
    c->updRule(gone);
    EXPECT_EQ(gone.errCode(), 1);

    // Bad digits and actions are refused with 3 on add and update.
    for (const char* digits : {"", "80O5551212", "800 555", "-800", " 800"}) {
        RuleRec bad = rule(id, digits);
        c->addRule(bad);
        EXPECT_EQ(bad.errCode(), 3) << '"' << digits << '"';
    }
    // Still only the first two rules, so none of the refused adds left a row behind.
    EXPECT_EQ(listRules(*c, id).size(), 2) << "nothing refused was stored";
    // Action 3 on add and -1 on update are both refused with the same code as bad digits.
    RuleRec badAction = rule(id, "777", 3);
    c->addRule(badAction);
    EXPECT_EQ(badAction.errCode(), 3);
    RuleRec badUpd = a;
    badUpd.setAction(-1);
    c->updRule(badUpd);
    EXPECT_EQ(badUpd.errCode(), 3);

    // Delete: 0, then 1; get after it 1.
    RuleRec del = b;
    c->delRule(del);
    EXPECT_EQ(del.errCode(), 0);
    // Deleting the same rule a second time answers 1, not an error, and so does reading it
    // afterwards.
    del = b;
    c->delRule(del);
    EXPECT_EQ(del.errCode(), 1);
    RuleRec missing;
    missing.setDeviceId(id);
    missing.setRuleId(b.ruleId());
    c->getRule(missing);
    EXPECT_EQ(missing.errCode(), 1);
}

TEST_F(RulesTest, SlaveWorksOnItsMastersRules) {
    auto c = signIn("alice", AlicePw);
    const DeviceRec master = addDevice(*c, "Rules Master");
    // The slave is added with the master's id, which the rule operations below follow.
    const DeviceRec slave = addDevice(*c, "Rules Slave", master.deviceId());
    const DeviceRec other = addDevice(*c, "Rules Other");

    // Added through the slave, the rule is the master's.
    const RuleRec viaSlave = added(*c, rule(slave.deviceId(), "2125550147", 0));
    // The rule is stored under the master, yet the reply keeps the slave's id that the request
    // carried.
    EXPECT_EQ(viaSlave.deviceId(), slave.deviceId()) << "the reply names the device of the request";
    EXPECT_EQ(listRules(*c, master.deviceId()).size(), 1);
    // Listed through the slave or the master, the same rows come back; the unrelated device of the
    // same owner lists none.
    EXPECT_EQ(listRules(*c, slave.deviceId()), listRules(*c, master.deviceId()));
    EXPECT_TRUE(listRules(*c, other.deviceId()).isEmpty());

    RuleRec dup = rule(master.deviceId(), "2125550147");
    c->addRule(dup);
    EXPECT_EQ(dup.errCode(), 2) << "the slave and the master share one set";

    RuleRec get;
    get.setDeviceId(master.deviceId());
    get.setRuleId(viaSlave.ruleId());
    c->getRule(get);
    EXPECT_EQ(get.errCode(), 0);
    // The same ruleId asked under a device that is not the master or its slave answers 1.
    get.setDeviceId(other.deviceId());
    c->getRule(get);
    EXPECT_EQ(get.errCode(), 1) << "a rule belongs to one device";

    // Looking a number up through the slave searches the master's rules and finds the one added
    // through the slave.
    RuleRec find;
    find.setDeviceId(slave.deviceId());
    find.setRule("2125550147");
    c->findRule(find);
    EXPECT_EQ(find.errCode(), 0);
    EXPECT_EQ(find.ruleId(), viaSlave.ruleId());

    // Deleting through the slave removes the rule from the master's list, so both sides see one
    // set.
    RuleRec del;
    del.setDeviceId(slave.deviceId());
    del.setRuleId(viaSlave.ruleId());
    c->delRule(del);
    EXPECT_EQ(del.errCode(), 0);
    EXPECT_TRUE(listRules(*c, master.deviceId()).isEmpty());
}

// Bob's requests on Alice's device or rule get exactly the answer for a
// missing one, and change nothing.
TEST_F(RulesTest, AnotherOwnersDeviceAndRuleLookMissing) {
    auto alice = signIn("alice", AlicePw);
    const DeviceRec dev = addDevice(*alice, "Rules Private");
    const RuleRec mine = added(*alice, rule(dev.deviceId(), "3125550134", 0, true, "GARCIA"));

    auto bob = signIn("bob", BobPw);
    // A copy of Alice's rule, with her device id and ruleId, so each of Bob's requests names a
    // rule that does exist.
    RuleRec r = mine;
    bob->getRule(r);
    EXPECT_EQ(r.errCode(), 1);
    r = mine;
    r.setAction(2);
    bob->updRule(r);
    EXPECT_EQ(r.errCode(), 1);
    r = mine;
    bob->delRule(r);
    EXPECT_EQ(r.errCode(), 1);
    r = rule(dev.deviceId(), "999");
    bob->addRule(r);
    EXPECT_EQ(r.errCode(), 1);
    // A number that matches Alice's rule exactly: a miss here shows Bob is not searched on her
    // device at all.
    r = rule(dev.deviceId(), "3125550134");
    bob->findRule(r);
    EXPECT_EQ(r.errCode(), 1);
    EXPECT_EQ(r.nameOverride(), "") << "nothing of Alice's rule comes back";
    int32_t code = -1;
    EXPECT_TRUE(listRules(*bob, dev.deviceId(), &code).isEmpty());
    EXPECT_EQ(code, 1);

    // After all of Bob's requests, Alice still has just her one rule, unchanged, and the 999 rule
    // Bob tried to add is not there.
    const QVector<QStringList> rows = listRules(*alice, dev.deviceId());
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], (QStringList{QString::number(mine.ruleId()), "3125550134", "GARCIA", "Connect", "Yes", ""}));
}

TEST_F(RulesTest, FindRulePrecedence) {
    auto c = signIn("alice", AlicePw);
    const DeviceRec dev = addDevice(*c, "Rules Find");
    const int32_t id = dev.deviceId();
    const RuleRec area = added(*c, rule(id, "212", 1));
    const RuleRec exchange = added(*c, rule(id, "212555", 2, false));  // inactive still counts
    const RuleRec exact = added(*c, rule(id, "2125550147", 0, true, "SMITH"));
    // This rule is longer than any number tested, so it can only match a number exactly, never as
    // a prefix.
    added(*c, rule(id, "21255501470", 2));  // longer than the number: never a prefix of it

    struct Case {
        const char* number;
        int32_t ruleId;  // 0: none applies
    };
    // For 2125550148 the rules 212 and 212555 are prefixes and 2125550147 differs in its last
    // digit, so the longest prefix, 212555, wins even though it is inactive.
    const Case cases[] = {
        {"2125550147", exact.ruleId()},      // exact beats every prefix
        {"2125550148", exchange.ruleId()},   // the longest prefix, inactive or not
        {"2129999999", area.ruleId()},
        {"212", area.ruleId()},              // a number equal to a rule is exact
        {"21", 0},
        {"3125550134", 0},
    };
    for (const Case& k : cases) {
        RuleRec f;
        // Preset to a value the server never answers, so the checks see the code the server set,
        // not one left over.
        f.setErrCode(77);
        f.setDeviceId(id);
        f.setRule(k.number);
        c->findRule(f);
        if (k.ruleId) {
            EXPECT_EQ(f.errCode(), 0) << k.number;
            EXPECT_EQ(f.ruleId(), k.ruleId) << k.number;
        } else {
            EXPECT_EQ(f.errCode(), 1) << k.number;
            // On a miss the request's device and number come back unchanged, not cleared.
            EXPECT_EQ(f.deviceId(), id) << "the request's device comes back";
            EXPECT_EQ(f.rule(), k.number) << "the request's number comes back";
        }
    }

    // The found rule is complete: sent straight back with updRule it updates.
    RuleRec f;
    f.setDeviceId(id);
    f.setRule("2125550147");
    c->findRule(f);
    ASSERT_EQ(f.errCode(), 0);
    EXPECT_EQ(f.nameOverride(), "SMITH");
    EXPECT_TRUE(f.active());
    f.setActive(false);
    c->updRule(f);
    EXPECT_EQ(f.errCode(), 0);
    EXPECT_FALSE(f.active());
}

}  // namespace
