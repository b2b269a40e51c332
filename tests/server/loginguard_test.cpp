// Throttling of failed logins (counts kept in the database) and the fair, bounded queue of password checks.
#include "domain/loginguard.h"
#include "store/store.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>

using namespace hbs::server::domain;
using hbs::server::store::Store;

namespace {

const QDateTime T0(QDate(2026, 12, 1), QTime(12, 0, 0));

// The failure counts live in the database: each test has its own.
class Throttle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QString why;
        ASSERT_TRUE(db.open(dir.filePath("t.db"), &why)) << why.toStdString();
    }
    QTemporaryDir dir;
    Store db;
};

TEST_F(Throttle, AnAddressFailingWithALoginIdWaitsLongerEachTimeAndOthersAreStillChecked) {
    LoginGuard g;  // 5 free failures, then 1 s doubling
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.0.1", T0), 0) << i;
        g.recordFailure(db, "alice", "10.0.0.1", T0);
    }
    EXPECT_EQ(g.waitSeconds(db, "ALICE", "10.0.0.1", T0), 1) << "letter case does not matter";
    EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.0.1", T0.addSecs(1)), 0);
    g.recordFailure(db, "alice", "10.0.0.1", T0.addSecs(1));
    EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.0.1", T0.addSecs(1)), 2);
    EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.5.2", T0.addSecs(1)), 0) << "an address without failures is checked";
    EXPECT_GT(g.waitSeconds(db, "alice", "10.0.0.2", T0.addSecs(1)), 0) << "its network failed: it waits too";
    EXPECT_EQ(g.waitSeconds(db, "bob", "10.0.0.1", T0.addSecs(1)), 0) << "other accounts go on";
}

TEST_F(Throttle, AFloodedLoginIdHoldsEveryAddressWithFailuresButNotTheOwners) {
    LoginGuard g;
    g.recordSuccess(db, "alice", "10.0.9.9", T0.addDays(-30));  // the owner's machine, a month ago
    // One failure from each of 50 networks: each is checked once, then waits with the login id.
    for (int i = 1; i <= 50; ++i) {
        const QString from = QStringLiteral("10.%1.1.7").arg(i);
        EXPECT_EQ(g.waitSeconds(db, "alice", from, T0), 0) << "a first attempt from each is checked";
        g.recordFailure(db, "alice", from, T0);
    }
    g.recordFailure(db, "alice", "10.0.1.7", T0);
    EXPECT_GT(g.waitSeconds(db, "alice", "10.0.1.7", T0), 0) << "its own single failure and the login id's many";
    EXPECT_GT(g.waitSeconds(db, "alice", "10.0.1.77", T0), 0) << "a new address of a failing network";
    EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.2.1", T0), 0) << "a clean address";
    EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.9.9", T0), 0) << "a trusted address";
    // A trusted address has failures of its own to spare, then waits too.
    for (int i = 0; i < 9; ++i) g.recordFailure(db, "alice", "10.0.9.9", T0);
    EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.9.9", T0), 0);
    g.recordFailure(db, "alice", "10.0.9.9", T0);
    EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.9.9", T0), 1);
    // A sign-in clears the pair's failures and renews the trust; trust runs out unused.
    g.recordSuccess(db, "alice", "10.0.9.9", T0);
    EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.9.9", T0), 0);
    EXPECT_FALSE(g.trusted(db.signIns.history("alice", "10.0.9.9", "10.0.9.0/24"), T0.addDays(91)));
}

TEST_F(Throttle, TheWaitIsCappedAndOldFailuresAreForgotten) {
    GuardLimits l;
    l.maxDelaySec = 60;
    l.forgetSec = 600;
    LoginGuard g(l);
    for (int i = 0; i < 40; ++i) g.recordFailure(db, "alice", "10.0.0.1", T0);
    EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.0.1", T0), 60);
    EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.0.1", T0.addSecs(599)), 0);
    EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.0.1", T0.addSecs(600)), 0);
    for (int i = 0; i < 5; ++i) g.recordFailure(db, "alice", "10.0.0.1", T0.addSecs(600));
    EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.0.1", T0.addSecs(600)), 1) << "the count started again";
    g.recordFailure(db, "bob", "10.0.0.2", T0.addSecs(1200));
    EXPECT_EQ(db.signIns.history("alice", "10.0.0.1", "10.0.0.0/24").pair.count, 0) << "forgotten entries are removed";
}

TEST_F(Throttle, AnAddressTryingManyLoginIdsWaitsToo) {
    GuardLimits l;
    l.addressFreeFailures = 3;
    LoginGuard g(l);
    for (const char* id : {"a", "b", "c"}) g.recordFailure(db, id, "10.0.0.7", T0);
    EXPECT_EQ(g.waitSeconds(db, "d", "10.0.0.7", T0), 1);
    EXPECT_EQ(g.waitSeconds(db, "d", "10.0.0.8", T0), 0);
}

TEST(LoginGuard, ClientMachinesAreGroupedByNetwork) {
    const std::pair<const char*, const char*> cases[] = {
        {"10.1.2.3", "10.1.2.0/24"},
        {"::ffff:10.1.2.3", "10.1.2.0/24"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"not an address", "not an address"},
    };
    for (const auto& [address, network] : cases) EXPECT_EQ(networkOf(address), network) << address;
}

TEST(LoginGuard, AnAccountSigningInTooOftenIsHeldAndItsConnectionsCapped) {
    GuardLimits l;
    l.accountBurst = 3;
    l.accountPerMinute = 60;  // one a second
    l.maxPerAccount = 2;
    LoginGuard g(l);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(g.signInAllowed("Mallory", 0)) << i;
        g.takeSignIn("mallory", 0);
    }
    EXPECT_FALSE(g.signInAllowed("mallory", 500));
    EXPECT_TRUE(g.signInAllowed("mallory", 1000)) << "one more a second";
    EXPECT_TRUE(g.signInAllowed("bob", 500)) << "other accounts go on";
    g.countSignedIn(7, +1);
    EXPECT_TRUE(g.roomFor(7));
    g.countSignedIn(7, +1);
    EXPECT_FALSE(g.roomFor(7));
    g.countSignedIn(7, -1);
    EXPECT_TRUE(g.roomFor(7));
}

TEST_F(Throttle, EveryConnectionToTheDatabaseSeesTheSameCounts) {
    // As two server processes would: each its own guard and connection.
    Store other;
    QString why;
    ASSERT_TRUE(other.open(dir.filePath("t.db"), &why)) << why.toStdString();
    LoginGuard a, b;
    for (int i = 0; i < 3; ++i) a.recordFailure(db, "carol", "10.0.0.1", T0);
    for (int i = 0; i < 2; ++i) b.recordFailure(other, "Carol", "10.0.0.2", T0);
    // Five failures of the login id in all: a failing address waits with it, through either.
    EXPECT_EQ(a.waitSeconds(db, "carol", "10.0.0.2", T0), 1);
    EXPECT_EQ(b.waitSeconds(other, "carol", "10.0.0.1", T0), 1);
    a.recordSuccess(db, "carol", "10.0.0.3", T0);
    EXPECT_TRUE(b.trusted(other.signIns.history("carol", "10.0.0.3", "10.0.0.0/24"), T0)) << "trusted through either";
}

// Runs the event loop until `done` or a safety limit.
template <class Pred>
bool spinUntil(Pred done) {
    QDeadlineTimer limit(10000);
    while (!done() && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(LoginGuard, ChecksAreServedInTurnAcrossAddressesAndTheQueueIsBounded) {
    GuardLimits l;
    l.workers = 1;
    l.maxPending = 8;
    l.maxPendingPerAddress = 6;
    LoginGuard g(l);
    QMutex m;
    QStringList order;
    int finished = 0;
    auto job = [&](const QString& name) {
        return [&, name]() {
            QMutexLocker lock(&m);
            order << name;
        };
    };
    auto done = [&finished]() { ++finished; };
    // The first check starts at once; a flood from one address queues behind it.
    int flooded = 0;
    auto floodCut = [&flooded]() { ++flooded; };
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(g.submit("flood", job(QStringLiteral("f%1").arg(i)), done, floodCut)) << i;
    EXPECT_FALSE(g.submit("flood", job("f6"), done)) << "per-address bound";
    EXPECT_TRUE(g.submit("user", job("u0"), done));
    EXPECT_TRUE(g.submit("user2", job("v0"), done));
    // Full: an address with fewer checks takes the place of the newest check of the address with the most.
    int cut = 0;
    auto cutOne = [&cut]() { ++cut; };
    EXPECT_TRUE(g.submit("user3", job("w0"), done, cutOne));
    EXPECT_FALSE(g.submit("flood", job("f7"), done, cutOne)) << "whoever fills the queue is refused";
    ASSERT_TRUE(spinUntil([&] { return finished == 8; }));
    EXPECT_EQ(g.pending(), 0);
    // The other addresses are served right after the check that was running.
    ASSERT_EQ(order.size(), 8);
    EXPECT_EQ(order.mid(0, 1), QStringList({"f0"}));
    EXPECT_TRUE(order.indexOf("u0") <= 2 && order.indexOf("v0") <= 3) << order.join(' ').toStdString();
    EXPECT_EQ(flooded, 1);
    EXPECT_EQ(cut, 0);
    EXPECT_FALSE(order.contains("f5")) << "the newest of the flood was cut";
}

}  // namespace
