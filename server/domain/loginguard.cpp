#include "domain/loginguard.h"

#include "store/store.h"

#include <QMetaObject>
#include <algorithm>

namespace hbs::server::domain {

LoginGuard::LoginGuard(const GuardLimits& limits, QObject* parent) : QObject(parent), limits_(limits) {
    pool_.setMaxThreadCount(limits_.workers > 0 ? limits_.workers : std::max(1, QThread::idealThreadCount()));
}

LoginGuard::~LoginGuard() {
    waiting_.clear();
    pool_.waitForDone();
}

qint64 LoginGuard::wait(const store::FailureCount& f, int freeFailures, qint64 now) const {
    if (f.count < freeFailures) return 0;
    const qint64 since = std::max<qint64>(0, now - f.lastAt);
    if (since >= limits_.forgetSec) return 0;
    const int doublings = std::min(f.count - freeFailures, 20);
    const qint64 delay = std::min<qint64>(qint64(limits_.firstDelaySec) << doublings, limits_.maxDelaySec);
    return std::max<qint64>(0, delay - since);
}

qint64 LoginGuard::waitSeconds(store::Store& db, const QString& loginId, const QString& address, const QDateTime& now,
                               bool* loginFailures) const {
    const auto [login, addr] = db.signIns.failures(loginId.toLower(), address);
    if (loginFailures) *loginFailures = login.count > 0;
    const qint64 t = now.toSecsSinceEpoch();
    return std::max(wait(login, limits_.loginFreeFailures, t), wait(addr, limits_.addressFreeFailures, t));
}

void LoginGuard::recordFailure(store::Store& db, const QString& loginId, const QString& address,
                               const QDateTime& now) const {
    const qint64 t = now.toSecsSinceEpoch();
    db.signIns.addFailure(loginId.toLower(), address, t, t - limits_.forgetSec);
}

qint64 LoginGuard::addressWaitSeconds(store::Store& db, const QString& address, const QDateTime& now) const {
    return wait(db.signIns.failures(QString(), address).second, limits_.addressFreeFailures, now.toSecsSinceEpoch());
}

void LoginGuard::recordAddressFailure(store::Store& db, const QString& address, const QDateTime& now) const {
    const qint64 t = now.toSecsSinceEpoch();
    db.signIns.addAddressFailure(address, t, t - limits_.forgetSec);
}

void LoginGuard::recordSuccess(store::Store& db, const QString& loginId) const {
    db.signIns.clearFailures(loginId.toLower());
}

bool LoginGuard::submit(const QString& address, std::function<void()> check, std::function<void()> done) {
    int& mine = pendingByAddress_[address];
    if (pending_ >= limits_.maxPending || mine >= limits_.maxPendingPerAddress) {
        if (mine == 0) pendingByAddress_.remove(address);
        return false;
    }
    ++mine;
    ++pending_;
    std::deque<Job>& queue = waiting_[address];
    if (queue.empty()) turn_.push_back(address);
    queue.push_back({std::move(check), std::move(done)});
    pump();
    return true;
}

void LoginGuard::pump() {
    while (running_ < pool_.maxThreadCount() && !turn_.empty()) {
        // One check from the address whose turn it is; it goes to the back.
        const QString address = turn_.front();
        turn_.pop_front();
        std::deque<Job>& queue = waiting_[address];
        Job job = std::move(queue.front());
        queue.pop_front();
        if (queue.empty())
            waiting_.remove(address);
        else
            turn_.push_back(address);
        ++running_;
        pool_.start([this, address, job = std::move(job)]() mutable {
            job.check();
            QMetaObject::invokeMethod(this, [this, address, done = std::move(job.done)]() {
                --running_;
                --pending_;
                if (--pendingByAddress_[address] <= 0) pendingByAddress_.remove(address);
                if (done) done();
                pump();
            });
        });
    }
}

}  // namespace hbs::server::domain
