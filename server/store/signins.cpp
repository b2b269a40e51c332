/*
 * Keeps sign-in failure counts and trusted addresses in two tables: signin_failures, keyed by
 * (scope, subject), and signin_trust, keyed by (login_key, address). history reads every row
 * concerning one attempt in a single query. addFailure and addAddressFailure raise counts with
 * upserts, and addSuccess clears the pair's failures and records trust. Writes that touch several
 * rows run in one transaction, so they are stored together or not at all.
 */
#include "store/signins.h"

#include "store/database.h"
#include "store/row.h"

#include <QSqlQuery>

namespace hbs::server::store {

namespace {
// These numbers are stored in the scope column and also written as literals in the SQL of history
// and addSuccess, so each value must stay as it is.
enum Scope { ScopeLogin = 0, ScopeAddress = 1, ScopePair = 2, ScopeTrust = 3, ScopeNetwork = 4 };

// Login ids are letters and digits: the separator cannot occur in them.
QString pairKey(const QString& loginKey, const QString& address) { return loginKey + QLatin1Char('|') + address; }
}  // namespace

SignInHistory SignIns::history(const QString& loginKey, const QString& address, const QString& network) {
    SignInHistory out;
    // The trust row comes back through UNION ALL as scope 3 with failures 0, so one callback
    // handles every row. A scope with no row leaves its FailureCount as default-constructed.
    db_.each(
        "SELECT scope, failures, last_at FROM signin_failures"
        " WHERE (scope = 0 AND subject = ?) OR (scope = 1 AND subject = ?) OR (scope = 2 AND subject = ?)"
        " OR (scope = 4 AND subject = ?)"
        " UNION ALL SELECT 3, 0, last_at FROM signin_trust WHERE login_key = ? AND address = ?",
        {loginKey, address, pairKey(loginKey, address), pairKey(loginKey, network), loginKey, address},
        [&out](const Row& row) {
            const int scope = row.integer(0);
            if (scope == ScopeTrust) {
                out.trustedAt = row.int64(2);
                return;
            }
            // Scopes 0, 1 and 2 are matched explicitly, and the query yields no other scope than
            // 4, so every other row lands on the network count.
            FailureCount& f = scope == ScopeLogin     ? out.login
                              : scope == ScopeAddress ? out.address
                              : scope == ScopePair    ? out.pair
                                                      : out.network;
            f.count = row.integer(1);
            f.lastAt = row.int64(2);
        });
    return out;
}

void SignIns::addFailure(const QString& loginKey, const QString& address, const QString& network, qint64 at,
                         qint64 forgetUpTo) {
    Database::Transaction tx(db_);
    // The network scope's subject joins the login id with the network rather than the address, so
    // failures of one login id from different addresses of one network count together.
    for (const auto& [scope, subject] : {std::pair{int(ScopeLogin), loginKey}, std::pair{int(ScopeAddress), address},
                                         std::pair{int(ScopePair), pairKey(loginKey, address)},
                                         std::pair{int(ScopeNetwork), pairKey(loginKey, network)}})
        db_.exec(
            "INSERT INTO signin_failures(scope, subject, failures, last_at) VALUES (?, ?, 1, ?)"
            " ON CONFLICT (scope, subject) DO UPDATE SET"
            " failures = CASE WHEN signin_failures.last_at <= ? THEN 1 ELSE signin_failures.failures + 1 END,"
            " last_at = excluded.last_at",
            {scope, subject, at, forgetUpTo});
    // This runs after the upserts, which set last_at to `at`, so the four rows just written
    // survive whenever `at` is later than forgetUpTo. Example: with forgetUpTo 1000, a row with 3
    // failures last at 900 becomes 1 failure at `at`, while another subject's row last at 950 is
    // deleted.
    db_.exec("DELETE FROM signin_failures WHERE last_at <= ?", {forgetUpTo});
    tx.commit();
}

FailureCount SignIns::addressFailures(const QString& address) {
    QSqlQuery q = db_.exec("SELECT failures, last_at FROM signin_failures WHERE scope = ? AND subject = ?",
                           {int(ScopeAddress), address});
    FailureCount f;
    if (q.next()) {
        f.count = q.value(0).toInt();
        f.lastAt = q.value(1).toLongLong();
    }
    return f;
}

// The same upsert as addFailure, for the address scope alone, with no transaction and no removal
// of old rows.
void SignIns::addAddressFailure(const QString& address, qint64 at, qint64 forgetUpTo) {
    db_.exec(
        "INSERT INTO signin_failures(scope, subject, failures, last_at) VALUES (?, ?, 1, ?)"
        " ON CONFLICT (scope, subject) DO UPDATE SET"
        " failures = CASE WHEN signin_failures.last_at <= ? THEN 1 ELSE signin_failures.failures + 1 END,"
        " last_at = excluded.last_at",
        {int(ScopeAddress), address, at, forgetUpTo});
}

void SignIns::addSuccess(const QString& loginKey, const QString& address, qint64 at, qint64 distrustUpTo) {
    Database::Transaction tx(db_);
    // Only the pair's count is cleared; the login id's, the address's and the network pair's
    // counts stay as they are.
    db_.exec("DELETE FROM signin_failures WHERE scope = 2 AND subject = ?", {pairKey(loginKey, address)});
    db_.exec(
        "INSERT INTO signin_trust(login_key, address, last_at) VALUES (?, ?, ?)"
        " ON CONFLICT (login_key, address) DO UPDATE SET last_at = excluded.last_at",
        {loginKey, address, at});
    // Removes old trust of every login id, including the row just written if `at` is not later
    // than distrustUpTo.
    db_.exec("DELETE FROM signin_trust WHERE last_at <= ?", {distrustUpTo});
    tx.commit();
}

}  // namespace hbs::server::store
