/*
 * Account data lives in the owners table and is read and written through Database::exec with bound
 * values. Every write of more than one statement runs in a Database::Transaction, and an early
 * return without commit() rolls it back. Login ids and addresses are compared through lower() on
 * both sides. Sign-up codes wait in reg_codes, with a try count each. mail_sent rows count mails
 * over a rolling hour.
 */
#include "store/accounts.h"

#include "store/database.h"
#include "store/schema.h"

#include <QSqlQuery>

namespace hbs::server::store {

using namespace hbs::proto;

namespace {

// The order here is the order accountFrom reads by index, so a column added or moved must change
// both.
const char* const AccountColumns = "owner_id, login_id, email, backup_email, first_name, last_name";

// Reads the row the query stands on, so the caller must have had next() return true.
OwnerAccount accountFrom(const QSqlQuery& q) {
    OwnerAccount a;
    a.id = q.value(0).toInt();
    a.loginId = q.value(1).toString();
    a.primaryEmail = q.value(2).toString();
    a.backupEmail = q.value(3).toString();
    a.firstName = q.value(4).toString();
    a.lastName = q.value(5).toString();
    return a;
}

}  // namespace

// Inactive accounts are found too; active is any non-zero integer.
std::optional<Owner> Accounts::owner(const QString& loginId) {
    QSqlQuery q = db_.exec(
        "SELECT owner_id, login_id, email, pass_hash, active FROM owners WHERE lower(login_id) = lower(?)", {loginId});
    if (!q.next()) return std::nullopt;
    Owner o;
    o.id = q.value(0).toInt();
    o.loginId = q.value(1).toString();
    o.email = q.value(2).toString();
    o.passHash = q.value(3).toString();
    o.active = q.value(4).toInt() != 0;
    return o;
}

// The check and the insert share one transaction; each accDuplicate return leaves it uncommitted,
// so its destructor rolls back. newId may be null, and it is only written once the commit has
// succeeded.
proto::AccountResult Accounts::add(const OwnerAccount& a, const QString& passHash, bool active, int32_t* newId) {
    Database::Transaction tx(db_);
    // This catches a taken id up front; the catch below covers one added after this read.
    if (db_.exec("SELECT 1 FROM owners WHERE lower(login_id) = lower(?)", {a.loginId}).next()) return accDuplicate;
    int32_t id = 0;
    try {
        // text() stores a null QString as an empty text rather than NULL; if RETURNING gives no
        // row, id stays 0.
        QSqlQuery q = db_.exec(
            "INSERT INTO owners(login_id, email, pass_hash, active, backup_email, first_name, last_name)"
            " VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING owner_id",
            {text(a.loginId), text(a.primaryEmail), text(passHash), int(active), text(a.backupEmail), text(a.firstName),
             text(a.lastName)});
        if (q.next()) id = q.value(0).toInt();
    } catch (const DuplicateError&) {
        // DuplicateError is what Database::fail throws for a unique violation; any other failure
        // propagates.
        return accDuplicate;  // another process added it since the check
    }
    tx.commit();
    if (newId) *newId = id;
    return accOk;
}

// An unknown ownerId updates no row and reports nothing.
void Accounts::setCredentials(int32_t ownerId, const QString& email, const QString& passHash, bool active) {
    Database::Transaction tx(db_);
    db_.exec("UPDATE owners SET email = ?, pass_hash = ?, active = ? WHERE owner_id = ?",
             {email, passHash, int(active), ownerId});
    tx.commit();
}

std::optional<OwnerAccount> Accounts::get(int32_t ownerId) {
    // Only the fixed column list is spliced into the SQL; the id is still bound.
    QSqlQuery q = db_.exec(
        QStringLiteral("SELECT %1 FROM owners WHERE owner_id = ?").arg(QLatin1String(AccountColumns)), {ownerId});
    if (!q.next()) return std::nullopt;
    return accountFrom(q);
}

std::optional<OwnerAccount> Accounts::byLogin(const QString& loginId) {
    QSqlQuery q = db_.exec(
        QStringLiteral("SELECT %1 FROM owners WHERE lower(login_id) = lower(?)").arg(QLatin1String(AccountColumns)),
        {loginId});
    if (!q.next()) return std::nullopt;
    return accountFrom(q);
}

// UNION drops rows equal in all six columns, so an account whose primary and backup addresses both
// match appears once; ORDER BY 1 sorts by owner_id.
QVector<OwnerAccount> Accounts::byEmail(const QString& email) {
    // Two look-ups by index (a scan of every account would cost each probe
    // the whole table).
    QSqlQuery q = db_.exec(QStringLiteral("SELECT %1 FROM owners WHERE lower(email) = lower(?) UNION"
                                          " SELECT %1 FROM owners WHERE lower(backup_email) = lower(?) ORDER BY 1")
                               .arg(QLatin1String(AccountColumns)),
                           {email, email});
    QVector<OwnerAccount> out;
    while (q.next()) out.append(accountFrom(q));
    return out;
}

proto::AccountResult Accounts::update(const OwnerAccount& a, const QString& passHash) {
    Database::Transaction tx(db_);
    // The account's own row is excluded, so keeping its login id, or only changing its case,
    // passes.
    if (db_.exec("SELECT 1 FROM owners WHERE lower(login_id) = lower(?) AND owner_id <> ?", {a.loginId, a.id}).next())
        return accDuplicate;
    try {
        db_.exec(
            "UPDATE owners SET login_id = ?, email = ?, backup_email = ?, first_name = ?, last_name = ?"
            " WHERE owner_id = ?",
            {a.loginId, a.primaryEmail, a.backupEmail, a.firstName, a.lastName, a.id});
    } catch (const DuplicateError&) {
        return accDuplicate;
    }
    // A new password also drops any pending reset password, so it cannot replace the new one at
    // the next sign-in.
    if (!passHash.isEmpty())
        db_.exec("UPDATE owners SET pass_hash = ?, reset_hash = '', reset_at = 0 WHERE owner_id = ?", {passHash, a.id});
    tx.commit();
    return accOk;
}

void Accounts::remove(int32_t ownerId) {
    // Every row the account owns, as the catalogue says, children before
    // the tables they refer to; a shared mark the account made stays, no
    // longer naming it.
    static const QString ofDevices = QStringLiteral("device_id IN (SELECT device_id FROM devices WHERE owner_id = ?)");
    Database::Transaction tx(db_);
    // Pending codes naming the account go first, outside the catalogue loop.
    db_.exec("DELETE FROM reg_codes WHERE owner_id = ?", {ownerId});
    const QVector<TableInfo>& tables = schema::tables();
    // Walks the catalogue from its end. ByDevice tables find their rows through the devices table,
    // so they must come before devices in this walk; once devices is emptied, their subquery
    // matches nothing.
    for (auto t = tables.rbegin(); t != tables.rend(); ++t) {
        const QString name = QLatin1String(t->name);
        switch (t->owned) {
            case Owned::No:
                break;
            case Owned::ByOwner:
                db_.exec("DELETE FROM " + name + " WHERE owner_id = ?", {ownerId});
                break;
            case Owned::ByDevice:
                db_.exec("DELETE FROM " + name + " WHERE " + ofDevices, {ownerId});
                break;
            case Owned::MarkedBy:
                // MarkedBy rows survive with owner_id 0.
                db_.exec("UPDATE " + name + " SET owner_id = 0 WHERE owner_id = ?", {ownerId});
                break;
        }
    }
    tx.commit();
}

QString Accounts::resetHash(int32_t ownerId, qint64* at) {
    QSqlQuery q = db_.exec("SELECT reset_hash, reset_at FROM owners WHERE owner_id = ?", {ownerId});
    // An unknown account gives a null QString and leaves *at untouched.
    if (!q.next()) return QString();
    if (at) *at = q.value(1).toLongLong();
    return q.value(0).toString();
}

void Accounts::setResetHash(int32_t ownerId, const QString& hash, qint64 at) {
    db_.exec("UPDATE owners SET reset_hash = ?, reset_at = ? WHERE owner_id = ?", {hash, at, ownerId});
}

void Accounts::settleReset(int32_t ownerId, bool resetPasswordUsed) {
    // reset_hash <> '' keeps a sign-in without a pending reset from overwriting pass_hash with an
    // empty text.
    if (resetPasswordUsed)
        db_.exec(
            "UPDATE owners SET pass_hash = reset_hash, reset_hash = '', reset_at = 0"
            " WHERE owner_id = ? AND reset_hash <> ''",
            {ownerId});
    else
        db_.exec("UPDATE owners SET reset_hash = '', reset_at = 0 WHERE owner_id = ? AND reset_hash <> ''", {ownerId});
}

bool Accounts::exists(int32_t ownerId) {
    // Finished at once: a read left open would make the request's own write
    // fail on SQLite instead of waiting its turn.
    QSqlQuery q = db_.exec("SELECT 1 FROM owners WHERE owner_id = ?", {ownerId});
    const bool found = q.next();
    q.finish();
    return found;
}

namespace {
// Takes the query by value; 0 when it returns no row.
int countOf(QSqlQuery q) { return q.next() ? q.value(0).toInt() : 0; }
}  // namespace

bool Accounts::addCode(const Code& c, qint64 expiredUpTo, int perClient, int total) {
    Database::Transaction tx(db_);
    // Expired codes are deleted before counting, so they never count against the limits; a refusal
    // rolls this delete back too.
    db_.exec("DELETE FROM reg_codes WHERE issued_at <= ?", {expiredUpTo});
    // With perClient 3 and three codes already pending for the client, the first test is true and
    // nothing is added.
    if (countOf(db_.exec("SELECT COUNT(*) FROM reg_codes WHERE client = ?", {c.client})) >= perClient ||
        countOf(db_.exec("SELECT COUNT(*) FROM reg_codes")) >= total)
        return false;
    db_.exec(
        "INSERT INTO reg_codes(login_id, email, code, issued_at, client, tries, owner_id, field)"
        " VALUES (?, ?, ?, ?, ?, 0, ?, ?)",
        {text(c.loginId), c.email, c.code, c.at, c.client, c.ownerId, c.field});
    tx.commit();
    return true;
}

int Accounts::codesFor(const QString& email, qint64 since) {
    // Codes issued exactly at `since` count, and so do old ones not yet purged by addCode.
    return countOf(
        db_.exec("SELECT COUNT(*) FROM reg_codes WHERE lower(email) = lower(?) AND issued_at >= ?", {email, since}));
}

Accounts::CodeCheck Accounts::checkCode(const QString& loginId, int32_t ownerId, const QString& email,
                                        const QString& code, qint64 since, int maxTries) {
    // Any code pending for the pair may be the one typed (one per request
    // for it, from any process); a wrong one counts against all of them.
    Database::Transaction tx(db_);
    // The four conditions are shared by the select, update and deletes below; each extra ?
    // appended to the SQL gets its value appended to `which` in the same order.
    const QString match = "lower(login_id) = lower(?) AND owner_id = ? AND lower(email) = lower(?) AND issued_at > ?";
    const QVariantList which{text(loginId), ownerId, email, since};
    QSqlQuery q = db_.exec("SELECT code, issued_at FROM reg_codes WHERE " + match, which);
    bool any = false;
    qint64 matchedAt = -1;
    while (q.next()) {
        any = true;
        // An empty code never matches, so it counts as a wrong try. If two pending rows hold the
        // same code, the issue time of the last one read is kept.
        if (!code.isEmpty() && q.value(0).toString() == code) matchedAt = q.value(1).toLongLong();
    }
    // The read is ended before the writes below, as in exists().
    q.finish();
    // No write has happened yet, so the uncommitted transaction undoes nothing.
    if (!any) return CodeCheck::Expired;
    if (matchedAt >= 0) {
        // Only the matched code is used up; the account's other pending codes stay.
        db_.exec("DELETE FROM reg_codes WHERE " + match + " AND issued_at = ? AND code = ?",
                 which + QVariantList{matchedAt, code});
    } else {
        // Every pending code gets one try more, then those at maxTries go: with maxTries 3, the
        // third wrong code takes tries from 2 to 3 and deletes the row.
        db_.exec("UPDATE reg_codes SET tries = tries + 1 WHERE " + match, which);
        db_.exec("DELETE FROM reg_codes WHERE " + match + " AND tries >= ?", which + QVariantList{maxTries});
    }
    tx.commit();
    return matchedAt >= 0 ? CodeCheck::Match : CodeCheck::Wrong;
}

bool Accounts::takeMailSlot(const QString& client, const QString& target, qint64 at, int perClient, int perTarget,
                            int total) {
    // The window is sent_at in (at-3600, at]; rows at or before since minus a day are purged, e.g.
    // at 100000 gives since 96400 and purges sent_at <= 10000.
    const qint64 since = at - 3600;
    // Only the target is lower-cased, so client texts differing in case count apart.
    const QString to = target.toLower();
    Database::Transaction tx(db_);
    db_.exec("DELETE FROM mail_sent WHERE sent_at <= ?", {since - 24 * 3600});
    // Counted with this mail in: of two processes racing for the last slot,
    // neither takes more than the limit.
    db_.exec("INSERT INTO mail_sent(client, target, sent_at) VALUES (?, ?, ?)", {client, to, at});
    // The counts include the row just inserted, hence >: with perClient 5 and five mails already
    // in the hour, this one makes 6 and is refused. A limit of 0 skips its count.
    const bool over =
        (perClient > 0 &&
         countOf(db_.exec("SELECT COUNT(*) FROM mail_sent WHERE client = ? AND sent_at > ?", {client, since})) >
             perClient) ||
        (perTarget > 0 &&
         countOf(db_.exec("SELECT COUNT(*) FROM mail_sent WHERE target = ? AND sent_at > ?", {to, since})) >
             perTarget) ||
        (total > 0 && countOf(db_.exec("SELECT COUNT(*) FROM mail_sent WHERE sent_at > ?", {since})) > total);
    if (over) return false;  // rolled back
    tx.commit();
    return true;
}

}  // namespace hbs::server::store
