#include "store/signins.h"

#include "store/database.h"

#include <QSqlQuery>

namespace hbs::server::store {

namespace {
enum Scope { ScopeLogin = 0, ScopeAddress = 1 };
}

QPair<FailureCount, FailureCount> SignIns::failures(const QString& loginKey, const QString& address) {
    QSqlQuery q = db_.exec(
        "SELECT scope, failures, last_at FROM signin_failures"
        " WHERE (scope = 0 AND subject = ?) OR (scope = 1 AND subject = ?)",
        {loginKey, address});
    QPair<FailureCount, FailureCount> out;
    while (q.next()) {
        FailureCount& f = q.value(0).toInt() == ScopeLogin ? out.first : out.second;
        f.count = q.value(1).toInt();
        f.lastAt = q.value(2).toLongLong();
    }
    return out;
}

void SignIns::addFailure(const QString& loginKey, const QString& address, qint64 at, qint64 forgetUpTo) {
    Database::Transaction tx(db_);
    for (const auto& [scope, subject] : {std::pair{int(ScopeLogin), loginKey}, std::pair{int(ScopeAddress), address}})
        db_.exec(
            "INSERT INTO signin_failures(scope, subject, failures, last_at) VALUES (?, ?, 1, ?)"
            " ON CONFLICT (scope, subject) DO UPDATE SET"
            " failures = CASE WHEN signin_failures.last_at <= ? THEN 1 ELSE signin_failures.failures + 1 END,"
            " last_at = excluded.last_at",
            {scope, subject, at, forgetUpTo});
    db_.exec("DELETE FROM signin_failures WHERE last_at <= ?", {forgetUpTo});
    tx.commit();
}

void SignIns::addAddressFailure(const QString& address, qint64 at, qint64 forgetUpTo) {
    db_.exec(
        "INSERT INTO signin_failures(scope, subject, failures, last_at) VALUES (?, ?, 1, ?)"
        " ON CONFLICT (scope, subject) DO UPDATE SET"
        " failures = CASE WHEN signin_failures.last_at <= ? THEN 1 ELSE signin_failures.failures + 1 END,"
        " last_at = excluded.last_at",
        {int(ScopeAddress), address, at, forgetUpTo});
}

void SignIns::clearFailures(const QString& loginKey) {
    db_.exec("DELETE FROM signin_failures WHERE scope = 0 AND subject = ?", {loginKey});
}

}  // namespace hbs::server::store
