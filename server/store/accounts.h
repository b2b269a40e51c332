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

    // Sign-up codes.
    void addRegCode(const QString& loginId, const QString& email, const QString& code, qint64 at);
    int regCodesSince(const QString& email, qint64 since);
    bool regCodeIssued(const QString& loginId, const QString& email, qint64 since);

private:
    Database& db_;
};

}  // namespace hbs::server::store
