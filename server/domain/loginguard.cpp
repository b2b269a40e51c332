/*
 * Throttles sign-ins in three ways. Failure counts in the database, per login and address pair,
 * login, address and network, become backoff waits (wait, waitSeconds), and successes record
 * trust. In-memory token buckets, keyed by the lowercased login id and guarded by mutex_, limit
 * how often an account may sign in. submit queues check jobs per client network and starts them
 * round-robin on pool_, up to its thread count; each completion is sent back with invokeMethod to
 * the guard's thread. For that reason submit and the signed-in counters, which take no lock,
 * belong on the guard's thread.
 */
#include "domain/loginguard.h"

#include "store/store.h"

#include <QMetaObject>
#include <algorithm>
#include <arpa/inet.h>

namespace hbs::server::domain {

QString networkOf(const QString& address) {
    const QByteArray text = address.toLatin1();
    unsigned char ip[16];
    char out[INET6_ADDRSTRLEN];
    if (::inet_pton(AF_INET, text.constData(), ip) == 1) {
        ip[3] = 0;
        return QString::fromLatin1(::inet_ntop(AF_INET, ip, out, sizeof out)) + QStringLiteral("/24");
    }
    if (::inet_pton(AF_INET6, text.constData(), ip) != 1) return address;
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::equal(mapped, mapped + 12, ip)) {  // an IPv4 client of a dual-stack listener
        ip[15] = 0;
        return QString::fromLatin1(::inet_ntop(AF_INET, ip + 12, out, sizeof out)) + QStringLiteral("/24");
    }
    // The lower 64 bits are cleared, so every address of one /64 shares a key.
    std::fill(ip + 8, ip + 16, 0);
    return QString::fromLatin1(::inet_ntop(AF_INET6, ip, out, sizeof out)) + QStringLiteral("/64");
}

LoginGuard::LoginGuard(const GuardLimits& limits, QObject* parent) : QObject(parent), limits_(limits) {
    // A workers limit of zero or less falls back to the ideal thread count, at least 1.
    pool_.setMaxThreadCount(limits_.workers > 0 ? limits_.workers : std::max(1, QThread::idealThreadCount()));
}

LoginGuard::~LoginGuard() {
    // Waiting jobs are dropped unrun; running ones are waited for.
    waiting_.clear();
    pool_.waitForDone();
}

// Backoff doubles per failure past the free ones. With firstDelaySec 2, 3 free failures and a
// count of 5, doublings is 2, so the delay is 8 s, capped by maxDelaySec; 3 s after the last
// failure, 5 s remain.
qint64 LoginGuard::wait(const store::FailureCount& f, int freeFailures, qint64 now) const {
    if (f.count < freeFailures) return 0;
    const qint64 since = std::max<qint64>(0, now - f.lastAt);
    if (since >= limits_.forgetSec) return 0;
    // At most 20 doublings keeps the shift in range.
    const int doublings = std::min(f.count - freeFailures, 20);
    const qint64 delay = std::min<qint64>(qint64(limits_.firstDelaySec) << doublings, limits_.maxDelaySec);
    return std::max<qint64>(0, delay - since);
}

bool LoginGuard::trusted(const store::SignInHistory& h, const QDateTime& now) const {
    // A trustedAt of 0 means no trust; trust lasts trustDays from the last recorded success.
    return h.trustedAt > 0 && now.toSecsSinceEpoch() - h.trustedAt < qint64(limits_.trustDays) * 86400;
}

qint64 LoginGuard::waitSeconds(const store::SignInHistory& h, const QDateTime& now) const {
    const qint64 t = now.toSecsSinceEpoch();
    auto recent = [&](const store::FailureCount& f) { return f.count > 0 && t - f.lastAt < limits_.forgetSec; };
    // An address that signed in to the login id before: only its own failures with it count.
    if (trusted(h, now)) return wait(h.pair, limits_.trustedFreeFailures, t);
    // An address without failures of its own or of its network is checked,
    // whatever others do to the login id.
    if (!recent(h.pair) && !recent(h.address) && !recent(h.network)) return 0;
    // The network's failures only decide whether an address is checked at all; they add no wait of
    // their own.
    return std::max({wait(h.pair, limits_.pairFreeFailures, t), wait(h.login, limits_.loginFreeFailures, t),
                     wait(h.address, limits_.addressFreeFailures, t)});
}

qint64 LoginGuard::waitSeconds(store::Store& db, const QString& loginId, const QString& address,
                               const QDateTime& now) const {
    return waitSeconds(db.signIns.history(loginId.toLower(), address, networkOf(address)), now);
}

void LoginGuard::recordFailure(store::Store& db, const QString& loginId, const QString& address,
                               const QDateTime& now) const {
    const qint64 t = now.toSecsSinceEpoch();
    // The login id is lowercased, as in every lookup, and the forget cutoff goes along with the
    // new failure.
    db.signIns.addFailure(loginId.toLower(), address, networkOf(address), t, t - limits_.forgetSec);
}

qint64 LoginGuard::addressWaitSeconds(store::Store& db, const QString& address, const QDateTime& now) const {
    // The address's failures across every login id and probe: a prober from
    // one address waits, its neighbours on the network do not.
    return wait(db.signIns.addressFailures(address), limits_.addressFreeFailures, now.toSecsSinceEpoch());
}

void LoginGuard::recordAddressFailure(store::Store& db, const QString& address, const QDateTime& now) const {
    const qint64 t = now.toSecsSinceEpoch();
    db.signIns.addAddressFailure(address, t, t - limits_.forgetSec);
}

void LoginGuard::recordSuccess(store::Store& db, const QString& loginId, const QString& address,
                               const QDateTime& now) const {
    const qint64 t = now.toSecsSinceEpoch();
    db.signIns.addSuccess(loginId.toLower(), address, t, t - qint64(limits_.trustDays) * 86400);
}

// The caller must hold mutex_. Tokens refill at accountPerMinute per minute up to accountBurst,
// and a new key starts full. With 6 per minute, the rate is 0.0001 per ms, so one spent token is
// back after 10 s.
LoginGuard::Bucket& LoginGuard::bucket(const QString& key, qint64 nowMs) {
    const double perMs = limits_.accountPerMinute / 60000.0;
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        // Full buckets hold nothing worth keeping: drop them now and then.
        if (buckets_.size() >= 4096) {
            for (auto b = buckets_.begin(); b != buckets_.end();) {
                if (b->tokens + double(nowMs - b->atMs) * perMs >= limits_.accountBurst)
                    b = buckets_.erase(b);
                else
                    ++b;
            }
        }
        it = buckets_.insert(key, Bucket{double(limits_.accountBurst), nowMs});
    }
    Bucket& b = *it;
    // A clock that steps backwards adds nothing instead of draining tokens.
    b.tokens = std::min<double>(limits_.accountBurst, b.tokens + double(std::max<qint64>(0, nowMs - b.atMs)) * perMs);
    b.atMs = nowMs;
    return b;
}

bool LoginGuard::signInAllowed(const QString& loginId, qint64 nowMs) {
    QMutexLocker lock(&mutex_);
    // This only looks; a token is spent by takeSignIn, which login.cpp calls after a verified
    // success.
    return bucket(loginId.toLower(), nowMs).tokens >= 1;
}

void LoginGuard::takeSignIn(const QString& loginId, qint64 nowMs) {
    QMutexLocker lock(&mutex_);
    Bucket& b = bucket(loginId.toLower(), nowMs);
    b.tokens = std::max(0.0, b.tokens - 1);
}

bool LoginGuard::logBusy(const QString& loginId, qint64 nowMs, int* since) {
    QMutexLocker lock(&mutex_);
    Bucket& b = bucket(loginId.toLower(), nowMs);
    // At most one log line per login id every 10 s; the lines held back are counted and handed
    // over in *since, then reset.
    if (b.loggedAtMs >= 0 && nowMs - b.loggedAtMs < 10000) {
        ++b.unlogged;
        return false;
    }
    *since = b.unlogged;
    b.unlogged = 0;
    b.loggedAtMs = nowMs;
    return true;
}

// An owner with no entry counts as 0 signed in.
bool LoginGuard::roomFor(int32_t ownerId) const { return signedIn_.value(ownerId) < limits_.maxPerAccount; }

void LoginGuard::countSignedIn(int32_t ownerId, int delta) {
    int& n = signedIn_[ownerId];
    n += delta;
    // Entries at zero or below are removed, so the map holds only owners with sessions.
    if (n <= 0) signedIn_.remove(ownerId);
}

bool LoginGuard::submit(const QString& clientAddress, std::function<void()> check, std::function<void()> done,
                        std::function<void()> cut) {
    // Queues and pending counts are keyed by the client's network, not its exact address.
    const QString address = networkOf(clientAddress);
    const int mine = pendingByAddress_.value(address);
    if (mine >= limits_.maxPendingPerAddress) return false;
    // When the global limit is reached, room is taken from the busiest network; if none qualifies,
    // the check is refused.
    if (pending_ >= limits_.maxPending && !cutLargest(mine)) return false;
    ++pendingByAddress_[address];
    ++pending_;
    std::deque<Job>& queue = waiting_[address];
    // A network joins the turn list only when its queue was empty, so each is listed at most once.
    if (queue.empty()) turn_.push_back(address);
    queue.push_back({std::move(check), std::move(done), std::move(cut)});
    pump();
    return true;
}

// Room for an address with `mine` checks pending: the newest waiting check
// of the address with the most goes, when that address has more than the
// newcomer would.
bool LoginGuard::cutLargest(int mine) {
    QString largest;
    int most = 0;
    for (auto it = waiting_.cbegin(); it != waiting_.cend(); ++it) {
        const int n = pendingByAddress_.value(it.key());
        if (!it->empty() && n > most) {
            most = n;
            largest = it.key();
        }
    }
    // Counts include running checks. With mine at 2, a network holding 3 is left alone, while one
    // holding 4 loses its newest waiting check.
    if (most <= mine + 1) return false;
    std::deque<Job>& queue = waiting_[largest];
    Job job = std::move(queue.back());
    queue.pop_back();
    if (queue.empty()) {
        waiting_.remove(largest);
        turn_.erase(std::find(turn_.begin(), turn_.end(), largest));
    }
    --pending_;
    if (--pendingByAddress_[largest] <= 0) pendingByAddress_.remove(largest);
    // The cut callback runs after all counts are updated.
    if (job.cut) job.cut();
    return true;
}

void LoginGuard::pump() {
    // Each pass takes one check from the front network and sends it to the back if more wait,
    // which gives round-robin among networks.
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
        // check runs on a pool thread. The counters are decremented on the guard's thread, then
        // done runs, and pump starts the next check.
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
