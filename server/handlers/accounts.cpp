// Accounts: sign-up codes, add, get, update, delete, and the password reset.
// getOwner never hands out a password: the field comes back blank.
#include "domain/mail.h"
#include "domain/passwords.h"
#include "handlers/handler.h"
#include "protocol/clock.h"
#include "protocol/validity.h"
#include "store/store.h"

#include <QRandomGenerator>

namespace hbs::server::handlers {

using namespace hbs::proto;
using namespace hbs::server::store;
namespace mail = domain::mail;
namespace passwords = domain::passwords;

namespace {

constexpr qint64 CodeLifetimeSecs = 30 * 60;
constexpr qint64 CodeWindowSecs = 60 * 60;  // at most CodesPerWindow code requests per address
constexpr int CodesPerWindow = 5;
constexpr qint64 ResetQuietSecs = 10 * 60;  // no second reset mail within this

qint64 nowSecs() { return Clock::now().toSecsSinceEpoch(); }

// Login ids as every program takes them (validity.h); an account keeps a
// longer one it has while it does not change it.
const QString LoginIdRule = QStringLiteral("login id must be 1 to %1 letters and digits").arg(MaxLoginIdChars);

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
    if (!validLoginIdFor(a.loginId, storedLoginId)) return LoginIdRule;
    if (!validEmail(a.primaryEmail)) return QStringLiteral("not a primary e-mail address");
    if (!a.backupEmail.isEmpty() && !validEmail(a.backupEmail)) return QStringLiteral("not a backup e-mail address");
    return QString();
}

// `work` on a database connection of its own, opened on the thread that
// runs it (password hashing is slow: off the event loop and the database
// workers).
template <class Rec>
Answer<Rec> onOwnConnection(Context& ctx, std::function<int32_t(Store&, Rec&)> work) {
    return Answer<Rec>::slow([location = ctx.db.location(), work](Rec& r) {
        Store db;
        QString why;
        if (!db.open(location, &why)) throw StorageError(why.toStdString());
        return work(db, r);
    });
}

Answer<OwnerRec> refused(Context& ctx, OwnerRec& r, const char* op, AccountResult code, const QString& why) {
    ctx.log(QStringLiteral("%1 refused with %2: %3").arg(QLatin1String(op)).arg(int(code)).arg(why));
    r.setPassword(QString());
    return code;
}

QString newPassword() {
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString pw;
    for (int i = 0; i < 10; ++i) pw += QChar(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))]);
    return pw;
}

}  // namespace

Answer<OwnerRec> onAddOwner(Context& ctx, OwnerRec& r) {
    const OwnerAccount a = accountOf(r);
    const QString digest = r.password().trimmed();
    if (const QString why = accountProblem(a); !why.isEmpty()) return refused(ctx, r, "addOwner", accRefused, why);
    if (digest.isEmpty()) return refused(ctx, r, "addOwner", accRefused, QStringLiteral("blank password"));
    if (!r.signUpFlag()) return refused(ctx, r, "addOwner", accRefused, QStringLiteral("not a sign-up"));
    if (ctx.db.accounts.byLogin(a.loginId))
        return refused(ctx, r, "addOwner", accDuplicate, "login id \"" + a.loginId + "\" taken");
    if (!ctx.db.accounts.regCodeIssued(a.loginId, a.primaryEmail, nowSecs() - CodeLifetimeSecs))
        return refused(ctx, r, "addOwner", accRefused,
                       QStringLiteral("no sign-up code issued for this login id and address"));
    const SessionState session = ctx.session;
    return onOwnConnection<OwnerRec>(ctx, [a, digest, session](Store& db, OwnerRec& rec) -> int32_t {
        int32_t id = 0;
        const AccountResult res = db.accounts.add(a, passwords::hash(digest), true, &id);
        Context::logFor(session, res == accOk
                                     ? QStringLiteral("account \"%1\" created as owner %2").arg(a.loginId).arg(id)
                                     : QStringLiteral("addOwner refused with 2: login id \"%1\" taken").arg(a.loginId));
        rec.setOwnerId(res == accOk ? id : 0);
        rec.setPassword(QString());
        return res;
    });
}

Answer<OwnerRec> onGetOwner(Context& ctx, OwnerRec& r) {
    r.setPassword(QString());
    const auto a = r.ownerId() == ctx.owner() ? ctx.db.accounts.get(r.ownerId()) : std::nullopt;
    if (!a) return refused(ctx, r, "getOwner", accNotFound, QStringLiteral("not the signed-in account"));
    r.setLoginId(a->loginId);
    r.setPrimaryEmail(a->primaryEmail);
    r.setBackupEmail(a->backupEmail);
    r.setFirstName(a->firstName);
    r.setLastName(a->lastName);
    return accOk;
}

Answer<OwnerRec> onUpdOwner(Context& ctx, OwnerRec& r) {
    if (r.ownerId() != ctx.owner())
        return refused(ctx, r, "updOwner", accNotFound, QStringLiteral("not the signed-in account"));
    const OwnerAccount a = accountOf(r);
    const auto stored = ctx.db.accounts.get(a.id);
    if (const QString why = accountProblem(a, stored ? stored->loginId : QString()); !why.isEmpty())
        return refused(ctx, r, "updOwner", accRefused, why);
    const QString digest = r.password().trimmed();
    if (digest.isEmpty()) {
        const AccountResult res = ctx.db.accounts.update(a, QString());
        if (res != accOk) return refused(ctx, r, "updOwner", res, "login id \"" + a.loginId + "\" taken");
        ctx.log(QStringLiteral("account %1 updated").arg(a.id));
        return accOk;
    }
    const SessionState session = ctx.session;
    return onOwnConnection<OwnerRec>(ctx, [a, digest, session](Store& db, OwnerRec& rec) -> int32_t {
        const AccountResult res = db.accounts.update(a, passwords::hash(digest));
        Context::logFor(session, res == accOk
                                     ? QStringLiteral("account %1 updated, with a new password").arg(a.id)
                                     : QStringLiteral("updOwner refused with 2: login id \"%1\" taken").arg(a.loginId));
        rec.setPassword(QString());
        return res;
    });
}

Answer<OwnerRec> onDelOwner(Context& ctx, OwnerRec& r) {
    if (r.ownerId() != ctx.owner())
        return refused(ctx, r, "delOwner", accNotFound, QStringLiteral("not the signed-in account"));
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
    auto refuse = [&](AccountResult code, const QString& why) {
        ctx.log(QStringLiteral("getRegCode refused with %1: %2").arg(int(code)).arg(why));
        return code;
    };
    if (!validLoginId(loginId)) return refuse(accRefused, LoginIdRule);
    if (!validEmail(email)) return refuse(accRefused, QStringLiteral("not an e-mail address"));
    if (ctx.db.accounts.byLogin(loginId)) return refuse(accDuplicate, "login id \"" + loginId + "\" taken");
    const qint64 now = nowSecs();
    if (ctx.db.accounts.regCodesSince(email, now - CodeWindowSecs) >= CodesPerWindow)
        return refuse(accRateLimited, "too many code requests for " + email);
    const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(10000), 4, 10, QChar('0'));
    ctx.db.accounts.addRegCode(loginId, email, code, now);
    ctx.log(QStringLiteral("sign-up code issued for \"%1\" <%2>").arg(loginId, email));
    r.setRegCode(code);
    if (!mail::config().smtp()) return accOk;  // the client shows the code
    mail::Message m;
    m.to = email;
    m.subject = QStringLiteral("Your registration code");
    m.text = QStringLiteral(
                 "Your registration code for the login id %1 is %2.\n\n"
                 "Type it in the New Account window to create your account. The code is valid for "
                 "30 minutes.\n")
                 .arg(loginId, code);
    // The mail goes off the event loop; its outcome is the answer.
    return Answer<RegCodeRec>::slow([m](RegCodeRec& rec) -> int32_t {
        if (!mail::send(m, nullptr)) return accMailFailed;
        rec.setCodeEmailed(true);
        return accOk;
    });
}

Answer<ResetPassRec> onResetPass(Context& ctx, ResetPassRec& r) {
    const QString loginId = r.loginId().trimmed();
    const QString email = r.emailAddr().trimmed();
    auto refuse = [&](const QString& why) {
        ctx.log(QStringLiteral("resetPass refused with 11: %1").arg(why));
        return accNoMatch;
    };
    std::optional<OwnerAccount> byLogin, byEmail;
    if (!loginId.isEmpty()) {
        byLogin = ctx.db.accounts.byLogin(loginId);
        if (!byLogin) return refuse("no account \"" + loginId + "\"");
    }
    if (!email.isEmpty()) {
        const QVector<OwnerAccount> found = ctx.db.accounts.byEmail(email);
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
    if (!byLogin && !byEmail) return refuse(QStringLiteral("neither a login id nor an address given"));
    const OwnerAccount a = byLogin ? *byLogin : *byEmail;
    const qint64 now = nowSecs();
    qint64 at = 0;
    if (!ctx.db.accounts.resetHash(a.id, &at).isEmpty() && now - at < ResetQuietSecs) {
        ctx.log(QStringLiteral("reset for account %1 repeated within 10 minutes; no further mail").arg(a.id));
        return accOk;
    }
    // The old password keeps working until either one is used to sign in.
    const QString pw = newPassword();
    ctx.log(QStringLiteral("password reset for account %1; mail to %2").arg(a.id).arg(a.primaryEmail));
    mail::Message m;
    m.to = a.primaryEmail;
    m.subject = QStringLiteral("Your login id and new password");
    m.text = QStringLiteral(
                 "Your login id: %1\nYour new password: %2\n\n"
                 "Sign in with the new password and change it in Account Settings. Until you sign in, "
                 "your old password keeps working too; signing in with either one drops the other.\n")
                 .arg(a.loginId, pw);
    const int32_t id = a.id;
    return onOwnConnection<ResetPassRec>(ctx, [id, pw, now, m](Store& db, ResetPassRec&) -> int32_t {
        db.accounts.setResetHash(id, passwords::hash(passwords::clientDigest(pw)), now);
        return mail::send(m, nullptr) ? accOk : accMailFailed;
    });
}

}  // namespace hbs::server::handlers
