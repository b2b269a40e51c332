// The validity rules every program checks with.
#include "protocol/validity.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace hbs::proto;

// validDigits takes one to thirty ASCII digits and nothing else. Thirty nines pass but a
// thirty-first digit fails. A blank at either end, a letter, "+", "-", full-width digits or empty
// text all fail.
TEST(Validity, Digits) {
    const QString thirty(30, QLatin1Char('9'));
    const std::pair<QString, bool> cases[] = {
        {"1", true},   {"8005551212", true}, {thirty, true},     {thirty + "9", false}, {"", false},
        {" 12", false}, {"12 ", false},      {"12a", false},     {"+1800", false},      {"1-800", false},
        {QStringLiteral("１２"), false},  // full-width digits are not 0-9
    };
    for (const auto& [text, ok] : cases) EXPECT_EQ(validDigits(text), ok) << text.toStdString();
}

// matchDigits removes exactly one leading "1" when more digits follow. "18005551212" becomes
// "8005551212", "11" becomes "1" and "118" becomes "18". A lone "1", a leading "0" and empty text
// come back as they are.
TEST(Validity, MatchDigitsDropOneTrunkOne) {
    const std::pair<const char*, const char*> cases[] = {
        {"18005551212", "8005551212"}, {"8005551212", "8005551212"}, {"1888", "888"}, {"888", "888"},
        {"1", "1"},                    {"11", "1"},                  {"118", "18"},   {"0118", "0118"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(matchDigits(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

// Both rule and number lose their trunk 1 before the prefix test. So "1888" covers "8885550123",
// and "18" (left as "8") covers "8005551212". "1" stays "1" while "18005551212" becomes
// "8005551212", so that pair fails; "115" becomes "15" and passes. A rule longer than the number,
// or either side empty, covers nothing.
TEST(Validity, RulesCoverNumbersWithoutTheTrunkOne) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"888", "18885550123", true},  {"1888", "8885550123", true}, {"1888", "18885550123", true},
        {"18", "8005551212", true},    {"1", "18005551212", false},  {"1", "115", true},
        {"8885550123", "888", false},  {"", "8885550123", false},    {"888", "", false},
    };
    for (const auto& [rule, number, covers] : cases)
        EXPECT_EQ(ruleCovers(QString::fromLatin1(rule), QString::fromLatin1(number)), covers) << rule << " " << number;

    // The texts a look-up fetches hold every rule that covers the number.
    for (const char* n : {"18885550123", "8885550123", "118", "1", "11"}) {
        const QString number = QString::fromLatin1(n);
        const QStringList texts = coveringRuleTexts(number);
        QStringList rules;
        // Candidates are each prefix of the number, bare or led by "1" or "11". Every candidate
        // ruleCovers accepts must be among the fetched texts, so a look-up returns "888" and
        // "1888" alike.
        for (int len = 1; len <= number.size(); ++len)
            for (const char* lead : {"", "1", "11"}) rules << QString::fromLatin1(lead) + number.left(len);
        for (const QString& rule : rules)
            if (ruleCovers(rule, number)) {
                EXPECT_TRUE(texts.contains(rule)) << n << " " << rule.toStdString();
            }
    }
    EXPECT_TRUE(coveringRuleTexts(QString()).isEmpty());
}

TEST(Validity, LoginIdsAndAddresses) {
    const std::pair<QString, bool> ids[] = {
        {"a", true},         {"Demo2024", true}, {QString(16, 'x'), true}, {QString(17, 'x'), false},
        {"", false},         {"ab c", false},    {"abc_", false},          {QStringLiteral("Jürgen"), false},
        {" demo", false},
    };
    for (const auto& [id, ok] : ids) EXPECT_EQ(validLoginId(id), ok) << id.toStdString();
    EXPECT_TRUE(isLoginIdText(QString(30, 'x')));  // the characters alone, whatever the length

    const std::pair<const char*, bool> addresses[] = {
        {"a@b.c", true},        {"first.last@example.org", true}, {"a@b", false},       {"a.b", false},
        {"a b@example.org", false}, {" a@example.org\t", true},   {"a@exam\nple.org", false}, {"", false},
    };
    for (const auto& [address, ok] : addresses) EXPECT_EQ(validEmail(QString::fromLatin1(address)), ok) << address;
}
