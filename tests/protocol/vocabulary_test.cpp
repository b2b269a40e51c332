// The shared vocabulary: action names, yes/no, text and number helpers and
// the server's time stamps.
#include "protocol/vocabulary.h"

#include <gtest/gtest.h>

using namespace hbs::proto;

namespace {

// Only codes 0, 1 and 2 have names; every other value, negative or large, gives "Unknown".
// yesNoNames puts "No" at index 0 and "Yes" at 1, so a bool used as an index picks its name.
TEST(Vocabulary, ActionAndYesNoNames) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "Connect"}, {1, "Forward"}, {2, "Block"}, {-1, "Unknown"}, {3, "Unknown"}, {INT32_MIN, "Unknown"}};
    for (const auto& [code, name] : cases) EXPECT_EQ(actionName(code), name) << code;
    EXPECT_EQ(actionNames(), QStringList({"Connect", "Forward", "Block"}));
    EXPECT_EQ(yesNo(true), "Yes");
    EXPECT_EQ(yesNo(false), "No");
    EXPECT_EQ(yesNoNames(), QStringList({"No", "Yes"}));
}

// Blanks go from both ends, but tabs stay wherever they are. NUL characters go only from the end,
// mixed with blanks: "nul", NUL, blank, NUL trims to "nul".
TEST(Vocabulary, TrimSpaces) {
    const std::pair<QString, QString> cases[] = {
        {"  two words  ", "two words"},
        {"\tlead tab ", "\tlead tab"},
        {QString("nul") + QChar(0) + " " + QChar(0), "nul"},
        {QString(QChar(0)) + "front nul", QString(QChar(0)) + "front nul"},  // NUL only trails
        {"tail tab\t", "tail tab\t"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trimSpaces(in), out) << in.toStdString();
}

// Zero is both a real result and the answer for any text that is not a whole signed decimal in
// range. A fraction, a lone sign, trailing letters and one past INT64_MAX all give 0. A leading
// blank and a "+" are accepted.
TEST(Vocabulary, ToIntegerAndIntText) {
    const std::pair<const char*, int64_t> cases[] = {
        {"123", 123},
        {" -5", -5},
        {"+8", 8},
        {"12a", 0},
        {"", 0},
        {"-", 0},
        {"1.0", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 0},
        {"99999999999999999999", 0},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(toInteger(text), expected) << text;
    EXPECT_EQ(intText(-42), "-42");
    EXPECT_EQ(intText(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(intText(0), "0");
}

// Only ASCII letters change case; "é" and "É" come back untouched. inRange includes both ends.
// dateTimeText writes month, day, four-digit year and a 24-hour time, all zero-padded.
TEST(Vocabulary, CaseAndRangeAndDate) {
    const QString mixed = QString::fromUtf8("Ab-z \xC3\xA9\xC3\x89");
    EXPECT_EQ(lowerText(mixed), QString::fromUtf8("ab-z \xC3\xA9\xC3\x89"));
    EXPECT_EQ(upperText(mixed), QString::fromUtf8("AB-Z \xC3\xA9\xC3\x89"));
    EXPECT_TRUE(inRange(1, 1, 32));
    EXPECT_TRUE(inRange(32, 1, 32));
    EXPECT_FALSE(inRange(0, 1, 32));
    EXPECT_FALSE(inRange(33, 1, 32));
    EXPECT_EQ(dateTimeText(QDateTime(QDate(2018, 6, 9), QTime(7, 4, 5))), "06/09/2018 07:04:05");
    EXPECT_EQ(dateTimeText(QDateTime(QDate(2018, 12, 31), QTime(23, 59, 0))), "12/31/2018 23:59:00");
}

// Letter case is ignored but blanks are not, so " Block" gives -1 like any unknown name.
TEST(Vocabulary, ActionCodeIgnoresLetterCase) {
    const std::pair<const char*, int32_t> cases[] = {
        {"Connect", 0}, {"forward", 1}, {"BLOCK", 2}, {"Unknown", -1}, {"", -1}, {" Block", -1}};
    for (const auto& [name, code] : cases) EXPECT_EQ(actionCode(name), code) << name;
}

// Server stamps are exactly "yyyy-MM-dd HH:mm:ss" both ways. A date alone, a "T" separator, month
// 13 or a leading blank all parse to an invalid QDateTime.
TEST(Vocabulary, ServerTimeStamps) {
    const QDateTime t(QDate(2026, 11, 30), QTime(13, 5, 9));
    EXPECT_EQ(serverTimeText(t), "2026-11-30 13:05:09");
    EXPECT_EQ(parseServerTime("2026-11-30 13:05:09"), t);
    for (const char* bad : {"2026-11-30", "2026-11-30T13:05:09", "2026-13-01 00:00:00", " 2026-11-30 13:05:09", ""})
        EXPECT_FALSE(parseServerTime(bad).isValid()) << bad;
}

}  // namespace
