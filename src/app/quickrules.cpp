/*
 * Builds the call lists' pop-up menu and turns a click on its Connect, Forward or Block item into
 * a quick rule change. showRuleMenuState puts the mark of the number's active rule on those items
 * before the menu opens. quickRuleAction then reads that stored mark, not the check that the click
 * toggled, and asks the client to change the rule. When a range rule covers the number, it offers
 * to open that rule instead.
 */
#include "app/quickrules.h"

#include "app/busycursor.h"
#include "app/dialogs.h"
#include "app/session.h"
#include "app/widgets.h"
#include "client/quickrules.h"
#include "protocol/clock.h"
#include "protocol/vocabulary.h"

#include <QAction>
#include <QMenu>

namespace hbs::ui {

namespace {

// The check mark showRuleMenuState put on an item: a checkable item flips
// its own mark when it is triggered, so the mark it showed is kept aside.
const char* const ShownMark = "shownMark";

// The copy in the property is not flipped when Qt toggles the check on a trigger.
void setShownMark(QAction* item, bool checked) {
    item->setChecked(checked);
    item->setProperty(ShownMark, checked);
}

// Example: a checked Block item, unchecked by its own click, is set back to checked and true is
// returned, meaning the rule is switched off.
bool takeShownMark(QAction* item) {
    const bool shown = item->property(ShownMark).toBool();
    item->setChecked(shown);
    return shown;
}

}  // namespace

QAction* CallMenuItems::ruleItem(int32_t action) const {
    switch (action) {
    case proto::acConnect: return ConnectItem;
    case proto::acForward: return forwardItem;
    case proto::acBlock: return blockItem;
    default: return nullptr;
    }
}

int32_t CallMenuItems::actionOf(const QAction* item) const {
    // Example: the Forward item gives acForward, while a null item or the Log Detail item gives
    // -1.
    for (int32_t a : {proto::acConnect, proto::acForward, proto::acBlock})
        if (item && item == ruleItem(a)) return a;
    return -1;
}

QMenu* makeCallMenu(QWidget* owner, const char* menuName, CallMenuItems& items, const char* copyItemName,
                    QAction** copyItem) {
    QMenu* menu = named(new QMenu(owner), menuName);
    auto item = [menu](const char* name, const QString& text, const QKeySequence& key = {}) {
        QAction* a = named(menu->addAction(text), name);
        if (!key.isEmpty()) a->setShortcut(key);
        return a;
    };
    items.ConnectItem = item("ConnectItem", QStringLiteral("&Connect"));
    items.forwardItem = item("forwardItem", QStringLiteral("&Forward"));
    items.blockItem = item("blockItem", QStringLiteral("&Block"));
    menu->addSeparator();
    items.logDetailItem = item("logDetailItem", QStringLiteral("&Log Detail"), QKeySequence(Qt::Key_F3));
    items.i411Item = item("i411Item", QStringLiteral("&411"), QKeySequence(Qt::Key_F4));
    items.refreshItem = item("refreshItem", QStringLiteral("&Refresh "), QKeySequence(Qt::Key_F5));
    *copyItem = item(copyItemName, QStringLiteral("C&opy to Clipboard"));
    // Only the three rule items are checkable, so only they toggle when triggered.
    for (QAction* a : {items.ConnectItem, items.forwardItem, items.blockItem}) a->setCheckable(true);
    return menu;
}

void showRuleMenuState(const CallMenuItems& menu, int32_t deviceId, const QString& number) {
    // Marks are cleared first, so an action that matches no item leaves the menu with none
    // checked.
    for (QAction* a : {menu.ConnectItem, menu.forwardItem, menu.blockItem}) setShownMark(a, false);
    const BusyCursor busy;
    if (QAction* a = menu.ruleItem(client::activeRuleAction(*session().client, deviceId, number))) setShownMark(a, true);
}

bool quickRuleAction(const CallMenuItems& menu, QAction* item, int32_t deviceId, const QString& number,
                     const QString& callerName, const OpenRule& openRule) {
    const int32_t action = menu.actionOf(item);
    if (action < 0) return false;
    const bool checked = takeShownMark(item);
    proto::RuleRec& work = session().workRule;
    client::QuickOutcome outcome;
    {
        // The block ends the busy cursor before any question box appears.
        const BusyCursor busy;
        outcome = client::setRecentCalls(*session().client, work, deviceId, number, callerName, action, checked,
                                         proto::Clock::now());
    }
    if (outcome == client::QuickOutcome::Changed) return true;
    // What remains means a range rule covers the number; workRule holds that rule, which the
    // question below reads.
    if (outcome == client::QuickOutcome::NoRule) return false;
    const QString question = QStringLiteral("Covered by the rule %1 (%2). Open it?")
                                 .arg(work.rule().trimmed(), proto::actionName(work.action()));
    // No counts as no change; without openRule the question is still asked, but nothing opens.
    if (!dialogs().question(QStringLiteral("Rule for a Range"), question) || !openRule) return false;
    return openRule(deviceId, work.ruleId());
}

}  // namespace hbs::ui
