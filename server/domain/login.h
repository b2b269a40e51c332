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
    // client address `address`. `guard` throttles failures; null for none.
    Login(const QString& loginId, const QString& digest, const QString& address, const LoginGuard* guard);

    // Too many recent failures for the login id or from the address: false,
    // and no password check at all until the wait is over. Otherwise reads
    // the account and a reset password waiting beside its password.
    bool check(store::Store& db, const QDateTime& now);
    // After a check that failed: the seconds still to wait.
    qint64 waitSeconds() const { return wait_; }

    // The digest against the password and the reset password; an unknown
    // login id costs as much as a known one.
    void verify();

    // Whether record() has anything to write: failures to count or clear, a
    // reset password to settle.
    bool needsRecord() const;
    void record(store::Store& db, const QDateTime& now);

    bool ok() const { return ok_; }
    int32_t ownerId() const { return ok_ ? owner_->id : 0; }
    const QString& loginId() const { return loginId_; }
    // Why a verified attempt failed, for the log.
    const QString& why() const { return why_; }

private:
    QString loginId_, digest_, address_;
    const LoginGuard* guard_;
    qint64 wait_ = 0;
    bool failuresOnRecord_ = false;  // the login id has failures to clear
    std::optional<store::Owner> owner_;
    QString resetHash_;
    bool ok_ = false;
    bool withReset_ = false;  // signed in with the reset password
    QString why_;
};

}  // namespace hbs::server::domain
