// Failed sign-ins per login id and per client address. Several server
// processes may serve one database, so the counts live here rather than in
// any one process; the statements are plain SQL that every store we run on
// understands.
#include "storage.h"
#include "storage_tx.h"

#include <QSqlQuery>

namespace hbs::server {

namespace {
enum Scope { ScopeLogin = 0, ScopeAddress = 1 };
}

QStringList Storage::signInFailureSchema() {
    return {
        "CREATE TABLE signin_failures ("
        " scope INTEGER NOT NULL,"      // 0: a login id (lower case), 1: a client address
        " subject TEXT NOT NULL,"
        " failures INTEGER NOT NULL,"
        " last_at INTEGER NOT NULL,"    // seconds since 1970 UTC
        " PRIMARY KEY (scope, subject))",
        "CREATE INDEX signin_failures_last ON signin_failures(last_at)",
    };
}

QPair<FailureCount, FailureCount> Storage::signInFailures(const QString& loginKey, const QString& address) {
    QSqlQuery q = exec("SELECT scope, failures, last_at FROM signin_failures"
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

void Storage::addSignInFailure(const QString& loginKey, const QString& address, qint64 at, qint64 forgetUpTo) {
    Transaction tx(*this);
    for (const auto& [scope, subject] : {std::pair{int(ScopeLogin), loginKey}, std::pair{int(ScopeAddress), address}})
        exec("INSERT INTO signin_failures(scope, subject, failures, last_at) VALUES (?, ?, 1, ?)"
             " ON CONFLICT (scope, subject) DO UPDATE SET"
             " failures = CASE WHEN signin_failures.last_at <= ? THEN 1 ELSE signin_failures.failures + 1 END,"
             " last_at = excluded.last_at",
             {scope, subject, at, forgetUpTo});
    exec("DELETE FROM signin_failures WHERE last_at <= ?", {forgetUpTo});
    tx.commit();
}

void Storage::clearSignInFailures(const QString& loginKey) {
    exec("DELETE FROM signin_failures WHERE scope = 0 AND subject = ?", {loginKey});
}

}  // namespace hbs::server
