// Accounts: sign-up codes, add, get, update, delete, and the password reset.
// getOwner never hands out a password: the field comes back blank.
//
// An account belongs to whoever reads the mail: with SMTP, a sign-up needs
// the code mailed to its address (sent back in addOwner's mailedCode) and a
// new address takes effect only once the code mailed to it comes back with
// updOwner. Without SMTP nobody can prove an address, so sign-up is closed
// unless the administrator opens it. The requests open to anyone run off the
// event loop, count their refusals against the client address as failed
// sign-ins do, and cause no more mail per hour than the policy allows.
#include "domain/accountpolicy.h"
#include "domain/loginguard.h"
#include "domain/mail.h"
#include "domain/passwords.h"
#include "handlers/handler.h"
#include "protocol/clock.h"
#include "protocol/validity.h"
#include "store/store.h"

#include <QLocale>
#include <QRandomGenerator>
#include <type_traits>

namespace hbs::server::handlers {

using namespace hbs::proto;
using namespace hbs::server::store;
namespace mail = domain::mail;
namespace passwords = domain::passwords;

namespace {

using Code = Accounts::Code;
using CodeCheck = Accounts::CodeCheck;

// Every time read in this file comes from Clock::now, so code lifetimes, hourly windows, address
// waits and reset lifetimes are all measured on the one clock.
QDateTime now() { return Clock::now(); }

// Login ids as every program takes them (validity.h); an account keeps a
// longer one it has while it does not change it.
const QString LoginIdRule = QStringLiteral("login id must be 1 to %1 letters and digits").arg(MaxLoginIdChars);

// Copies the account fields of the request with surrounding blanks trimmed; the password and the
// mailed code are not part of the account and the callers read them separately.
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
// `storedLoginId`: the account's login id as stored (empty for a new one).
QString accountProblem(const OwnerAccount& a, const QString& storedLoginId = {}) {
    // validLoginIdFor gets the stored login id so that an existing account may keep a longer id
    // unchanged; for a new account the empty default leaves only the plain rule. A blank backup
    // address is accepted, a non-blank one must be an address.
    if (!validLoginIdFor(a.loginId, storedLoginId)) return LoginIdRule;
    if (!validEmail(a.primaryEmail)) return QStringLiteral("not a primary e-mail address");
    if (!a.backupEmail.isEmpty() && !validEmail(a.backupEmail)) return QStringLiteral("not a backup e-mail address");
    return QString();
}

bool mailing() { return mail::config().smtp(); }
// Sign-up is taken when codes can be mailed, or when the policy opens it without mail.
bool signUpTaken() { return mailing() || domain::accountPolicy().signUpOpen; }

// `work` on a database connection of its own, opened on the thread that
// runs it: off the event loop and the database workers, in the queue of
// slow work served in turn across client addresses.
template <class Rec>
Answer<Rec> onOwnConnection(Context& ctx, std::function<int32_t(Store&, Rec&)> work) {
    // The job captures the database location, not the request's connection, so it opens its own
    // Store on whatever thread runs it; a failed open throws StorageError instead of giving a
    // result code. The int32_t the work returns becomes the answer's result.
    return Answer<Rec>::slow([location = ctx.db.location(), work](Rec& r) {
        Store db;
        QString why;
        if (!db.open(location, &why)) throw StorageError(why.toStdString());
        return work(db, r);
    });
}

// The requests open to anyone, on their own connection: refused at once
// while the client address must wait after refusals (as after failed
// sign-ins); a refusal that tells a prober something counts as one.
struct Public {
    // A copy of the session, carried into the slow job with the rest of this struct.
    SessionState session;
    // May be null, as updOwner passes it: then no wait applies and no refusal is recorded.
    const domain::LoginGuard* guard;
    const char* op;

    // Logs the refusal and, only when `counts` is set and there is a guard, records a failure
    // against the client address, which lengthens the waits throttled reports later. Returns the
    // code so callers can return it directly.
    int32_t refuse(Store& db, AccountResult code, const QString& why, bool counts) const {
        Context::logFor(session, QStringLiteral("%1 refused with %2: %3").arg(QLatin1String(op)).arg(int(code)).arg(why));
        if (counts && guard) guard->recordAddressFailure(db, session.address, now());
        return code;
    }
    // accThrottled when the address must wait; 0 when it may go on.
    int32_t throttled(Store& db) const {
        // Without a guard the wait is 0, so the request always goes on.
        const qint64 wait = guard ? guard->addressWaitSeconds(db, session.address, now()) : 0;
        if (wait <= 0) return accOk;
        Context::logFor(session, QStringLiteral("%1 refused with %2: the address must wait %3 s after refusals")
                                     .arg(QLatin1String(op))
                                     .arg(int(accThrottled))
                                     .arg(wait));
        return accThrottled;
    }
    // One more mail to `to` within the hour's limits.
    bool mailSlot(Store& db, const QString& to) const {
        const domain::AccountPolicy& p = domain::accountPolicy();
        // Gives the store the client address, the recipient and the current second with the
        // per-client, per-recipient and overall hourly limits; false means the mail may not go.
        return db.accounts.takeMailSlot(session.address, to, now().toSecsSinceEpoch(), p.mailsPerClientHour,
                                        p.mailsPerTargetHour, p.mailsPerHour);
    }
};

template <class Rec>
Answer<Rec> refusedAtOnce(Context& ctx, Rec& r, const char* op, AccountResult code, const QString& why) {
    ctx.log(QStringLiteral("%1 refused with %2: %3").arg(QLatin1String(op)).arg(int(code)).arg(why));
    // Compiled only for OwnerRec, the one record here that carries a password, so no refusal
    // echoes a password back.
    if constexpr (std::is_same_v<Rec, OwnerRec>) r.setPassword(QString());
    return code;
}

QString newCode() {
    // bounded(10000) gives 0 to 9999, padded to four digits: 42 becomes "0042".
    return QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), 4, 10, QChar('0'));
}

QString newPassword() {
    // Leaves out l, o, I, O, 0 and 1: 24 lower-case letters, 24 capitals and 8 digits, 56 in all.
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString pw;
    // sizeof minus 1 keeps the terminating NUL out of the draw; ten draws give the new password.
    for (int i = 0; i < 10; ++i) pw += QChar(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    return pw;
}

// Whole minutes by integer division: 900 s gives "15", 90 s gives "1".
QString lifetimeText() { return QString::number(domain::accountPolicy().codeLifetimeSecs / 60); }

// Issues a code for the address (a sign-up's, or an account's new one) and
// mails it, within the limits; accOk, or why not.
int32_t issueCode(Store& db, const Public& pub, Code c, const mail::Message& m, QString* why) {
    // The checks run from the cheapest on: codes for the address, the mail slot, the pending
    // limits, then posting; the code is stored only after both rate checks passed.
    const domain::AccountPolicy& p = domain::accountPolicy();
    const qint64 t = now().toSecsSinceEpoch();
    // Counts codes issued for this address within the last hour; with mailsPerTargetHour at 3 a
    // fourth request in the hour is refused before any mail slot is taken, whether or not SMTP is
    // configured.
    if (db.accounts.codesFor(c.email, t - 3600) >= p.mailsPerTargetHour) {
        *why = "too many codes for " + c.email + " within the hour";
        return accRateLimited;
    }
    // Without SMTP no mail leaves, so no slot is taken and the code is only stored.
    if (mailing() && !pub.mailSlot(db, c.email)) {
        *why = QStringLiteral("the hour's mail for this client, this address or in all is spent");
        return accRateLimited;
    }
    // The caller's Code is a copy; the client address and issue time are filled in here before
    // storing.
    c.client = pub.session.address;
    c.at = t;
    // The store gets the cutoff one code lifetime back and the per-client and overall pending
    // limits; false means one of those limits is reached.
    if (!db.accounts.addCode(c, t - p.codeLifetimeSecs, p.codesPerClient, p.codesInAll)) {
        *why = QStringLiteral("too many codes pending for this client or in all");
        return accRateLimited;
    }
    if (mailing() && !mail::post(m)) {
        *why = QStringLiteral("the mail queue is full");
        return accRateLimited;
    }
    return accOk;
}

mail::Message codeMail(const QString& to, const QString& what, const QString& code) {
    mail::Message m;
    m.to = to;
    m.subject = QStringLiteral("Your registration code");
    m.text = QStringLiteral("Your code for %1 is %2.\n\nType it where the program asks for it. It is valid for "
                            "%3 minutes. If you did not ask for it, ignore this mail.\n")
                 .arg(what, code, lifetimeText());
    return m;
}

CodeCheck checkCode(Store& db, const QString& loginId, int32_t ownerId, const QString& email, const QString& code) {
    const domain::AccountPolicy& p = domain::accountPolicy();
    // The code is trimmed before the comparison; the cutoff one lifetime back and the number of
    // tries allowed go to the store, which answers Expired, Wrong or Match.
    return db.accounts.checkCode(loginId, ownerId, email, code.trimmed(),
                                 now().toSecsSinceEpoch() - p.codeLifetimeSecs, p.codeTries);
}

}  // namespace

Answer<OwnerRec> onAddOwner(Context& ctx, OwnerRec& r) {
    const OwnerAccount a = accountOf(r);
    // The password and code are taken out and blanked in the record at once, so no reply, refusal
    // or success, carries them back. The password arrives as a client digest and is hashed again
    // before storing.
    const QString digest = r.password().trimmed();
    const QString code = r.mailedCode();
    r.setPassword(QString());
    r.setMailedCode(QString());
    // Checks that need no database run here on the event loop; only what reads or writes the store
    // goes to the slow job.
    if (const QString why = accountProblem(a); !why.isEmpty())
        return refusedAtOnce(ctx, r, "addOwner", accRefused, why);
    if (digest.isEmpty()) return refusedAtOnce(ctx, r, "addOwner", accRefused, QStringLiteral("blank password"));
    if (!r.signUpFlag()) return refusedAtOnce(ctx, r, "addOwner", accRefused, QStringLiteral("not a sign-up"));
    if (!signUpTaken())
        return refusedAtOnce(ctx, r, "addOwner", accSignUpClosed, QStringLiteral("sign-up is closed"));
    const Public pub{ctx.session, ctx.logins, "addOwner"};
    return onOwnConnection<OwnerRec>(ctx, [a, digest, code, pub](Store& db, OwnerRec& rec) -> int32_t {
        // A non-zero result is accThrottled: the address still waits after earlier refusals.
        if (const int32_t wait = pub.throttled(db)) return wait;
        // A taken login id counts as a failure because it tells a prober the id exists.
        if (db.accounts.byLogin(a.loginId))
            return pub.refuse(db, accDuplicate, "login id \"" + a.loginId + "\" taken", true);
        // Sign-up codes are stored with owner id 0, as getRegCode issues them; the code must match
        // even with sign-up open without SMTP, where getRegCode shows it in its reply.
        switch (checkCode(db, a.loginId, 0, a.primaryEmail, code)) {
        case CodeCheck::Expired:
            return pub.refuse(db, accCodeExpired, QStringLiteral("no code pending for this login id and address"), true);
        case CodeCheck::Wrong: return pub.refuse(db, accCodeWrong, QStringLiteral("wrong code"), true);
        case CodeCheck::Match: break;
        }
        int32_t id = 0;
        const AccountResult res = db.accounts.add(a, passwords::hash(digest), true, &id);
        // Any result other than accOk is logged as a taken login id and counted.
        if (res != accOk) return pub.refuse(db, res, "login id \"" + a.loginId + "\" taken", true);
        Context::logFor(pub.session, QStringLiteral("account \"%1\" created as owner %2").arg(a.loginId, QString::number(id)));
        rec.setOwnerId(id);
        return accOk;
    });
}

Answer<OwnerRec> onGetOwner(Context& ctx, OwnerRec& r) {
    r.setPassword(QString());
    // Another owner id gets accNotFound without reading the database, exactly as a missing account
    // does.
    const auto a = r.ownerId() == ctx.owner() ? ctx.db.accounts.get(r.ownerId()) : std::nullopt;
    if (!a) return refusedAtOnce(ctx, r, "getOwner", accNotFound, QStringLiteral("not the signed-in account"));
    r.setLoginId(a->loginId);
    r.setPrimaryEmail(a->primaryEmail);
    r.setBackupEmail(a->backupEmail);
    r.setFirstName(a->firstName);
    r.setLastName(a->lastName);
    return accOk;
}

Answer<OwnerRec> onUpdOwner(Context& ctx, OwnerRec& r) {
    if (r.ownerId() != ctx.owner())
        return refusedAtOnce(ctx, r, "updOwner", accNotFound, QStringLiteral("not the signed-in account"));
    const OwnerAccount wanted = accountOf(r);
    const auto stored = ctx.db.accounts.get(wanted.id);
    // Validated against the stored login id so that a longer id the account already has passes
    // unchanged.
    if (const QString why = accountProblem(wanted, stored ? stored->loginId : QString()); !why.isEmpty())
        return refusedAtOnce(ctx, r, "updOwner", accRefused, why);
    const QString digest = r.password().trimmed();
    const QString code = r.mailedCode();
    r.setPassword(QString());
    r.setMailedCode(QString());
    const Public pub{ctx.session, nullptr, "updOwner"};
    return onOwnConnection<OwnerRec>(ctx, [wanted, digest, code, pub](Store& db, OwnerRec&) -> int32_t {
        // Read again on the job's own connection: the account may be gone since the check on the
        // event loop.
        const auto stored = db.accounts.get(wanted.id);
        if (!stored) return pub.refuse(db, accNotFound, QStringLiteral("the account is gone"), false);
        // An address the account has already is proven; a new one is not
        // until the code mailed to it comes back. Until then the old stays.
        auto known = [&](const QString& e) {
            return e.isEmpty() || e.compare(stored->primaryEmail, Qt::CaseInsensitive) == 0 ||
                   e.compare(stored->backupEmail, Qt::CaseInsensitive) == 0;
        };
        // Only with sign-up open and no SMTP are new addresses taken unproven; otherwise each new
        // one needs its code.
        const bool verify = mailing() || !domain::accountPolicy().signUpOpen;
        QString confirmed;  // the new address the code in this request proves
        auto unproven = [&](const QString& e) {
            // `confirmed` starts empty and is set once a code matches, so every later call treats
            // that address as proven.
            return verify && !known(e) && e.compare(confirmed, Qt::CaseInsensitive) != 0;
        };
        auto firstUnproven = [&] {
            // Primary first. Stored primary a@x, wanted b@x, backup unchanged: this gives b@x;
            // after its code matches it gives the backup if that is new, else empty.
            return unproven(wanted.primaryEmail) ? wanted.primaryEmail
                   : unproven(wanted.backupEmail) ? wanted.backupEmail
                                                  : QString();
        };
        QString note;
        if (const QString next = firstUnproven(); !next.isEmpty()) {
            // Reached only with sign-up closed and no SMTP: a new address cannot be proven, so
            // nothing is updated.
            if (!mailing()) return pub.refuse(db, accNoMail, "no mail to confirm " + next + " with", false);
            // With a blank code nothing is checked: the update goes ahead keeping the old address,
            // and a code is mailed for the new one below.
            if (!code.trimmed().isEmpty()) {
                switch (checkCode(db, QString(), wanted.id, next, code)) {
                case CodeCheck::Expired: return pub.refuse(db, accCodeExpired, "no code pending for " + next, false);
                case CodeCheck::Wrong: return pub.refuse(db, accCodeWrong, "wrong code for " + next, false);
                case CodeCheck::Match: break;
                }
                confirmed = next;
                note = ", " + next + " confirmed";
            }
        }
        OwnerAccount a = wanted;
        // Unproven addresses fall back to the stored ones, so the names and password still change
        // now.
        if (unproven(wanted.primaryEmail)) a.primaryEmail = stored->primaryEmail;
        if (unproven(wanted.backupEmail)) a.backupEmail = stored->backupEmail;
        const QString pending = firstUnproven();
        // 1 for the primary, 2 for the backup, 0 when nothing waits. One code per request: with
        // both addresses new and no code, the primary's is mailed first and the backup's only on a
        // later request.
        const int field = pending.isEmpty() ? 0 : unproven(wanted.primaryEmail) ? 1 : 2;
        // An empty hash goes to the store when no new password was given.
        const AccountResult res = db.accounts.update(a, digest.isEmpty() ? QString() : passwords::hash(digest));
        if (res != accOk) return pub.refuse(db, res, "login id \"" + a.loginId + "\" taken", false);
        Context::logFor(pub.session, QStringLiteral("account %1 updated%2%3")
                                         .arg(a.id)
                                         .arg(digest.isEmpty() ? QString() : QStringLiteral(", with a new password"),
                                              note));
        // accConfirmSent, below, tells the client an address still waits for its code; accOk means
        // nothing waits.
        if (!field) return accOk;
        const QString c = newCode();
        QString why;
        const int32_t issued =
            issueCode(db, pub, Code{QString(), pending, c, QString(), wanted.id, field, 0},
                      codeMail(pending, QStringLiteral("the new e-mail address of the login id ") + a.loginId, c), &why);
        if (issued != accOk) return pub.refuse(db, AccountResult(issued), why, false);
        Context::logFor(pub.session, QStringLiteral("confirmation code for %1 of account %2 sent").arg(pending, QString::number(a.id)));
        return accConfirmSent;
    });
}

Answer<OwnerRec> onDelOwner(Context& ctx, OwnerRec& r) {
    if (r.ownerId() != ctx.owner())
        return refusedAtOnce(ctx, r, "delOwner", accNotFound, QStringLiteral("not the signed-in account"));
    // Only the signed-in owner's own account can be removed; the change on the answer signs the
    // session out.
    ctx.db.accounts.remove(r.ownerId());
    r.setPassword(QString());
    Answer<OwnerRec> answer(accOk);
    answer.changing({false, 0, QStringLiteral("account %1 deleted; signed out").arg(r.ownerId())});
    return answer;
}

Answer<RegCodeRec> onGetRegCode(Context& ctx, RegCodeRec& r) {
    const QString loginId = r.loginId().trimmed();
    const QString email = r.primaryEmail().trimmed();
    r.setRegCode(QString());
    r.setCodeEmailed(false);
    // validLoginId rather than validLoginIdFor: a new login id has no stored one to keep.
    if (!validLoginId(loginId)) return refusedAtOnce(ctx, r, "getRegCode", accRefused, LoginIdRule);
    if (!validEmail(email))
        return refusedAtOnce(ctx, r, "getRegCode", accRefused, QStringLiteral("not an e-mail address"));
    if (!signUpTaken())
        return refusedAtOnce(ctx, r, "getRegCode", accSignUpClosed, QStringLiteral("sign-up is closed"));
    const Public pub{ctx.session, ctx.logins, "getRegCode"};
    return onOwnConnection<RegCodeRec>(ctx, [loginId, email, pub](Store& db, RegCodeRec& rec) -> int32_t {
        if (const int32_t wait = pub.throttled(db)) return wait;
        if (db.accounts.byLogin(loginId)) return pub.refuse(db, accDuplicate, "login id \"" + loginId + "\" taken", true);
        const QString code = newCode();
        QString why;
        // A sign-up code carries the login id and address with owner id 0 and field 0, which is
        // how onAddOwner looks it up.
        const int32_t issued = issueCode(db, pub, Code{loginId, email, code, QString(), 0, 0, 0},
                                         codeMail(email, QStringLiteral("the new login id ") + loginId, code), &why);
        if (issued != accOk) return pub.refuse(db, AccountResult(issued), why, false);
        Context::logFor(pub.session, QStringLiteral("sign-up code for \"%1\" <%2> %3")
                                         .arg(loginId, email, mailing() ? QStringLiteral("mailed")
                                                                        : QStringLiteral("shown (sign-up open)")));
        // Mailed, the code is the proof: it never travels in the reply.
        if (mailing())
            rec.setCodeEmailed(true);
        else
            rec.setRegCode(code);
        return accOk;
    });
}

Answer<ResetPassRec> onResetPass(Context& ctx, ResetPassRec& r) {
    const QString loginId = r.loginId().trimmed();
    const QString email = r.emailAddr().trimmed();
    // Either one suffices to find the account; when both are given they must name the same one.
    if (loginId.isEmpty() && email.isEmpty()) {
        ctx.log(QStringLiteral("resetPass refused with 11: neither a login id nor an address given"));
        return accNoMatch;
    }
    const Public pub{ctx.session, ctx.logins, "resetPass"};
    return onOwnConnection<ResetPassRec>(ctx, [loginId, email, pub](Store& db, ResetPassRec&) -> int32_t {
        if (const int32_t wait = pub.throttled(db)) return wait;
        std::optional<OwnerAccount> found;
        if (!loginId.isEmpty()) {
            found = db.accounts.byLogin(loginId);
            // Each miss counts as a failure, since it tells a prober whether the id or address
            // exists.
            if (!found) return pub.refuse(db, accNoMatch, "no account \"" + loginId + "\"", true);
        }
        if (!email.isEmpty()) {
            const QVector<OwnerAccount> byEmail = db.accounts.byEmail(email);
            if (found) {
                bool match = false;
                for (const OwnerAccount& a : byEmail) match = match || a.id == found->id;
                if (!match) return pub.refuse(db, accNoMatch, "the address " + email + " is not the account's", true);
            } else if (byEmail.size() != 1) {
                return pub.refuse(db, accNoMatch,
                                  byEmail.isEmpty() ? "no account with the address " + email
                                                    : "several accounts have the address " + email,
                                  true);
            } else {
                found = byEmail.first();
            }
        }
        const OwnerAccount a = *found;
        // Without SMTP the reply is accMailNowhere, though the reset is otherwise carried out the
        // same way.
        const int32_t done = mailing() ? accOk : accMailNowhere;
        if (!pub.mailSlot(db, a.primaryEmail))
            return pub.refuse(db, accRateLimited, "the hour's mail for this client, this address or in all is spent",
                              false);
        const QDateTime t = now();
        const domain::AccountPolicy& p = domain::accountPolicy();
        mail::Message m;
        m.to = a.primaryEmail;
        m.backup = a.backupEmail;
        qint64 at = 0;
        // A pending reset younger than its lifetime gets a reminder only. With a lifetime of 3600
        // s, set at second 1000 and asked again at 2500: 1500 < 3600, so no new password, and the
        // mail names 1000 + 3600 as the end.
        if (!db.accounts.resetHash(a.id, &at).isEmpty() && t.toSecsSinceEpoch() - at < p.resetLifetimeSecs) {
            // The password mailed first stays valid: a stranger's repeat must
            // not void it. A reminder instead of a new one.
            const QDateTime sent = QDateTime::fromSecsSinceEpoch(at);
            m.subject = QStringLiteral("Your password reset");
            m.text = QStringLiteral(
                         "A password reset for your login id %1 was asked for again. The new password was e-mailed "
                         "to you on %2 and stays valid until %3; look for that mail. Your old password keeps "
                         "working too until you sign in.\n")
                         .arg(a.loginId, QLocale::c().toString(sent, QStringLiteral("yyyy-MM-dd hh:mm")),
                              QLocale::c().toString(sent.addSecs(p.resetLifetimeSecs),
                                                    QStringLiteral("yyyy-MM-dd hh:mm")));
            if (!mail::post(m)) return pub.refuse(db, accRateLimited, QStringLiteral("the mail queue is full"), false);
            Context::logFor(pub.session, QStringLiteral("reset for account %1 asked again; reminder mailed").arg(a.id));
            return done;
        }
        // The old password keeps working until either one is used to sign in.
        const QString pw = newPassword();
        m.subject = QStringLiteral("Your login id and new password");
        m.text = QStringLiteral(
                     "Your login id: %1\nYour new password: %2\n\n"
                     "Sign in with the new password and change it in Account Settings. Until you sign in, "
                     "your old password keeps working too; signing in with either one drops the other.\n")
                     .arg(a.loginId, pw);
        // Stored as the hash of the client digest of the new password, the same form a digest sent
        // by the client takes in onAddOwner, so the mailed password signs in like one typed.
        db.accounts.setResetHash(a.id, passwords::hash(passwords::clientDigest(pw)), t.toSecsSinceEpoch());
        if (!mail::post(m)) {
            // When the mail cannot be queued the reset is cleared again, so no password stays
            // valid that was never sent.
            db.accounts.setResetHash(a.id, QString(), 0);
            return pub.refuse(db, accRateLimited, QStringLiteral("the mail queue is full"), false);
        }
        Context::logFor(pub.session, QStringLiteral("password reset for account %1; mail to %2%3")
                                         .arg(a.id)
                                         .arg(a.primaryEmail, a.backupEmail.isEmpty()
                                                                  ? QString()
                                                                  : " (backup " + a.backupEmail + ")"));
        return done;
    });
}

}  // namespace hbs::server::handlers
