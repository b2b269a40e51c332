#pragma once
// Accounts, shared by the screens and hbsctl: the checks of the account
// forms, sign-up (code request and account creation on a connection of its
// own), the password reset and the e-mail report settings.
#include "client/client.h"
#include "protocol/validity.h"

#include <QString>
#include <optional>

namespace hbs::client {

// The session's account data: the owner record the account screens reuse
// and the code of the last successful code request (kept until the end).
struct AccountState {
    proto::OwnerRec workingOwner;
    QString pendingRegCode;
};
AccountState& accountState();

// The fields of an account form, as the checks see them.
struct AccountFields {
    QString loginId, password, rePassword, primaryEmail, backupEmail, firstName, lastName;
    AccountFields trimmed() const;
};

// Which field a failed check points at.
enum class AccountField { None, LoginId, Password, RePassword, PrimaryEmail, BackupEmail };

struct Refusal {
    QString message;
    AccountField field = AccountField::None;
};

// The checks of both forms: the login id and e-mail rules of validity.h, with
// the product's messages. Sign-up checks the texts as typed; a password of
// blanks only is refused too (it would be trimmed to nothing before it is sent).
std::optional<Refusal> validateNewAccount(const AccountFields& f);
// The account screen trims first; empty passwords mean "unchanged". The
// account's stored login id passes unchanged whatever its length.
std::optional<Refusal> validateOwnerFields(const AccountFields& trimmedFields, const QString& storedLoginId);

// Code request: the record as the server answered. Connection failures
// propagate. Result codes: accOk issued, accDuplicate the login id is taken.
proto::RegCodeRec requestRegCode(const QString& server, int port, const QString& loginId, const QString& email);

// Account creation (signUpFlag 1) on `client`, connected by the caller
// without a sign-in, with the registration code the user typed (the server
// checks it). `owner` is filled from the trimmed fields and holds the reply.
void createAccount(client::snClientT& client, const AccountFields& trimmedFields, const QString& regCode,
                   proto::OwnerRec& owner);

// Fills `owner` (as getOwner delivered it) with the edited fields and the
// code that confirms a new address (empty when none); the password stays
// blank when empty.
void applyOwnerFields(proto::OwnerRec& owner, const AccountFields& trimmedFields, const QString& confirmCode = {});

// Password reset on a connection of its own; the result code (its text:
// outcomeText(evResetPass, code), null for a code that is an error).
int32_t resetPassword(const QString& server, int port, const QString& loginId, const QString& email);

// E-mail report settings. Kinds: 1 call detail, 2 call summary.
enum ReportKind : int32_t { rkCallDetail = 1, rkCallSummary = 2 };
struct ReportSettings {
    bool daily = false, weekly = true, monthly = false, enabled = false, revSort = false;
    double savedAt = 0;
    bool stored = false;  // false: the defaults, nothing stored yet
};
// The stored settings or the defaults; other result codes throw a
// GeneralError "getERep call returned error N".
ReportSettings loadReportSettings(client::snClientT& client, int32_t ownerId, int32_t kind);
// Stores them (revSort only for the summary); a refusal throws "putERep errcode: N".
void saveReportSettings(client::snClientT& client, int32_t ownerId, int32_t kind, const ReportSettings& s);
QString reportKindName(int32_t kind);  // "detail", "summary"

}  // namespace hbs::client
