// hello, login, disconnect.
#include "dispatch.h"
#include "loginguard.h"
#include "protocol/clock.h"
#include "password.h"
#include "storage.h"

namespace hbs::server {
using namespace hbs::proto;

namespace {

Reply hello(HandlerContext& ctx, const QByteArray& payload) {
    HelloRec r;
    r.assign(payload);
    if (r.version() != ProtocolVersion) {
        ctx.log(QStringLiteral("refused hello with protocol version %1 (-3)").arg(r.version()));
        return Reply::refuse(refVersion);
    }
    r.setErrCode(0);
    return Reply::record(evHello, r);
}

Reply login(HandlerContext& ctx, const QByteArray& payload) {
    LoginRec r;
    r.assign(payload);
    const QString loginId = r.loginId().trimmed();
    const QString digest = r.password().trimmed();
    // A new attempt signs out whoever was signed in on this connection.
    ctx.session.loggedIn = false;
    ctx.session.ownerId = 0;
    r.setPassword(QString());  // the digest does not travel back
    r.setOwnerId(0);
    r.setErrCode(1);
    const Reply refused = Reply::record(evLogin, r);

    // Too many recent failures for this login id or from this address: no
    // password check at all until the wait is over. The counts are shared by
    // every server process on the database.
    const QString address = ctx.session.address;
    LoginGuard* guard = ctx.logins;
    bool failures = false;
    if (guard) {
        const qint64 wait = guard->waitSeconds(ctx.db, loginId, address, Clock::now(), &failures);
        if (wait > 0) {
            ctx.log(QStringLiteral("refused login \"%1\": too many failures, %2 s to wait").arg(loginId).arg(wait));
            return refused;
        }
    }

    const std::optional<Owner> owner = loginId.isEmpty() ? std::nullopt : ctx.db.ownerByLogin(loginId);
    // A reset password waits beside the old one until either is used.
    const QString resetHash = owner ? ctx.db.resetHash(owner->id) : QString();

    Reply reply;
    reply.whenQueueFull = [refused]() { return refused; };
    reply.offload = [r, owner, digest, loginId, guard, address, resetHash, failures]() mutable {
        bool ok = false;
        bool withReset = false;
        QString why;
        if (!owner) {
            passwords::burn(digest);
            why = QStringLiteral("unknown login id");
        } else if (!passwords::verify(digest, owner->passHash) &&
                   !(withReset = !resetHash.isEmpty() && passwords::verify(digest, resetHash))) {
            why = QStringLiteral("wrong password");
        } else if (!owner->active) {
            why = QStringLiteral("account inactive");
        } else {
            ok = true;
        }
        r.setErrCode(ok ? 0 : 1);
        r.setOwnerId(ok ? owner->id : 0);
        Reply out = Reply::record(evLogin, r);
        const int32_t id = ok ? owner->id : 0;
        const bool settleReset = ok && !resetHash.isEmpty();
        // The outcome is on record before the reply leaves, so that the
        // client's next attempt, through any server process, sees it. A
        // sign-in writes only when there are failures to clear or a reset
        // to settle.
        if ((guard && (!ok || failures)) || settleReset) {
            out.store = [ok, guard, loginId, address, id, settleReset, withReset](Storage& db) {
                if (guard) {
                    if (ok)
                        guard->recordSuccess(db, loginId);
                    else
                        guard->recordFailure(db, loginId, address, Clock::now());
                }
                if (settleReset) db.settleReset(id, withReset);
            };
        }
        out.apply = [ok, id, why, loginId](SessionState& s) {
            s.loggedIn = ok;
            s.ownerId = id;
            HandlerContext::logFor(s, ok ? QStringLiteral("login \"%1\" as owner %2").arg(loginId).arg(id)
                                         : QStringLiteral("refused login \"%1\": %2").arg(loginId, why));
        };
        return out;
    };
    return reply;
}

Reply disconnect(HandlerContext&, const QByteArray&) {
    Reply r;
    r.event = evDisconnect;
    r.closeAfter = true;
    return r;
}

}  // namespace

void registerSessionHandlers(Dispatcher& d) {
    d.add(evHello, hello);
    d.add(evLogin, login);
    d.add(evDisconnect, disconnect);
}

}  // namespace hbs::server
