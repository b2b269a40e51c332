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

TEST_F(Throttle, FailuresOfALoginIdMakeItWaitLongerEachTime) {
    LoginGuard g;  // 5 free failures, then 1 s doubling
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.0.1", T0), 0) << i;
        g.recordFailure(db, "alice", "10.0.0.1", T0);
    }
    EXPECT_EQ(g.waitSeconds(db, "ALICE", "10.0.0.2", T0), 1) << "letter case and address do not matter";
    EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.0.1", T0.addSecs(1)), 0);
    g.recordFailure(db, "alice", "10.0.0.1", T0.addSecs(1));
    EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.0.1", T0.addSecs(1)), 2);
    EXPECT_EQ(g.waitSeconds(db, "bob", "10.0.0.3", T0.addSecs(1)), 0) << "other accounts go on";

    g.recordSuccess(db, "Alice");
    EXPECT_EQ(g.waitSeconds(db, "alice", "10.0.0.9", T0.addSecs(1)), 0) << "a sign-in clears the failures";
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
    EXPECT_EQ(db.signIns.failures("alice", "10.0.0.1").first.count, 0) << "forgotten entries are removed";
}

TEST_F(Throttle, AnAddressTryingManyLoginIdsWaitsToo) {
    GuardLimits l;
    l.addressFreeFailures = 3;
    LoginGuard g(l);
    for (const char* id : {"a", "b", "c"}) g.recordFailure(db, id, "10.0.0.7", T0);
    EXPECT_EQ(g.waitSeconds(db, "d", "10.0.0.7", T0), 1);
    EXPECT_EQ(g.waitSeconds(db, "d", "10.0.0.8", T0), 0);
}

TEST_F(Throttle, EveryConnectionToTheDatabaseSeesTheSameCounts) {
    // As two server processes would: each its own guard and connection.
    Store other;
    QString why;
    ASSERT_TRUE(other.open(dir.filePath("t.db"), &why)) << why.toStdString();
    LoginGuard a, b;
    for (int i = 0; i < 3; ++i) a.recordFailure(db, "carol", "10.0.0.1", T0);
    for (int i = 0; i < 2; ++i) b.recordFailure(other, "Carol", "10.0.0.2", T0);
    EXPECT_EQ(a.waitSeconds(db, "carol", "10.0.0.3", T0), 1);
    EXPECT_EQ(b.waitSeconds(other, "carol", "10.0.0.3", T0), 1);
    a.recordSuccess(db, "carol");
    EXPECT_EQ(b.waitSeconds(other, "carol", "10.0.0.3", T0), 0);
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
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(g.submit("flood", job(QStringLiteral("f%1").arg(i)), done)) << i;
    EXPECT_FALSE(g.submit("flood", job("f6"), done)) << "per-address bound";
    EXPECT_TRUE(g.submit("user", job("u0"), done));
    EXPECT_TRUE(g.submit("user2", job("v0"), done));
    EXPECT_FALSE(g.submit("user3", job("w0"), done)) << "total bound";
    ASSERT_TRUE(spinUntil([&] { return finished == 8; }));
    EXPECT_EQ(g.pending(), 0);
    // The other addresses are served right after the check that was running.
    ASSERT_EQ(order.size(), 8);
    EXPECT_EQ(order.mid(0, 1), QStringList({"f0"}));
    EXPECT_TRUE(order.indexOf("u0") <= 2 && order.indexOf("v0") <= 3) << order.join(' ').toStdString();
}

}  // namespace
