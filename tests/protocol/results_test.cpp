// Result codes: the same code means different things to different events,
// and a code that is no expected outcome has no warning text.
#include "protocol/protocol.h"
#include "protocol/results.h"

#include <gtest/gtest.h>

using namespace hbs::proto;

TEST(Results, OutcomeTextsBelongToTheEvent) {
    EXPECT_EQ(outcomeText(evGetRegCode, accDuplicate), "Duplicate Login Id. Use another.");
    EXPECT_EQ(outcomeText(evUpdOwner, accDuplicate), "Duplicate login Id");
    EXPECT_EQ(outcomeText(evGetRule, ruleNotFound), "Rule no longer in db. Refresh rule list.");
    EXPECT_EQ(outcomeText(evResetPass, accOk), "Your login Id and a new password will be emailed to you.");
    // No text: success where nothing is shown, and codes that are failures there.
    const std::pair<int32_t, int32_t> none[] = {
        {evAddRule, ruleOk},          {evAddRule, ruleNotFound}, {evGetRule, ruleDuplicate},
        {evMakeScammer, markAlreadyGenuine}, {evMakeGenuine, markIsGenuine}, {evResetPass, accConfirmSent},
        {evDelDevice, devDuplicate},  {evLogin, sesOk},
    };
    for (const auto& [event, code] : none) EXPECT_TRUE(outcomeText(event, code).isNull()) << eventName(event).toStdString() << " " << code;
}

TEST(Results, FailureTexts) {
    EXPECT_EQ(failureText(evAddRule, 5), "addRule errcode: 5");
    EXPECT_EQ(failureText(evResetPass, -1), "resetPass errcode: -1");
    EXPECT_EQ(failureText(evLstDevice, 7), "lstDevice call returned error 7");
    EXPECT_EQ(failureText(evMakeGenuine, 3), "makeGenuine: makeGenuine error: 3");
}
