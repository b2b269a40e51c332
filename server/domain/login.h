#pragma once
// One sign-in attempt, in the three steps that run where their work belongs:
// check (with the database: the throttle and the account), verify (without
// it, slow: the password hash) and record (with the database again: the
// outcome is on record before the answer leaves, so that the client's next
// attempt, through any server process, sees it). The object goes from one
// thread to the next; no two steps run at once.
#include "store/rows.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace hbs::server::store {
class Store;
}

namespace hbs::server::domain {

class LoginGuard;

class Login {
public:
    // An attempt for `loginId` with the digest the client sent, from the
    // client address `address`. `guard` throttles; null for none.
    Login(const QString& loginId, const QString& digest, const QString& address, LoginGuard* guard);

    // Too many recent failures (see LoginGuard), or an account signing in
    // too often: false, and no password check at all. Otherwise reads the
    // account and a reset password waiting beside its password.
    bool check(store::Store& db, const QDateTime& now);
    // After a check that failed: whether for load (busy) rather than
    // failures, and the seconds still to wait for failures.
    bool busy() const { return busy_; }
    qint64 waitSeconds() const { return wait_; }

    // The digest against the password and the reset password; an unknown
    // login id costs as much as a known one.
    void verify();

    // Whether record() has anything to write: a failure to count, failures
    // to clear or a trust to renew, a reset password to settle.
    bool needsRecord() const;
    void record(store::Store& db, const QDateTime& now);

    bool ok() const { return ok_; }
    int32_t ownerId() const { return ok_ ? owner_->id : 0; }
    const QString& loginId() const { return loginId_; }
    // Why a verified attempt failed, for the log.
    const QString& why() const { return why_; }

private:
    QString loginId_, digest_, address_;
    LoginGuard* guard_;
    qint64 wait_ = 0;
    qint64 checkedAtMs_ = 0;
    bool busy_ = false;
    bool settled_ = false;  // a success would record nothing: no failures, recent trust
    std::optional<store::Owner> owner_;
    QString resetHash_;
    bool ok_ = false;
    bool withReset_ = false;  // signed in with the reset password
    QString why_;
};

}  // namespace hbs::server::domain
