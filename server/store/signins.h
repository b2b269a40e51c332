#pragma once
// Sign-ins on record: failed ones per login id, per client address, per
// (login id, address) and per (login id, network of the address), and the
// addresses each login id signed in from.
// Several server processes may serve one database, so this lives here
// rather than in any one process. `loginKey` is the login id in lower case;
// times are seconds since the epoch.
#include "store/rows.h"

#include <QString>

namespace hbs::server::store {

class Database;

class SignIns {
public:
    explicit SignIns(Database& db) : db_(db) {}

    // Everything on record about the login id and the address, in one read.
    SignInHistory history(const QString& loginKey, const QString& address, const QString& network);
    // One more failure for the login id, the address and the pairs. A count
    // whose last failure was at or before `forgetUpTo` starts again at 1;
    // other failures that old are removed.
    void addFailure(const QString& loginKey, const QString& address, const QString& network, qint64 at,
                    qint64 forgetUpTo);
    // A sign-in: the pair's failures go, the address is trusted from `at`.
    // Trust of any login id older than `distrustUpTo` is removed.
    void addSuccess(const QString& loginKey, const QString& address, qint64 at, qint64 distrustUpTo);
    // The failures from the address, for every login id and refused
    // request open to anyone; and one more of them alone (such a refusal).
    FailureCount addressFailures(const QString& address);
    void addAddressFailure(const QString& address, qint64 at, qint64 forgetUpTo);

private:
    Database& db_;
};

}  // namespace hbs::server::store
