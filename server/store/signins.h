#pragma once
// Failed sign-ins per login id and per client address. Several server
// processes may serve one database, so the counts live here rather than in
// any one process. `loginKey` is the login id in lower case; times are
// seconds since the epoch.
#include "store/rows.h"

#include <QPair>
#include <QString>

namespace hbs::server::store {

class Database;

class SignIns {
public:
    explicit SignIns(Database& db) : db_(db) {}

    // The failures of the login id (first) and of the address (second).
    QPair<FailureCount, FailureCount> failures(const QString& loginKey, const QString& address);
    // One more failure for both. A count whose last failure was at or before
    // `forgetUpTo` starts again at 1; other entries that old are removed.
    void addFailure(const QString& loginKey, const QString& address, qint64 at, qint64 forgetUpTo);
    void clearFailures(const QString& loginKey);
    // One more failure for the address alone (a refused request open to anyone).
    void addAddressFailure(const QString& address, qint64 at, qint64 forgetUpTo);

private:
    Database& db_;
};

}  // namespace hbs::server::store
