// The 411 screen, the scammer and genuine confirmations, the quick rule
// actions of the call history and the standard rule subscriptions, against a
// real hbserver.
#include "signed_in_screen_test.h"

#include "app/grid.h"
#include "app/quickrules.h"
#include "app/signin.h"
#include "../app/app_test_util.h"
#include "client/lookup.h"
#include "protocol/vocabulary.h"
#include "screens/calllog/actionstatusform.h"
#include "screens/calllog/loglistform.h"
#include "screens/calllog/makegenuineform.h"
#include "screens/calllog/makescammerform.h"
#include "screens/rules/ruleform.h"
#include "screens/rules/stdruleform.h"
#include "screens/rules/stdrulesform.h"
#include "ui/screens.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui;

static void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

class LookupScreens : public SignedInScreenTest {
protected:
    LookupScreens() : SignedInScreenTest("look") {}
    void SetUp() override {
        SignedInScreenTest::SetUp();
        createScreens();
        home = addDevice("Home", -1, [](DeviceRec& d) {
            d.setDefaultAction(acForward);
            d.setTestScammers(true);
            d.setScammerAction(acBlock);
            d.setCountFilter(1);
        });
        office = addDevice("Office");
        refreshDeviceTable();
        session().devices.currentDevice = session().devices.deviceIndexByName("Home");
        form = screens().actionStatusForm();
    }
    void TearDown() override {
        destroyScreens();
        EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    }
    void addRule(int32_t device, const QString& digits, int32_t action, bool active = true) {
        RuleRec r;
        r.setDeviceId(device);
        r.setRule(digits);
        r.setAction(action);
        r.setActive(active);
        r.setNameOverride("");
        r.setComment("");
        session().client->addRule(r);
        ASSERT_EQ(r.errCode(), 0);
    }
    RuleRec findRule(int32_t device, const QString& number) {
        RuleRec r;
        r.setDeviceId(device);
        r.setRule(number);
        session().client->findRule(r);
        return r;
    }
    // Selects the call history's row of the number and opens its pop-up
    // menu: the rule items checked, as "C", "F", "B" or "".
    static QString marksFor(TlogListForm* log, const QString& number) {
        for (int r = 0; r < log->fLogRecords->rowCount(); ++r)
            if (log->fLogRecords->cell(r, llPhoneNo) == number) log->fLogRecords->setCurrentCell(r, llPhoneNo);
        log->fPopupMenuPopup();
        return QStringList{log->ConnectItem->isChecked() ? "C" : "", log->forwardItem->isChecked() ? "F" : "",
                           log->blockItem->isChecked() ? "B" : ""}
            .join("");
    }
    QStringList shown() const {
        return {form->fHbAction->text(), form->fSource->text(), form->fRule->text(), form->fInDB->text()};
    }

    int32_t home = 0, office = 0;
    TactionStatusForm* form = nullptr;
};

TEST_F(LookupScreens, ShowsTheDecisionForTheNumberAndDevice) {
    addRule(home, "2125550147", acConnect);
    struct Case {
        const char* number;
        QStringList fields;
    };
    const Case cases[] = {
        {"12125550147", {"Connect", "Private", "2125550147", "No"}},  // sent without its 1
        {" 2125550147 ", {"Connect", "Private", "2125550147", "No"}},
        {"22125550147", {"Forward", "Default", "", "No"}},            // 11 digits, another first digit
        {"", {"Forward", "Default", "", "No"}},                       // a blank number is looked up too
    };
    for (const Case& c : cases) {
        session().lookupPhoneNo = c.number;
        form->FormShow();
        EXPECT_EQ(shown(), c.fields) << c.number;
        EXPECT_EQ(form->fphoneNo->text(), QString(c.number)) << c.number;
    }
    EXPECT_EQ(form->fDevList->currentText(), "Home");

    // A scammer answer, with the database's words.
    ASSERT_EQ(server->run({"scammer", "add", "3105550100"}), 0);
    form->fphoneNo->setText("3105550100");
    form->bGoClick();
    EXPECT_EQ(session().lookupPhoneNo, "3105550100");
    EXPECT_EQ(shown(), (QStringList{"Block", "Scammer", "", "Yes"}));
    EXPECT_TRUE(form->fDBStatus->text().startsWith("Reported by 1 account, last ")) << form->fDBStatus->text().toStdString();

    // Another device: the last number looked up, not what was typed since.
    form->fphoneNo->setText("2125550147");
    form->fDevList->setCurrentIndex(form->fDevList->findText("Office"));
    form->fDevListChange();
    EXPECT_EQ(session().devices.current()->devName, "Office");
    EXPECT_EQ(form->fphoneNo->text(), "3105550100");
    EXPECT_EQ(shown(), (QStringList{"Connect", "Default", "", "Yes"})) << "Office does not test for scammers";
}

TEST_F(LookupScreens, WebButtonsAndTheFtcReport) {
    session().lookupPhoneNo = "8005550100";
    form->FormShow();
    form->b800notesClick();
    EXPECT_EQ(dlg.urls, QStringList{"https://800notes.com/Phone.aspx/8005550100"});
    EXPECT_FALSE(form->bWhocalled->isEnabled());

    dlg.urls.clear();
    form->bReportClick();  // no answer: Cancel
    EXPECT_TRUE(dlg.clips.isEmpty());
    EXPECT_TRUE(dlg.urls.isEmpty());
    ASSERT_EQ(dlg.questions.size(), 1);
    EXPECT_EQ(dlg.questions[0], "Warning|You will now be redirected to the FTC website to report the call. \r\rThe "
                                "phone number is in the clipboard to allow pasting.");
    dlg.answers = {true};
    form->bReportClick();
    EXPECT_EQ(dlg.clips, QStringList{"8005550100"});
    EXPECT_EQ(dlg.urls, QStringList{"https://www.donotcall.gov/complaint/complaintcheck.aspx"});
}

TEST_F(LookupScreens, MarkScreensAndTheirRefusals) {
    TmakeScammerForm* scammer = screens().makeScammerForm();
    TmakeGenuineForm* genuine = screens().makeGenuineForm();
    EXPECT_TRUE(scammer->bNo->isDefault()) << "Enter answers No";
    EXPECT_EQ(genuine->fComment->maxLength(), 80);

    // No on the scammer screen: back to the 411 screen, nothing marked.
    session().lookupPhoneNo = "12065550182";
    form->FormShow();
    form->setResult(0);
    dlg.onRunModal = [](QDialog* d) {
        static_cast<TmakeScammerForm*>(d)->bNoClick();
        return d->result();
    };
    form->bMakeScammerClick();
    EXPECT_EQ(scammer->fPhoneNo->text(), "12065550182");
    EXPECT_EQ(form->result(), 0);
    EXPECT_EQ(form->fInDB->text(), "No");

    // Genuine: a blank comment is refused on the screen; Yes marks it (sent with its 1).
    dlg.onRunModal = [&](QDialog* d) {
        auto* g = static_cast<TmakeGenuineForm*>(d);
        EXPECT_TRUE(g->fComment->text().isEmpty()) << "emptied before each use";
        g->fComment->setText("   ");
        g->bYesClick();
        EXPECT_EQ(dlg.warnings, QStringList{"Please enter a comment indicating the company / owner of this phone number."});
        g->fComment->setText(" Dr Okafor ");
        g->bYesClick();
        return g->result();
    };
    form->bMakeGenuineClick();
    EXPECT_EQ(form->result(), int(QDialog::Accepted)) << "the 411 screen closes after a mark";
    form->FormShow();
    EXPECT_EQ(form->fDBStatus->text(), "Genuine: Dr Okafor");

    // The refusals are warnings and the screens still end with OK.
    dlg.warnings.clear();
    makeGenuine("2065550182", "again");
    makeScammer("12065550182");
    EXPECT_EQ(dlg.warnings, (QStringList{"This phone number is already a genuine.",
                                         "Cannot make this phone number a Scammer. This is a genuine phone number.\r\r"
                                         "Though you cannot mark it as a scammer you can still create a rule to block it."}));
    dlg.warnings.clear();
    dlg.onRunModal = [](QDialog* d) {
        static_cast<TmakeScammerForm*>(d)->bYesClick();
        return d->result();
    };
    form->setResult(0);
    form->fphoneNo->setText("7025550166");
    form->bMakeScammerClick();
    EXPECT_EQ(form->result(), int(QDialog::Accepted));
    EXPECT_TRUE(dlg.warnings.isEmpty());
    session().lookupPhoneNo = "7025550166";
    form->FormShow();
    EXPECT_EQ(form->fSource->text(), "Scammer");
}

// The real modal loops: the confirmation runs over the 411 screen, Yes hides
// it, marks, and both screens end with OK; No returns to the 411 screen.
TEST_F(LookupScreens, MarkRunsModallyOverThe411Screen) {
    session().lookupPhoneNo = "4695550113";
    TmakeScammerForm* scammer = screens().makeScammerForm();
    bool answeredNo = false;
    whenModal(qApp, form, [&] {
        whenModal(qApp, scammer, [&] {
            answeredNo = true;
            scammer->bNo->click();
            whenModal(qApp, form, [&] {
                whenModal(qApp, scammer, [&] { scammer->bYes->click(); });
                form->bMakeScammer->click();
            });
        });
        form->bMakeScammer->click();
    });
    EXPECT_EQ(dialogs().runModal(form), int(QDialog::Accepted));
    EXPECT_TRUE(answeredNo);

    // Enter on the scammer screen answers No, unless the focus is on Yes.
    for (QPushButton* target : {scammer->bNo, scammer->bYes}) {
        whenModal(qApp, scammer, [&] {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
        });
        EXPECT_EQ(dialogs().runModal(scammer), target == scammer->bYes ? QDialog::Accepted : QDialog::Rejected)
            << target->objectName().toStdString();
    }
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(scammer->isVisible());
    form->FormShow();
    EXPECT_EQ(form->fInDB->text(), "Yes");
    EXPECT_EQ(form->fSource->text(), "Scammer");
}

TEST_F(LookupScreens, MakeRuleOpensTheEditorOnTheNumbersRule) {
    addRule(home, "312", acBlock);
    TruleForm* editor = screens().ruleForm();
    QStringList seen;
    dlg.onRunModal = [&](QDialog* d) {
        EXPECT_EQ(d, editor);
        seen << editor->fRule->text() + "|" + editor->fDeviceId->text();
        return int(QDialog::Rejected);
    };
    session().lookupPhoneNo = "3125550134";
    form->FormShow();
    form->bMakeRuleClick();
    form->fphoneNo->setText("4155550199");
    form->bMakeRuleClick();
    EXPECT_EQ(seen, (QStringList{"312|" + QString::number(home), "4155550199|" + QString::number(home)}));
}

TEST_F(LookupScreens, QuickRuleActionsOfTheCallHistory) {
    for (const char* n : {"5125550164", "6025550135"})
        ASSERT_EQ(server->run({"call", "--device", QString::number(home), "--number", n, "--name", "CALLER NAME"}), 0);
    addRule(home, "6025550135", acBlock, false);
    TlogListForm* log = screens().logListForm();
    log->loadLogList();
    ASSERT_EQ(log->fLogRecords->rowCount(), 2);
    auto select = [&](const QString& number) { return marksFor(log, number); };
    // No rule: Forward adds an active Forward rule with the caller name as comment.
    EXPECT_EQ(select("5125550164"), "");
    log->forwardItem->trigger();
    RuleRec r = findRule(home, "5125550164");
    ASSERT_EQ(r.errCode(), 0);
    EXPECT_EQ(r.rule(), "5125550164");
    EXPECT_EQ(r.action(), acForward);
    EXPECT_TRUE(r.active());
    EXPECT_EQ(r.comment(), "CALLER NAME");
    EXPECT_EQ(r.nameOverride(), "");
    EXPECT_EQ(select("5125550164"), "F");
    // The checked item switches the rule off; the same item switches it on again.
    log->forwardItem->trigger();
    EXPECT_FALSE(findRule(home, "5125550164").active());
    EXPECT_EQ(select("5125550164"), "");
    log->blockItem->trigger();
    EXPECT_EQ(findRule(home, "5125550164").action(), acBlock);
    EXPECT_EQ(select("5125550164"), "B");
    // An inactive rule shows nothing checked; an item makes it active.
    EXPECT_EQ(select("6025550135"), "");
    log->ConnectItem->trigger();
    r = findRule(home, "6025550135");
    EXPECT_TRUE(r.active());
    EXPECT_EQ(r.action(), acConnect);
    // Deleted meanwhile: the checked item does nothing.
    EXPECT_EQ(select("6025550135"), "C");
    session().client->delRule(r);
    log->ConnectItem->trigger();
    EXPECT_EQ(findRule(home, "6025550135").errCode(), 1);
    EXPECT_TRUE(dlg.warnings.isEmpty());
}

// A rule for a range of numbers (a prefix) is never changed by a quick
// action on one number: the number gets a rule of its own, and unchecking a
// mark the range rule put there asks before anything happens.
TEST_F(LookupScreens, AQuickActionNeverChangesARangeRule) {
    addRule(home, "888", acBlock);
    for (const char* n : {"8885550123", "8885550177"})
        ASSERT_EQ(server->run({"call", "--device", QString::number(home), "--number", n, "--name", "TOLL FREE"}), 0);
    TlogListForm* log = screens().logListForm();
    log->loadLogList();
    auto select = [&](const QString& number) { return marksFor(log, number); };
    auto rangeRule = [&] {
        const RuleRec r = findRule(home, "8885559999");
        return QStringLiteral("%1 %2 %3").arg(r.rule(), actionName(r.action()), yesNo(r.active()));
    };

    // Connect on a number the range blocks: a rule for exactly that number.
    EXPECT_EQ(select("8885550123"), "B");
    log->ConnectItem->trigger();
    const RuleRec own = findRule(home, "8885550123");
    EXPECT_EQ(QStringLiteral("%1 %2 %3 %4").arg(own.rule(), actionName(own.action()), yesNo(own.active()), own.comment()),
              "8885550123 Connect Yes TOLL FREE");
    EXPECT_EQ(rangeRule(), "888 Block Yes");
    EXPECT_EQ(select("8885550123"), "C");

    // Unchecking the range's mark asks; No changes nothing.
    EXPECT_EQ(select("8885550177"), "B");
    log->blockItem->trigger();
    EXPECT_EQ(dlg.questions, QStringList{"Rule for a Range|Covered by the rule 888 (Block). Open it?"});
    EXPECT_EQ(rangeRule(), "888 Block Yes");
    EXPECT_EQ(findRule(home, "8885550177").rule(), "888") << "no rule of its own either";

    // Yes opens the rule editor on the range rule, and only that.
    QStringList opened;
    dlg.onRunModal = [&](QDialog* d) {
        auto* editor = qobject_cast<TruleForm*>(d);
        EXPECT_TRUE(editor);
        if (editor) opened << editor->fRule->text() + "|" + editor->fDeviceId->text();
        return int(QDialog::Rejected);
    };
    dlg.answers = {true};
    EXPECT_EQ(select("8885550177"), "B");
    log->blockItem->trigger();
    EXPECT_EQ(opened, QStringList{"888|" + QString::number(home)});
    EXPECT_EQ(rangeRule(), "888 Block Yes");
}

// "Make Rule" works on the digits the look-up showed: an 11-digit number
// without its leading 1.
TEST_F(LookupScreens, MakeRuleUsesTheDigitsTheLookupShows) {
    addRule(home, "6175550100", acBlock);
    QStringList seen;
    dlg.onRunModal = [&](QDialog*) {
        seen << screens().ruleForm()->fRule->text() + "|" + (screens().ruleForm()->isNew() ? "new" : "stored");
        return int(QDialog::Rejected);
    };
    session().lookupPhoneNo = "16175550100";
    form->FormShow();
    EXPECT_EQ(form->fRule->text(), "6175550100");
    form->bMakeRuleClick();
    EXPECT_EQ(seen, QStringList{"6175550100|stored"});
}

TEST_F(LookupScreens, StandardRuleSubscriptions) {
    TstdRulesForm* list = screens().stdRulesForm();
    TstdRuleForm* sub = screens().stdRuleForm();
    list->FormShow();  // the first row highlighted, as in the rules list
    EXPECT_EQ(list->fStdRules->currentRow(), 0);
    EXPECT_TRUE(list->fStdRules->selectionModel()->isRowSelected(0));
    int ca = -1;
    for (int r = 0; r < list->fStdRules->rowCount(); ++r)
        if (list->fStdRules->cell(r, TstdRulesForm::colName) == "California") ca = r;
    ASSERT_GE(ca, 0);
    EXPECT_EQ(list->fStdRules->cell(ca, TstdRulesForm::colSubscribed), "No");

    // Subscribe: "No" and no action at first; "Yes" preselects Block.
    list->fStdRules->setCurrentCell(ca, TstdRulesForm::colName);
    dlg.onRunModal = [&](QDialog*) {
        sub->FormShow();
        EXPECT_EQ(sub->fSubscribed->currentText(), "No");
        EXPECT_EQ(sub->fAction->currentIndex(), -1);
        EXPECT_EQ(sub->fStdRuleName->text(), "All California area codes");
        sub->fSubscribed->setCurrentIndex(sub->fSubscribed->findText("Yes"));
        sub->fSubscribedChange();
        EXPECT_EQ(sub->fAction->currentText(), "Block");
        sub->bSaveClick();
        return sub->result();
    };
    list->bEditClick();
    EXPECT_EQ(list->fStdRules->cell(ca, TstdRulesForm::colSubscribed), "Yes");
    EXPECT_EQ(list->fStdRules->cell(ca, TstdRulesForm::colAction), "Block");
    session().lookupPhoneNo = "4155550199";
    form->FormShow();
    EXPECT_EQ(shown(), (QStringList{"Block", "Standard", "415 California", "No"}));

    // Change the action; "Yes" without an action is refused on the screen.
    list->fStdRules->setCurrentCell(ca, TstdRulesForm::colName);
    dlg.onRunModal = [&](QDialog*) {
        sub->FormShow();
        EXPECT_EQ(sub->fAction->currentText(), "Block");
        sub->fAction->setCurrentIndex(-1);
        sub->bSaveClick();
        EXPECT_EQ(dlg.warnings, QStringList{"Specify an action."});
        sub->fAction->setCurrentIndex(acForward);
        sub->bSaveClick();
        return sub->result();
    };
    list->bEditClick();
    EXPECT_EQ(list->fStdRules->cell(ca, TstdRulesForm::colAction), "Forward");

    // Removed elsewhere between showing and saving: saving with "Yes" adds it again.
    list->fStdRules->setCurrentCell(ca, TstdRulesForm::colName);
    dlg.onRunModal = [&](QDialog*) {
        sub->FormShow();
        D2rRec gone = sub->d2r;
        session().client->delD2r(gone);
        sub->bSaveClick();
        return sub->result();
    };
    list->bEditClick();
    EXPECT_EQ(list->fStdRules->cell(ca, TstdRulesForm::colAction), "Forward");

    // Unsubscribe.
    list->fStdRules->setCurrentCell(ca, TstdRulesForm::colName);
    dlg.onRunModal = [&](QDialog*) {
        sub->FormShow();
        sub->fSubscribed->setCurrentIndex(sub->fSubscribed->findText("No"));
        sub->fSubscribedChange();
        EXPECT_EQ(sub->fAction->currentIndex(), -1);
        sub->bSaveClick();
        return sub->result();
    };
    list->bEditClick();
    EXPECT_EQ(list->fStdRules->cell(ca, TstdRulesForm::colSubscribed), "No");
    EXPECT_EQ(list->fStdRules->cell(ca, TstdRulesForm::colAction), "");
}

}  // namespace

namespace {

TEST_F(LookupScreens, CheckAgainstTodaysRulesShowsWhatChanged) {
    for (const char* n : {"5125550164", "6025550135", "5125550164"})
        ASSERT_EQ(server->run({"call", "--device", QString::number(home), "--number", n}), 0);
    TlogListForm* log = screens().logListForm();
    log->loadLogList();
    ASSERT_EQ(log->fLogRecords->rowCount(), 3);
    EXPECT_TRUE(log->fLogRecords->isColumnHidden(llNow));
    addRule(home, "512", acBlock);

    // Cancelled: nothing shown.
    EXPECT_FALSE(log->checkAgainstTodaysRules([](int done, int) { return done < 1; }));
    EXPECT_TRUE(log->fLogRecords->isColumnHidden(llNow));

    QVector<int> steps;
    EXPECT_TRUE(log->checkAgainstTodaysRules([&](int done, int total) {
        steps << done;
        EXPECT_EQ(total, 2) << "each distinct number once";
        return true;
    }));
    EXPECT_EQ(steps, (QVector<int>{0, 1}));
    EXPECT_FALSE(log->fLogRecords->isColumnHidden(llNow));
    for (int r = 0; r < log->fLogRecords->rowCount(); ++r) {
        const QString number = log->fLogRecords->cell(r, llPhoneNo);
        EXPECT_EQ(log->fLogRecords->cell(r, llAction), "Forward") << number.toStdString();
        EXPECT_EQ(log->fLogRecords->cell(r, llNow), number == "5125550164" ? "Block" : "same") << number.toStdString();
    }
    log->loadLogList();
    EXPECT_TRUE(log->fLogRecords->isColumnHidden(llNow)) << "a new load starts without the column";
}

}  // namespace

namespace {

// "Now" decides each call as the device that received it would now (a
// slave with its own settings and its master's rules); a blank cell is a call
// not checked, "same" one that would go as it went; a quick action on the
// screen checks the shown values again.
TEST_F(LookupScreens, NowDecidesAsTheReceivingDeviceAndTellsUncheckedFromUnchanged) {
    const int32_t den = addDevice("Den", home, [](DeviceRec& d) { d.setDefaultAction(acBlock); });
    refreshDeviceTable();
    session().devices.currentDevice = session().devices.deviceIndexByName("Home");
    for (const auto& [device, number] : {std::pair{home, "5125550164"}, std::pair{den, "5125550164"},
                                         std::pair{home, "6025550135"}})
        ASSERT_EQ(server->run({"call", "--device", QString::number(device), "--number", number}), 0);
    TlogListForm* log = screens().logListForm();
    log->loadLogList();
    ASSERT_EQ(log->fLogRecords->rowCount(), 3);
    auto now = [&] {
        QStringList cells;
        for (int r = 0; r < log->fLogRecords->rowCount(); ++r)
            cells << log->fLogRecords->cell(r, llActualHb) + " " + log->fLogRecords->cell(r, llPhoneNo) + " " +
                         log->fLogRecords->cell(r, llAction) + " " + log->fLogRecords->cell(r, llNow);
        cells.sort();
        return cells;
    };
    const auto all = [](int, int) { return true; };

    // Only the filtered rows are checked; the others stay blank afterwards.
    log->fFilter->setText("6025");
    log->applyFilter();
    ASSERT_TRUE(log->checkAgainstTodaysRules(all));
    log->fFilter->clear();
    log->applyFilter();
    EXPECT_EQ(now(), (QStringList{"Den 5125550164 Block ", "Home 5125550164 Forward ", "Home 6025550135 Forward same"}));

    // Each call as its own device decides it now.
    ASSERT_TRUE(log->checkAgainstTodaysRules(all));
    EXPECT_EQ(now(), (QStringList{"Den 5125550164 Block same", "Home 5125550164 Forward same",
                                  "Home 6025550135 Forward same"}));

    const auto colour = [&](const QString& number) {
        for (int r = 0; r < log->fLogRecords->rowCount(); ++r)
            if (log->fLogRecords->cell(r, llPhoneNo) == number)
                return log->fLogRecords->model()->data(log->fLogRecords->model()->index(r, llNow), Qt::ForegroundRole);
        return QVariant();
    };
    EXPECT_TRUE(colour("6025550135").isValid()) << "\"same\" is dimmed";

    // A quick action: what it changed shows at once.
    EXPECT_EQ(marksFor(log, "6025550135"), "");
    log->blockItem->trigger();
    EXPECT_EQ(now(), (QStringList{"Den 5125550164 Block same", "Home 5125550164 Forward same",
                                  "Home 6025550135 Forward Block"}));
    EXPECT_FALSE(colour("6025550135").isValid()) << "a difference is not";
}

}  // namespace

namespace {

// Pictures of the screens for people to look at, not a check: runs only with
// HBS_SCREENSHOT_DIR set (under a real display, e.g. xvfb-run with
// QT_QPA_PLATFORM=xcb) and saves one PNG per screen there.
TEST_F(LookupScreens, Screenshots) {
    const QString dir = qEnvironmentVariable("HBS_SCREENSHOT_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "set HBS_SCREENSHOT_DIR to take screenshots";
    addRule(home, "2125550147", acConnect);
    ASSERT_EQ(server->run({"scammer", "add", "9175550123"}), 0);
    ASSERT_EQ(server->run({"call", "--device", QString::number(home), "--number", "2125550147", "--name", "SMITH JOHN"}), 0);
    ASSERT_EQ(server->run({"call", "--device", QString::number(home), "--number", "9175550123", "--name", "PRIZE CENTER"}), 0);
    auto settle = [] {
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            QTest::qWait(25);
        }
    };
    auto shoot = [&](QWidget* w, const char* name) {
        w->show();
        w->raise();
        settle();
        EXPECT_TRUE(w->grab().save(dir + "/" + name + ".png")) << name;
        EXPECT_TRUE(w->screen()->grabWindow(0).save(dir + "/" + name + "-screen.png")) << name;
    };
    session().lookupPhoneNo = "12125550147";
    shoot(form, "411-private");
    form->fphoneNo->setText("9175550123");
    form->bGoClick();
    shoot(form, "411-scammer");
    form->hide();
    TmakeScammerForm* scammer = screens().makeScammerForm();
    scammer->fPhoneNo->setText("9175550123");
    shoot(scammer, "make-scammer");
    scammer->hide();
    TmakeGenuineForm* genuine = screens().makeGenuineForm();
    genuine->fPhoneNo->setText("2065550182");
    genuine->fComment->setText("Dr Okafor's office");
    shoot(genuine, "make-genuine");
    genuine->hide();

    addRule(home, "9175550123", acBlock);
    TlogListForm* log = screens().logListForm();
    log->show();
    log->loadLogList();
    log->fLogRecords->setCurrentCell(0, llPhoneNo);
    for (int r = 0; r < log->fLogRecords->rowCount(); ++r)
        if (log->fLogRecords->cell(r, llPhoneNo) == "9175550123") log->fLogRecords->setCurrentCell(r, llPhoneNo);
    settle();
    log->fPopupMenu->popup(log->fLogRecords->mapToGlobal(QPoint(200, 60)));
    settle();
    EXPECT_TRUE(log->fPopupMenu->grab().save(dir + "/popup-menu.png"));
    EXPECT_TRUE(log->screen()->grabWindow(0).save(dir + "/popup-menu-screen.png"));
    log->fPopupMenu->hide();
    log->checkAgainstTodaysRules([](int, int) { return true; });
    shoot(log, "call-history-now");
    log->hide();

    TstdRulesForm* list = screens().stdRulesForm();
    list->show();
    list->loadStdRuleList();
    ASSERT_TRUE(subscribeStdRule(*session().client, home, 3, acBlock) == 0);
    list->loadStdRuleList();
    list->fStdRules->setCurrentCell(2, TstdRulesForm::colName);
    shoot(list, "std-rules");
    TstdRuleForm* sub = screens().stdRuleForm();
    sub->setRow(3, list->fStdRules->cell(2, TstdRulesForm::colComment), "Home");
    shoot(sub, "std-rule");
    sub->hide();
    list->hide();
}

}  // namespace
