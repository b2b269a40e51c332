#pragma once
// What keeps a flood of sign-in attempts from costing the server its time:
// failed logins are throttled per login id and per client address (a growing
// wait after a few failures; an attempt that must still wait is refused
// without hashing), and the password checks wait in a bounded queue served
// in turn across client addresses, so one address cannot hold up the others.
//
// The failure counts live in the database, so that every server process on
// it throttles alike; the throttling calls take the storage of the calling
// thread and are safe on any thread. The queue belongs to this process and
// lives on the event loop thread; only the checks run on its threads.
#include "store/rows.h"

#include <QDateTime>
#include <QHash>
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
    int loginFreeFailures = 5;     // failures of one login id before it must wait
    int addressFreeFailures = 20;  // failures from one address before it must wait
    int firstDelaySec = 1;         // the first wait; it doubles with each further failure
    int maxDelaySec = 300;
    int forgetSec = 15 * 60;       // failures older than this are forgotten
    int maxPending = 512;          // password checks waiting or running, all addresses
    int maxPendingPerAddress = 256;
    int workers = 0;               // threads for the checks; 0: one per core
};

class LoginGuard : public QObject {
    Q_OBJECT
public:
    explicit LoginGuard(const GuardLimits& limits = {}, QObject* parent = nullptr);
    ~LoginGuard() override;

    // Seconds an attempt for this login id from this address must still
    // wait; 0 when it may be checked. Letter case of the login id is ignored.
    // One small read; *loginFailures tells whether the login id has failures
    // on record (a success then has something to clear).
    qint64 waitSeconds(store::Store& db, const QString& loginId, const QString& address, const QDateTime& now,
                       bool* loginFailures = nullptr) const;
    void recordFailure(store::Store& db, const QString& loginId, const QString& address, const QDateTime& now) const;
    // The requests open to anyone (codes, sign-up, reset) that a prober
    // learns from: refused while the address must wait, and each refusal
    // counts as a failed sign-in from the address.
    qint64 addressWaitSeconds(store::Store& db, const QString& address, const QDateTime& now) const;
    void recordAddressFailure(store::Store& db, const QString& address, const QDateTime& now) const;
    // A successful sign-in clears the login id's failures.
    void recordSuccess(store::Store& db, const QString& loginId) const;

    // Queues a password check; `check` runs on a worker thread, `done` then
    // on this object's thread. False (nothing queued) when the queue is full.
    bool submit(const QString& address, std::function<void()> check, std::function<void()> done);
    int pending() const { return pending_; }

private:
    struct Job {
        std::function<void()> check;
        std::function<void()> done;
    };
    qint64 wait(const store::FailureCount& f, int freeFailures, qint64 now) const;
    void pump();

    GuardLimits limits_;
    QThreadPool pool_;
    // Waiting checks per address, and the addresses in the order they are served.
    QHash<QString, std::deque<Job>> waiting_;
    std::deque<QString> turn_;
    QHash<QString, int> pendingByAddress_;
    int pending_ = 0;
    int running_ = 0;
};

}  // namespace hbs::server::domain
