#pragma once
// What the "411" screen, the mark screens, the standard rule screens and
// hbsctl share: the look-up of a number, the scammer and genuine marks with
// their refusal texts, and the subscriptions to standard rule sets.
#include "client/client.h"
#include "protocol/dataset.h"

#include <QString>

namespace hbs::client {

// The number as the look-up sends it: blanks trimmed, and an 11-digit number
// that begins with 1 without that 1. Anything else unchanged.
QString lookupNumber(const QString& typed);

// Asks the server what the device would do now with the number (sent as
// lookupNumber gives it); `oldCnam` is a logged caller ID name or blank.
proto::ActionStatusRec lookupActionStatus(client::snClientT& client, int32_t deviceId, const QString& typed,
                                        const QString& oldCnam = {});

// The action the device would take now with a call from the number, sent
// exactly as given (a logged number, leading 1 and all).
int32_t actionNow(client::snClientT& client, int32_t deviceId, const QString& number);

// Sends the mark; the reply's errCode (a MarkResult). The number goes as
// given (cut at MaxDigits), the comment cut at MaxCommentChars. The warning
// for an expected refusal is outcomeText(evMakeScammer or evMakeGenuine,
// code), the error of any other code failureText(...).
int32_t sendScammer(client::snClientT& client, const QString& number);
int32_t sendGenuine(client::snClientT& client, const QString& number, const QString& comment);

// The standard rule sets with the device's subscription state; empty for "no rows".
proto::Dataset listStdRules(client::snClientT& client, int32_t deviceId);
// Subscribes the device to the set with the action, or changes the action of
// its subscription (the state is read again first). The errCode of the add or
// update; the getD2r code when that was neither subOk nor subNotFound.
int32_t subscribeStdRule(client::snClientT& client, int32_t deviceId, int32_t setId, int32_t action);
// Reads the subscription with getD2r and sends that record back with delD2r.
// The delD2r errCode, or the getD2r one when that was not subOk (subNotFound:
// there was no subscription, and nothing is deleted).
int32_t unsubscribeStdRule(client::snClientT& client, int32_t deviceId, int32_t setId);

}  // namespace hbs::client
