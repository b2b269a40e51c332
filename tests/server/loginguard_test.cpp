// Throttling of failed logins and the fair, bounded queue of password checks.
#include "loginguard.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMutex>
#include <QStringList>

using namespace hbs::server;

namespace {

const QDateTime T0(QDate(2026, 12, 1), QTime(12, 0, 0));

TEST(LoginGuard, FailuresOfALoginIdMakeItWaitLongerEachTime) {
    LoginGuard g;  // 5 free failures, then 1 s doubling
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(g.waitSeconds("alice", "10.0.0.1", T0), 0) << i;
        g.recordFailure("alice", "10.0.0.1", T0);
    }
    EXPECT_EQ(g.waitSeconds("ALICE", "10.0.0.2", T0), 1) << "letter case and address do not matter";
    EXPECT_EQ(g.waitSeconds("alice", "10.0.0.1", T0.addSecs(1)), 0);
    g.recordFailure("alice", "10.0.0.1", T0.addSecs(1));
    EXPECT_EQ(g.waitSeconds("alice", "10.0.0.1", T0.addSecs(1)), 2);
    EXPECT_EQ(g.waitSeconds("bob", "10.0.0.3", T0.addSecs(1)), 0) << "other accounts go on";

    g.recordSuccess("Alice");
    EXPECT_EQ(g.waitSeconds("alice", "10.0.0.9", T0.addSecs(1)), 0) << "a sign-in clears the failures";
}

TEST(LoginGuard, TheWaitIsCappedAndOldFailuresAreForgotten) {
    GuardLimits l;
    l.maxDelaySec = 60;
    l.forgetSec = 600;
    LoginGuard g(l);
    for (int i = 0; i < 40; ++i) g.recordFailure("alice", "10.0.0.1", T0);
    EXPECT_EQ(g.waitSeconds("alice", "10.0.0.1", T0), 60);
    EXPECT_EQ(g.waitSeconds("alice", "10.0.0.1", T0.addSecs(599)), 0);
    EXPECT_EQ(g.waitSeconds("alice", "10.0.0.1", T0.addSecs(600)), 0);
    g.recordFailure("alice", "10.0.0.1", T0.addSecs(600));
    EXPECT_EQ(g.waitSeconds("alice", "10.0.0.1", T0.addSecs(600)), 0) << "the count started again";
}

TEST(LoginGuard, AnAddressTryingManyLoginIdsWaitsToo) {
    GuardLimits l;
    l.addressFreeFailures = 3;
    LoginGuard g(l);
    for (const char* id : {"a", "b", "c"}) g.recordFailure(id, "10.0.0.7", T0);
    EXPECT_EQ(g.waitSeconds("d", "10.0.0.7", T0), 1);
    EXPECT_EQ(g.waitSeconds("d", "10.0.0.8", T0), 0);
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
