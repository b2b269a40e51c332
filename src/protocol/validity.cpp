/*
 * Implements the shared checks on digits, login ids, e-mail addresses, UTC offsets and action
 * codes, and the matching of rules against numbers. ruleCovers and coveringRuleTexts both go
 * through matchDigits, so the texts a look-up fetches and the test that filters them agree on the
 * trunk 1.
 */
#include "protocol/validity.h"

#include "protocol/vocabulary.h"

namespace hbs::proto {

// isDigits refuses an empty text, which gives the range of 1 to MaxDigits.
bool validDigits(const QString& text) { return text.size() <= MaxDigits && isDigits(text); }

QString matchDigits(const QString& digits) {
    if (digits.size() > 1 && digits.front() == QLatin1Char('1')) return digits.mid(1);
    return digits;
}

bool ruleCovers(const QString& ruleDigits, const QString& number) {
    const QString rule = matchDigits(ruleDigits);
    return !rule.isEmpty() && matchDigits(number).startsWith(rule);
}

QStringList coveringRuleTexts(const QString& number) {
    const QString digits = matchDigits(number);
    QStringList texts;
    // For "5551" the list begins "5", "15", "55", "155"; at MaxDigits digits the form with a 1 in
    // front is left out, since it would be one digit too long.
    for (int len = 1; len <= digits.size() && len <= MaxDigits; ++len) {
        const QString prefix = digits.left(len);
        texts << prefix;
        if (len < MaxDigits) texts << QLatin1Char('1') + prefix;
    }
    return texts;
}

bool isLoginIdText(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))) return false;
    }
    return true;
}

bool validLoginId(const QString& text) {
    return !text.isEmpty() && text.size() <= MaxLoginIdChars && isLoginIdText(text);
}

bool validLoginIdFor(const QString& text, const QString& storedLoginId) {
    // The stored id is taken at any length, but still only with letters and digits.
    return validLoginId(text) || (!text.isEmpty() && text == storedLoginId && isLoginIdText(text));
}

bool validEmail(const QString& typed) {
    const QString text = typed.trimmed();
    if (!text.contains(QLatin1Char('@')) || !text.contains(QLatin1Char('.'))) return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // The ends were trimmed above, so only white space inside the address fails; only ASCII
        // white space is tested.
        if (u == ' ' || (u >= '\t' && u <= '\r')) return false;  // space, tab, line feed, VT, form feed, CR
    }
    return true;
}

bool validUtcOffset(int32_t hours) { return hours >= MinUtcOffset && hours <= MaxUtcOffset; }

bool validAction(int32_t code) { return code == acConnect || code == acForward || code == acBlock; }

}  // namespace hbs::proto
