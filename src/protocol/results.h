#pragma once
// What a reply says about its request. A refusal comes in place of the event
// code; every other outcome travels in the record's errCode, as a code of the
// set of the event's family (the event table's family column). Across the
// families 0 is success, 1 not found or nothing to list, 2 a duplicate; the
// other codes belong to one family. The texts the product shows for the
// expected outcomes are here too, so that the screens and hbsctl say the same.
#include <QString>
#include <cstdint>

namespace hbs::proto {

// Sent in place of the event code.
enum RefusalCode : int32_t {
    refDbFailure = -1,     // "hb db not found."
    refUnknownEvent = -2,  // "Unknown event sent to snHost."
    refVersion = -3,       // "Cient/Host Version mismatch."
    refNotLoggedIn = -4,   // "hbdb procedure issue such as not logged in."
};
// The message of a code sent in place of the event: the refusals' own texts,
// "Error Code: N" for any other code.
QString resultMessage(int32_t code);

// Family Session: hello, disconnect, login.
enum SessionResult : int32_t {
    sesOk = 0,
    sesRefused = 1,  // login: unknown login id, wrong password, account inactive or too many failures
    sesBusy = 2,     // login: not checked for load (the server or the account is busy); try again shortly
};

// Family Devices.
enum DeviceResult : int32_t {
    devOk = 0,
    devNotFound = 1,   // no such device in the account; lstDevice: the account has no devices
    devDuplicate = 2,  // another device has this name or MAC address
    devBadMaster = 3,  // a master device that cannot be one, or a utcOffset outside the world's zones
};

// Family Accounts: owners, sign-up codes, the password reset.
enum AccountResult : int32_t {
    accOk = 0,
    accNotFound = 1,
    accDuplicate = 2,       // the login id is taken
    accRefused = 3,         // fields the server does not accept
    accRateLimited = 4,     // the mails of the hour (for the address, from the client or in all) are spent
    accThrottled = 5,       // too many refused requests from the client's address: wait
    accCodeWrong = 6,       // the code does not match the one mailed
    accCodeExpired = 7,     // no code, an expired one, or one voided by five wrong tries
    accResetUnsupported = 9,  // a server that does not change passwords
    accMailFailed = 10,     // the mail could not be sent
    accNoMatch = 11,        // resetPass: no account matches the login id and address
    accSignUpClosed = 12,   // getRegCode, addOwner: the server takes no new accounts
    accMailNowhere = 13,    // resetPass: done, but the mail only reached the server's outbox
    accConfirmSent = 14,    // updOwner: a code went to the new address; the old one stays until it is confirmed
    accNoMail = 15,         // updOwner: the server sends no mail, so a new address cannot be confirmed
};

// Family Calls: the call log, the dashboard lists and the "411" look-up.
enum CallResult : int32_t {
    callOk = 0,
    callNotFound = 1,  // the entry or device does not exist; a list: no rows
};

// Family Rules: a device's private rules.
enum RuleResult : int32_t {
    ruleOk = 0,
    ruleNotFound = 1,   // no such rule, or the device is not the account's; findRule: no rule applies
    ruleDuplicate = 2,  // the device has a rule with these digits already
    ruleInvalid = 3,    // digits other than 1..30 decimal digits, or an action outside 0..2
};

// Family Subscriptions: standard rule sets and a device's subscriptions.
enum SubscriptionResult : int32_t {
    subOk = 0,
    subNotFound = 1,   // no subscription, no such set, or the device is not the account's
    subDuplicate = 2,  // the device is subscribed to the set already
    subInvalid = 3,    // an action outside 0..2
};

// Family Marks: scammer reports and genuine marks, shared by every account.
enum MarkResult : int32_t {
    markOk = 0,
    markAlreadyGenuine = 2,
    markInvalid = 3,      // not 1..30 decimal digits
    markIsGenuine = 8,    // a genuine number cannot be reported
    markDisallowed = 12,  // reported by too many accounts to be made genuine
};

// Family Reports: the e-mail report settings.
enum ReportResult : int32_t {
    repOk = 0,
    repNotFound = 1,  // no settings stored yet
    repInvalid = 3,   // another account's settings, or a report kind other than 1 and 2
};

// The text shown for an expected outcome of the event: a duplicate, an entry
// that no longer exists, a refused mark, a refused login, each outcome of a
// password reset. Null for a code that is no such outcome of the event.
QString outcomeText(int32_t event, int32_t code);

// The error raised for a result code its caller does not expect:
// "addRule errcode: 5", or the operation's own form ("getERep call returned
// error 5", "makeScammer: makeScammer error: 5").
QString failureText(int32_t event, int32_t code);

// A rule result in a few words, for reports of refused rows: "duplicate rule",
// "not a valid rule", ...; "errcode N" for a code without words.
QString ruleResultText(int32_t code);

}  // namespace hbs::proto
