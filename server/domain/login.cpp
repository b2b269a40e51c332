#include "domain/login.h"

#include "domain/accountpolicy.h"
#include "domain/loginguard.h"
#include "domain/passwords.h"
#include "store/store.h"

namespace hbs::server::domain {

Login::Login(const QString& loginId, const QString& digest, const QString& address, const LoginGuard* guard)
    : loginId_(loginId), digest_(digest), address_(address), guard_(guard) {}

bool Login::check(store::Store& db, const QDateTime& now) {
    // The counts are shared by every server process on the database.
    if (guard_) {
        wait_ = guard_->waitSeconds(db, loginId_, address_, now, &failuresOnRecord_);
        if (wait_ > 0) return false;
    }
    if (!loginId_.isEmpty()) owner_ = db.accounts.owner(loginId_);
    // A reset password waits beside the old one until either is used, for a
    // day at most.
    qint64 at = 0;
    if (owner_) resetHash_ = db.accounts.resetHash(owner_->id, &at);
    if (!resetHash_.isEmpty() && now.toSecsSinceEpoch() - at >= accountPolicy().resetLifetimeSecs) resetHash_.clear();
    return true;
}

void Login::verify() {
    // A refused attempt costs two hash runs whatever the account: an unknown
    // login id, or one with or without a reset password waiting, all look alike.
    if (!owner_) {
        passwords::burn(digest_);
        passwords::burn(digest_);
        why_ = QStringLiteral("unknown login id");
    } else if (!passwords::verify(digest_, owner_->passHash) &&
               !(withReset_ = resetHash_.isEmpty() ? (passwords::burn(digest_), false)
                                                   : passwords::verify(digest_, resetHash_))) {
        why_ = QStringLiteral("wrong password");
    } else if (!owner_->active) {
        why_ = QStringLiteral("account inactive");
    } else {
        ok_ = true;
    }
}

bool Login::needsRecord() const {
    // A sign-in writes only when there are failures to clear or a reset to settle.
    return (guard_ && (!ok_ || failuresOnRecord_)) || (ok_ && !resetHash_.isEmpty());
}

void Login::record(store::Store& db, const QDateTime& now) {
    if (guard_) {
        if (ok_)
            guard_->recordSuccess(db, loginId_);
        else
            guard_->recordFailure(db, loginId_, address_, now);
    }
    if (ok_ && !resetHash_.isEmpty()) db.accounts.settleReset(owner_->id, withReset_);
}

}  // namespace hbs::server::domain
