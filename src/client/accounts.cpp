/*
 * Account operations for the screens. Both forms' checks run through one shared routine that
 * returns the first refusal in field order. Sign-up's code request and the password reset each use
 * a short-lived client of their own. Owner records are filled for add and update. E-mail report
 * settings are stored and read through getERep/putERep, with unexpected result codes turned into a
 * GeneralError. accountState is one process-wide instance, created on first use.
 */
#include "client/accounts.h"

#include "protocol/clock.h"
#include "protocol/timetext.h"

namespace hbs::client {

using namespace hbs::proto;

// Function-local static: it is built on the first call, and every later caller gets the same
// object.
AccountState& accountState() {
    static AccountState state;
    return state;
}

// Every field is trimmed. The braces follow the member order: loginId, password, rePassword,
// primaryEmail, backupEmail, firstName, lastName.
AccountFields AccountFields::trimmed() const {
    return {loginId.trimmed(),      password.trimmed(),  rePassword.trimmed(), primaryEmail.trimmed(),
            backupEmail.trimmed(), firstName.trimmed(), lastName.trimmed()};
}

namespace {

// The checks both forms share, on the texts they are given.
// `storedLoginId`: the account's login id as stored, which it may keep
// whatever its length (empty for a new account).
std::optional<Refusal> commonChecks(const AccountFields& f, bool passwordRequired, const QString& storedLoginId) {
    // The login id rule (validity.h), with a message for each part of it.
    if (f.loginId.isEmpty()) return Refusal{QStringLiteral("Login Id cannot be empty."), AccountField::LoginId};
    if (!isLoginIdText(f.loginId))
        return Refusal{QStringLiteral("Login Id must contain only letters and numerals."), AccountField::LoginId};
    // storedLoginId lets an existing account keep its id whatever its length. For sign-up it is
    // empty, so the length rule always applies there.
    if (!validLoginIdFor(f.loginId, storedLoginId))
        return Refusal{QStringLiteral("Login Id must have at most %1 letters and numerals.").arg(MaxLoginIdChars),
                       AccountField::LoginId};
    // A password of blanks only would be trimmed to nothing when sent.
    if (passwordRequired && f.password.trimmed().isEmpty())
        return Refusal{QStringLiteral("Password cannot be empty."), AccountField::Password};
    // Compared exactly as given. Sign-up passes untrimmed texts, so "abc" and "abc " differ. On
    // the account screen both are empty when the password is left unchanged, and that passes.
    if (f.password != f.rePassword) return Refusal{QStringLiteral("Passwords do not match"), AccountField::RePassword};
    if (f.primaryEmail.isEmpty())
        return Refusal{QStringLiteral("Primary Email address cannot be empty."), AccountField::PrimaryEmail};
    if (!validEmail(f.primaryEmail))
        return Refusal{QStringLiteral("Invalid email address format."), AccountField::PrimaryEmail};
    // The backup address is optional: it is checked only when it is not empty.
    if (!f.backupEmail.isEmpty() && !validEmail(f.backupEmail))
        return Refusal{QStringLiteral("Invalid email address format."), AccountField::BackupEmail};
    return std::nullopt;
}

}  // namespace

// Sign-up: a password is required and there is no stored login id.
std::optional<Refusal> validateNewAccount(const AccountFields& f) { return commonChecks(f, true, QString()); }

// Account screen: an empty password is allowed and means the password stays unchanged.
std::optional<Refusal> validateOwnerFields(const AccountFields& f, const QString& storedLoginId) {
    return commonChecks(f, false, storedLoginId);
}

// The client exists only for this call. The server's answer, its result code included, is read
// back from r after getRegCode overwrites it.
RegCodeRec requestRegCode(const QString& server, int port, const QString& loginId, const QString& email) {
    snClientT client;
    client.Connect(server, port);
    RegCodeRec r;
    r.setLoginId(loginId);
    r.setPrimaryEmail(email);
    client.getRegCode(r);
    client.Disconnect();
    return r;
}

// The owner id is set to 0 before the add. The code is trimmed, so blanks around what the user
// typed do not reach the server. addOwner replaces the password with its digest.
void createAccount(snClientT& client, const AccountFields& f, const QString& regCode, OwnerRec& owner) {
    owner.setOwnerId(0);
    owner.setLoginId(f.loginId);
    owner.setPassword(f.password);
    owner.setPrimaryEmail(f.primaryEmail);
    owner.setBackupEmail(f.backupEmail);
    owner.setFirstName(f.firstName);
    owner.setLastName(f.lastName);
    owner.setSignUpFlag(true);
    owner.setMailedCode(regCode.trimmed());
    client.addOwner(owner);
}

// The owner id and the other fields getOwner delivered stay as they were, so the update goes to
// the same account. An empty password is sent blank.
void applyOwnerFields(OwnerRec& owner, const AccountFields& f, const QString& confirmCode) {
    owner.setMailedCode(confirmCode.trimmed());
    owner.setLoginId(f.loginId);
    owner.setPassword(f.password);
    owner.setPrimaryEmail(f.primaryEmail);
    owner.setBackupEmail(f.backupEmail);
    owner.setFirstName(f.firstName);
    owner.setLastName(f.lastName);
}

// The result code is returned rather than thrown, so the caller picks the message for each
// outcome.
int32_t resetPassword(const QString& server, int port, const QString& loginId, const QString& email) {
    snClientT client;
    client.Connect(server, port);
    ResetPassRec r;
    r.setLoginId(loginId);
    r.setEmailAddr(email);
    client.resetPass(r);
    client.Disconnect();
    return r.errCode();
}

ReportSettings loadReportSettings(snClientT& client, int32_t ownerId, int32_t kind) {
    ERepRec r;
    r.setOwnerId(ownerId);
    r.setReportKind(kind);
    client.getERep(r);
    ReportSettings s;
    // Nothing stored yet: the defaults (weekly on, disabled) are returned, with savedAt set to
    // today's day count and stored left false.
    if (r.errCode() == repNotFound) {
        s.savedAt = toDayCount(Clock::now());
        return s;
    }
    // Any code other than repOk or repNotFound is an error.
    if (r.errCode() != repOk) throw GeneralError(failureText(evGetERep, r.errCode()));
    s.daily = r.daily();
    s.weekly = r.weekly();
    s.monthly = r.monthly();
    s.enabled = r.enabled();
    s.revSort = r.revSort();
    s.savedAt = r.savedAt();
    s.stored = true;
    return s;
}

void saveReportSettings(snClientT& client, int32_t ownerId, int32_t kind, const ReportSettings& s) {
    ERepRec r;
    r.setOwnerId(ownerId);
    r.setReportKind(kind);
    r.setDaily(s.daily);
    r.setWeekly(s.weekly);
    r.setMonthly(s.monthly);
    // savedAt is always the day of this save; the value in s is ignored.
    r.setSavedAt(toDayCount(Clock::now()));
    r.setEnabled(s.enabled);
    // Reverse sort is kept only for the summary report. For call detail it is stored false
    // whatever s.revSort holds.
    r.setRevSort(kind == rkCallSummary && s.revSort);
    client.putERep(r);
    if (r.errCode() != repOk) throw GeneralError(failureText(evPutERep, r.errCode()));
}

// Kinds other than the two known ones give a null string.
QString reportKindName(int32_t kind) {
    return kind == rkCallDetail ? QStringLiteral("detail") : kind == rkCallSummary ? QStringLiteral("summary") : QString();
}

}  // namespace hbs::client
