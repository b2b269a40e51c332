// hbsctl's account commands: sign-up, the account's details, deletion,
// password reset and the e-mail report settings.
#include "commands.h"
#include "password.h"

#include "client/accounts.h"
#include "protocol/vocabulary.h"
#include "client/client.h"


namespace hbs::cli {

using namespace hbs::proto;
using namespace hbs::client;

namespace {

// Form checks that fail end with ExitUsage, not ExitRefused, so a script can tell malformed input
// apart from a server's refusal. The form's message goes to err.
int refusal(const Refusal& r, QTextStream& err) {
    err << r.message << Qt::endl;
    return ExitUsage;
}

// Writes one "name<TAB>value" line per field in a fixed order, then flushes out.
void printOwner(const OwnerRec& o, QTextStream& out) {
    out << "ownerId\t" << o.ownerId() << '\n'
        << "loginId\t" << o.loginId() << '\n'
        << "primaryEmail\t" << o.primaryEmail() << '\n'
        << "backupEmail\t" << o.backupEmail() << '\n'
        << "firstName\t" << o.firstName() << '\n'
        << "lastName\t" << o.lastName() << '\n';
    out.flush();
}

// The signed-in account as getOwner delivers it.
bool loadOwner(snClientT& client, int32_t ownerId, OwnerRec& o) {
    // getOwner fills `o` in place and reports through o.errCode(). Any code other than accOk is
    // thrown as GeneralError, which runCommandLine turns into ExitFailure, so callers only ever
    // see true.
    o.setOwnerId(ownerId);
    client.getOwner(o);
    if (o.errCode() != accOk) throw GeneralError(QStringLiteral("getOwner returned false"));
    return true;
}

// A refusal the server explains: its text on standard error; any other
// code is an error.
int outcome(int32_t event, int32_t code, QTextStream& err) {
    // An empty outcomeText means the server gave no explanation for this event and code. In that
    // case failureText's text is thrown instead of printing a refusal.
    const QString text = outcomeText(event, code);
    if (text.isEmpty()) throw GeneralError(failureText(event, code));
    err << text << Qt::endl;
    return ExitRefused;
}

}  // namespace

int signup(const Options& o, const AccountFields& typed, const QString& code, QTextStream& out, QTextStream& err) {
    // The check runs on the fields as typed, before trimming. A refusal returns before any
    // connection is made.
    if (const auto r = validateNewAccount(typed)) return refusal(*r, err);
    const AccountFields f = typed.trimmed();
    // A null code, as opposed to an empty one, means no code was given. Only then is a code
    // requested from the server and read from standard input.
    QString typedCode = code;
    if (typedCode.isNull()) {
        // Ask for a code: mailed, or (on a server open without mail) shown.
        const RegCodeRec reply = requestRegCode(o.server, o.port, f.loginId, f.primaryEmail);
        // A refused request ends here, before anything is stored in the account state or read from
        // standard input.
        if (reply.errCode() != accOk) return outcome(evGetRegCode, reply.errCode(), err);
        // Keeps the server's code in the shared account state; the comparison below checks what is
        // typed against it.
        accountState().pendingRegCode = reply.regCode();
        err << (reply.codeEmailed() ? QStringLiteral("A registration code was e-mailed to %1.").arg(f.primaryEmail)
                                    : QStringLiteral("Use %1 for registration code.").arg(reply.regCode()))
            << "\nRegistration code: " << Qt::flush;
        typedCode = readStdinLine();
        // When standard input gives a null line and the code was mailed, this is not an error. The
        // user is told to rerun with --code, and the command ends with ExitOk.
        if (typedCode.isNull() && reply.codeEmailed()) {
            err << "\nRun signup again with --code CODE, the code in the mail." << Qt::endl;
            return ExitOk;
        }
        // Only a shown code is compared, after trimming the typed text: shown "1234" and typed "
        // 1234" match. A mailed code is passed on unchecked, and the server judges it.
        if (typedCode.trimmed() != accountState().pendingRegCode && !reply.codeEmailed()) {
            err << "Registration Codes do not match." << Qt::endl;
            return ExitRefused;
        }
    }
    // The created owner is written into the shared accountState().workingOwner, so its id and
    // login remain there after this returns.
    OwnerRec& owner = accountState().workingOwner;
    snClientT client;
    client.Connect(o.server, o.port);
    createAccount(client, f, typedCode, owner);
    // Disconnects before looking at errCode, so the connection is closed on refusal too.
    client.Disconnect();
    if (owner.errCode() != accOk) return outcome(evAddOwner, owner.errCode(), err);
    out << "created account " << owner.loginId() << " (owner " << owner.ownerId() << ")" << Qt::endl;
    return ExitOk;
}

int accountShow(const Options& o, QTextStream& out, QTextStream& err) {
    snClientT client;
    const int32_t owner = signIn(client, o, err);
    if (owner < 0) return ExitRefused;
    OwnerRec rec;
    loadOwner(client, owner, rec);
    printOwner(rec, out);
    client.Disconnect();
    return ExitOk;
}

int accountUpdate(const Options& o, const AccountChanges& c, QTextStream& out, QTextStream& err) {
    snClientT client;
    const int32_t owner = signIn(client, o, err);
    if (owner < 0) return ExitRefused;
    OwnerRec rec;
    loadOwner(client, owner, rec);
    // Starts from the record's stored values, with two null texts after the login id. Each change
    // left null in `c` then keeps the stored value.
    AccountFields f{rec.loginId(), QString(), QString(), rec.primaryEmail(), rec.backupEmail(), rec.firstName(),
                    rec.lastName()};
    if (!c.loginId.isNull()) f.loginId = c.loginId;
    // The password and its repeat get the same new text, so the two agree.
    if (!c.newPassword.isNull()) f.password = f.rePassword = c.newPassword;
    if (!c.primaryEmail.isNull()) f.primaryEmail = c.primaryEmail;
    if (!c.backupEmail.isNull()) f.backupEmail = c.backupEmail;
    if (!c.firstName.isNull()) f.firstName = c.firstName;
    if (!c.lastName.isNull()) f.lastName = c.lastName;
    // Trims after merging, so stored and changed values alike are trimmed before the check.
    f = f.trimmed();
    if (const auto r = validateOwnerFields(f, rec.loginId())) return refusal(*r, err);
    // applyOwnerFields writes the fields and the mailed code into rec. updOwner then sends rec and
    // reports back through rec.errCode().
    applyOwnerFields(rec, f, c.code);
    client.updOwner(rec);
    if (rec.errCode() != accOk) return outcome(evUpdOwner, rec.errCode(), err);
    // Prints rec as updOwner left it.
    printOwner(rec, out);
    client.Disconnect();
    return ExitOk;
}

int accountDelete(const Options& o, QTextStream& out, QTextStream& err) {
    snClientT client;
    const int32_t owner = signIn(client, o, err);
    if (owner < 0) return ExitRefused;
    OwnerRec rec;
    loadOwner(client, owner, rec);
    client.delOwner(rec);
    // A failed delete has no refusal path: any code other than accOk is thrown and ends with
    // ExitFailure.
    if (rec.errCode() != accOk) throw GeneralError(failureText(evDelOwner, rec.errCode()));
    out << "deleted account " << rec.loginId() << Qt::endl;
    client.Disconnect();
    return ExitOk;
}

int resetPassword(const Options& o, const QString& loginId, const QString& email, QTextStream& out, QTextStream& err) {
    // Needs no sign-in. The client call gets the server and port itself and returns only a result
    // code.
    const int32_t code = client::resetPassword(o.server, o.port, loginId, email);
    const QString text = outcomeText(evResetPass, code);
    // A null text means the code is unknown to outcomeText, so it is thrown. Success text goes to
    // out and a refusal to err, matching signIn's rule that out holds only results.
    if (text.isNull()) throw GeneralError(failureText(evResetPass, code));
    (code == accOk ? out : err) << text << Qt::endl;
    return code == accOk ? ExitOk : ExitRefused;
}

int reportsShow(const Options& o, QTextStream& out, QTextStream& err) {
    snClientT client;
    const int32_t owner = signIn(client, o, err);
    if (owner < 0) return ExitRefused;
    // Columns: "reverse" only applies to the call summary, so other kinds print "-". "stored" says
    // whether the settings came from the server or from defaults.
    out << "report\tenabled\tdaily\tweekly\tmonthly\treverse\tstored\n";
    // Both kinds are loaded one after the other over the same signed-in client.
    for (int32_t kind : {rkCallDetail, rkCallSummary}) {
        const ReportSettings s = loadReportSettings(client, owner, kind);
        out << reportKindName(kind) << '\t' << yesNo(s.enabled) << '\t' << yesNo(s.daily) << '\t' << yesNo(s.weekly)
            << '\t' << yesNo(s.monthly) << '\t' << (kind == rkCallSummary ? yesNo(s.revSort) : QStringLiteral("-"))
            << '\t' << (s.stored ? "yes" : "no (defaults)") << '\n';
    }
    out.flush();
    client.Disconnect();
    return ExitOk;
}

int reportsSet(const Options& o, int32_t kind, const ReportChanges& c, QTextStream& out, QTextStream& err) {
    snClientT client;
    const int32_t owner = signIn(client, o, err);
    if (owner < 0) return ExitRefused;
    ReportSettings s = loadReportSettings(client, owner, kind);
    // The three frequencies are replaced as a group. --daily alone sets weekly and monthly to
    // false; giving none keeps all three stored values.
    if (c.daily || c.weekly || c.monthly) {
        s.daily = c.daily;
        s.weekly = c.weekly;
        s.monthly = c.monthly;
    }
    // enabled and reverse are optional: when unset, the loaded value stays.
    if (c.enabled) s.enabled = *c.enabled;
    if (c.reverse) s.revSort = *c.reverse;
    // The printout below shows the values sent here, not values read back from the server.
    saveReportSettings(client, owner, kind, s);
    out << reportKindName(kind) << ": enabled " << yesNo(s.enabled) << ", daily " << yesNo(s.daily) << ", weekly "
        << yesNo(s.weekly) << ", monthly " << yesNo(s.monthly);
    if (kind == rkCallSummary) out << ", reverse " << yesNo(s.revSort);
    out << Qt::endl;
    client.Disconnect();
    return ExitOk;
}

}  // namespace hbs::cli
