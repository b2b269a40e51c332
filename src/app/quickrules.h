#pragma once
// The one-click rule actions of the call lists' pop-up menus, on the
// session's connection and working rule record.
#include <QString>
#include <cstdint>

class QAction;
class QMenu;

namespace hbs::ui {

// Makes the number's rule connect (0), forward (1) or block (2), adding an
// active rule with the caller name as its comment when there is none; with
// `checked` (the clicked item shows the check mark) switches the rule off.
// Unexpected result codes raise proto::GeneralError.
void setRecentCalls(int32_t deviceId, const QString& number, const QString& callerName, int32_t action, bool checked);

// Puts the check mark on the menu's "&Connect", "&Forward" or "&Block" item
// that matches the number's active rule, and removes the others'.
void showRuleMenuState(QMenu* menu, int32_t deviceId, const QString& number);

// The check mark showRuleMenuState last put on the item (the item itself
// flips its mark when it is triggered); takeShownMark also puts it back.
void setShownMark(QAction* item, bool checked);
bool takeShownMark(QAction* item);

}  // namespace hbs::ui
