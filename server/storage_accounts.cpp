// Accounts: the owner's details, deletion with everything the account owns,
// the pending reset password and the sign-up codes.
#include "storage.h"
#include "storage_tx.h"

#include <QSqlQuery>

namespace hbs::server {

namespace {
// Reads the columns by position, 0 to 5, so it depends on the SELECT listing them in the order
// AccountColumns gives; reordering one without the other silently puts values in the wrong fields.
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
// Spliced into each account SELECT through %1, so its column order is the contract with
// accountFrom.
const char* const AccountColumns = "owner_id, login_id, email, backup_email, first_name, last_name";
}  // namespace

std::optional<OwnerAccount> Storage::account(int32_t ownerId) {
    QSqlQuery q = exec(QStringLiteral("SELECT %1 FROM owners WHERE owner_id = ?").arg(QLatin1String(AccountColumns)),
                       {ownerId});
    if (!q.next()) return std::nullopt;
    return accountFrom(q);
}

std::optional<OwnerAccount> Storage::accountByLogin(const QString& loginId) {
    // Both sides go through lower(), so the lookup ignores case: "Ann" finds the row stored as
    // "ann". Only the first row read is returned.
    QSqlQuery q = exec(QStringLiteral("SELECT %1 FROM owners WHERE lower(login_id) = lower(?)").arg(QLatin1String(AccountColumns)),
                       {loginId});
    if (!q.next()) return std::nullopt;
    return accountFrom(q);
}

QVector<OwnerAccount> Storage::accountsByEmail(const QString& email) {
    // An account matches on either its main or its backup address, ignoring case. It appears once
    // even when both match, because it is one row. Results come in ascending owner_id order.
    QSqlQuery q = exec(QStringLiteral("SELECT %1 FROM owners WHERE lower(email) = lower(?)"
                                      " OR lower(backup_email) = lower(?) ORDER BY owner_id")
                           .arg(QLatin1String(AccountColumns)),
                       {email, email});
    QVector<OwnerAccount> out;
    while (q.next()) out.append(accountFrom(q));
    return out;
}

AccountResult Storage::addAccount(const OwnerAccount& a, const QString& passHash, int32_t* newId) {
    // Every return before tx.commit() leaves the transaction uncommitted, so a refused account
    // writes nothing.
    Transaction tx(*this);
    // The check ignores case, so "Bob" is refused while "bob" exists.
    if (exec("SELECT 1 FROM owners WHERE lower(login_id) = lower(?)", {a.loginId}).next()) return accDuplicate;
    try {
        // New accounts start with active = 1; RETURNING hands back the generated owner_id.
        QSqlQuery q = exec("INSERT INTO owners(login_id, email, pass_hash, active, backup_email, first_name, last_name)"
                           " VALUES (?, ?, ?, 1, ?, ?, ?) RETURNING owner_id",
                           {a.loginId, a.primaryEmail, passHash, a.backupEmail, a.firstName, a.lastName});
        // newId is optional; it gets 0 if the insert returned no row.
        if (newId) *newId = q.next() ? q.value(0).toInt() : 0;
    } catch (const DuplicateError&) {
        return accDuplicate;  // another process added it since the check
    }
    tx.commit();
    return accOk;
}

AccountResult Storage::updateAccount(const OwnerAccount& a, const QString& passHash) {
    Transaction tx(*this);
    // The account's own row is excluded, so keeping its login or changing only its case is
    // allowed. Only another account holding the same login counts as a duplicate.
    if (exec("SELECT 1 FROM owners WHERE lower(login_id) = lower(?) AND owner_id <> ?", {a.loginId, a.id}).next())
        return accDuplicate;
    try {
        exec("UPDATE owners SET login_id = ?, email = ?, backup_email = ?, first_name = ?, last_name = ?"
             " WHERE owner_id = ?",
             {a.loginId, a.primaryEmail, a.backupEmail, a.firstName, a.lastName, a.id});
    } catch (const DuplicateError&) {
        return accDuplicate;
    }
    // An empty passHash keeps the current password. A new one also clears any pending reset
    // password, so a later settleReset cannot overwrite it.
    if (!passHash.isEmpty())
        exec("UPDATE owners SET pass_hash = ?, reset_hash = '', reset_at = 0 WHERE owner_id = ?", {passHash, a.id});
    tx.commit();
    return accOk;
}

void Storage::deleteAccount(int32_t ownerId) {
    Transaction tx(*this);
    // The account's devices with their rules, subscriptions and log, its
    // report settings and its references in the shared marks.
    exec("DELETE FROM calls WHERE owner_id = ?", {ownerId});
    // Rules and subscriptions are found through the devices subquery, so these deletes must run
    // before devices are removed; otherwise the subquery finds nothing and their rows stay behind.
    exec("DELETE FROM rules WHERE device_id IN (SELECT device_id FROM devices WHERE owner_id = ?)", {ownerId});
    exec("DELETE FROM subscriptions WHERE device_id IN (SELECT device_id FROM devices WHERE owner_id = ?)",
         {ownerId});
    exec("DELETE FROM devices WHERE owner_id = ?", {ownerId});
    // The account's scammer reports go; a genuine mark it made stays, no
    // longer naming the account.
    exec("DELETE FROM scammer_reports WHERE owner_id = ?", {ownerId});
    exec("UPDATE genuine_numbers SET owner_id = 0 WHERE owner_id = ?", {ownerId});
    exec("DELETE FROM report_settings WHERE owner_id = ?", {ownerId});
    // The owners row goes last, after every row that refers to its id.
    exec("DELETE FROM owners WHERE owner_id = ?", {ownerId});
    tx.commit();
}

// Returns an empty string when the account does not exist, and then leaves *at untouched. An empty
// hash also means no reset is pending, which is how settleReset reads it.
QString Storage::resetHash(int32_t ownerId, qint64* at) {
    QSqlQuery q = exec("SELECT reset_hash, reset_at FROM owners WHERE owner_id = ?", {ownerId});
    if (!q.next()) return QString();
    if (at) *at = q.value(1).toLongLong();
    return q.value(0).toString();
}

// Stores the pending password next to the current pass_hash. It only replaces the password through
// settleReset(ownerId, true).
void Storage::setResetHash(int32_t ownerId, const QString& hash, qint64 at) {
    exec("UPDATE owners SET reset_hash = ?, reset_at = ? WHERE owner_id = ?", {hash, at, ownerId});
}

// true promotes the pending hash to the password; false discards it. Both require reset_hash <>
// '', so with nothing pending neither changes the row, and pass_hash never becomes empty.
void Storage::settleReset(int32_t ownerId, bool resetPasswordUsed) {
    if (resetPasswordUsed)
        exec("UPDATE owners SET pass_hash = reset_hash, reset_hash = '', reset_at = 0"
             " WHERE owner_id = ? AND reset_hash <> ''",
             {ownerId});
    else
        exec("UPDATE owners SET reset_hash = '', reset_at = 0 WHERE owner_id = ? AND reset_hash <> ''", {ownerId});
}

void Storage::addRegCode(const QString& loginId, const QString& email, const QString& code, qint64 at) {
    // 24 * 3600 is 86400 seconds. For example, at = 100000 prunes codes issued before 13600. The
    // prune runs after the insert, so the new code always survives it.
    exec("INSERT INTO reg_codes(login_id, email, code, issued_at) VALUES (?, ?, ?, ?)", {loginId, email, code, at});
    // Codes older than a day serve no purpose.
    exec("DELETE FROM reg_codes WHERE issued_at < ?", {at - 24 * 3600});
}

// Counts every code sent to the address, whatever login it was issued for, ignoring case. It
// returns 0 when none were issued since the given time.
int Storage::regCodesSince(const QString& email, qint64 since) {
    QSqlQuery q = exec("SELECT COUNT(*) FROM reg_codes WHERE lower(email) = lower(?) AND issued_at >= ?", {email, since});
    return q.next() ? q.value(0).toInt() : 0;
}

// Both login and address must match, each ignoring case, on a code issued at or after since.
bool Storage::regCodeIssued(const QString& loginId, const QString& email, qint64 since) {
    return exec("SELECT 1 FROM reg_codes WHERE lower(login_id) = lower(?) AND lower(email) = lower(?)"
                " AND issued_at >= ?", {loginId, email, since})
        .next();
}

}  // namespace hbs::server
