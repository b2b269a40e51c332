#pragma once
// What keeps a flood of sign-in attempts from costing the server its time or
// an owner the use of the account.
//
// Failed logins are throttled per (login id, address): a growing wait after
// a few failures; an attempt that must still wait is refused without
// hashing. A flood against a login id from many addresses slows only the
// addresses that have failures on record, their own or their network's (an
// IPv4 /24, an IPv6 /64): an address whose network has no failure with the
// login id is always checked, so a flood costs one check per network before
// all of it waits. An address that signed in to the login id before is
// trusted for a long time (only its own failures with that login id count,
// and it gets more of them). An address failing across many login ids waits
// too.
//
// Successful sign-ins of one account are rate-limited as well (a burst, then
// a steady rate), and the signed-in connections of one account capped; a
// refusal for load is answered as "server busy", never as a wrong password.
//
// The password checks wait in a bounded queue served in turn across client
// networks. When it is full, the network with the most waiting checks loses
// its newest one to make room for one with fewer: whoever fills the queue is
// refused, not a newcomer.
//
// The failure counts and the trusted addresses live in the database, so that
// every server process on it throttles alike; those calls take the storage
// of the calling thread and are safe on any thread. The sign-in rate is
// kept per process and safe on any thread. The queue and the connection
// counts belong to this process and live on the event loop thread; only the
// checks run on the queue's threads.
#include "store/rows.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <deque>
#include <functional>

namespace hbs::server::store {
class Store;
}

namespace hbs::server::domain {

struct GuardLimits {
    int pairFreeFailures = 5;      // failures of a login id from one address before that address waits
    int trustedFreeFailures = 10;  // the same for an address that signed in to the login id before
    int loginFreeFailures = 5;     // failures of a login id before its failing addresses all wait
    int addressFreeFailures = 20;  // failures from one address, any login id, before it waits
    int firstDelaySec = 1;         // the first wait; it doubles with each further failure
    int maxDelaySec = 300;
    int forgetSec = 15 * 60;       // failures older than this are forgotten
    int trustDays = 90;            // an address is trusted this long after its last sign-in
    int maxPending = 512;          // password checks waiting or running, all networks
    int maxPendingPerAddress = 256; // ... from one network
    int workers = 0;               // threads for the checks; 0: one per core
    int accountBurst = 100;        // successful sign-ins of one account at once ...
    int accountPerMinute = 300;    // ... and then this many a minute
    int maxPerAccount = 128;       // signed-in connections of one account (this process)
};

// Why an attempt is not checked.
enum class Hold {
    None,      // check it
    Failures,  // too many failures: wait
    Busy,      // the account signs in too often: try again shortly
};

// The network a client address belongs to, for fairness between client
// machines: an IPv4 /24 or an IPv6 /64 (the address itself when it is neither).
QString networkOf(const QString& address);

class LoginGuard : public QObject {
    Q_OBJECT
public:
    explicit LoginGuard(const GuardLimits& limits = {}, QObject* parent = nullptr);
    ~LoginGuard() override;
    const GuardLimits& limits() const { return limits_; }

    // Seconds an attempt for the login id from the address must still wait,
    // given what is on record; 0 when it may be checked.
    qint64 waitSeconds(const store::SignInHistory& h, const QDateTime& now) const;
    // The same with one small read. Letter case of the login id is ignored.
    qint64 waitSeconds(store::Store& db, const QString& loginId, const QString& address, const QDateTime& now) const;
    // Whether the address counts as trusted for the login id now.
    bool trusted(const store::SignInHistory& h, const QDateTime& now) const;
    void recordFailure(store::Store& db, const QString& loginId, const QString& address, const QDateTime& now) const;
    // A successful sign-in: the pair's failures go, the address is trusted.
    void recordSuccess(store::Store& db, const QString& loginId, const QString& address, const QDateTime& now) const;
    // The requests open to anyone (codes, sign-up, reset) that a prober
    // learns from: refused while the address must wait, and each refusal
    // counts as a failure of the address.
    qint64 addressWaitSeconds(store::Store& db, const QString& address, const QDateTime& now) const;
    void recordAddressFailure(store::Store& db, const QString& address, const QDateTime& now) const;

    // False when the account has used up its sign-ins for now; takeSignIn
    // counts one (a successful check).
    bool signInAllowed(const QString& loginId, qint64 nowMs);
    void takeSignIn(const QString& loginId, qint64 nowMs);
    // Whether a refusal for the account's sign-in rate is to be logged now:
    // the first, then at most one line every 10 s with the count of those
    // not logged since (*since), so that a flood does not flood the log.
    bool logBusy(const QString& loginId, qint64 nowMs, int* since);

    // Signed-in connections per account (event loop thread).
    bool roomFor(int32_t ownerId) const;
    void countSignedIn(int32_t ownerId, int delta);

    // Queues a password check of a client at `address`; `check` runs on a
    // worker thread, `done` then on this object's thread. False (nothing
    // queued) when the queue has no room for the address's network. A check
    // waiting in the queue may later be cut to make room for another
    // network: `cut` then runs instead of both.
    bool submit(const QString& address, std::function<void()> check, std::function<void()> done,
                std::function<void()> cut = {});
    int pending() const { return pending_; }

private:
    struct Job {
        std::function<void()> check;
        std::function<void()> done;
        std::function<void()> cut;
    };
    struct Bucket {
        double tokens = 0;
        qint64 atMs = 0;
        qint64 loggedAtMs = -1;  // the last refusal logged
        int unlogged = 0;        // refusals since
    };
    qint64 wait(const store::FailureCount& f, int freeFailures, qint64 now) const;
    Bucket& bucket(const QString& key, qint64 nowMs);  // with mutex_ held
    bool cutLargest(int mine);
    void pump();

    GuardLimits limits_;
    QThreadPool pool_;
    // Waiting checks per address, and the addresses in the order they are served.
    QHash<QString, std::deque<Job>> waiting_;
    std::deque<QString> turn_;
    QHash<QString, int> pendingByAddress_;
    int pending_ = 0;
    int running_ = 0;
    QMutex mutex_;  // guards buckets_
    QHash<QString, Bucket> buckets_;
    QHash<int32_t, int> signedIn_;
};

}  // namespace hbs::server::domain
