#include "domain/login.h"

#include "domain/accountpolicy.h"
#include "domain/loginguard.h"
#include "domain/passwords.h"
#include "store/store.h"

namespace hbs::server::domain {

namespace {
// A trust renewed within this long is not written again at each sign-in.
constexpr qint64 TrustRenewSecs = 24 * 3600;
}  // namespace

Login::Login(const QString& loginId, const QString& digest, const QString& address, LoginGuard* guard)
    : loginId_(loginId), digest_(digest), address_(address), guard_(guard) {}

bool Login::check(store::Store& db, const QDateTime& now) {
    if (guard_) {
        checkedAtMs_ = now.toMSecsSinceEpoch();
        if (!guard_->signInAllowed(loginId_, checkedAtMs_)) {
            busy_ = true;
            return false;
        }
        // The counts are shared by every server process on the database.
        const store::SignInHistory h = db.signIns.history(loginId_.toLower(), address_, networkOf(address_));
        wait_ = guard_->waitSeconds(h, now);
        if (wait_ > 0) return false;
        settled_ = h.pair.count == 0 && guard_->trusted(h, now) &&
                   now.toSecsSinceEpoch() - h.trustedAt < TrustRenewSecs;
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
        if (guard_) guard_->takeSignIn(loginId_, checkedAtMs_);
    }
}

bool Login::needsRecord() const {
    return (guard_ && (!ok_ || !settled_)) || (ok_ && !resetHash_.isEmpty());
}

void Login::record(store::Store& db, const QDateTime& now) {
    if (guard_) {
        if (!ok_)
            guard_->recordFailure(db, loginId_, address_, now);
        else if (!settled_)
            guard_->recordSuccess(db, loginId_, address_, now);
    }
    if (ok_ && !resetHash_.isEmpty()) db.accounts.settleReset(owner_->id, withReset_);
}

}  // namespace hbs::server::domain
