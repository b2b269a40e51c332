#pragma once
// Limits and validity rules of what travels: numbers and rule digits, login
// ids, e-mail addresses, action codes and the lengths of text fields. The
// forms, hbsctl and hbserver all check with these, so that the server never
// refuses what a form let through. The limits are the record fields' widths
// where the product keeps the whole field.
#include "protocol/records.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace hbs::proto {

// A phone number or a rule's digits (a whole number or a prefix): 1 to
// MaxDigits decimal digits and nothing else.
constexpr int MaxDigits = RuleRec::RuleWidth;
bool validDigits(const QString& text);

// The digits a number or a rule is matched by: one leading trunk 1 dropped
// (no area code begins with 1, so a leading 1 can only be the trunk prefix):
// "18005551212" and "8005551212" match alike, as do the rules "1888" and
// "888". A lone "1" stays as it is.
QString matchDigits(const QString& digits);
// Whether a rule's digits (a whole number or a prefix) cover the number: the
// number's match digits begin with the rule's. Empty digits cover nothing.
bool ruleCovers(const QString& ruleDigits, const QString& number);
// Every text a rule that covers the number can be stored as (each prefix of
// the number's match digits, with and without a trunk 1): a look-up by digits
// fetches these and keeps what ruleCovers accepts. Empty for an empty number.
QStringList coveringRuleTexts(const QString& number);

// A login id: 1 to MaxLoginIdChars letters A-Z, a-z and digits 0-9.
constexpr int MaxLoginIdChars = 16;
// Letters A-Z, a-z and digits 0-9 only, any length (a space fails).
bool isLoginIdText(const QString& text);
bool validLoginId(const QString& text);
// A login id as an existing account may send it: a valid one, or its stored
// login id unchanged (an account made before the limit keeps a longer id;
// only a changed id must obey it).
bool validLoginIdFor(const QString& text, const QString& storedLoginId);
// A password as typed (before its digest is taken).
constexpr int MaxPasswordChars = 16;

// An e-mail address: an "@" and a "." somewhere, and no space, tab or line
// break inside (the white space around it is dropped when it is sent).
bool validEmail(const QString& text);
constexpr int MaxEmailChars = OwnerRec::PrimaryEmailWidth;

// An action code: Connect, Forward or Block (vocabulary.h).
bool validAction(int32_t code);

// Names: a rule's name override, a caller ID name, an account holder's first
// and last name, a standard rule set's name.
constexpr int MaxNameChars = RuleRec::NameOverrideWidth;
// Comments: a rule's comment, a genuine mark's comment, a standard rule set's
// description.
constexpr int MaxCommentChars = RuleRec::CommentWidth;
// A device's time zone (utcOffset): whole hours from UTC, from the world's
// westernmost zone to its easternmost.
constexpr int32_t MinUtcOffset = -12;
constexpr int32_t MaxUtcOffset = 14;
bool validUtcOffset(int32_t hours);

// A device name as the device screen takes it (the record holds more).
constexpr int MaxDevNameChars = 16;

static_assert(MaxDigits == LogRec::PhoneNoWidth && MaxDigits == ScammerRec::PhoneNoWidth &&
              MaxDigits == GenuineRec::PhoneNoWidth && MaxDigits == ActionStatusRec::PhoneNoWidth);
static_assert(MaxNameChars == LogRec::CidNameWidth && MaxNameChars == OwnerRec::FirstNameWidth &&
              MaxNameChars == OwnerRec::LastNameWidth);
static_assert(MaxCommentChars == GenuineRec::CommentWidth);
static_assert(MaxEmailChars == OwnerRec::BackupEmailWidth && MaxEmailChars == RegCodeRec::PrimaryEmailWidth &&
              MaxEmailChars == ResetPassRec::EmailAddrWidth);
static_assert(MaxLoginIdChars <= OwnerRec::LoginIdWidth && MaxDevNameChars <= DeviceRec::DevNameWidth);

}  // namespace hbs::proto
