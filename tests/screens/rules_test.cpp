// The rule editor and the rules list: validation, add, duplicate, update and
// delete, the list's device choice, sorting and reselection, and CSV import
// and export, against a real hbserver.
#include "../app/scripted_dialogs.h"
#include "app/grid.h"
#include "app/helpers.h"
#include "app/session.h"
#include "app/signin.h"
#include "protocol/dataset.h"
#include "protocol/errors.h"
#include "screens/rules/ruleform.h"
#include "screens/rules/rulesform.h"
#include "signed_in_screen_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QProgressDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <ostream>

using namespace hbs::proto;
using namespace hbs::client;
using namespace hbs::ui;

void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// ---------------------------------------------------------------------------
// The editor without a server

class RuleFormLocal : public ::testing::Test {
protected:
    void SetUp() override { resetSession(); }
    void TearDown() override { resetSession(); }
    ScriptedDialogs dlg;
    TruleForm form;
};

TEST_F(RuleFormLocal, ValidationMessagesAndFocus) {
    const QString digits30 = QStringLiteral("123456789012345678901234567890");
    struct Case {
        QString typed;
        const char* message;  // nullptr: passes
    } cases[] = {
        {digits30, nullptr},
        {"800", nullptr},
        {" 123", nullptr},  // four characters; the digits check drops the blank
        {"", "Rule must contain between 1 and 30 digits. "},
        {"12a", "Rule may contain only digits."},
        {"-800", "Rule may contain only digits."},
        {"   ", "Rule may contain only digits."},
        {"800 555", "Rule may contain only digits."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        dlg.warnings.clear();
        form.newRule(c.typed);
        form.bCancel->setFocus();
        const bool ok = form.validateRule();
        EXPECT_EQ(ok, c.message == nullptr);
        if (c.message) {
            EXPECT_EQ(dlg.warnings, QStringList{c.message});
            ASSERT_TRUE(form.focusWidget());
            EXPECT_EQ(form.focusWidget(), form.fRule);
        } else {
            EXPECT_TRUE(dlg.warnings.isEmpty());
        }
    }
    // The edit itself takes no more than 30 characters.
    EXPECT_EQ(form.fRule->maxLength(), 30);
}

TEST_F(RuleFormLocal, NewRuleDefaultsAndDeleteRefusesIt) {
    form.fDeviceId->setText("77");
    form.fNameOverride->setText("old");
    form.fComment->setText("old");
    form.fAction->setCurrentIndex(acBlock);
    form.fActive->setCurrentIndex(0);
    form.newRule("5551234");
    EXPECT_TRUE(form.isNew());
    EXPECT_EQ(form.fRule->text(), "5551234");
    EXPECT_EQ(form.fNameOverride->text(), "");
    EXPECT_EQ(form.fComment->text(), "");
    EXPECT_EQ(form.fAction->currentText(), "Connect");
    EXPECT_EQ(form.fActive->currentText(), "Yes");
    EXPECT_EQ(form.fDeviceId->text(), "77");  // kept
    EXPECT_TRUE(form.fDeviceId->isHidden());
    EXPECT_TRUE(form.bSave->isDefault());
    EXPECT_EQ(form.bDelete->focusPolicy() & Qt::TabFocus, 0);

    form.bDeleteClick();
    EXPECT_EQ(dlg.warnings, QStringList{"Unable to delete an unadded new rule."});
    EXPECT_TRUE(dlg.questions.isEmpty());
    EXPECT_NE(form.result(), QDialog::Accepted);
}

TEST_F(RuleFormLocal, CommentIsOneLineOfAtMost80Characters) {
    form.fComment->setText(QString(100, 'x'));
    EXPECT_EQ(form.fComment->text(), QString(80, 'x'));
    form.fComment->setText("two\nlines");
    EXPECT_EQ(form.fComment->text(), "two lines");
}

// ---------------------------------------------------------------------------
// Against a real hbserver

class RulesServer : public SignedInScreenTest {
protected:
    RulesServer() : SignedInScreenTest("rules") {}

    void SetUp() override {
        SignedInScreenTest::SetUp();
        if (HasFatalFailure()) return;
        editor = std::make_unique<TruleForm>();
        list = std::make_unique<TrulesForm>();
        list->setEditor(editor.get());
    }
    void TearDown() override {
        list.reset();
        editor.reset();
        resetSession();
    }

    // Adds a rule over the session's connection (not through the screens).
    int32_t addRule(int32_t deviceId, const QString& digits, int action = acBlock, const QString& name = "",
                    bool active = true, const QString& comment = "") {
        RuleRec r;
        r.setDeviceId(deviceId);
        r.setRule(digits);
        r.setNameOverride(name);
        r.setAction(action);
        r.setActive(active);
        r.setComment(comment);
        session().client->addRule(r);
        EXPECT_EQ(r.errCode(), 0) << digits.toStdString();
        return r.ruleId();
    }
    RuleRec fetch(int32_t deviceId, int32_t ruleId) {
        RuleRec r;
        r.setDeviceId(deviceId);
        r.setRuleId(ruleId);
        session().client->getRule(r);
        return r;
    }
    // The rule digits of a device, in the server's order.
    QStringList serverRules(int32_t deviceId) {
        ListRequest req;
        req.setId(deviceId);
        Dataset ds;
        session().client->lstRule(req, ds);
        QStringList out;
        if (req.errCode() != 0) return out;
        for (ds.first(); !ds.eof(); ds.next()) out << fieldText(ds, "rule");
        return out;
    }
    void makeCurrent(const QString& name) {
        refreshDeviceTable();
        DeviceTable& t = session().devices;
        t.currentDevice = t.deviceIndexByName(name);
        ASSERT_GE(t.currentDevice, 1) << name.toStdString();
    }
    QStringList gridColumn(int col) const {
        QStringList r;
        for (int i = 0; i < list->fRules->rowCount(); ++i) r << list->fRules->cell(i, col);
        return r;
    }
    static QStringList itemsOf(const QComboBox* c) {
        QStringList items;
        for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
        return items;
    }
    // Runs `action` on the editor once it is the active modal window; records
    // whether it ran (assertions inside the timer would only leave the timer).
    void whenEditorModal(std::function<void(TruleForm&)> action) {
        editorRan = false;
        auto* timer = new QTimer(list.get());
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [this, timer, action] {
            if (QApplication::activeModalWidget() != editor.get()) return;
            timer->stop();
            timer->deleteLater();
            editorRan = true;
            action(*editor);
        });
        timer->start();
    }

    bool editorRan = false;
    QString chosenFile;
    std::unique_ptr<TruleForm> editor;
    std::unique_ptr<TrulesForm> list;
};

TEST_F(RulesServer, EditorAddsUpdatesAndRefusesDuplicates) {
    const int32_t dev = addDevice("Home");
    makeCurrent("Home");
    const int32_t other = addRule(dev, "900");

    // " 123" passes and is saved trimmed, with the screen's values.
    editor->newRule();
    editor->fDeviceId->setText(QString::number(dev));
    editor->fRule->setText(" 123");
    editor->fNameOverride->setText("  Pharmacy ");
    editor->fAction->setCurrentIndex(acForward);
    editor->fActive->setCurrentIndex(0);
    editor->fComment->setText(" refills ");
    editor->bSaveClick();
    ASSERT_TRUE(dlg.warnings.isEmpty()) << dlg.warnings.join("; ").toStdString();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(editor->fRule->text(), "123");
    EXPECT_EQ(editor->fNameOverride->text(), "Pharmacy");
    const int32_t added = session().workRule.ruleId();
    RuleRec r = fetch(dev, added);
    ASSERT_EQ(r.errCode(), 0);
    EXPECT_EQ(r.rule(), "123");
    EXPECT_EQ(r.nameOverride(), "Pharmacy");
    EXPECT_EQ(r.action(), acForward);
    EXPECT_FALSE(r.active());
    EXPECT_EQ(r.comment(), "refills");

    // The same digits again: "Duplicate rule", the editor stays open as new.
    editor->newRule("123");
    editor->bSaveClick();
    EXPECT_EQ(dlg.warnings, QStringList{"Duplicate rule"});
    EXPECT_NE(editor->result(), QDialog::Accepted);
    EXPECT_TRUE(editor->isNew());
    EXPECT_EQ(editor->fRule->text(), "123");

    // Load, change, save: an update of that rule.
    dlg.warnings.clear();
    editor->loadRuleForm(added);
    EXPECT_FALSE(editor->isNew());
    EXPECT_EQ(editor->fDeviceId->text(), QString::number(dev));
    EXPECT_EQ(editor->fRule->text(), "123");
    EXPECT_EQ(editor->fNameOverride->text(), "Pharmacy");
    EXPECT_EQ(editor->fAction->currentText(), "Forward");
    EXPECT_EQ(editor->fActive->currentText(), "No");
    EXPECT_EQ(editor->fComment->text(), "refills");
    editor->fRule->setText("1234");
    editor->fAction->setCurrentIndex(acBlock);
    editor->fActive->setCurrentIndex(1);
    editor->bSaveClick();
    ASSERT_TRUE(dlg.warnings.isEmpty()) << dlg.warnings.join("; ").toStdString();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    r = fetch(dev, added);
    EXPECT_EQ(r.rule(), "1234");
    EXPECT_EQ(r.action(), acBlock);
    EXPECT_TRUE(r.active());
    EXPECT_EQ(serverRules(dev).size(), 2);

    // Updating to another rule's digits is a duplicate too.
    editor->loadRuleForm(added);
    editor->fRule->setText("900");
    editor->bSaveClick();
    EXPECT_EQ(dlg.warnings, QStringList{"Duplicate rule"});
    EXPECT_NE(editor->result(), QDialog::Accepted);
    EXPECT_EQ(fetch(dev, added).rule(), "1234");
    EXPECT_EQ(fetch(dev, other).rule(), "900");
}

TEST_F(RulesServer, DeleteAsksAndNoKeepsTheRule) {
    const int32_t dev = addDevice("Home");
    makeCurrent("Home");
    const int32_t id = addRule(dev, "8005551212");

    editor->loadRuleForm(id);
    editor->fRule->setText("999");  // the question names the stored digits, not the edit box
    dlg.answers = {false};
    editor->bDeleteClick();
    EXPECT_EQ(dlg.questions,
              QStringList{"Delete Warning|This will delete the rule 8005551212. \r\rClick YES to delete."});
    EXPECT_NE(editor->result(), QDialog::Accepted);
    EXPECT_EQ(fetch(dev, id).errCode(), 0);

    dlg.answers = {true};
    editor->bDeleteClick();
    EXPECT_EQ(editor->result(), QDialog::Accepted);
    EXPECT_EQ(fetch(dev, id).errCode(), 1);

    // The rule is gone: loading it warns and opens a new rule of the device.
    editor->fRule->setText("left over");
    editor->loadRuleForm(id);
    EXPECT_EQ(dlg.warnings, QStringList{"Rule no longer in db. Refresh rule list."});
    EXPECT_TRUE(editor->isNew());
    EXPECT_EQ(editor->fRule->text(), "");
    EXPECT_EQ(editor->fDeviceId->text(), QString::number(dev));
}

TEST_F(RulesServer, ListFollowsTheDeviceChoiceAndSorts) {
    const int32_t home = addDevice("Home");
    const int32_t shop = addDevice("Shop");
    addDevice("Annex", home);  // has a master: not offered
    addRule(home, "900", acBlock, "Zed", true, "spam");
    addRule(home, "416", acConnect, "Alice", false, "");
    addRule(home, "8005551212", acForward, "", true, "doctor");
    addRule(shop, "555", acBlock);
    makeCurrent("Home");

    list->loadRuleList();
    EXPECT_EQ(itemsOf(list->fDevList), QStringList({"Home", "Shop"}));
    EXPECT_EQ(list->fDevList->currentText(), "Home");
    EXPECT_TRUE(list->fRules->isColumnHidden(TrulesForm::colRuleId));
    EXPECT_EQ(list->fRules->table()->titles(),
              QStringList({"ruleId", "Rule", "Name Override", "Action", "Active", "Comment"}));
    // The server's order, each row with its rule's columns.
    EXPECT_EQ(gridColumn(TrulesForm::colRule), serverRules(home));
    const QMap<QString, QStringList> expected = {
        {"900", {"900", "Zed", "Block", "Yes", "spam"}},
        {"416", {"416", "Alice", "Connect", "No", ""}},
        {"8005551212", {"8005551212", "", "Forward", "Yes", "doctor"}},
    };
    ASSERT_EQ(list->fRules->rowCount(), 3);
    for (int row = 0; row < 3; ++row) {
        QStringList cells;
        for (int col = TrulesForm::colRule; col <= TrulesForm::colComment; ++col) cells << list->fRules->cell(row, col);
        EXPECT_EQ(cells, expected.value(cells.first()));
    }
    for (const QString& id : gridColumn(TrulesForm::colRuleId)) EXPECT_GT(id.toInt(), 0);

    list->fRules->titleClick(TrulesForm::colNameOverride);
    EXPECT_EQ(gridColumn(TrulesForm::colRule), QStringList({"8005551212", "416", "900"}));
    list->fRules->titleClick(TrulesForm::colNameOverride);
    EXPECT_EQ(gridColumn(TrulesForm::colRule), QStringList({"900", "416", "8005551212"}));

    // Copy puts the current cell on the clipboard.
    list->fRules->setCurrentCell(1, TrulesForm::colRule);
    list->copyItemClick();
    EXPECT_EQ(dlg.clips, QStringList({"416"}));

    // Picking Shop makes it the current device and shows its rules, unsorted.
    const int shopItem = list->fDevList->findText("Shop");
    list->fDevList->setCurrentIndex(shopItem);
    emit list->fDevList->activated(shopItem);
    EXPECT_EQ(session().devices.current()->devName, "Shop");
    EXPECT_EQ(gridColumn(TrulesForm::colRule), QStringList({"555"}));
    EXPECT_EQ(list->fRules->sortedColumn(), -1);

    // A device without rules: an empty grid, and Edit, double-click and Enter do nothing.
    addDevice("Empty");
    makeCurrent("Empty");
    list->loadRuleList();
    EXPECT_EQ(list->fRules->rowCount(), 0);
    list->bEditClick();
    list->fRulesDblClick();
    EXPECT_TRUE(dlg.warnings.isEmpty());
}

TEST_F(RulesServer, EditFromTheListReloadsAndReselects) {
    const int32_t dev = addDevice("Home");
    addRule(dev, "100");
    addRule(dev, "200");
    addRule(dev, "300");
    makeCurrent("Home");
    list->loadRuleList();

    // Edit the second row and save: the list shows the change, same row selected.
    list->fRules->setCurrentCell(1, TrulesForm::colComment);
    whenEditorModal([](TruleForm& ed) {
        ed.fComment->setText("changed");
        ed.bSaveClick();
    });
    list->bEditClick();
    ASSERT_TRUE(editorRan);
    EXPECT_EQ(gridColumn(TrulesForm::colComment), QStringList({"", "changed", ""}));
    EXPECT_EQ(list->fRules->currentRow(), 1);
    EXPECT_EQ(list->fRules->currentColumn(), TrulesForm::colRule);

    // Delete the last row: the new last row is selected.
    list->fRules->setCurrentCell(2, TrulesForm::colRule);
    dlg.answers = {true};
    whenEditorModal([](TruleForm& ed) { ed.bDeleteClick(); });
    list->bEditClick();
    ASSERT_TRUE(editorRan);
    EXPECT_EQ(gridColumn(TrulesForm::colRule), QStringList({"100", "200"}));
    EXPECT_EQ(list->fRules->currentRow(), 1);

    // New from the list adds to the chosen device; Cancel reloads nothing.
    whenEditorModal([](TruleForm& ed) {
        ed.fRule->setText("300");
        ed.bSaveClick();
    });
    list->bNewClick();
    ASSERT_TRUE(editorRan);
    EXPECT_EQ(gridColumn(TrulesForm::colRule), QStringList({"100", "200", "300"}));

    addRule(dev, "400");  // behind the screen's back
    whenEditorModal([](TruleForm& ed) { ed.bCancelClick(); });
    list->bNewClick();
    ASSERT_TRUE(editorRan);
    EXPECT_EQ(list->fRules->rowCount(), 3);
}

TEST_F(RulesServer, ExportThenImportIntoAnotherDevice) {
    const int32_t home = addDevice("Home");
    const int32_t shop = addDevice("Shop");
    addRule(home, "8005551212", acConnect, "Dr, Smith", true, "say \"hi\"");
    addRule(home, "900", acBlock, "", false, "");
    addRule(shop, "900", acForward);
    makeCurrent("Home");
    QTemporaryDir tmp;
    chosenFile = tmp.filePath("home.csv");
    dlg.fileAnswer = chosenFile;

    list->loadRuleList();
    list->bExportClick();
    QFile f(chosenFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "rule,nameOverride,action,active,comment\r\n"
                           "8005551212,\"Dr, Smith\",Connect,Yes,\"say \"\"hi\"\"\"\r\n"
                           "900,,Block,No,\r\n");
    f.close();
    EXPECT_EQ(dlg.messages.size(), 1);

    // Add two bad lines; import into Shop, which has 900 already.
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("12a,,Block,Yes,\r\n777,,Block,Yes,\r\n");
    f.close();
    makeCurrent("Shop");
    list->loadRuleList();

    // No: nothing is added.
    dlg.messages.clear();
    dlg.answers = {false};
    list->bImportClick();
    ASSERT_EQ(dlg.questions.size(), 1);
    const QString question = dlg.questions.first();
    EXPECT_TRUE(question.startsWith("Import Rules|Rules to add: 2\n")) << question.toStdString();
    EXPECT_TRUE(question.contains("On the device with other settings (not changed): 1\n"
                                  "  line 3: 900 (action, active differ)\n"))
        << question.toStdString();
    EXPECT_TRUE(question.contains("  line 4: rule must be 1 to 30 digits")) << question.toStdString();
    EXPECT_TRUE(question.endsWith("Add 2 rules to Shop?")) << question.toStdString();
    EXPECT_EQ(serverRules(shop), QStringList({"900"}));

    // Yes: the two good new rules are added and the list shows them.
    dlg.answers = {true};
    list->bImportClick();
    QStringList now = serverRules(shop);
    EXPECT_EQ(gridColumn(TrulesForm::colRule), now);
    now.sort();
    EXPECT_EQ(now, QStringList({"777", "8005551212", "900"}));
    const int drRow = int(gridColumn(TrulesForm::colRule).indexOf("8005551212"));
    EXPECT_EQ(list->fRules->cell(drRow, TrulesForm::colNameOverride), "Dr, Smith");
    EXPECT_EQ(dlg.messages, QStringList{"Import Rules|Added 2 rules to Shop."});
    EXPECT_TRUE(dlg.warnings.isEmpty()) << dlg.warnings.join("; ").toStdString();

    // Again: nothing left to add, no question.
    dlg.questions.clear();
    dlg.messages.clear();
    list->bImportClick();
    EXPECT_TRUE(dlg.questions.isEmpty());
    ASSERT_EQ(dlg.messages.size(), 1);
    EXPECT_TRUE(dlg.messages.first().contains("There is nothing to add to Shop.")) << dlg.messages.first().toStdString();

    // A file with a wrong header is refused as a whole.
    QFile bad(tmp.filePath("bad.csv"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("number,action\r\n800,Block\r\n");
    bad.close();
    chosenFile = bad.fileName();
    dlg.fileAnswer = chosenFile;
    list->bImportClick();
    ASSERT_EQ(dlg.warnings.size(), 1);
    EXPECT_TRUE(dlg.warnings.first().contains("is not the header")) << dlg.warnings.first().toStdString();
}

TEST_F(RulesServer, CancelOfAnImportKeepsWhatWasAddedAndSaysSo) {
    const int32_t home = addDevice("Home");
    makeCurrent("Home");
    QTemporaryDir tmp;
    QFile f(tmp.filePath("many.csv"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const int total = 400;
    f.write("rule,nameOverride,action,active,comment\r\n");
    for (int i = 0; i < total; ++i) f.write(QByteArray::number(5550000 + i) + ",,Block,Yes,\r\n");
    f.close();
    dlg.fileAnswer = f.fileName();
    dlg.answers = {true};
    list->loadRuleList();

    // Cancel once a few rules are in (the progress dialog runs the events).
    int cancelledAt = -1;
    auto* timer = new QTimer(list.get());
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, [&] {
        auto* progress = list->findChild<QProgressDialog*>("importProgress");
        if (!progress || progress->value() < 5) return;
        timer->stop();
        cancelledAt = progress->value();
        progress->cancel();
    });
    timer->start();
    list->bImportClick();
    delete timer;

    ASSERT_GE(cancelledAt, 5);
    const int added = int(serverRules(home).size());
    EXPECT_EQ(added, cancelledAt);  // no rule after the Cancel
    EXPECT_LT(added, total);
    EXPECT_EQ(list->fRules->rowCount(), added);  // the list shows them
    EXPECT_EQ(dlg.messages, QStringList{QStringLiteral("Import Rules|Import cancelled: %1 of %2 rules were added to Home.")
                                            .arg(added)
                                            .arg(total)});
    EXPECT_EQ(list->findChild<QProgressDialog*>("importProgress"), nullptr);  // gone with the import
}

}  // namespace
