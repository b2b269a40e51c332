// Accounts: sign-up codes, add, get, update, delete, and the password reset.
// getOwner never hands out a password: the field comes back blank.
#include "dispatch.h"
#include "mail.h"
#include "password.h"
#include "storage.h"
#include "protocol/clock.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace hbs::server {
using namespace hbs::proto;

namespace {

// addOwner accepts a code only if it was issued within the last 1800 s.
constexpr qint64 CodeLifetimeSecs = 30 * 60;
constexpr qint64 CodeWindowSecs = 60 * 60;  // at most CodesPerWindow code requests per address
constexpr int CodesPerWindow = 5;
constexpr qint64 ResetQuietSecs = 10 * 60;  // no second reset mail within this

qint64 nowSecs() { return Clock::now().toSecsSinceEpoch(); }

// The anchors make the whole string match. The pattern is compiled once, on first use.
bool validLoginId(const QString& id) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]{1,30}$"));
    return re.match(id).hasMatch();
}
// Checks only for an '@', a '.' and no whitespace, so "a@b." passes.
bool validEmail(const QString& e) { return e.contains('@') && e.contains('.') && !e.contains(QRegularExpression("\\s")); }

// The id is taken as sent; updOwner compares it with the session before using it.
OwnerAccount accountOf(const OwnerRec& r) {
    OwnerAccount a;
    a.id = r.ownerId();
    a.loginId = r.loginId().trimmed();
    a.primaryEmail = r.primaryEmail().trimmed();
    a.backupEmail = r.backupEmail().trimmed();
    a.firstName = r.firstName().trimmed();
    a.lastName = r.lastName().trimmed();
    return a;
}

// Why the account fields cannot be stored; empty when they can.
QString accountProblem(const OwnerAccount& a) {
    // The first failing check gives the reason, in the order login id, primary address, backup
    // address. A blank backup address is allowed.
    if (!validLoginId(a.loginId)) return QStringLiteral("login id must be 1 to 30 letters and digits");
    if (!validEmail(a.primaryEmail)) return QStringLiteral("not a primary e-mail address");
    if (!a.backupEmail.isEmpty() && !validEmail(a.backupEmail)) return QStringLiteral("not a backup e-mail address");
    return QString();
}

// Runs `work` on a worker thread (password hashing is slow) with a database
// connection of its own; a database failure there answers -1.
template <class Rec>
Reply offloaded(HandlerContext& ctx, int32_t event, Rec r, std::function<Reply(Storage&, Rec&)> work) {
    // The job runs after this call returns and uses its own Storage, not ctx.db. So it captures
    // the database path and a copy of the session, which it needs for logging.
    const QString path = ctx.db.path();
    const SessionState session = ctx.session;
    Reply reply;
    reply.offload = [path, session, event, r, work]() mutable {
        Storage db;
        QString why;
        try {
            // A failed open takes the same -1 path as a StorageError thrown inside work.
            if (!db.open(path, &why)) throw StorageError(why.toStdString());
            return work(db, r);
        } catch (const StorageError& e) {
            HandlerContext::logFor(session, QStringLiteral("refused %1: database failure (-1): %2")
                                                .arg(eventName(event), QString::fromUtf8(e.what())));
            return Reply::refuse(refDbFailure);
        }
    };
    return reply;
}

// The refusal still sends the record back, with errCode set and the password blanked, so the
// client reads the outcome from errCode.
Reply refused(HandlerContext& ctx, OwnerRec& r, int32_t event, AccountResult code, const QString& why) {
    ctx.log(QStringLiteral("%1 refused with %2: %3").arg(eventName(event)).arg(int(code)).arg(why));
    r.setErrCode(code);
    r.setPassword(QString());
    return Reply::record(event, r);
}

Reply addOwner(HandlerContext& ctx, const QByteArray& payload) {
    OwnerRec r;
    r.assign(payload);
    const OwnerAccount a = accountOf(r);
    const QString digest = r.password().trimmed();
    // The order of checks is: fields, blank password, sign-up flag, taken id, issued code. The
    // first failure decides the code and the logged reason.
    if (const QString why = accountProblem(a); !why.isEmpty()) return refused(ctx, r, evAddOwner, accRefused, why);
    if (digest.isEmpty()) return refused(ctx, r, evAddOwner, accRefused, QStringLiteral("blank password"));
    if (!r.signUpFlag()) return refused(ctx, r, evAddOwner, accRefused, QStringLiteral("not a sign-up"));
    // addAccount on the worker reports a duplicate again, since another sign-up can take the id
    // after this check.
    if (ctx.db.accountByLogin(a.loginId)) return refused(ctx, r, evAddOwner, accDuplicate, "login id \"" + a.loginId + "\" taken");
    // A code must have been issued for this exact login id and primary address. For example, with
    // now at 10000, only codes issued from 8200 on count.
    if (!ctx.db.regCodeIssued(a.loginId, a.primaryEmail, nowSecs() - CodeLifetimeSecs))
        return refused(ctx, r, evAddOwner, accRefused, QStringLiteral("no sign-up code issued for this login id and address"));
    const SessionState session = ctx.session;
    // Hashing and the insert run off the event loop. addAccount's result becomes errCode, and the
    // owner id is returned only on success.
    return offloaded<OwnerRec>(ctx, evAddOwner, r, [a, digest, session](Storage& db, OwnerRec& rec) {
        int32_t id = 0;
        const AccountResult res = db.addAccount(a, passwords::hash(digest), &id);
        HandlerContext::logFor(session, res == accOk
                                            ? QStringLiteral("account \"%1\" created as owner %2").arg(a.loginId).arg(id)
                                            : QStringLiteral("addOwner refused with 2: login id \"%1\" taken").arg(a.loginId));
        rec.setErrCode(res);
        rec.setOwnerId(res == accOk ? id : 0);
        rec.setPassword(QString());
        return Reply::record(evAddOwner, rec);
    });
}

Reply getOwner(HandlerContext& ctx, const QByteArray& payload) {
    OwnerRec r;
    r.assign(payload);
    r.setPassword(QString());
    // The account is looked up only when the id is the session's. Any other id gives nullopt and
    // is refused as not found, like a missing account.
    const auto a = r.ownerId() == ctx.session.ownerId ? ctx.db.account(r.ownerId()) : std::nullopt;
    if (!a) return refused(ctx, r, evGetOwner, accNotFound, QStringLiteral("not the signed-in account"));
    r.setErrCode(accOk);
    r.setLoginId(a->loginId);
    r.setPrimaryEmail(a->primaryEmail);
    r.setBackupEmail(a->backupEmail);
    r.setFirstName(a->firstName);
    r.setLastName(a->lastName);
    return Reply::record(evGetOwner, r);
}

Reply updOwner(HandlerContext& ctx, const QByteArray& payload) {
    OwnerRec r;
    r.assign(payload);
    if (r.ownerId() != ctx.session.ownerId)
        return refused(ctx, r, evUpdOwner, accNotFound, QStringLiteral("not the signed-in account"));
    const OwnerAccount a = accountOf(r);
    if (const QString why = accountProblem(a); !why.isEmpty()) return refused(ctx, r, evUpdOwner, accRefused, why);
    const QString digest = r.password().trimmed();
    // A blank password keeps the stored one. updateAccount gets an empty hash, and nothing is
    // offloaded because there is nothing to hash.
    if (digest.isEmpty()) {
        const AccountResult res = ctx.db.updateAccount(a, QString());
        if (res != accOk) return refused(ctx, r, evUpdOwner, res, "login id \"" + a.loginId + "\" taken");
        ctx.log(QStringLiteral("account %1 updated").arg(a.id));
        r.setErrCode(accOk);
        return Reply::record(evUpdOwner, r);
    }
    const SessionState session = ctx.session;
    // With a new password, hashing and the update run on the worker, and updateAccount's result
    // becomes errCode.
    return offloaded<OwnerRec>(ctx, evUpdOwner, r, [a, digest, session](Storage& db, OwnerRec& rec) {
        const AccountResult res = db.updateAccount(a, passwords::hash(digest));
        HandlerContext::logFor(session, res == accOk
                                            ? QStringLiteral("account %1 updated, with a new password").arg(a.id)
                                            : QStringLiteral("updOwner refused with 2: login id \"%1\" taken").arg(a.loginId));
        rec.setErrCode(res);
        rec.setPassword(QString());
        return Reply::record(evUpdOwner, rec);
    });
}

Reply delOwner(HandlerContext& ctx, const QByteArray& payload) {
    OwnerRec r;
    r.assign(payload);
    if (r.ownerId() != ctx.session.ownerId)
        return refused(ctx, r, evDelOwner, accNotFound, QStringLiteral("not the signed-in account"));
    ctx.db.deleteAccount(r.ownerId());
    r.setErrCode(accOk);
    r.setPassword(QString());
    Reply reply = Reply::record(evDelOwner, r);
    const int32_t id = r.ownerId();
    // Deleting the account does not touch the session here. The reply's apply callback clears the
    // sign-in on the connection's SessionState and logs it there. It captures only the id.
    reply.apply = [id](SessionState& s) {
        s.loggedIn = false;
        s.ownerId = 0;
        HandlerContext::logFor(s, QStringLiteral("account %1 deleted; signed out").arg(id));
    };
    return reply;
}

// Sends a mail off the event loop; `done` turns the outcome into the reply.
template <class Rec>
Reply mailThenReply(const mail::Message& m, int32_t event, Rec r, std::function<void(Rec&, bool)> done) {
    Reply reply;
    reply.offload = [m, event, r, done]() mutable {
        const bool ok = mail::send(m, nullptr);
        done(r, ok);
        return Reply::record(event, r);
    };
    return reply;
}

Reply getRegCode(HandlerContext& ctx, const QByteArray& payload) {
    RegCodeRec r;
    r.assign(payload);
    const QString loginId = r.loginId().trimmed();
    const QString email = r.primaryEmail().trimmed();
    // The code and the emailed flag are cleared first, so a refusal never carries values from the
    // request.
    r.setRegCode(QString());
    r.setCodeEmailed(false);
    auto refuse = [&](AccountResult code, const QString& why) {
        ctx.log(QStringLiteral("getRegCode refused with %1: %2").arg(int(code)).arg(why));
        r.setErrCode(code);
        return Reply::record(evGetRegCode, r);
    };
    if (!validLoginId(loginId)) return refuse(accRefused, QStringLiteral("login id must be 1 to 30 letters and digits"));
    if (!validEmail(email)) return refuse(accRefused, QStringLiteral("not an e-mail address"));
    if (ctx.db.accountByLogin(loginId)) return refuse(accDuplicate, "login id \"" + loginId + "\" taken");
    const qint64 now = nowSecs();
    // The limit is counted per e-mail address, not per login id. For example, five codes issued
    // for the address in the last 3600 s mean the sixth request is refused as rate-limited.
    if (ctx.db.regCodesSince(email, now - CodeWindowSecs) >= CodesPerWindow)
        return refuse(accRateLimited, "too many code requests for " + email);
    // Four digits, zero-padded, from the system generator: 42 becomes "0042".
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), 4, 10, QChar('0'));
    // The code is stored before any mail goes out. It counts toward the limit, and addOwner
    // accepts it even if the mail then fails.
    ctx.db.addRegCode(loginId, email, code, now);
    ctx.log(QStringLiteral("sign-up code issued for \"%1\" <%2>").arg(loginId, email));
    r.setErrCode(accOk);
    r.setRegCode(code);
    // The code is already in the record, so without SMTP the reply alone delivers it.
    if (!mail::config().smtp()) return Reply::record(evGetRegCode, r);  // the client shows the code
    mail::Message m;
    m.to = email;
    m.subject = QStringLiteral("Your registration code");
    m.text = QStringLiteral("Your registration code for the login id %1 is %2.\n\n"
                            "Type it in the New Account window to create your account. The code is valid for "
                            "30 minutes.\n")
                 .arg(loginId, code);
    // If the mail fails, errCode becomes accMailFailed, but the code stays stored and in the
    // record.
    return mailThenReply<RegCodeRec>(m, evGetRegCode, r, [](RegCodeRec& rec, bool ok) {
        if (ok)
            rec.setCodeEmailed(true);
        else
            rec.setErrCode(accMailFailed);
    });
}

// Ten characters drawn from the alphabet; sizeof minus 1 keeps the terminating NUL out of the
// draw.
QString newPassword() {
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString pw;
    for (int i = 0; i < 10; ++i) pw += QChar(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    return pw;
}

Reply resetPass(HandlerContext& ctx, const QByteArray& payload) {
    ResetPassRec r;
    r.assign(payload);
    const QString loginId = r.loginId().trimmed();
    const QString email = r.emailAddr().trimmed();
    auto refuse = [&](const QString& why) {
        ctx.log(QStringLiteral("resetPass refused with 11: %1").arg(why));
        r.setErrCode(accNoMatch);
        return Reply::record(evResetPass, r);
    };
    std::optional<OwnerAccount> byLogin, byEmail;
    // A login id, if given, picks the account. An address given with it must belong to that same
    // account.
    if (!loginId.isEmpty()) {
        byLogin = ctx.db.accountByLogin(loginId);
        if (!byLogin) return refuse("no account \"" + loginId + "\"");
    }
    if (!email.isEmpty()) {
        const QVector<OwnerAccount> found = ctx.db.accountsByEmail(email);
        if (byLogin) {
            bool match = false;
            for (const OwnerAccount& a : found) match = match || a.id == byLogin->id;
            if (!match) return refuse("the address " + email + " is not the account's");
        } else if (found.size() != 1) {
            return refuse(found.isEmpty() ? "no account with the address " + email
                                          : "several accounts have the address " + email);
        } else {
            byEmail = found.first();
        }
    }
    // Every refusal here answers accNoMatch, including the case where both fields are blank.
    if (!byLogin && !byEmail) return refuse(QStringLiteral("neither a login id nor an address given"));
    const OwnerAccount a = byLogin ? *byLogin : *byEmail;
    const qint64 now = nowSecs();
    qint64 at = 0;
    // A reset hash set less than 600 s ago answers ok without a new password or mail. For example,
    // a hash set at 1000 still blocks a new one at 1500.
    if (!ctx.db.resetHash(a.id, &at).isEmpty() && now - at < ResetQuietSecs) {
        ctx.log(QStringLiteral("reset for account %1 repeated within 10 minutes; no further mail").arg(a.id));
        r.setErrCode(accOk);
        return Reply::record(evResetPass, r);
    }
    // The old password keeps working until either one is used to sign in.
    const QString pw = newPassword();
    ctx.log(QStringLiteral("password reset for account %1; mail to %2").arg(a.id).arg(a.primaryEmail));
    mail::Message m;
    m.to = a.primaryEmail;
    m.subject = QStringLiteral("Your login id and new password");
    m.text = QStringLiteral("Your login id: %1\nYour new password: %2\n\n"
                            "Sign in with the new password and change it in Account Settings. Until you sign in, "
                            "your old password keeps working too; signing in with either one drops the other.\n")
                 .arg(a.loginId, pw);
    const int32_t id = a.id;
    // The hash is stored before the mail is sent. It is made from clientDigest of the new
    // password, which is the form a login's password field carries. If the mail fails, the hash
    // stays and the reply says accMailFailed.
    return offloaded<ResetPassRec>(ctx, evResetPass, r, [id, pw, now, m](Storage& db, ResetPassRec& rec) {
        db.setResetHash(id, passwords::hash(passwords::clientDigest(pw)), now);
        rec.setErrCode(mail::send(m, nullptr) ? accOk : accMailFailed);
        return Reply::record(evResetPass, rec);
    });
}

}  // namespace

// Binds each account event to its handler on the dispatcher.
void registerAccountHandlers(Dispatcher& d) {
    d.add(evAddOwner, addOwner);
    d.add(evGetOwner, getOwner);
    d.add(evUpdOwner, updOwner);
    d.add(evDelOwner, delOwner);
    d.add(evGetRegCode, getRegCode);
    d.add(evResetPass, resetPass);
}

}  // namespace hbs::server
