/*
 * Counts failed logins in memory, keyed by lowercased login id and by address, and turns each
 * count into a waiting time that doubles with every failure past a free allowance. It also runs
 * submitted checks on its own thread pool. Queued checks are taken one address at a time in turn,
 * so one busy address cannot fill every worker while others wait. Each check's bookkeeping and its
 * done callback run back on the guard's thread.
 */
#include "loginguard.h"

#include <QMetaObject>
#include <algorithm>

namespace hbs::server {

namespace {
// Tables larger than this are swept of forgotten entries on the next failure.
constexpr int SweepAbove = 10000;
}  // namespace

LoginGuard::LoginGuard(const GuardLimits& limits, QObject* parent) : QObject(parent), limits_(limits) {
    // A workers value of zero or less means the ideal thread count, but never fewer than one
    // thread.
    pool_.setMaxThreadCount(limits_.workers > 0 ? limits_.workers : std::max(1, QThread::idealThreadCount()));
}

LoginGuard::~LoginGuard() {
    // Queued checks are dropped first, then the destructor waits for the running ones to finish.
    waiting_.clear();
    pool_.waitForDone();
}

// Example: firstDelaySec 2, 3 free failures, count 5 gives 2 doublings, so 8 s, capped at
// maxDelaySec. With the last failure 3 s ago, 5 s remain. A count below the allowance, or a
// failure older than forgetSec, means no wait. The shift is capped at 20 doublings.
qint64 LoginGuard::wait(const Failures* f, int freeFailures, const GuardLimits& l, const QDateTime& now) {
    if (!f || f->count < freeFailures) return 0;
    const qint64 since = f->last.secsTo(now);
    if (since >= l.forgetSec) return 0;
    const int doublings = std::min(f->count - freeFailures, 20);
    const qint64 delay = std::min<qint64>(qint64(l.firstDelaySec) << doublings, l.maxDelaySec);
    return std::max<qint64>(0, delay - since);
}

qint64 LoginGuard::waitSeconds(const QString& loginId, const QString& address, const QDateTime& now) const {
    const auto login = byLogin_.constFind(loginId.toLower());
    const auto addr = byAddress_.constFind(address);
    // The stricter of the two waits applies: the one for the login id or the one for the address.
    return std::max(wait(login == byLogin_.constEnd() ? nullptr : &login.value(), limits_.loginFreeFailures, limits_, now),
                    wait(addr == byAddress_.constEnd() ? nullptr : &addr.value(), limits_.addressFreeFailures,
                         limits_, now));
}

void LoginGuard::note(QHash<QString, Failures>& table, const QString& key, const QDateTime& now) {
    // Old entries are swept only when the table is large, before the new key is added.
    if (table.size() > SweepAbove) forgetOld(table, now);
    Failures& f = table[key];
    // A failure after the forget period starts the count again at 1, not from the old total.
    if (f.last.isValid() && f.last.secsTo(now) >= limits_.forgetSec) f.count = 0;
    ++f.count;
    f.last = now;
}

void LoginGuard::forgetOld(QHash<QString, Failures>& table, const QDateTime& now) {
    for (auto it = table.begin(); it != table.end();) {
        if (it->last.secsTo(now) >= limits_.forgetSec)
            it = table.erase(it);
        else
            ++it;
    }
}

void LoginGuard::recordFailure(const QString& loginId, const QString& address, const QDateTime& now) {
    note(byLogin_, loginId.toLower(), now);
    note(byAddress_, address, now);
}

// A success clears only the login id's count; the address keeps its failures.
void LoginGuard::recordSuccess(const QString& loginId) { byLogin_.remove(loginId.toLower()); }

bool LoginGuard::submit(const QString& address, std::function<void()> check, std::function<void()> done) {
    // operator[] creates the entry. If it was new and the job is refused, the entry is removed
    // again, so refused addresses leave nothing behind.
    int& mine = pendingByAddress_[address];
    if (pending_ >= limits_.maxPending || mine >= limits_.maxPendingPerAddress) {
        if (mine == 0) pendingByAddress_.remove(address);
        return false;
    }
    ++mine;
    ++pending_;
    std::deque<Job>& queue = waiting_[address];
    // An address joins turn_ only when its queue was empty, so it appears there at most once.
    if (queue.empty()) turn_.push_back(address);
    queue.push_back({std::move(check), std::move(done)});
    pump();
    return true;
}

void LoginGuard::pump() {
    // Checks start only while fewer than maxThreadCount are running. Any others stay queued until
    // a finished check calls pump again.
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
            // The counters are changed on the guard's thread and not in the worker. After that
            // comes done, then pump, which starts the next queued check.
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

}  // namespace hbs::server
