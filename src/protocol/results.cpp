/*
 * Turns reply result codes into the text shown to the user. Refusal codes map through a fixed
 * switch, and per-event outcomes come from a table keyed by the event and code pair. Unexpected
 * codes get a failure line whose prefix comes from a second, event-only table, or else from the
 * event's logged name. Rule results have their own short wording. Both tables are scanned
 * linearly, so row order matters only if a pair repeats.
 */
#include "protocol/results.h"

#include "protocol/protocol.h"

namespace hbs::proto {

namespace {

// One message for one result code under one event; the same code can read differently per event,
// as accDuplicate does for getRegCode and addOwner.
struct OutcomeRow {
    int32_t event;
    int32_t code;
    const char* text;
};

// Messages used by several rows are kept as one constant, so the wording stays identical across
// the events that share it.
const char kDuplicateDevice[] = "Duplicate devName or macAddr";
const char kDuplicateLogin[] = "Duplicate login Id";
const char kDuplicateRule[] = "Duplicate rule";
const char kSignUpClosed[] = "This server does not take new accounts; ask its administrator.";
const char kRateLimited[] = "Too many registration codes or e-mails were requested. Try again in an hour.";
const char kThrottled[] = "Too many requests from your address. Wait a few minutes and try again.";
const char kCodeExpired[] = "The registration code has expired or was entered wrongly too often. Click Do Over to request another.";

// Rows are not only failures: resetPass with accOk and updOwner with accConfirmSent also carry
// text. A pair missing from here yields an empty string from outcomeText.
const OutcomeRow kOutcomes[] = {
    {evLogin, sesRefused, "Invalid login name or password, or account inactive."},
    {evLogin, sesBusy, "The server is busy. Please try again in a moment."},
    {evAddDevice, devDuplicate, kDuplicateDevice},
    {evUpdDevice, devDuplicate, kDuplicateDevice},
    {evGetRegCode, accDuplicate, "Duplicate Login Id. Use another."},
    {evAddOwner, accDuplicate, kDuplicateLogin},
    {evUpdOwner, accDuplicate, kDuplicateLogin},
    {evResetPass, accOk, "Your login Id and a new password will be emailed to you."},
    {evResetPass, accResetUnsupported, "The Windows-based server doesn't implement password changes."},
    {evResetPass, accMailFailed, "Password was changed, but an error occurred sending the email."},
    {evResetPass, accNoMatch, "Unable to find an owner that matches your criteria."},
    {evResetPass, accMailNowhere,
     "Your password was reset, but this server sends no e-mail: the message went nowhere. Ask the server's "
     "administrator for it."},
    {evResetPass, accRateLimited, kRateLimited},
    {evResetPass, accThrottled, kThrottled},
    {evGetRegCode, accRateLimited, kRateLimited},
    {evGetRegCode, accThrottled, kThrottled},
    {evGetRegCode, accSignUpClosed, kSignUpClosed},
    {evAddOwner, accThrottled, kThrottled},
    {evAddOwner, accSignUpClosed, kSignUpClosed},
    {evAddOwner, accCodeWrong, "Registration Codes do not match."},
    {evAddOwner, accCodeExpired, kCodeExpired},
    {evUpdOwner, accRateLimited, kRateLimited},
    {evUpdOwner, accConfirmSent,
     "A confirmation code was e-mailed to the new address. Enter it and save again; until then the old address "
     "stays."},
    {evUpdOwner, accCodeWrong, "The confirmation code does not match the one e-mailed to the new address."},
    {evUpdOwner, accCodeExpired,
     "The confirmation code has expired or was entered wrongly too often. Save again to have a new one sent."},
    {evUpdOwner, accNoMail, "This server sends no e-mail, so it cannot confirm a new address. Ask its administrator."},
    {evGetLog, callNotFound, "Log entry no longer in db. Refresh log list."},
    {evGetRule, ruleNotFound, "Rule no longer in db. Refresh rule list."},
    {evAddRule, ruleDuplicate, kDuplicateRule},
    {evUpdRule, ruleDuplicate, kDuplicateRule},
    {evMakeScammer, markIsGenuine,
     "Cannot make this phone number a Scammer. This is a genuine phone number.\r\rThough you cannot mark it as a "
     "scammer you can still create a rule to block it."},
    {evMakeGenuine, markAlreadyGenuine, "This phone number is already a genuine."},
    {evMakeGenuine, markDisallowed, "Creating a genuine phone number has been disallowed."},
};

// Operations whose unexpected codes read otherwise than "NAME errcode: N".
struct FailureRow {
    int32_t event;
    const char* prefix;  // followed by the code
};

// Only the event is matched, so every code of these events gets the same prefix; lstDevice with
// code 5 gives "lstDevice call returned error 5".
const FailureRow kFailures[] = {
    {evLstDevice, "lstDevice call returned error "},
    {evGetDevice, "getDevice call returned error "},
    {evGetERep, "getERep call returned error "},
    {evMakeScammer, "makeScammer: makeScammer error: "},
    {evMakeGenuine, "makeGenuine: makeGenuine error: "},
};

}  // namespace

// Maps the four refusal codes to fixed wording; any other code, say 12, becomes "Error Code: 12".
QString resultMessage(int32_t code) {
    switch (code) {
    case refDbFailure: return QStringLiteral("hb db not found.");
    case refUnknownEvent: return QStringLiteral("Unknown event sent to snHost.");
    case refVersion: return QStringLiteral("Cient/Host Version mismatch.");
    case refNotLoggedIn: return QStringLiteral("hbdb procedure issue such as not logged in.");
    default: return QStringLiteral("Error Code: ") + QString::number(code);
    }
}

// The first row matching both event and code wins, and no match returns a null, empty QString.
QString outcomeText(int32_t event, int32_t code) {
    for (const OutcomeRow& row : kOutcomes)
        if (row.event == event && row.code == code) return QString::fromLatin1(row.text);
    return QString();
}

QString failureText(int32_t event, int32_t code) {
    for (const FailureRow& row : kFailures)
        if (row.event == event) return QLatin1String(row.prefix) + QString::number(code);
    // The fallback uses the event table's name, so event 43 with code 7 gives "lstRule errcode:
    // 7", and an unknown event 99 gives "event 99 errcode: 7".
    return eventName(event) + QStringLiteral(" errcode: ") + QString::number(code);
}

// Wording for rule results, with any other code written as "errcode N", for example "errcode 9".
QString ruleResultText(int32_t code) {
    switch (code) {
    case ruleNotFound: return QStringLiteral("the device or rule does not exist");
    case ruleDuplicate: return QStringLiteral("duplicate rule");
    case ruleInvalid: return QStringLiteral("not a valid rule");
    default: return QStringLiteral("errcode %1").arg(code);
    }
}

}  // namespace hbs::proto
