#pragma once
// Accounts: sign-in details, the owner's details, deletion with everything
// the account owns, the pending reset password and the sign-up codes. Login
// ids and addresses compare case-insensitively.
#include "store/rows.h"

#include <QString>
#include <QVector>
#include <optional>

namespace hbs::server::store {

class Database;

class Accounts {
public:
    explicit Accounts(Database& db) : db_(db) {}

    // The account as a sign-in checks it.
    std::optional<Owner> owner(const QString& loginId);
    // Adds an account; accDuplicate when the login id is taken (by this
    // process or another since the check). *newId receives its id.
    proto::AccountResult add(const OwnerAccount& a, const QString& passHash, bool active, int32_t* newId);
    void setCredentials(int32_t ownerId, const QString& email, const QString& passHash, bool active);

    std::optional<OwnerAccount> get(int32_t ownerId);
    std::optional<OwnerAccount> byLogin(const QString& loginId);
    // The accounts whose primary or backup address this is.
    QVector<OwnerAccount> byEmail(const QString& email);
    // An empty passHash keeps the password.
    proto::AccountResult update(const OwnerAccount& a, const QString& passHash);
    // Removes the account and everything that belongs to it, in one transaction.
    void remove(int32_t ownerId);

    // A reset password waiting beside the old one, and when it was made
    // (seconds since the epoch; 0 when none).
    QString resetHash(int32_t ownerId, qint64* at = nullptr);
    void setResetHash(int32_t ownerId, const QString& hash, qint64 at);
    // After a sign-in with the reset password it becomes the password; after
    // one with the old password the reset one is dropped.
    void settleReset(int32_t ownerId, bool resetPasswordUsed);

    // True while the account exists (a deleted one's sessions are signed out).
    bool exists(int32_t ownerId);

    // Codes that prove an address: for a sign-up (ownerId 0, the login id
    // wanted) or for a new address of an account (ownerId, field 1 primary,
    // 2 backup). Adding one drops the codes issued at or before `expiredUpTo`
    // and is refused (false, nothing added) when the client already has
    // `perClient` codes pending or all clients `total`.
    struct Code {
        QString loginId, email, code, client;
        int32_t ownerId = 0;
        int field = 0;
        qint64 at = 0;
    };
    bool addCode(const Code& c, qint64 expiredUpTo, int perClient, int total);
    int codesFor(const QString& email, qint64 since);
    enum class CodeCheck { Match, Wrong, Expired };
    // Checks `code` against the codes pending for the sign-up (or the
    // account's new address) issued after `since`. A match uses it up; a
    // wrong code counts against each, and the `maxTries`-th wrong one voids it.
    CodeCheck checkCode(const QString& loginId, int32_t ownerId, const QString& email, const QString& code,
                        qint64 since, int maxTries);

    // One more mail caused by `client` to `target`; refused (false, not
    // counted) when it would exceed a limit within the hour before `at`: per
    // client, per target, in all (0: no limit).
    bool takeMailSlot(const QString& client, const QString& target, qint64 at, int perClient, int perTarget,
                      int total);

private:
    Database& db_;
};

}  // namespace hbs::server::store
